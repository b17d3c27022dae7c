// Cache operations beside the same work done straight with the SQLite C API, in one binary.
// Run: build/bench/rurido_bench [--benchmark_filter=...]
//
// The store is a mailbox after a year of use: one folder of 10,000 messages, each with a 4 KB
// plain body and one in five also with a 75 KB HTML newsletter body (about 190 MB on disk),
// and the same mail again as two accounts' inboxes of 5,000 each for the merged inbox.

#include "platform/allocator.h"
#include "services/message_cache.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kFolderRows = 10'000;
constexpr int kPlainChars = 4096;
constexpr int kHtmlChars = 75 * 1024;
// Every fifth uid (5, 10, 15, ...) gets the HTML body and unsubscribe links, so 2,000 of the
// 10,000 folder rows carry a newsletter.
constexpr int kHtmlEvery = 5;
const QString kAccount = QStringLiteral("bench@rurido.test");
const QString kAccountA = QStringLiteral("uno@rurido.test");
const QString kAccountB = QStringLiteral("dos@rurido.test");
const QString kPages = QStringLiteral("paginas@rurido.test");
const QString kInbox = QStringLiteral("INBOX");

// Every field comes from the uid alone, so rebuilding a page gives the same rows. For uid 50:
// sender "Remitente 50" (50 % 97), date 1,600,003,000,000, an HTML body, an auth warning (50 % 50
// == 0), and seen (50 % 3 is 2).
CachedMessagePtr makeMessage(const QString &account, const QString &path, qint64 uid)
{
    auto m = std::make_shared<CachedMessage>();
    m->accountEmail = account;
    m->mailboxPath = path;
    m->uid = uid;
    m->subject = QStringLiteral("Asunto del mensaje número %1").arg(uid);
    m->fromName = QStringLiteral("Remitente %1").arg(uid % 97);
    m->fromEmail = QStringLiteral("remitente%1@ejemplo.es").arg(uid % 97);
    m->toName = QStringLiteral("Yo");
    m->toEmail = account;
    m->dateMillis = 1'600'000'000'000 + uid * 60'000;
    // The body letter cycles through the alphabet by uid: uid 27 gets a body of 4,096 'b'
    // characters.
    m->plainText = QString(kPlainChars, QLatin1Char('a' + uid % 26));
    if (uid % kHtmlEvery == 0) {
        m->htmlText = QStringLiteral("<html><body>") + QString(kHtmlChars, QLatin1Char('h'))
            + QStringLiteral("</body></html>");
        m->unsubscribeUrl = QStringLiteral("https://boletin.ejemplo.es/baja?u=%1").arg(uid);
        m->unsubscribeMailto = QStringLiteral("mailto:baja@ejemplo.es?subject=%1").arg(uid);
    }
    if (uid % 50 == 0)
        m->authWarning = QStringLiteral("Este correo no pasó la verificación de SPF — el remitente podría no ser "
                                        "quien dice ser.");
    // Uids divisible by three are unseen, so countUnseen over the 10,000-row folder returns 3,333.
    m->isSeen = uid % 3 != 0;
    return m;
}

// Uids run from first to first + count - 1; makeMessages(kAccount, kInbox, 501, 500) gives uids
// 501 to 1000.
QList<CachedMessagePtr> makeMessages(const QString &account, const QString &path, qint64 first, int count)
{
    QList<CachedMessagePtr> out;
    for (int i = 0; i < count; ++i)
        out << makeMessage(account, path, first + i);
    return out;
}

// Any SQLite error stops the whole run through qFatal, so a setup statement either fully succeeds
// or nothing is measured.
void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("%s: %s", sql, sqlite3_errmsg(db));
}

// One store, made once for all benchmarks (in the directory RURIDO_BENCH_DB_DIR when set, so
// that repeated runs can reuse it).
struct Fixture {
    // The temporary directory is created even when RURIDO_BENCH_DB_DIR is set, but only its path
    // is used, and only when the variable is unset.
    QTemporaryDir tmp;
    QString dir;
    std::unique_ptr<MessageCache> cache;
    sqlite3 *raw = nullptr;

