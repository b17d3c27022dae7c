#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

struct CachedMessage;

enum class RuleAction { move, del };

QString ruleActionName(RuleAction action);  // "move" or "delete"

// An automatic rule of one account: when the sender (or the subject) contains `value`,
// move the arriving message to `targetMailboxPath`, or delete it.
struct MailRule {
    std::optional<qint64> id;
    QString accountEmail;
    QString field;  // "from" or "subject"; anything else examines the sender
    QString value;
    RuleAction action = RuleAction::move;
    std::optional<QString> targetMailboxPath;
    bool enabled = true;

    bool matches(const CachedMessage &message) const;

    QVariantMap toMap() const;
    static MailRule fromMap(const QVariantMap &row);
};

inline constexpr const char *kRuleColumns[] = {
    "id", "account_email", "field", "value", "action", "target_mailbox_path", "enabled",
};
