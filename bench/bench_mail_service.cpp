// MailService against the private test servers: a folder page beside one bare FETCH of the
// same range over a raw TLS socket (the floor), and the bytes one idle polling check moves.
// Needs the servers: tests/servers/testservers start DIR, then
//   RURIDO_TEST_STATE_DIR=DIR build/bench/rurido_bench_mail [--benchmark_filter=...]

#include "services/mail_service.h"

#include "async_test.h"
#include "test_servers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

const QString kUser = QStringLiteral("dave@rurido.test");
constexpr int kPageMessages = 40;

testsupport::TestServers &servers()
{
    static testsupport::TestServers s = testsupport::TestServers::load();
    return s;
}

bool seeded = false;

// 40 messages of mixed sizes (3 KB to ~100 KB), every one with an attachment.
bool seedInbox(benchmark::State &state)
{
    if (seeded)
        return true;
    testsupport::TestServers &s = servers();
    if (!s.isValid()) {
        state.SkipWithError("test servers not running (RURIDO_TEST_STATE_DIR)");
        return false;
    }
    testsupport::SeedOptions options;
    options.sizeMix = true;
    options.attachments = true;
    if (!s.reset(kUser) || !s.seed(kUser, QStringLiteral("INBOX"), kPageMessages, options)) {
        state.SkipWithError("seeding failed");
        return false;
    }
    seeded = true;
    return true;
}

mailproto::Folder inboxOf(const MailService &service)
{
    for (const mailproto::Folder &f : service.mailboxes())
        if (f.isInbox)
            return f;
    return {};
}

void BM_FetchFolderPage(benchmark::State &state)
{
    if (!seedInbox(state))
        return;
    servers().applyEnvironment();
    MailService service;
    testsupport::await(service.connect(kUser, servers().user(kUser).password));
    const mailproto::Folder inbox = inboxOf(service);
    qint64 bytes = 0;
    for (auto _ : state) {
        FolderPage page = testsupport::await(service.fetchFolder(inbox));
        if (page.messages.size() != kPageMessages) {
            state.SkipWithError("wrong page size");
            break;
        }
        for (const auto &m : page.messages)
            bytes += m.size;
        benchmark::DoNotOptimize(page);
    }
    state.SetBytesProcessed(bytes);
    testsupport::await(service.disconnect());
}

// The floor: the same CLOSE-free SELECT and FETCH on a bare TLS socket, read up to the tagged
// OK, with no parsing of any kind.
class RawImap {
public:
    bool open()
    {
        const testsupport::TestServers &s = servers();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(QSslCertificate::fromPath(s.caFile));
        socket.setSslConfiguration(config);
        socket.connectToHostEncrypted(s.host, s.imapPort, s.tlsPeerName);
        if (!waitUntil([this] { return buffer.contains("\r\n"); }))
            return false;
        buffer.clear();
        const testsupport::TestUser user = s.user(kUser);
        return command("LOGIN \"" + user.email.toUtf8() + "\" \"" + user.password.toUtf8() + "\"");
    }

    // Sends one command and reads everything up to its tagged answer; true for OK.
    bool command(const QByteArray &text)
    {
        const QByteArray tag = "R" + QByteArray::number(++counter);
        socket.write(tag + ' ' + text + "\r\n");
        const QByteArray done = "\r\n" + tag + ' ';
        buffer = "\r\n";
        qsizetype from = 0;
        qsizetype at = -1;
        const bool answered = waitUntil([&] {
            at = buffer.indexOf(done, from);
            // Keep a found tag in view until its line is complete.
            from = at >= 0 ? at : std::max<qsizetype>(buffer.size() - done.size(), 0);
            return at >= 0 && buffer.indexOf("\r\n", at + 2) >= 0;
        });
        return answered && buffer.mid(at + done.size(), 2) == "OK";
    }

private:
    // Runs the event loop, collecting what arrives, until `done` holds or 30 s pass.
    template <typename Done>
    bool waitUntil(Done done)
    {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QSslSocket::disconnected, &loop, &QEventLoop::quit);
        bool finished = false;
        const auto take = [&] {
            buffer += socket.readAll();
            if (!finished && done()) {
                finished = true;
                loop.quit();
            }
        };
        QObject::connect(&socket, &QSslSocket::readyRead, &loop, take);
        take();
        if (!finished) {
            timer.start(30'000);
            loop.exec();
        }
        return finished;
    }

    QSslSocket socket;
    QByteArray buffer;
    int counter = 0;
};

void BM_FetchFolderPage_RawFloor(benchmark::State &state)
{
    if (!seedInbox(state))
        return;
    RawImap raw;
    if (!raw.open()) {
        state.SkipWithError("raw sign-in failed");
        return;
    }
    for (auto _ : state) {
        if (!raw.command("SELECT INBOX") || !raw.command("FETCH 1:* (UID FLAGS RFC822.SIZE BODY.PEEK[])")) {
            state.SkipWithError("raw fetch failed");
            break;
        }
    }
}

// A plain TCP relay in front of the IMAPS port that counts the bytes on the wire (TLS
// records included) in each direction.
class CountingRelay {
public:
    qint64 up = 0;    // client to server
    qint64 down = 0;  // server to client

    quint16 listen(quint16 targetPort)
    {
        target = targetPort;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] { accept(); });
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

private:
    void accept()
    {
        while (QTcpSocket *client = server.nextPendingConnection()) {
            auto *upstream = new QTcpSocket(client);
            upstream->connectToHost(QHostAddress::LocalHost, target);
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream] {
                const QByteArray bytes = client->readAll();
                up += bytes.size();
                upstream->write(bytes);
            });
            QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] {
                const QByteArray bytes = upstream->readAll();
                down += bytes.size();
                client->write(bytes);
            });
            QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    }

    QTcpServer server;
    quint16 target = 0;
};

void BM_IdlePollingCheck(benchmark::State &state)
{
    if (!seedInbox(state))
        return;
    CountingRelay relay;
    servers().applyEnvironment(relay.listen(servers().imapPort));
    MailService live;
    testsupport::await(live.connect(kUser, servers().user(kUser).password));
    int reported = 0;
    const MailService::NewMessageCallback count = [&reported](const mailproto::ReceivedMessage &) { ++reported; };
    testsupport::await(live._checkForNewMail(count, true));  // learns the newest UID
    qint64 up = 0, down = 0, checks = 0;
    for (auto _ : state) {
        const qint64 up0 = relay.up, down0 = relay.down;
        testsupport::await(live._checkForNewMail(count));
        up += relay.up - up0;
        down += relay.down - down0;
        ++checks;
    }
    if (reported != 0 || !live.lastSeenUid())
        state.SkipWithError("an idle check reported mail or learnt nothing");
    state.counters["bytes_sent"] = benchmark::Counter(double(up) / double(std::max<qint64>(checks, 1)));
    state.counters["bytes_received"] = benchmark::Counter(double(down) / double(std::max<qint64>(checks, 1)));
    testsupport::await(live.disconnect());
}

}  // namespace

BENCHMARK(BM_FetchFolderPage)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_FetchFolderPage_RawFloor)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_IdlePollingCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
