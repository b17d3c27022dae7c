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
    list->setMaximumRowWidth(kShortListRowWidth);
    auto *rows = new RowDelegate(list);
    rows->setLines(RowDelegate::Lines::Between);
    list->setRowDelegate(rows);
    list->setModel(model);
    if (!model->parent())
        model->setParent(list);
    return list;
}

ListBody::ListBody(QWidget *content, QWidget *parent) : QStackedWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("ruridoListBody"));

    m_loadingPage = new QWidget(this);
    auto *loading = new QVBoxLayout(m_loadingPage);
    m_spinner = new Spinner(40, m_loadingPage);
    loading->addWidget(m_spinner, 0, Qt::AlignCenter);

    m_messagePage = new QWidget(this);
    auto *column = new QVBoxLayout(m_messagePage);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch();
    m_message = new QLabel(m_messagePage);
    m_message->setObjectName(QStringLiteral("ruridoListMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    // The whole width: a label placed by alignment gets no room for its wrapped lines.
    column->addWidget(m_message);
    m_action = makeButton(QString(), ButtonStyle::Outlined, m_messagePage);
    m_action->hide();
    column->addWidget(m_action, 0, Qt::AlignHCenter);
    column->addStretch();
    connect(m_action, &QPushButton::clicked, this, &ListBody::actionTriggered);

    addWidget(m_loadingPage);
    addWidget(m_messagePage);
    addWidget(m_content);
    setCurrentWidget(m_loadingPage);
}

void ListBody::showLoading()
{
    setCurrentWidget(m_loadingPage);
}

void ListBody::showContent()
{
    setCurrentWidget(m_content);
}

void ListBody::showMessage(const QString &text, const QString &actionText)
{
    m_message->setText(text);
    m_action->setText(actionText);
    m_action->setVisible(!actionText.isEmpty());
    // The keyboard lands on the way out of the failure, not on a hidden list.
    const bool hadFocus = currentWidget() && currentWidget()->isAncestorOf(focusWidget());
    setCurrentWidget(m_messagePage);
    if (hadFocus && m_action->isVisible())
        m_action->setFocus();
}

ListBody::State ListBody::state() const
{
    if (currentWidget() == m_loadingPage)
        return State::Loading;
    if (currentWidget() == m_messagePage)
        return State::Message;
    return State::Content;
}

}  // namespace ui
