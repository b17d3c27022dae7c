// Cache operations beside the same work done straight with the SQLite C API, in one binary.
// Run: build/bench/rurido_bench [--benchmark_filter=...]

#include "platform/allocator.h"
#include "services/message_cache.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

namespace {

constexpr int kFolderRows = 10'000;
constexpr int kBodyBytes = 4096;
const QString kAccount = QStringLiteral("bench@rurido.test");

CachedMessagePtr makeMessage(const QString &path, qint64 uid)
{
    auto m = std::make_shared<CachedMessage>();
    m->accountEmail = kAccount;
    m->mailboxPath = path;
    m->uid = uid;
    m->subject = QStringLiteral("Asunto del mensaje número %1").arg(uid);
    m->fromName = QStringLiteral("Remitente %1").arg(uid % 97);
    m->fromEmail = QStringLiteral("remitente%1@ejemplo.es").arg(uid % 97);
    m->toName = QStringLiteral("Yo");
    m->toEmail = kAccount;
    m->dateMillis = 1'600'000'000'000 + uid * 60'000;
    m->plainText = QString(kBodyBytes, QLatin1Char('a' + uid % 26));
    m->isSeen = uid % 3 != 0;
    return m;
}

QList<CachedMessagePtr> makeMessages(const QString &path, qint64 first, int count)
{
    QList<CachedMessagePtr> out;
    for (int i = 0; i < count; ++i)
        out << makeMessage(path, first + i);
    return out;
}

// One store with a 10,000-row folder, made once for all benchmarks.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<MessageCache> cache;
    sqlite3 *raw = nullptr;
    QString file;

    Fixture()
    {
        const QString d = dir.path();
        cache = std::make_unique<MessageCache>([d] { return d; });
        QCoro::waitFor(cache->saveAll(makeMessages(QStringLiteral("INBOX"), 1, kFolderRows)));
        file = d + QStringLiteral("/correo_ovrin_cache.db");
        sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~Fixture() { sqlite3_close(raw); }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

QString columnText(sqlite3_stmt *st, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
}

std::optional<QString> optionalText(sqlite3_stmt *st, int i)
{
    if (sqlite3_column_type(st, i) == SQLITE_NULL)
        return std::nullopt;
    return columnText(st, i);
}

// The same records loadAll builds, read with the bare C API on the calling thread.
QList<CachedMessagePtr> rawLoadAll(sqlite3 *db, const QString &account, const QString &path)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT account_email, mailbox_path, uid, subject, from_name, from_email, to_name, to_email, "
                       "date_millis, plain_text, html_text, seen, auth_warning, unsubscribe_url, unsubscribe_mailto, "
                       "snoozed_until FROM messages WHERE account_email = ? AND mailbox_path = ? "
                       "ORDER BY date_millis DESC",
                       -1, &st, nullptr);
    const QByteArray a = account.toUtf8(), p = path.toUtf8();
    sqlite3_bind_text(st, 1, a.constData(), a.size(), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, p.constData(), p.size(), SQLITE_STATIC);
    QList<CachedMessagePtr> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        auto m = std::make_shared<CachedMessage>();
        m->accountEmail = columnText(st, 0);
        m->mailboxPath = columnText(st, 1);
        m->uid = sqlite3_column_int64(st, 2);
        m->subject = columnText(st, 3);
        m->fromName = columnText(st, 4);
        m->fromEmail = columnText(st, 5);
        m->toName = columnText(st, 6);
        m->toEmail = columnText(st, 7);
        m->dateMillis = sqlite3_column_int64(st, 8);
        m->plainText = optionalText(st, 9);
        m->htmlText = optionalText(st, 10);
        m->isSeen = sqlite3_column_int64(st, 11) == 1;
        m->authWarning = optionalText(st, 12);
        m->unsubscribeUrl = optionalText(st, 13);
        m->unsubscribeMailto = optionalText(st, 14);
        if (sqlite3_column_type(st, 15) != SQLITE_NULL)
            m->snoozedUntil = sqlite3_column_int64(st, 15);
        out.append(std::move(m));
    }
    sqlite3_finalize(st);
    return out;
}

void bindOptional(sqlite3_stmt *st, int i, const std::optional<QString> &v)
{
    if (!v) {
        sqlite3_bind_null(st, i);
        return;
    }
    const QByteArray b = v->toUtf8();
    sqlite3_bind_text(st, i, b.constData(), b.size(), SQLITE_TRANSIENT);
}

