// The update check against a local HTTPS server with a certificate of the test authority.

#include "async_test.h"
#include "https_server.h"
#include "mailproto/endpoints.h"
#include "services/update_checker.h"

#include <QCoreApplication>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::await;
using testsupport::HttpsServer;

namespace {

// Path of the manifest; the server below answers only requests for it, and check() asserts the
// request line uses it.
const QByteArray kPath = UpdateChecker::kManifestPath;

// JSON written with ' for " (easier to read in the tables).
QByteArray json(QByteArray text)
{
    // The argument is a copy taken by value, so replacing in place changes nothing the caller
    // holds.
    return text.replace('\'', '"');
}

QByteArray manifest(const char *windows)
{
    // The linux entry is always version 9.0, newer than the installed 1.9.9+15, so rows that get
    // no offer show the checker reads only the windows entry.
    return json("{'linux':{'version':'9.0'},'windows':" + QByteArray(windows) + "}");
}

}  // namespace

class TestUpdateChecker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The installed version every check() row compares against; e.g. "1.9.8" is older and
        // gives no offer, "2.0" is newer and gives one.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.9.9+15"));
    }
    void cleanup()
    {
        // Clears what exportUpdateEnvironment or endpointOverride set, so the next test starts
        // from the built-in endpoint.
        qunsetenv("RURIDO_UPDATE_ENDPOINT");
        qunsetenv("RURIDO_EXTRA_CA_FILE");
        // The checker hands its network objects to the event loop for deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void isNewer_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("newer");
        // Pieces compare as numbers, not text: 10 > 9 even though "10" sorts before "9".
        QTest::newRow("1.2.10 > 1.2.9") << "1.2.10" << "1.2.9" << true;
        QTest::newRow("1.2.9 < 1.2.10") << "1.2.9" << "1.2.10" << false;
        // Missing pieces count as 0, so 1.3 and 1.3.0 are equal and neither is newer.
        QTest::newRow("1.3 = 1.3.0") << "1.3" << "1.3.0" << false;
        QTest::newRow("1.3.0 = 1.3") << "1.3.0" << "1.3" << false;
        QTest::newRow("1.3.1 > 1.3") << "1.3.1" << "1.3" << true;
        // Everything after "+" is dropped before comparing, so 1.3.0+7 equals 1.3.0+2.
        QTest::newRow("build part ignored") << "1.3.0+7" << "1.3.0+2" << false;
        QTest::newRow("2.0 > 1.9.9+15") << "2.0" << "1.9.9+15" << true;
        QTest::newRow("same") << "1.9.9" << "1.9.9+15" << false;
        // "3-beta" counts as 0, so 1.2.3-beta compares as 1.2.0, older than 1.2.2.
        QTest::newRow("a piece that is no number counts 0") << "1.2.3-beta" << "1.2.2" << false;
        QTest::newRow("letters only") << "nueva" << "0.0.1" << false;
        QTest::newRow("empty against 0") << "" << "0" << false;
        // 1 is padded to 1.0.0.0.0; the fifth piece, 1 against 0, decides in favour of the offer.
        QTest::newRow("more pieces decide only when not 0") << "1.0.0.0.1" << "1" << true;
    }
    void isNewer()
    {
        QFETCH(QString, offered);
        QFETCH(QString, installed);
        QFETCH(bool, newer);
        QCOMPARE(UpdateChecker::_isNewer(offered, installed), newer);
    }

    // Only http and https with a host and no blank pass; the scheme is matched without regard to
    // case.
    void openableUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://descargas.rurido.app/rurido-2.0.msi" << true;
        QTest::newRow("http") << "http://descargas.rurido.app/" << true;
        QTest::newRow("scheme in capitals") << "HTTPS://Descargas.Rurido.App/x" << true;
        QTest::newRow("file") << "file:///C:/Windows/System32/calc.exe" << false;
        QTest::newRow("custom scheme") << "ms-settings:windowsupdate" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://descargas.rurido.app/x" << false;
        QTest::newRow("no scheme") << "descargas.rurido.app/x" << false;
        QTest::newRow("scheme-relative") << "//descargas.rurido.app/x" << false;
        QTest::newRow("no host") << "https:///x" << false;
        QTest::newRow("blank inside") << "https://descargas rurido.app/" << false;
        QTest::newRow("empty") << "" << false;
    }
    void openableUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        QCOMPARE(isOpenableUpdateUrl(url), openable);
    }

    void endpointOverride_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // Host fixed at build time; with no usable override the endpoint is this host on port 443.
        const QString built = QStringLiteral(RURIDO_UPDATE_HOST);
        QTest::newRow("none: the build's host") << QByteArray() << built << 443;
        QTest::newRow("host and port") << QByteArray("127.0.0.1:8443") << "127.0.0.1" << 8443;
        QTest::newRow("host alone") << QByteArray(" localhost ") << "localhost" << 443;
        // Brackets around an IPv6 literal are stripped, leaving "::1" with port 9.
        QTest::newRow("IPv6") << QByteArray("[::1]:9") << "::1" << 9;
        // Any invalid override is dropped whole, falling back to the built host and 443 rather
        // than keeping the parsed host.
        QTest::newRow("port out of range: ignored") << QByteArray("localhost:70000") << built << 443;
        QTest::newRow("a path: ignored") << QByteArray("localhost:8443/x") << built << 443;
        QTest::newRow("user info: ignored") << QByteArray("a@localhost:8443") << built << 443;
    }
    void endpointOverride()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, host);
        QFETCH(int, port);
        // An empty value leaves the variable unset, since cleanup removed it after the previous
        // row.
        if (!value.isEmpty())
            qputenv("RURIDO_UPDATE_ENDPOINT", value);
        const mailproto::Endpoint e = mailproto::updateEndpoint();
        QCOMPARE(e.connectHost, host);
        QCOMPARE(e.peerName, host);
        QCOMPARE(int(e.port), port);
        // Extra CA certificates are loaded exactly when RURIDO_EXTRA_CA_FILE is set.
        QCOMPARE(e.extraCaCertificates.isEmpty(), qEnvironmentVariableIsEmpty("RURIDO_EXTRA_CA_FILE"));
    }

    void defaultTimeLimit() { QCOMPARE(UpdateChecker::kTimeLimit, 6000ms); }

    // Each manifest served over HTTPS; an empty expected version means no offer.
    void check_data()
    {
        // Status and body are what the server returns; an empty expected version and URL mean
        // check() must yield no offer.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url");

        const QString url = QStringLiteral("https://descargas.rurido.app/rurido-2.0.msi");
        QTest::newRow("newer version") << 200
            << manifest("{'version':'2.0','url':'https://descargas.rurido.app/rurido-2.0.msi','notes':'Mejoras'}")
            << "2.0" << url;
        QTest::newRow("notes null, other keys") << 200
            << manifest("{'size':12,'version':'2.0','url':'https://descargas.rurido.app/rurido-2.0.msi','notes':null}")
            << "2.0" << url;
        // check() does not filter the URL scheme; openability is decided separately by
        // isOpenableUpdateUrl.
        QTest::newRow("file: url is still an offer") << 200
            << manifest("{'version':'2.0','url':'file:///tmp/x.exe'}") << "2.0" << "file:///tmp/x.exe";
        // 1.9.9+16 against the installed 1.9.9+15 is equal once the build part is dropped, so no
        // offer.
        QTest::newRow("same version") << 200 << manifest("{'version':'1.9.9+16','url':'https://x/'}") << "" << "";
        QTest::newRow("older version") << 200 << manifest("{'version':'1.9.8','url':'https://x/'}") << "" << "";
        QTest::newRow("url missing") << 200 << manifest("{'version':'2.0'}") << "" << "";
        QTest::newRow("version missing") << 200 << manifest("{'url':'https://x/'}") << "" << "";
        // The version must be a JSON string; a number is rejected rather than converted.
        QTest::newRow("version a number") << 200 << manifest("{'version':2.0,'url':'https://x/'}") << "" << "";
        QTest::newRow("url null") << 200 << manifest("{'version':'2.0','url':null}") << "" << "";
        // notes may be missing or null, but any other non-string type rejects the whole offer.
        QTest::newRow("notes a number") << 200 << manifest("{'version':'2.0','url':'https://x/','notes':3}") << ""
                                        << "";
        QTest::newRow("windows missing") << 200 << json("{'linux':{'version':'2.0','url':'https://x/'}}")
                                         << "" << "";
        QTest::newRow("windows not an object") << 200 << json("{'windows':'2.0'}") << "" << "";
        QTest::newRow("an array") << 200 << json("[{'windows':{'version':'2.0','url':'https://x/'}}]") << ""
                                  << "";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>Mantenimiento</html>") << "" << "";
        QTest::newRow("empty body") << 200 << QByteArray() << "" << "";
        // Any status other than 200 gives no offer, even with a valid manifest.
        QTest::newRow("404 with a manifest") << 404
            << manifest("{'version':'2.0','url':'https://x/'}") << "" << "";
        QTest::newRow("500") << 500 << manifest("{'version':'2.0','url':'https://x/'}") << "" << "";
    }
    void check()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QFETCH(QString, url);

        HttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.error()));
        server.setResponse(kPath, {status, body});
        server.exportUpdateEnvironment();

        const std::optional<UpdateInfo> offer = await(UpdateChecker::check());
        // Exactly one request is expected: a GET of the manifest path, with no retries.
        QCOMPARE(server.requests(), QByteArrayList{"GET " + kPath + " HTTP/1.1"});
        QCOMPARE(offer.has_value(), !version.isEmpty());
        if (offer) {
            QCOMPARE(offer->version, version);
            QCOMPARE(offer->url, url);
        }
    }

    void slowServer()
    {
        HttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.error()));
        HttpsServer::Response silent;
        silent.silent = true;
        server.setResponse(kPath, silent);
        server.exportUpdateEnvironment();

        // The server never answers, so the 300 ms limit runs out and check() yields no offer
        // instead of an error.
        QCOMPARE(await(UpdateChecker::check(300ms)), std::nullopt);
        QCOMPARE(server.requests().size(), 1);  // it asked, and gave up waiting
    }

    void untrustedCertificate()
    {
        HttpsServer server(HttpsServer::Authority::Other);
        QVERIFY2(server.isListening(), qPrintable(server.error()));
        server.setResponse(kPath, {200, manifest("{'version':'2.0','url':'https://x/'}")});
        server.exportUpdateEnvironment();

        QCOMPARE(await(UpdateChecker::check()), std::nullopt);
        // The certificate of another authority is refused during the handshake, so the server
        // never reads a request line.
        QCOMPARE(server.requests().size(), 0);
    }

    void nothingListening()
    {
        quint16 port = 0;
        {
            // The server lives only in this scope; once it is destroyed, the exported port has
            // nothing listening.
            HttpsServer server;
            QVERIFY2(server.isListening(), qPrintable(server.error()));
            port = server.port();
            server.exportUpdateEnvironment();
        }
        QCOMPARE(qgetenv("RURIDO_UPDATE_ENDPOINT"), "127.0.0.1:" + QByteArray::number(port));
        // A refused connection also ends in no offer rather than an exception.
        QCOMPARE(await(UpdateChecker::check()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "test_update_checker.moc"
