/*
 * Decides whether a rule applies to a cached message, and turns rules into column-keyed maps and
 * back. matches compares the subject or sender text, ignoring case. toMap writes the column names
 * listed in kRuleColumns, and fromMap reads them back through RuleColumn indices.
 */
#include "services/mail_rule.h"

#include "services/cached_message.h"
#include "services/record_row.h"

using namespace recordrow;

namespace {
// Indices into kRuleColumns for fromMap. Their order must follow that array's, or each field would
// read another column.
enum RuleColumn : int { kId, kAccountEmail, kField, kValue, kAction, kTarget, kEnabled };
}

QString ruleActionName(RuleAction action)
{
    // Any action other than del is named "move"; fromMap turns "delete" back into del and any
    // other text into move.
    return action == RuleAction::del ? QStringLiteral("delete") : QStringLiteral("move");
}

bool MailRule::matches(const CachedMessage &message) const
{
    if (!enabled)
        return false;
    const QString examined = field == QLatin1String("subject")
        ? message.subject
        : message.fromName + QLatin1Char(' ') + message.fromEmail;
    // QString::toLower is full Unicode lower-casing, independent of the locale.
    return examined.toLower().contains(value.toLower());
}

QVariantMap MailRule::toMap() const
{
    QVariantMap m;
    if (id)
        m.insert(QStringLiteral("id"), *id);
    m.insert(QStringLiteral("account_email"), accountEmail);
    m.insert(QStringLiteral("field"), field);
    m.insert(QStringLiteral("value"), value);
    m.insert(QStringLiteral("action"), ruleActionName(action));
    m.insert(QStringLiteral("target_mailbox_path"), nullable(targetMailboxPath));
    m.insert(QStringLiteral("enabled"), enabled ? 1 : 0);
    return m;
}

MailRule MailRule::fromMap(const QVariantMap &map)
{
    const MapRow row(map, kRuleColumns);
    MailRule r;
    r.id = optionalInteger(row, kId);
    r.accountEmail = requiredText(row, kAccountEmail);
    r.field = requiredText(row, kField);
    r.value = requiredText(row, kValue);
    r.action = requiredText(row, kAction) == QLatin1String("delete") ? RuleAction::del : RuleAction::move;
    r.targetMailboxPath = optionalText(row, kTarget);
    // A missing enabled column counts as enabled; any number other than 1 disables the rule.
    r.enabled = optionalInteger(row, kEnabled).value_or(1) == 1;
    return r;
}