void bindText(sqlite3_stmt *st, int i, const QString &v)
{
    bindOptional(st, i, v);
}

void rawSaveAll(sqlite3 *db, const QList<CachedMessagePtr> &messages)
{
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO messages (account_email, mailbox_path, uid, subject, from_name, from_email, to_name, "
        "to_email, date_millis, plain_text, html_text, seen, auth_warning, unsubscribe_url, unsubscribe_mailto, "
        "snoozed_until) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (account_email, mailbox_path, uid) DO UPDATE SET subject = excluded.subject, "
        "from_name = excluded.from_name, from_email = excluded.from_email, to_name = excluded.to_name, "
        "to_email = excluded.to_email, date_millis = excluded.date_millis, plain_text = excluded.plain_text, "
        "html_text = excluded.html_text, seen = excluded.seen, auth_warning = excluded.auth_warning, "
        "unsubscribe_url = excluded.unsubscribe_url, unsubscribe_mailto = excluded.unsubscribe_mailto",
        -1, &st, nullptr);
    for (const auto &m : messages) {
        bindText(st, 1, m->accountEmail);
        bindText(st, 2, m->mailboxPath);
        sqlite3_bind_int64(st, 3, m->uid);
        bindText(st, 4, m->subject);
        bindText(st, 5, m->fromName);
        bindText(st, 6, m->fromEmail);
        bindText(st, 7, m->toName);
        bindText(st, 8, m->toEmail);
        sqlite3_bind_int64(st, 9, m->dateMillis);
        bindOptional(st, 10, m->plainText);
        bindOptional(st, 11, m->htmlText);
        sqlite3_bind_int(st, 12, m->isSeen ? 1 : 0);
        bindOptional(st, 13, m->authWarning);
        bindOptional(st, 14, m->unsubscribeUrl);
        bindOptional(st, 15, m->unsubscribeMailto);
        sqlite3_bind_null(st, 16);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_SaveAll40_Cache(benchmark::State &state)
{
    auto &f = fixture();
    const auto page = makeMessages(QStringLiteral("Page"), 1, 40);
    for (auto _ : state)
        QCoro::waitFor(f.cache->saveAll(page));
}

void BM_SaveAll40_RawC(benchmark::State &state)
{
    auto &f = fixture();
    const auto page = makeMessages(QStringLiteral("PageRaw"), 1, 40);
    for (auto _ : state)
        rawSaveAll(f.raw, page);
}

void BM_LoadAll10k_Cache(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state) {
        auto rows = QCoro::waitFor(f.cache->loadAll(kAccount, QStringLiteral("INBOX")));
        if (rows.size() != kFolderRows)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_LoadAll10k_RawC(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state) {
        auto rows = rawLoadAll(f.raw, kAccount, QStringLiteral("INBOX"));
        if (rows.size() != kFolderRows)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
}

// The same bare reads on a worker thread, to separate the cost of the thread from the wrapper's.
void BM_LoadAll10k_RawCOnWorker(benchmark::State &state)
{
    auto &f = fixture();
    static SerialWorker worker;
    for (auto _ : state) {
        auto job = [&f] { return rawLoadAll(f.raw, kAccount, QStringLiteral("INBOX")); };
        auto rows = QCoro::waitFor(worker.run(std::move(job)));
        if (rows.size() != kFolderRows)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_CountUnseen10k_Cache(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(f.cache->countUnseen(kAccount, QStringLiteral("INBOX"))));
}

void BM_CountUnseen10k_RawC(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(f.raw,
                           "SELECT COUNT(*) AS c FROM messages WHERE account_email = ? AND mailbox_path = ? AND seen = 0",
                           -1, &st, nullptr);
        const QByteArray a = kAccount.toUtf8();
        sqlite3_bind_text(st, 1, a.constData(), a.size(), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, "INBOX", 5, SQLITE_STATIC);
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
    }
}

}  // namespace

BENCHMARK(BM_SaveAll40_Cache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveAll40_RawC)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAll10k_Cache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAll10k_RawC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAll10k_RawCOnWorker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountUnseen10k_Cache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountUnseen10k_RawC)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    platform::tuneAllocator();  // as the program does at start-up
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
