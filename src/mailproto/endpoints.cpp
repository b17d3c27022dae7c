/*
 * Builds the connection endpoints and TLS settings for mail and updates. makeEndpoint lets
 * environment variables move the TCP address and port of an IMAP or SMTP endpoint but never its
 * peer name. updateEndpoint starts from the build's host and takes its override whole or not at
 * all. Both attach any extra authorities, which tlsConfiguration adds to the system roots with
 * peer verification on.
 */
#include "mailproto/endpoints.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>
#include <QtGlobal>

namespace mailproto {

namespace {

constexpr quint16 kImapsPort = 993;
constexpr quint16 kSmtpsPort = 465;
constexpr quint16 kHttpsPort = 443;

quint16 portFromEnv(const char *name, quint16 fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    // A variable that is unset, not a number, or outside 1..65535 (such as "0" or "70000") leaves
    // the default port.
    if (!ok || value <= 0 || value > 65535)
        return fallback;
    return static_cast<quint16>(value);
}

QList<QSslCertificate> extraAuthorities()
{
    const QString extraCa = qEnvironmentVariable("RURIDO_EXTRA_CA_FILE");
    // The file is read again on each call, so every endpoint built gets its own freshly loaded
    // list.
    return extraCa.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(extraCa, QSsl::Pem);
}

Endpoint makeEndpoint(const QString &mailHost, const char *portVariable, quint16 defaultPort)
{
    Endpoint e;
    // The peer name is taken from mailHost before any override, so redirecting the connection to
    // loopback still checks the mail host's certificate.
    e.peerName = mailHost;
    const QString connectHost = qEnvironmentVariable("RURIDO_MAIL_CONNECT_HOST").trimmed();
    e.connectHost = connectHost.isEmpty() ? mailHost : connectHost;
    e.port = portFromEnv(portVariable, defaultPort);
    e.extraCaCertificates = extraAuthorities();
    return e;
}

}  // namespace

QString guessMailHost(const QString &email)
{
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    // Without "@" the whole string is the domain, so " Example.COM " gives "mail.example.com".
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

Endpoint updateEndpoint()
{
    Endpoint e;
    e.connectHost = QStringLiteral(RURIDO_UPDATE_HOST);
    e.port = kHttpsPort;
    const QString override = qEnvironmentVariable("RURIDO_UPDATE_ENDPOINT").trimmed();
    if (!override.isEmpty()) {
        // Parsed as the authority of an https URL, so "[::1]:8443" works too.
        const QUrl url(QStringLiteral("https://") + override, QUrl::StrictMode);
        // Without an explicit port this returns 443, and "[::1]:8443" gives host "::1" and port
        // 8443.
        const int port = url.port(kHttpsPort);
        if (url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && url.path().isEmpty()
            && !url.hasQuery() && !url.hasFragment() && port > 0) {
            e.connectHost = url.host();
            e.port = static_cast<quint16>(port);
        }
    }
    e.peerName = e.connectHost;
    e.extraCaCertificates = extraAuthorities();
    return e;
}

QSslConfiguration tlsConfiguration(const Endpoint &endpoint)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Any change to the authority list turns off the platform's loading of roots on demand
    // (Windows fetches roots it does not hold yet): only an extra authority changes it.
    if (!endpoint.extraCaCertificates.isEmpty())
        config.setCaCertificates(QSslConfiguration::systemCaCertificates() + endpoint.extraCaCertificates);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}

}  // namespace mailproto
