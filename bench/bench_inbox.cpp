// The inbox with a folder of 10,000 cached messages beside a bare QListView over a plain
// model of the same 10,000 subject lines, in one binary, measured side by side:
//  - Changed: from MailProvider's changed() with the loaded folder to the list painted (the
//    inbox), and from a new list of subjects to the same painted (the bare list);
//  - Keystroke: one more letter in the search field to the filtered list painted (the inbox
//    searches five fields; the bare list filters its subjects);
//  - Resident: the memory of a fresh process showing that folder in the inbox (and, for
//    comparison, of one showing the bare list).
// Run: build/bench/rurido_bench_inbox [--benchmark_filter=...] (offscreen unless a platform is set)
//
// The store is the folder of a year of use: 10,000 messages, each with a 4 KB plain body
// and one in five also with a 50-100 KB HTML newsletter body.

#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "platform/allocator.h"
#include "screens/mail/inbox_screen.h"
#include "services/mail_provider.h"
#include "services/message_cache.h"
#include "theme/app_theme.h"
#include "ui/animations.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/page_stack.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QProcess>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr int kRows = 10'000;
const QString kAccount = QStringLiteral("bench@rurido.test");
const QString kInbox = QStringLiteral("INBOX");
const QString kEmpty = QStringLiteral("Vacia");
const QSize kWindow(1280, 800);

CachedMessagePtr makeMessage(qint64 uid)
{
    auto m = std::make_shared<CachedMessage>();
    m->accountEmail = kAccount;
    m->mailboxPath = kInbox;
    m->uid = uid;
    m->subject = QStringLiteral("Asunto del mensaje número %1").arg(uid);
    m->fromName = QStringLiteral("Remitente %1").arg(uid % 97);
    m->fromEmail = QStringLiteral("remitente%1@ejemplo.es").arg(uid % 97);
    m->toName = QStringLiteral("Yo");
    m->toEmail = kAccount;
    m->dateMillis = 1'700'000'000'000 + uid * 600'000;
    m->plainText = QString(4096, QLatin1Char('a' + uid % 26));
    if (uid % 5 == 0)
        m->htmlText = QStringLiteral("<html><body>") + QString(50 * 1024 + (uid % 50) * 1024, QLatin1Char('h'))
            + QStringLiteral("</body></html>");
    m->isSeen = uid % 3 != 0;
    return m;
}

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

// The cache file, made once (in RURIDO_BENCH_DB_DIR when set, so that runs can share it).
QString storeDir()
{
    static QTemporaryDir tmp;
    static const QString dir = [] {
        const QString d = qEnvironmentVariableIsSet("RURIDO_BENCH_DB_DIR") ? qEnvironmentVariable("RURIDO_BENCH_DB_DIR")
                                                                           : tmp.path();
        MessageCache cache([d] { return d; });
        if (QCoro::waitFor(cache.loadAll(kAccount, kInbox)).size() != kRows) {
            for (int first = 1; first <= kRows; first += 500) {
                QList<CachedMessagePtr> batch;
                for (int uid = first; uid < first + 500; ++uid)
                    batch << makeMessage(uid);
                QCoro::waitFor(cache.saveAll(batch));
            }
        }
        return d;
    }();
    return dir;
}

// The program's parts over the store: the provider signed in to one account whose server
// answers with the newest 40 messages of the folder, and the inbox on a page stack. Around
// the inbox's own receiver of changed(), one runs before it and one after it.
struct Inbox {
    testsupport::FakeMailServer server;
    testsupport::FakeCredentialStore credentials;
    MessageCache cache;
    MailProvider provider;
    QMainWindow window;
    InboxScreen *inbox = nullptr;
    mailproto::Folder inboxFolder, emptyFolder;
    std::function<void()> beforeInbox, afterInbox;

    explicit Inbox(const QString &dir)
        : cache([dir] { return dir; }),
          provider([this] { return std::make_shared<testsupport::FakeMailService>(server); }, cache, credentials)
    {
        inboxFolder.path = inboxFolder.name = kInbox;
        inboxFolder.rawPath = kInbox.toUtf8();
        inboxFolder.isInbox = true;
        emptyFolder.path = emptyFolder.name = kEmpty;
        emptyFolder.rawPath = kEmpty.toUtf8();
        server.folders = {inboxFolder, emptyFolder};
        server.passwords.insert(kAccount, QStringLiteral("pw"));
        // The server holds what the store holds, so that a sync removes nothing (a page that
        // reached the folder's first message would clear the rows below it).
        for (int uid = 1; uid <= kRows; ++uid) {
            const CachedMessagePtr m = makeMessage(uid);
            server.add(kAccount, kInbox, m->subject, m->dateMillis);
        }
        InboxScreen::_updateCheckStarted = true;
        InboxScreen::_swipeHintShown = true;
        QObject::connect(&provider, &MailProvider::changed, &window, [this] {
            if (beforeInbox)
                beforeInbox();
        });
        auto *stack = new ui::PageStack;
        window.setCentralWidget(stack);
        window.resize(kWindow);
        inbox = new InboxScreen(provider);
        stack->replaceAll(inbox);
        QObject::connect(&provider, &MailProvider::changed, &window, [this] {
            if (afterInbox)
                afterInbox();
        });
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        QCoro::waitFor(provider.login(kAccount, QStringLiteral("pw")));
        QCoreApplication::processEvents();
    }
    ui::SwipeListView *list() const { return inbox->messageList(); }
};

