#include "mailproto/endpoints.h"

#include <QSslConfiguration>
#include <QtGlobal>

namespace mailproto {

namespace {

constexpr quint16 kImapsPort = 993;
constexpr quint16 kSmtpsPort = 465;

quint16 portFromEnv(const char *name, quint16 fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    if (!ok || value <= 0 || value > 65535)
        return fallback;
    return static_cast<quint16>(value);
}

Endpoint makeEndpoint(const QString &mailHost, const char *portVariable, quint16 defaultPort)
{
    Endpoint e;
    e.peerName = mailHost;
    const QString connectHost = qEnvironmentVariable("RURIDO_MAIL_CONNECT_HOST").trimmed();
    e.connectHost = connectHost.isEmpty() ? mailHost : connectHost;
    e.port = portFromEnv(portVariable, defaultPort);
    e.caCertificates = QSslConfiguration::systemCaCertificates();
    const QString extraCa = qEnvironmentVariable("RURIDO_EXTRA_CA_FILE");
    if (!extraCa.isEmpty())
        e.caCertificates += QSslCertificate::fromPath(extraCa, QSsl::Pem);
    return e;
}

}  // namespace

QString guessMailHost(const QString &email)
{
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    const QString domain = at < 0 ? email : email.mid(at + 1);
    return QStringLiteral("mail.") + domain.trimmed().toLower();
}

Endpoint imapEndpoint(const QString &mailHost)
{
    return makeEndpoint(mailHost, "RURIDO_IMAP_PORT", kImapsPort);
}

Endpoint smtpEndpoint(const QString &mailHost)
{
    return makeEndpoint(mailHost, "RURIDO_SMTP_PORT", kSmtpsPort);
}

}  // namespace mailproto
