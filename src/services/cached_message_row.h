#pragma once

#include "services/cached_message.h"
#include "services/record_row.h"

// Column indexes of table messages (the order of kMessageColumns).
enum MessageColumn : int {
    kAccountEmail, kMailboxPath, kUid, kSubject, kFromName, kFromEmail, kToName, kToEmail,
    kDateMillis, kPlainText, kHtmlText, kSeen, kAuthWarning, kUnsubscribeUrl, kUnsubscribeMailto,
    kSnoozedUntil,
};

// Decodes a messages row; Row is recordrow::MapRow or a statement row read by column index.
// Without `bodies` the two body columns are not looked at and the record says so.
template <typename Row>
CachedMessage cachedMessageFromRow(const Row &row, bool bodies = true)
{
    using namespace recordrow;
    CachedMessage m;
    m.accountEmail = requiredText(row, kAccountEmail);
    m.mailboxPath = requiredText(row, kMailboxPath);
    m.uid = requiredInteger(row, kUid);
    m.subject = requiredText(row, kSubject);
    m.fromName = requiredText(row, kFromName);
    m.fromEmail = requiredText(row, kFromEmail);
    // Rows written before these columns existed may hold NULL.
    m.toName = optionalText(row, kToName).value_or(QString());
    m.toEmail = optionalText(row, kToEmail).value_or(QString());
    m.dateMillis = requiredInteger(row, kDateMillis);
    m.bodiesLoaded = bodies;
    if (bodies) {
        m.plainText = optionalText(row, kPlainText);
        m.htmlText = optionalText(row, kHtmlText);
    }
    m.isSeen = requiredInteger(row, kSeen) == 1;
    m.authWarning = optionalText(row, kAuthWarning);
    m.unsubscribeUrl = optionalText(row, kUnsubscribeUrl);
    m.unsubscribeMailto = optionalText(row, kUnsubscribeMailto);
    m.snoozedUntil = optionalInteger(row, kSnoozedUntil);
    return m;
}