// A bare list of the same subjects, as wide and as high as the inbox's list.
struct BareList {
    QListView view;
    QStringListModel model;
    QStringList subjects;

    BareList(const QList<CachedMessagePtr> &messages, QSize size)
    {
        for (const auto &m : messages)
            subjects << m->subject;
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(size);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
    }
};

Inbox &inbox()
{
    static Inbox i(storeDir());
    return i;
}

BareList &bare()
{
    static BareList b(inbox().provider.messages(), inbox().list()->size());
    return b;
}

// From the changed() that brings the loaded folder to the list painted.
void BM_Changed_Inbox(benchmark::State &state)
{
    Inbox &i = inbox();
    QElapsedTimer clock;
    bool armed = false;
    qint64 start = -1, end = -1;
    const auto final = [&i] { return !i.provider.isLoading() && i.provider.messages().size() == kRows; };
    i.beforeInbox = [&] {
        if (armed && final())
            start = clock.nsecsElapsed();
    };
    i.afterInbox = [&] {
        if (!armed || !final())
            return;
        armed = false;
        i.list()->viewport()->repaint();
        end = clock.nsecsElapsed();
    };
    for (auto _ : state) {
        QCoro::waitFor(i.provider.loadFolder(i.emptyFolder));
        QCoreApplication::processEvents();
        start = end = -1;
        armed = true;
        clock.start();
        QCoro::waitFor(i.provider.loadFolder(i.inboxFolder));
        if (start < 0 || end < 0 || i.list()->model()->rowCount() != kRows) {
            state.SkipWithError("the folder was not shown");
            break;
        }
        state.SetIterationTime(double(end - start) / 1e9);
    }
    i.beforeInbox = i.afterInbox = nullptr;
}

void BM_Changed_BareList(benchmark::State &state)
{
    BareList &b = bare();
    for (auto _ : state) {
        b.model.setStringList({});
        b.view.viewport()->repaint();
        QElapsedTimer clock;
        clock.start();
        b.model.setStringList(b.subjects);
        b.view.viewport()->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

// The last letter of a search: "número 4" becomes "número 42".
const QString kTyped = QStringLiteral("número 4");
const QString kKeystroke = QStringLiteral("número 42");

void BM_Keystroke_Inbox(benchmark::State &state)
{
    Inbox &i = inbox();
    if (i.provider.messages().size() != kRows)
        QCoro::waitFor(i.provider.loadFolder(i.inboxFolder));
    QTest::keyClick(&i.window, Qt::Key_F, Qt::ControlModifier);
    QLineEdit *field = i.inbox->searchField();
    for (auto _ : state) {
        field->setText(kTyped);
        i.list()->viewport()->repaint();
        QElapsedTimer clock;
        clock.start();
        field->setText(kKeystroke);
        i.list()->viewport()->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = i.list()->model()->rowCount();
    QTest::keyClick(field, Qt::Key_Escape);
}

void BM_Keystroke_BareList(benchmark::State &state)
{
    BareList &b = bare();
    const auto show = [&b](const QString &query) {
        QStringList kept;
        for (const QString &subject : std::as_const(b.subjects)) {
            if (subject.contains(query, Qt::CaseInsensitive))
                kept << subject;
        }
        b.model.setStringList(kept);
        b.view.viewport()->repaint();
    };
    for (auto _ : state) {
        show(kTyped);
        QElapsedTimer clock;
        clock.start();
        show(kKeystroke);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = b.model.rowCount();
}

// Child process: the resident memory of a fresh program showing the folder (printed in bytes).
int residentChild(const QString &dir, const QString &which)
{
    if (which == QLatin1String("inbox")) {
        Inbox i(dir);
        i.list()->viewport()->repaint();
        QCoreApplication::processEvents();
        if (i.provider.messages().size() != kRows)
            return 1;
        std::printf("%lld\n", static_cast<long long>(residentBytes()));
        return 0;
    }
    QList<CachedMessagePtr> messages;
    {
        MessageCache cache([dir] { return dir; });
        messages = QCoro::waitFor(cache.loadAll(kAccount, kInbox));
    }
    BareList b(messages, QSize(380, 744));
    messages.clear();
    b.model.setStringList(b.subjects);
    b.view.viewport()->repaint();
    QCoreApplication::processEvents();
    std::printf("%lld\n", static_cast<long long>(residentBytes()));
    return 0;
}

void resident(benchmark::State &state, const char *which)
{
    const QString dir = storeDir();
    double mib = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--resident-child"), dir, QString::fromLatin1(which)});
        if (!child.waitForFinished(120'000) || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        mib = child.readAllStandardOutput().trimmed().toDouble() / (1024.0 * 1024.0);
    }
    state.counters["resident_MiB"] = mib;
}

void BM_Resident_Inbox(benchmark::State &state) { resident(state, "inbox"); }
void BM_Resident_BareList(benchmark::State &state) { resident(state, "bare"); }

}  // namespace

BENCHMARK(BM_Changed_Inbox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Changed_BareList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Keystroke_Inbox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Keystroke_BareList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Resident_Inbox)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resident_BareList)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    platform::tuneAllocator();  // as the program does at start-up
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::setAnimationsEnabled(false);
    theme::applyAppTheme(app, theme::buildAppTheme());
    if (argc == 4 && std::strcmp(argv[1], "--resident-child") == 0)
        return residentChild(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
