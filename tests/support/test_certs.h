#pragma once

// The certificates of the tls_certs test fixture ($RURIDO_TEST_STATE_DIR/certs), for the
// TLS servers that tests start in-process.

#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace testsupport {

// The authority the program is told to trust in tests (RURIDO_EXTRA_CA_FILE).
QString testCaFile();

// A server configuration with the certificate and key "<prefix>server.pem/.key": prefix ""
// for one signed by the test authority, "other-" for one of an unrelated authority. None
// when the files are missing (the error says where they were looked for).
std::optional<QSslConfiguration> serverTlsConfiguration(const QString &prefix, QString *error);

}  // namespace testsupport