    Fixture()
    {
        dir = qEnvironmentVariableIsSet("RURIDO_BENCH_DB_DIR") ? qEnvironmentVariable("RURIDO_BENCH_DB_DIR")
                                                               : tmp.path();
        const QString d = dir;
        cache = std::make_unique<MessageCache>([d] { return d; });
        const QString file = d + QStringLiteral("/correo_ovrin_cache.db");
        // An existing file counts as already built only when the bench account has unseen rows.
        // When the file is missing, the short-circuit skips countUnseen entirely.
        const bool made = QFile::exists(file) && QCoro::waitFor(cache->countUnseen(kAccount, kInbox)) > 0;
        if (!made) {
            // In batches, so that making the store does not hold 190 MB of bodies at once.
            for (int first = 1; first <= kFolderRows; first += 500)
                QCoro::waitFor(cache->saveAll(makeMessages(kAccount, kInbox, first, 500)));
        }
        // The file is opened after the cache's saves and without SQLITE_OPEN_CREATE, so if those
        // saves left no file, the open fails and the run stops.
        if (sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(file));
        // A reused store already holds both accounts' copies, so the INSERTs below run only on a
        // new store.
        if (made)
            return;
        // The same mail as two accounts' inboxes, copied inside the database.
        exec(raw, "INSERT INTO messages SELECT 'uno@rurido.test', mailbox_path, uid, subject, from_name, "
                  "from_email, to_name, 'uno@rurido.test', date_millis, plain_text, html_text, seen, auth_warning, "
                  "unsubscribe_url, unsubscribe_mailto, snoozed_until FROM messages "
                  "WHERE account_email = 'bench@rurido.test' AND uid % 2 = 0");
        exec(raw, "INSERT INTO messages SELECT 'dos@rurido.test', mailbox_path, uid, subject, from_name, "
                  "from_email, to_name, 'dos@rurido.test', date_millis, plain_text, html_text, seen, auth_warning, "
                  "unsubscribe_url, unsubscribe_mailto, snoozed_until FROM messages "
                  "WHERE account_email = 'bench@rurido.test' AND uid % 2 = 1");
    }
    // The raw handle is closed in the destructor body, before the members (the cache among them)
    // are destroyed.
    ~Fixture() { sqlite3_close(raw); }
};

Fixture &fixture()
{
    // Built on the first call, which is the first benchmark run, and shared by every later
    // benchmark. The child process returns from main before any benchmark runs, so it never builds
    // it.
    static Fixture f;
    return f;
}

// The text pointer is fetched before the byte count, the order SQLite asks for. A NULL column
// gives a null pointer and 0 bytes, which becomes an empty string.
QString columnText(sqlite3_stmt *st, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
}

// Keeps NULL apart from an empty string, which columnText alone cannot do.
std::optional<QString> optionalText(sqlite3_stmt *st, int i)
{
    if (sqlite3_column_type(st, i) == SQLITE_NULL)
        return std::nullopt;
    return columnText(st, i);
}

// The strings are bound as text to parameters 1..n. SQLITE_TRANSIENT makes SQLite copy each one,
// because its buffer b dies at the end of the loop iteration. Callers may bind further parameters
// afterwards, as BM_LoadBodies_RawC does with parameter 3.
sqlite3_stmt *prepare(sqlite3 *db, const QByteArray &sql, const QStringList &args)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), sql.size(), &st, nullptr) != SQLITE_OK)
        qFatal("%s", sqlite3_errmsg(db));
    for (int i = 0; i < args.size(); ++i) {
        const QByteArray b = args[i].toUtf8();
        sqlite3_bind_text(st, i + 1, b.constData(), b.size(), SQLITE_TRANSIENT);
    }
    return st;
}

enum class Bodies { leftOut, read };

