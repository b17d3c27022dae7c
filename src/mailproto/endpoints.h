#pragma once

// Where the mail servers are and whom to trust. The only place that reads the override
// environment variables (tests and the demo point the program at loopback through them).

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace mailproto {

struct Endpoint {
    QString connectHost;                       // TCP address to connect to
    quint16 port = 0;
    QString peerName;                          // name the certificate must carry
    QList<QSslCertificate> caCertificates;     // trusted authorities (system + extra file)
};

// "mail." + the part after the last "@", trimmed and lower-cased (the whole address without "@").
QString guessMailHost(const QString &email);

// IMAPS (993) and SMTPS (465) endpoints of a mail host. Environment overrides:
// RURIDO_MAIL_CONNECT_HOST, RURIDO_IMAP_PORT, RURIDO_SMTP_PORT, RURIDO_EXTRA_CA_FILE.
// The peer name always stays mailHost, so verification is never weakened.
Endpoint imapEndpoint(const QString &mailHost);
Endpoint smtpEndpoint(const QString &mailHost);

}  // namespace mailproto
