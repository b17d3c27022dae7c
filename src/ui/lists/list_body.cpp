/*
 * Builds the short-list widget, and a three-page stack that shows a spinner, a message with an
 * optional button, or the caller's content widget. The constructor adds the pages once, the show
 * methods switch between them with setCurrentWidget, and state() reads the current page back.
 * Button clicks are re-emitted as actionTriggered. showMessage moves keyboard focus to the button
 * when the page it replaces held focus.
 */
#include "ui/lists/list_body.h"

#include "ui/controls/buttons.h"
#include "ui/controls/spinner.h"
#include "ui/lists/row_delegate.h"
#include "ui/lists/swipe_list.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ui {

namespace {
constexpr int kShortListRowWidth = 840;
}  // namespace

SwipeListView *makeShortList(const QString &accessibleName, QAbstractItemModel *model)
{
    auto *list = new SwipeListView;
    list->setAccessibleName(accessibleName);
    list->setSwipeEnabled(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are capped at kShortListRowWidth pixels wide.
    list->setMaximumRowWidth(kShortListRowWidth);
    auto *rows = new RowDelegate(list);
    rows->setLines(RowDelegate::Lines::Between);
    list->setRowDelegate(rows);
    list->setModel(model);
    // A model without a QObject parent is adopted by the list and deleted with it; a parented
    // model keeps its owner.
    if (!model->parent())
        model->setParent(list);
    return list;
}

ListBody::ListBody(QWidget *content, QWidget *parent) : QStackedWidget(parent), _content(content)
{
    setObjectName(QStringLiteral("ruridoListBody"));

    _loadingPage = new QWidget(this);
    auto *loading = new QVBoxLayout(_loadingPage);
    _spinner = new Spinner(40, _loadingPage);
    loading->addWidget(_spinner, 0, Qt::AlignCenter);

    _messagePage = new QWidget(this);
    auto *column = new QVBoxLayout(_messagePage);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    // The stretches above the label and below the button centre them vertically on the page.
    column->addStretch();
    _message = new QLabel(_messagePage);
    _message->setObjectName(QStringLiteral("ruridoListMessage"));
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    // The whole width: a label placed by alignment gets no room for its wrapped lines.
    column->addWidget(_message);
    _action = makeButton(QString(), ButtonStyle::Outlined, _messagePage);
    _action->hide();
    column->addWidget(_action, 0, Qt::AlignHCenter);
    column->addStretch();
    connect(_action, &QPushButton::clicked, this, &ListBody::actionTriggered);

    // The stack takes ownership of all three pages, including the caller's content. The loading
    // page shows first until the caller switches.
    addWidget(_loadingPage);
    addWidget(_messagePage);
    addWidget(_content);
    setCurrentWidget(_loadingPage);
}

void ListBody::showLoading()
{
    setCurrentWidget(_loadingPage);
}

void ListBody::showContent()
{
    setCurrentWidget(_content);
}

void ListBody::showMessage(const QString &text, const QString &actionText)
{
    _message->setText(text);
    _action->setText(actionText);
    // An empty actionText hides the button, and the visibility check below then skips moving
    // focus.
    _action->setVisible(!actionText.isEmpty());
    // The keyboard lands on the way out of the failure, not on a hidden list.
    const bool hadFocus = currentWidget() && currentWidget()->isAncestorOf(focusWidget());
    setCurrentWidget(_messagePage);
    // If focus was outside the old page, or the button is hidden, focus is left where it is.
    if (hadFocus && _action->isVisible())
        _action->setFocus();
}

ListBody::State ListBody::state() const
{
    if (currentWidget() == _loadingPage)
        return State::Loading;
    if (currentWidget() == _messagePage)
        return State::Message;
    // Any page other than the two built here counts as content.
    return State::Content;
}

}  // namespace ui
