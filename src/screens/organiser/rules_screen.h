#pragma once

#include "mailproto/folder.h"
#include "services/mail_rule.h"
#include "ui/navigation/page.h"

#include <QCoroTask>
#include <QList>

#include <optional>

class MailProvider;
class RulesModel;

namespace ui {
class ListBody;
class SwipeListView;
}

// The automatic rules of one account: listed from the provider's copy, created in a
// dialog, deleted by each row's close button. The screen holds no rules of its own; it
// redraws whenever the provider changes.
class RulesScreen : public ui::Page {
    Q_OBJECT
public:
    // The sender domain of the examples in the empty text and the value field's hint.
    static const QString kExampleSender;
    static const QString kEmptyText;

    RulesScreen(MailProvider &provider, QString accountEmail, QWidget *parent = nullptr);

    QString accountEmail() const { return _accountEmail; }
    ui::ListBody *body() const { return _body; }
    ui::SwipeListView *list() const { return _list; }

    // Shows the create dialog with these mailboxes and, when confirmed, asks the provider
    // to add the rule.
    QCoro::Task<> _createRule(QList<mailproto::Folder> mailboxes);
    // A move rule's target as shown: the mailbox's name, else its stored path, else "?".
    static QString _mailboxLabel(const QList<mailproto::Folder> &mailboxes, const std::optional<QString> &path);

private:
    void redraw();
    QCoro::Task<> deleteRule(MailRule rule);

    MailProvider &_provider;
    const QString _accountEmail;
    ui::ListBody *_body;
    ui::SwipeListView *_list;
    RulesModel *_model;
    bool _dialogOpen = false;
};