// Records read with the bare C API on the calling thread. Without their bodies (every column
// the list needs) this is the floor for loadAll and loadUnifiedInbox; with them, it is how
// folder lists were read before they left the bodies out.
QList<CachedMessagePtr> rawRead(sqlite3 *db, Bodies bodies, const char *where, const QStringList &args)
{
    // Reading the bodies inserts two columns after date_millis, which shifts every later column by
    // two.
    const QByteArray columns = bodies == Bodies::read ? "date_millis, plain_text, html_text," : "date_millis,";
    sqlite3_stmt *st = prepare(db,
                               "SELECT account_email, mailbox_path, uid, subject, from_name, from_email, to_name, "
                                   "to_email, " + columns + " seen, auth_warning, unsubscribe_url, "
                                   "unsubscribe_mailto, snoozed_until FROM messages WHERE " + where
                                   + " ORDER BY date_millis DESC",
                               args);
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
        // Later columns are read through a running index. With leftOut, seen is at 9 and
        // snoozed_until at 13; with read, they are at 11 and 15.
        int i = 9;
        if (bodies == Bodies::read) {
            m->plainText = optionalText(st, i++);
            m->htmlText = optionalText(st, i++);
        } else {
            // Marks the record as carrying no bodies, like a list read that leaves them out.
            m->bodiesLoaded = false;
        }
        m->isSeen = sqlite3_column_int64(st, i++) == 1;
        m->authWarning = optionalText(st, i++);
        m->unsubscribeUrl = optionalText(st, i++);
        m->unsubscribeMailto = optionalText(st, i++);
        // snoozedUntil stays unset when the column is NULL.
        if (sqlite3_column_type(st, i) != SQLITE_NULL)
            m->snoozedUntil = sqlite3_column_int64(st, i);
        out.append(std::move(m));
    }
    // The loop stops at the first step that returns anything other than SQLITE_ROW.
    sqlite3_finalize(st);
    return out;
}

