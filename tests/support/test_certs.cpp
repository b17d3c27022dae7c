/*
 * Finds the test certificate files in the certs folder of the directory named by
 * RURIDO_TEST_STATE_DIR, and builds a server TLS configuration from them for the test servers.
 */
#include "test_certs.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QtGlobal>

namespace testsupport {

namespace {

QString certDirectory()
{
    const QString stateDir = qEnvironmentVariable("RURIDO_TEST_STATE_DIR");
    // An unset variable gives an empty directory, so testCaFile returns just "ca.pem" and
    // serverTlsConfiguration reports an error.
    return stateDir.isEmpty() ? QString() : stateDir + QStringLiteral("/certs/");
}

}  // namespace

QString testCaFile()
{
    return certDirectory() + QStringLiteral("ca.pem");
}

std::optional<QSslConfiguration> serverTlsConfiguration(const QString &prefix, QString *error)
{
    const QString dir = certDirectory();
    QFile certFile(dir + prefix + QStringLiteral("server.pem"));
    QFile keyFile(dir + prefix + QStringLiteral("server.key"));
    // The prefix picks another certificate pair: "other-" reads other-server.pem and
    // other-server.key.
    if (dir.isEmpty() || !certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("test certificates not found under %1 (tls_certs fixture)").arg(dir);
        return std::nullopt;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
    // The key is read as an RSA key in PEM form.
    config.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
    return config;
}

}  // namespace testsupport
