#pragma once

// Where the mail servers and the update endpoint are, and whom to trust. The only place that
// reads the override environment variables (tests and the demo point the program at
// loopback through them).

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace mailproto {

struct Endpoint {
    QString connectHost;                       // TCP address to connect to
    quint16 port = 0;
    QString peerName;                          // name the certificate must carry
    // Authorities trusted besides the system's own (tests and the demo); empty in production,
    // where the platform's store is used as the platform keeps it.
    QList<QSslCertificate> extraCaCertificates;
};

// "mail." + the part after the last "@", trimmed and lower-cased (the whole address without "@").
QString guessMailHost(const QString &email);

// IMAPS (993) and SMTPS (465) endpoints of a mail host. Environment overrides:
// RURIDO_MAIL_CONNECT_HOST, RURIDO_IMAP_PORT, RURIDO_SMTP_PORT, RURIDO_EXTRA_CA_FILE.
// The peer name always stays mailHost, so verification is never weakened.
Endpoint imapEndpoint(const QString &mailHost);
Endpoint smtpEndpoint(const QString &mailHost);

// The HTTPS endpoint of the update manifest: the build's RURIDO_UPDATE_HOST on port 443.
// RURIDO_UPDATE_ENDPOINT = "host" or "host:port" replaces both (peerName is then that host,
// which the server's certificate must name); RURIDO_EXTRA_CA_FILE adds trust as for mail.
// An override that is not a host name or address with an optional port is ignored.
Endpoint updateEndpoint();

// The TLS settings for an endpoint: the platform's own, with the peer verified, and the
// extra authorities trusted when there are any.
QSslConfiguration tlsConfiguration(const Endpoint &endpoint);

}  // namespace mailproto