QList<CachedMessagePtr> rawFolder(sqlite3 *db, Bodies bodies)
{
    return rawRead(db, bodies, "account_email = ? AND mailbox_path = ?", {kAccount, kInbox});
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

// Wraps the string in an optional that always holds a value, so these columns are never bound
// NULL.
void bindText(sqlite3_stmt *st, int i, const QString &v)
{
    bindOptional(st, i, v);
}

// All rows go in one transaction per call. Because of the upsert, repeating the same page updates
// the same rows instead of adding new ones.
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
        // snoozed_until is NULL only on first insert. The DO UPDATE list leaves it out, so an
        // existing value survives a conflict.
        sqlite3_bind_null(st, 16);
        sqlite3_step(st);
        // Reset lets the single prepared statement serve every message; all 16 parameters are
        // bound again for each row.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

template <typename Read>
void measureList(benchmark::State &state, int expected, Read read)
{
    for (auto _ : state) {
        auto rows = read();
        // The row count is checked on every iteration, so a fast but short read cannot pass
        // unnoticed.
        if (rows.size() != expected)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_SaveAll40_Cache(benchmark::State &state)
{
    auto &f = fixture();
    // The separate account and mailbox keep these saves out of the folder rows that the list
    // benchmarks count. The first iteration inserts 40 rows; later iterations update them.
    const auto page = makeMessages(kPages, QStringLiteral("Page"), 1, 40);
    for (auto _ : state)
        QCoro::waitFor(f.cache->saveAll(page));
}

void BM_SaveAll40_RawC(benchmark::State &state)
{
    auto &f = fixture();
    // A mailbox of its own, so the raw saves never upsert the rows that the cache benchmark
    // writes.
    const auto page = makeMessages(kPages, QStringLiteral("PageRaw"), 1, 40);
    for (auto _ : state)
        rawSaveAll(f.raw, page);
}

void BM_LoadAll10k_Cache(benchmark::State &state)
{
    auto &f = fixture();
    measureList(state, kFolderRows, [&f] { return QCoro::waitFor(f.cache->loadAll(kAccount, kInbox)); });
}

void BM_LoadAll10k_RawCListColumns(benchmark::State &state)
{
    auto &f = fixture();
    measureList(state, kFolderRows, [&f] { return rawFolder(f.raw, Bodies::leftOut); });
}

// The same bare read on a worker thread, to separate the cost of the thread from the wrapper's.
void BM_LoadAll10k_RawCListColumnsOnWorker(benchmark::State &state)
{
    auto &f = fixture();
    // Static, so the worker is constructed once, before the first timed loop, and reused on
    // repeated runs.
    static SerialWorker worker;
    measureList(state, kFolderRows, [&f] {
        auto job = [&f] { return rawFolder(f.raw, Bodies::leftOut); };
        return QCoro::waitFor(worker.run(std::move(job)));
    });
}

void BM_LoadAll10k_RawCAllColumns(benchmark::State &state)
{
    auto &f = fixture();
    measureList(state, kFolderRows, [&f] { return rawFolder(f.raw, Bodies::read); });
}

// Whole records of the same 10,000 messages through the cache (every one is to the account).
void BM_LoadConversation10k_Cache(benchmark::State &state)
{
    auto &f = fixture();
    // The expected 10,000 is the folder size, checked like the others.
    measureList(state, kFolderRows, [&f] { return QCoro::waitFor(f.cache->loadConversation(kAccount, kAccount)); });
}

void BM_LoadUnifiedInbox2x5k_Cache(benchmark::State &state)
{
    auto &f = fixture();
    // The two 5,000-row inboxes made in Fixture add up to 10,000.
    measureList(state, kFolderRows,
                [&f] { return QCoro::waitFor(f.cache->loadUnifiedInbox({kAccountA, kAccountB})); });
}

void BM_LoadUnifiedInbox2x5k_RawCListColumns(benchmark::State &state)
{
    auto &f = fixture();
    measureList(state, kFolderRows, [&f] {
        // The same list columns as the cache's merged read, with both accounts bound into the IN
        // list.
        return rawRead(f.raw, Bodies::leftOut, "account_email IN (?,?) AND mailbox_path = ?",
                       {kAccountA, kAccountB, kInbox});
    });
}

// The reading pane's read: one message's bodies by key, alternating a plain-only message and a
// newsletter with its 75 KB HTML body (uids 1, 5, 11, 15, 21, ...).
qint64 bodiesUid(qint64 i)
{
    // i = 0 gives 0 + 1 = 1; i = 1 gives 0 + 5 = 5; i = 2 gives 10 + 1 = 11; i = 3 gives 15. The
    // modulus 9,990 keeps the largest uid at 9,980 + 5 = 9,985, and at i = 1998 the sequence wraps
    // back to uid 1.
    return (i / 2 * 10) % (kFolderRows - 10) + (i % 2 == 0 ? 1 : kHtmlEvery);
}

void BM_LoadBodies_Cache(benchmark::State &state)
{
    auto &f = fixture();
    qint64 i = 0;
    for (auto _ : state) {
        const qint64 uid = bodiesUid(i++);
        auto bodies = QCoro::waitFor(f.cache->loadBodies(kAccount, kInbox, uid));
        // Every stored row has a plain body, so a missing one means the lookup failed.
        if (!bodies || !bodies->plainText)
            state.SkipWithError("no bodies");
        benchmark::DoNotOptimize(bodies);
    }
}

void BM_LoadBodies_RawC(benchmark::State &state)
{
    auto &f = fixture();
    qint64 i = 0;
    for (auto _ : state) {
        const qint64 uid = bodiesUid(i++);
        // The statement is prepared on every iteration, so the prepare cost is timed just as the
        // cache's call is. The two strings become parameters 1 and 2.
        sqlite3_stmt *st = prepare(f.raw,
                                   "SELECT plain_text, html_text FROM messages WHERE account_email = ? AND "
                                   "mailbox_path = ? AND uid = ?",
                                   {kAccount, kInbox});
        sqlite3_bind_int64(st, 3, uid);
        if (sqlite3_step(st) != SQLITE_ROW)
            state.SkipWithError("no row");
        // The aggregate is filled in order: the plain body first, then the HTML body.
        MessageBodies bodies{optionalText(st, 0), optionalText(st, 1)};
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(bodies);
    }
}

void BM_CountUnseen10k_Cache(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(f.cache->countUnseen(kAccount, kInbox)));
}

void BM_CountUnseen10k_RawC(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state) {
        sqlite3_stmt *st = prepare(
            f.raw, "SELECT COUNT(*) AS c FROM messages WHERE account_email = ? AND mailbox_path = ? AND seen = 0",
            {kAccount, kInbox});
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
    }
}

// Returns 0 when /proc/self/statm cannot be read. Otherwise it multiplies the second field
// (resident pages) by the page size, so 12,800 pages of 4,096 bytes give 52,428,800.
qint64 residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<qint64>(resident) * sysconf(_SC_PAGESIZE);
}

