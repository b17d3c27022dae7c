/*
 * Converts one message record between a received server message, the row map of table messages,
 * and copies with or without their bodies. fromMimeMessage takes the first sender and recipient
 * and the flags, and gets the warning and the unsubscribe targets from the first matching headers
 * through the two static parsers. toMap and fromMap pass through the kMessageColumns names:
 * whether the body keys are present carries bodiesLoaded across the round trip. copyWith,
 * withBodies and withoutBodies change a copy and leave this record as it was.
 */
#include "services/cached_message.h"

#include "mailproto/received_message.h"
#include "services/cached_message_row.h"

#include <QRegularExpression>

using namespace recordrow;

std::optional<QDateTime> CachedMessage::date() const
{
    // Zero is the "no date" marker, so a message dated exactly at the epoch also reads as undated.
    if (dateMillis == 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(dateMillis).toLocalTime();
}

bool CachedMessage::isSnoozedAt(qint64 nowMillis) const
{
    // The comparison is strict, so at nowMillis equal to snoozedUntil the message is already
    // awake; an absent snoozedUntil never snoozes.
    return snoozedUntil.has_value() && nowMillis < *snoozedUntil;
}

CachedMessage CachedMessage::copyWith(bool seen) const
{
    CachedMessage copy = *this;
    copy.isSeen = seen;
    return copy;
}

CachedMessage CachedMessage::withBodies(MessageBodies bodies) const
{
    CachedMessage copy = *this;
    copy.plainText = std::move(bodies.plainText);
    copy.htmlText = std::move(bodies.htmlText);
    // The record is marked loaded even when both bodies are absent, which then means "no text"
    // rather than "not read".
    copy.bodiesLoaded = true;
    return copy;
}

CachedMessage CachedMessage::withoutBodies() const
{
    CachedMessage copy = *this;
    // Both bodies are cleared so that no stale text rides along while bodiesLoaded is false.
    copy.plainText.reset();
    copy.htmlText.reset();
    copy.bodiesLoaded = false;
    return copy;
}

std::optional<MessageBodies> CachedMessage::bodies() const
{
    // A list record gives nullopt rather than two absent bodies, so callers can tell "not read"
    // from "no text".
    if (!bodiesLoaded)
        return std::nullopt;
    return MessageBodies{plainText, htmlText};
}

QVariantMap CachedMessage::toMap() const
{
    QVariantMap m;
    m.insert(QStringLiteral("account_email"), accountEmail);
    m.insert(QStringLiteral("mailbox_path"), mailboxPath);
    m.insert(QStringLiteral("uid"), uid);
    m.insert(QStringLiteral("subject"), subject);
    m.insert(QStringLiteral("from_name"), fromName);
    m.insert(QStringLiteral("from_email"), fromEmail);
    m.insert(QStringLiteral("to_name"), toName);
    m.insert(QStringLiteral("to_email"), toEmail);
    m.insert(QStringLiteral("date_millis"), dateMillis);
    // The keys are left out rather than set to null; fromMap reads a map without them back as a
    // record without bodies.
    if (bodiesLoaded) {
        m.insert(QStringLiteral("plain_text"), nullable(plainText));
        m.insert(QStringLiteral("html_text"), nullable(htmlText));
    }
    // Stored as 1 or 0; cachedMessageFromRow counts only exactly 1 as seen.
    m.insert(QStringLiteral("seen"), isSeen ? 1 : 0);
    m.insert(QStringLiteral("auth_warning"), nullable(authWarning));
    m.insert(QStringLiteral("unsubscribe_url"), nullable(unsubscribeUrl));
    m.insert(QStringLiteral("unsubscribe_mailto"), nullable(unsubscribeMailto));
    m.insert(QStringLiteral("snoozed_until"), nullable(snoozedUntil));
    return m;
}

CachedMessage CachedMessage::fromMap(const QVariantMap &row)
{
    // Either body key alone is enough for the row to be decoded with bodies.
    const bool bodies = row.contains(QLatin1String(kMessageColumns[kPlainText]))
        || row.contains(QLatin1String(kMessageColumns[kHtmlText]));
    return cachedMessageFromRow(MapRow(row, kMessageColumns), bodies);
}

CachedMessage CachedMessage::fromMimeMessage(const QString &accountEmail, const QString &mailboxPath,
                                             const mailproto::ReceivedMessage &message)
{
    // Without a sender or recipient, the name and email come from a default-constructed Address.
    const mailproto::Address noAddress;
    const auto &from = message.from.isEmpty() ? noAddress : message.from.first();
    const auto &to = message.to.isEmpty() ? noAddress : message.to.first();

    std::optional<QString> unsubscribe;
    if (auto raw = message.firstHeader("List-Unsubscribe"))
        unsubscribe = QString::fromUtf8(*raw);
    // Only the first List-Unsubscribe header is parsed; an absent header gives two absent targets.
    auto [url, mailto] = _parseUnsubscribeHeader(unsubscribe);

    CachedMessage m;
    m.accountEmail = accountEmail;
    m.mailboxPath = mailboxPath;
    // A missing uid becomes 0, and a missing date becomes 0, which date() then reports as no date.
    m.uid = message.uid.value_or(0);
    m.subject = message.subject.value_or(QStringLiteral("(sin asunto)"));
    m.fromName = from.name;
    m.fromEmail = from.email;
    m.toName = to.name;
    m.toEmail = to.email;
    m.dateMillis = message.dateMillis.value_or(0);
    m.plainText = message.plainText;
    m.htmlText = message.htmlText;
    m.isSeen = message.hasFlag(u"\\Seen");
    m.authWarning = _detectAuthWarning(message);
    m.unsubscribeUrl = std::move(url);
    m.unsubscribeMailto = std::move(mailto);
    return m;
}

std::optional<QString> CachedMessage::_detectAuthWarning(const mailproto::ReceivedMessage &message)
{
    std::optional<QString> value;
    if (auto raw = message.firstHeader("Authentication-Results"))
        value = QString::fromUtf8(*raw);
    return _detectAuthWarning(value);
}

std::optional<QString> CachedMessage::_detectAuthWarning(const std::optional<QString> &authenticationResults)
{
    if (!authenticationResults || authenticationResults->isEmpty())
        return std::nullopt;
    // Lowered once so that the lower-case patterns also match "SPF=FAIL" and similar spellings.
    const QString lowered = authenticationResults->toLower();

    // \s with Unicode properties: the same white space as an ECMAScript \s.
    static const auto opts = QRegularExpression::UseUnicodePropertiesOption;
    // softfail counts only for SPF: "dkim=softfail" has "soft" after the "=", so the dkim pattern
    // does not match it. For "spf=softfail; dkim=pass; dmarc=fail" the labels are SPF and DMARC,
    // joined as "SPF, DMARC" in the sentence.
    static const QRegularExpression spf(QStringLiteral("spf\\s*=\\s*(fail|softfail)"), opts);
    static const QRegularExpression dkim(QStringLiteral("dkim\\s*=\\s*fail"), opts);
    static const QRegularExpression dmarc(QStringLiteral("dmarc\\s*=\\s*fail"), opts);

    QStringList labels;
    if (spf.match(lowered).hasMatch())
        labels << QStringLiteral("SPF");
    if (dkim.match(lowered).hasMatch())
        labels << QStringLiteral("DKIM");
    if (dmarc.match(lowered).hasMatch())
        labels << QStringLiteral("DMARC");
    if (labels.isEmpty())
        return std::nullopt;
    return QStringLiteral("Este correo no pasó la verificación de ") + labels.join(QStringLiteral(", "))
        + QStringLiteral(" — el remitente podría no ser quien dice ser.");
}

std::pair<std::optional<QString>, std::optional<QString>>
CachedMessage::_parseUnsubscribeHeader(const std::optional<QString> &value)
{
    std::optional<QString> web;
    std::optional<QString> mail;
    if (!value || value->isEmpty())
        return {web, mail};

    // Only targets inside angle brackets count. For "<MAILTO:X>, <Https:Y>, <mailto:Z>" the mail
    // target is "MAILTO:X", in its original letter case, the web target is "Https:Y", and Z is
    // ignored because a mail target is already set.
    static const QRegularExpression bracketed(QStringLiteral("<([^>]+)>"));
    auto it = bracketed.globalMatch(*value);
    while (it.hasNext()) {
        const QString target = it.next().captured(1);
        const QString lowered = target.toLower();
        if (lowered.startsWith(QLatin1String("mailto:"))) {
            if (!mail)
                mail = target;
        } else if (lowered.startsWith(QLatin1String("http"))) {
            if (!web)
                web = target;
        }
    }
    return {web, mail};
}
