/*
 * Builds the signed-in home: a row with the navigation rail and a stacked body that shows either
 * the list of message subjects or a centred text. Each MailProvider::changed signal reruns redraw,
 * which rebuilds the subject list from the provider's messages and picks the body page. Each
 * resize hides the rail below kWideLayoutWidth. Ctrl+N pushes a compose screen onto the page
 * stack.
 */
#include "screens/inbox_screen.h"

#include "screens/app_rail.h"
#include "screens/compose_screen.h"
#include "services/mail_provider.h"
#include "ui/page_stack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QResizeEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QStringListModel>

InboxScreen::InboxScreen(MailProvider &provider, QWidget *parent) : ui::Page(parent), _provider(provider)
{
    setObjectName(QStringLiteral("InboxScreen"));
    setTitle(QStringLiteral("Rurido"));

    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _rail = new AppRail(_provider, row);
    layout->addWidget(_rail);

    _body = new QStackedWidget(row);
    _list = new QListView(_body);
    _list->setObjectName(QStringLiteral("messageList"));
    _list->setAccessibleName(QStringLiteral("Correos"));
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setUniformItemSizes(true);
    // The model is a child of the list view, so it is deleted with it.
    _model = new QStringListModel(_list);
    _list->setModel(_model);
    _empty = new QLabel(_body);
    _empty->setObjectName(QStringLiteral("emptyText"));
    // The error text may carry a server's words: never markup.
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setMargin(32);
    _body->addWidget(_list);
    _body->addWidget(_empty);
    layout->addWidget(_body, 1);
    setContent(row);

    auto *newMessage = new QShortcut(QKeySequence::New, this);
    // The shortcut fires only while focus is in this page or one of its children.
    newMessage->setContext(Qt::WidgetWithChildrenShortcut);
    connect(newMessage, &QShortcut::activated, this, &InboxScreen::_openCompose);

    connect(&_provider, &MailProvider::changed, this, &InboxScreen::redraw);
    redraw();
}

void InboxScreen::_openCompose()
{
    // Without a page stack, for example before the page has been pushed, the shortcut does
    // nothing.
    if (stack())
        stack()->push(new ComposeScreen(_provider));
}

void InboxScreen::resizeEvent(QResizeEvent *event)
{
    ui::Page::resizeEvent(event);
    // For example, a width of 699 hides the rail and 700 shows it.
    _rail->setVisible(event->size().width() >= kWideLayoutWidth);
}

void InboxScreen::redraw()
{
    QStringList subjects;
    for (const auto &m : _provider.messages())
        subjects << m->subject;
    // The model is reset only when the subjects differ, so a change that leaves them equal does
    // not scroll the list back to the top.
    if (_model->stringList() != subjects) {
        _model->setStringList(subjects);
        _list->scrollToTop();
    }
    // The text page is shown only when there are no subjects, nothing is loading and an error
    // exists. An empty list with no error keeps the list page.
    const bool empty = subjects.isEmpty() && !_provider.isLoading();
    _empty->setText(_provider.errorMessage().value_or(QString()));
    _body->setCurrentWidget(empty && _provider.errorMessage() ? static_cast<QWidget *>(_empty) : _list);
}