// Child process: how much the resident memory of a fresh program grows when it reads one
// list and keeps it, as the provider keeps its messages. Prints the growth in bytes.
int rssChild(const QString &dir, const QString &which)
{
    // The child has its own cache over the directory the parent passed in, so it reads the store
    // the fixture built.
    MessageCache cache([dir] { return dir; });
    // This call opens the database, so the cost of opening is excluded from the measured growth.
    QCoro::waitFor(cache.countUnseen(kAccount, kInbox));  // opened before measuring
    const qint64 before = residentBytes();
    QList<CachedMessagePtr> rows;
    // Any name other than the first two falls through to loadConversation.
    if (which == QLatin1String("loadAll"))
        rows = QCoro::waitFor(cache.loadAll(kAccount, kInbox));
    else if (which == QLatin1String("loadUnifiedInbox"))
        rows = QCoro::waitFor(cache.loadUnifiedInbox({kAccountA, kAccountB}));
    else
        rows = QCoro::waitFor(cache.loadConversation(kAccount, kAccount));
    const qint64 after = residentBytes();
    // Prints the growth and the row count, for example "52428800 10000". The parent checks the
    // second number.
    std::printf("%lld %lld\n", static_cast<long long>(after - before), static_cast<long long>(rows.size()));
    return 0;
}

void residentGrowth(benchmark::State &state, const char *which)
{
    // Calling fixture() first makes sure the store exists before the child reads it.
    auto &f = fixture();
    double mib = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--rss-child"), f.dir, QString::fromLatin1(which)});
        // The child gets two minutes. A timeout or a nonzero exit stops this benchmark without a
        // counter.
        if (!child.waitForFinished(120'000) || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
        if (out.size() != 2 || out[1].toInt() != kFolderRows) {
            state.SkipWithError("wrong row count");
            return;
        }
        // Bytes to MiB: 52,428,800 / 1,048,576 = 50.0.
        mib = out[0].toDouble() / (1024.0 * 1024.0);
    }
    state.counters["rss_growth_MiB"] = mib;
}

void BM_ResidentGrowth_LoadAll10k(benchmark::State &state) { residentGrowth(state, "loadAll"); }
void BM_ResidentGrowth_LoadUnifiedInbox2x5k(benchmark::State &state) { residentGrowth(state, "loadUnifiedInbox"); }
void BM_ResidentGrowth_WholeRecords10k(benchmark::State &state) { residentGrowth(state, "loadConversation"); }

}  // namespace

BENCHMARK(BM_SaveAll40_Cache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveAll40_RawC)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAll10k_Cache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAll10k_RawCListColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAll10k_RawCListColumnsOnWorker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAll10k_RawCAllColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConversation10k_Cache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadUnifiedInbox2x5k_Cache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadUnifiedInbox2x5k_RawCListColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBodies_Cache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadBodies_RawC)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountUnseen10k_Cache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountUnseen10k_RawC)->Unit(benchmark::kMicrosecond);
// A single iteration, because each iteration starts a whole process and reads the folder once.
BENCHMARK(BM_ResidentGrowth_LoadAll10k)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentGrowth_LoadUnifiedInbox2x5k)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentGrowth_WholeRecords10k)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    platform::tuneAllocator();  // as the program does at start-up
    QCoreApplication app(argc, argv);
    // Child mode needs exactly four arguments. It returns before benchmark::Initialize, so
    // benchmark flags are never parsed and no benchmark runs.
    if (argc == 4 && std::strcmp(argv[1], "--rss-child") == 0)
        return rssChild(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
