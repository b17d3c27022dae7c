// Opening a conversation of 2,000 messages in the chat view, beside a bare QListView that
// shows the same 2,000 bubble texts.
// Run: build/bench/rurido_bench_chat [--benchmark_filter=...]   (offscreen unless a display
// platform is asked for with QT_QPA_PLATFORM)
//
// First paint, in a 1280x800 window, until the list has painted its newest rows:
//  - OpenChat: the whole screen from opening it: the conversation read from a real SQLite
//    cache, every bubble's text cleaned, all 2,000 rows laid out, the end shown;
//  - Bubbles: the bubble list alone from records already in memory (clean, lay out, paint);
//  - BareListView: a QListView with word wrap over a QStringListModel of the cleaned texts,
//    scrolled to its end.
// Long mail (LongMailStall): the longest time the window's thread is busy at once while the
// chat opens on a 2 MB HTML-only message, one 1 MB bubble, or 300 bubbles of 30 KB, until
// every bubble is measured, and again over five narrower widths; beside a bare list of the
// whole cleaned texts (the goal for the chat: under 50 ms).
// Memory: the resident set and the heap in use that a fresh process gains by opening each of
// them once: the screen with the records it reads counted in; the bubble list alone over records
// already in memory; the bare list with its own copy of the texts counted in.

#include "fake_credential_store.h"
#include "screens/chat/chat_view_screen.h"
#include "services/chat_text_cleaner.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "ui/lists/bubble_list.h"
#include "ui/navigation/page_stack.h"
#include "widget_bench.h"


#include <QCoroTask>
#include <QElapsedTimer>
#include <QLayout>
#include <QListView>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>



namespace {

using namespace benchsupport;

constexpr int kMessages = 2000;
constexpr QSize kWindow(1280, 800);
const QString kAccount = QStringLiteral("bench@rurido.test");
const QString kContact = QStringLiteral("boletin@tienda.example");

const QStringList kSentences{
    QStringLiteral("Te confirmo que el pedido ya salió del almacén esta mañana."),
    QStringLiteral("¿Puedes revisar la factura adjunta antes del viernes?"),
    QStringLiteral("Perfecto, así lo hacemos."),
    QStringLiteral("Hemos actualizado las condiciones de envío para los pedidos de más de 50 euros, que ahora "
                   "llegan en 24 horas a la península y en 72 horas a las islas."),
    QStringLiteral("Gracias por avisar."),
    QStringLiteral("La reunión queda para el martes a las 10:30 en la sala grande."),
    QStringLiteral("Si necesitas algo más, dímelo y lo miramos con calma."),
};

// A year of mail with one sender, both ways: new text, then (in most) a reply header with the
// quoted earlier message and a signature with a phone number; one in ten is HTML only.
QList<CachedMessagePtr> conversation()
{
    QRandomGenerator rng(2000);
    QList<CachedMessagePtr> out;
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - 365LL * 24 * 3600 * 1000;
    QString previous = kSentences[0];
    for (int i = 0; i < kMessages; ++i) {
        auto m = std::make_shared<CachedMessage>();
        const bool mine = rng.bounded(5) < 2;
        m->accountEmail = kAccount;
        m->mailboxPath = mine ? QStringLiteral("Sent") : QStringLiteral("INBOX");
        m->uid = i + 1;
        m->subject = i % 7 == 0 ? QStringLiteral("Pedido %1").arg(1000 + i / 7) : QStringLiteral("Re: Pedido %1").arg(1000 + i / 7);
        m->fromEmail = mine ? kAccount : kContact;
        m->fromName = mine ? QString() : QStringLiteral("Tienda");
        m->toEmail = mine ? kContact : kAccount;
        m->dateMillis = start + qint64(i) * 15 * 60 * 1000;
        m->isSeen = true;
        QStringList text;
        for (int s = 0, n = 1 + int(rng.bounded(3)); s < n; ++s)
            text << kSentences[rng.bounded(int(kSentences.size()))];
        const QString fresh = text.join(QLatin1Char(' '));
        QString body = QStringLiteral("Hola,\n\n") + fresh + QStringLiteral("\n\nUn saludo");
        if (rng.bounded(4) != 0)
            body += QStringLiteral("\n\nTienda Online\nAtención al cliente\n+34 910 555 123\nwww.tienda.example");
        if (i > 0)
            body += QStringLiteral("\n\nEl lun, 3 mar 2025 a las 10:%1, Tienda escribió:\n> ").arg(i % 60, 2, 10, QLatin1Char('0')) +
                    QString(previous).replace(QLatin1Char('\n'), QStringLiteral("\n> "));
        if (i % 10 == 9)
            m->htmlText = QStringLiteral("<div><p>") + QString(body).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                          QStringLiteral("</p></div>");
        else
            m->plainText = body;
        previous = fresh;
        out << m;
    }
    return out;
}



struct World {
    QTemporaryDir dir;
    MessageCache cache{[path = dir.path()] { return path; }};
    testsupport::FakeCredentialStore credentials;
    MailProvider provider{[]() -> std::shared_ptr<MailService> { return nullptr; }, cache, credentials};
    QList<CachedMessagePtr> messages;

    explicit World(QList<CachedMessagePtr> stored = conversation()) : messages(std::move(stored))
    {
        QCoro::waitFor(cache.saveAll(messages));
    }
};

struct Stage {
    QMainWindow window;
    ui::PageStack *stack = new ui::PageStack;

    Stage()
    {
        window.setCentralWidget(stack);
        window.resize(kWindow);
        auto *home = new ui::Page;
        home->setTitle(QStringLiteral("Rurido"));
        stack->push(home);
        window.show();
        QCoreApplication::processEvents();
    }
};

QStringList cleanedTexts(const QList<CachedMessagePtr> &messages)
{
    QStringList out;
    out.reserve(messages.size());
    for (const auto &m : messages)
        out << ChatViewScreen::bubbleText(*m);
    return out;
}

QWidget *openChat(Stage &stage, World &world)
{
    auto *screen = new ChatViewScreen(world.provider, world.cache, kAccount, kContact, QStringLiteral("Tienda"));
    FirstPaint probe([screen] { return screen->bubbleModel()->rowCount() > 0; });
    screen->bubbleList()->viewport()->installEventFilter(&probe);
    stage.stack->push(screen);
    waitFor(probe);
    screen->bubbleList()->viewport()->removeEventFilter(&probe);
    return screen;
}

void closeChat(Stage &stage)
{
    stage.stack->pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QWidget *openBubbles(QMainWindow &window, const QList<CachedMessagePtr> &messages)
{
    auto *list = new ui::BubbleListView;
    auto *model = new ChatBubbleModel(kAccount, list);
    FirstPaint probe([model] { return model->rowCount() > 0; });
    list->viewport()->installEventFilter(&probe);
    list->setModel(model);
    window.setCentralWidget(list);
    list->show();
    window.layout()->activate();  // the list at its width before its rows are laid out
    model->setMessages(messages);
    list->scrollToBottom();
    waitFor(probe);
    list->viewport()->removeEventFilter(&probe);
    return list;
}

QWidget *openBare(QMainWindow &window, const QStringList &texts)
{
    auto *list = new QListView;
    auto *model = new QStringListModel(list);
    FirstPaint probe([model] { return model->rowCount() > 0; });
    list->viewport()->installEventFilter(&probe);
    list->setWordWrap(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setModel(model);
    window.setCentralWidget(list);
    list->show();
    window.layout()->activate();
    model->setStringList(texts);
    list->scrollToBottom();
    waitFor(probe);
    list->viewport()->removeEventFilter(&probe);
    return list;
}

void BM_OpenChat2000(benchmark::State &state)
{
    World world;
    Stage stage;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        openChat(stage, world);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        closeChat(stage);
    }
}

// Times opening a list in a shown window; the list goes again after each round.
void timeOpening(benchmark::State &state, const std::function<void(QMainWindow &)> &open)
{
    QMainWindow window;
    window.resize(kWindow);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        open(window);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        delete window.takeCentralWidget();
        QCoreApplication::processEvents();
    }
}

void BM_Bubbles2000(benchmark::State &state)
{
    const QList<CachedMessagePtr> messages = conversation();
    timeOpening(state, [&](QMainWindow &window) { openBubbles(window, messages); });
}

void BM_BareListView2000(benchmark::State &state)
{
    const QStringList texts = cleanedTexts(conversation());
    timeOpening(state, [&](QMainWindow &window) { openBare(window, texts); });
}

// In a fresh process: the resident set and the heap in use gained by opening one of them. The conversation is
// in the cache file (chat) or its texts in memory (bare) before counting starts; the records
// the chat reads and keeps are its own cost.
int rssChild(const QString &kind)
{
    World world;
    Stage stage;
    QStringList texts = kind == QLatin1String("bare") ? cleanedTexts(world.messages) : QStringList();
    QList<CachedMessagePtr> records;
    if (kind == QLatin1String("bubbles"))
        records = world.messages;
    world.messages.clear();
    // Fonts, style and the list machinery warmed up by a small list first.
    {
        QMainWindow warm;
        warm.resize(kWindow);
        warm.show();
        openBare(warm, {QStringLiteral("hola")});
    }
    QCoreApplication::processEvents();
    const long before = residentKb();
    const long heapBefore = heapKb();
    if (kind == QLatin1String("chat")) {
        openChat(stage, world);
    } else if (kind == QLatin1String("bubbles")) {
        // The records are already in memory, as the bare list's texts are.
        openBubbles(stage.window, records);
    } else {
        // The bare list's texts are its own cost too: a deep copy made after counting starts.
        QStringList own;
        own.reserve(texts.size());
        for (const QString &t : std::as_const(texts))
            own << QString(t.constData(), t.size());
        openBare(stage.window, own);
    }
    QCoreApplication::processEvents();
    std::printf("%ld %ld\n", residentKb() - before, heapKb() - heapBefore);
    return 0;
}

void residentGrowth(benchmark::State &state, const char *kind)
{
    QList<QByteArray> added;
    for (auto _ : state)
        added = measureInChild(kind);
    state.counters["resident_MB"] = added.value(0).toDouble() / 1024.0;
    state.counters["heap_MB"] = added.value(1).toDouble() / 1024.0;
}

void BM_ResidentGrowth_OpenChat2000(benchmark::State &state) { residentGrowth(state, "chat"); }
void BM_ResidentGrowth_Bubbles2000(benchmark::State &state) { residentGrowth(state, "bubbles"); }
void BM_ResidentGrowth_BareListView2000(benchmark::State &state) { residentGrowth(state, "bare"); }


// ---- long mail: the longest time the window's thread is busy at once ----

CachedMessagePtr longMessage(int uid, qsizetype chars, bool html)
{
    auto m = std::make_shared<CachedMessage>();
    m->accountEmail = kAccount;
    m->mailboxPath = QStringLiteral("INBOX");
    m->uid = uid;
    m->subject = QStringLiteral("Boletín %1").arg(uid);
    m->fromEmail = kContact;
    m->fromName = QStringLiteral("Tienda");
    m->toEmail = kAccount;
    m->dateMillis = QDateTime::currentMSecsSinceEpoch() - (1000 - uid) * 60000LL;
    m->isSeen = true;
    const QString piece = html ? QStringLiteral("<table><tr><td><h2>Titular</h2><p>Texto de una noticia cualquiera, con "
                                                "<a href=\"https://x.test/\">enlace</a>.</p></td></tr></table>\n")
                               : QStringLiteral("Una línea de un mensaje largo, de las que no acaban nunca.\n");
    const QString body = piece.repeated(chars / piece.size() + 1);
    if (html)
        m->htmlText = body;
    else
        m->plainText = body;
    return m;
}

QList<CachedMessagePtr> longShape(const std::string &name)
{
    QList<CachedMessagePtr> out;
    if (name == "html_2MB_in_chat") {
        out << longMessage(1, 2 * 1024 * 1024, true);
        for (int i = 2; i < 20; ++i)
            out << longMessage(i, 200, false);
    } else if (name == "one_1MB_bubble") {
        out << longMessage(1, 1024 * 1024, false);
    } else {  // "bubbles_300_of_30KB"
        for (int i = 1; i <= 300; ++i)
            out << longMessage(i, 30 * 1024, false);
    }
    return out;
}

// The longest gap between two turns of the event loop while it runs until done() holds.
qint64 longestStallMs(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    tick.start(0);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return qMax(longest, clock.elapsed() - last);
}

// The chat screen opened on the stored conversation until every bubble is measured, then
// five narrower widths, each until measured again.
void BM_LongMailStall_Chat(benchmark::State &state, std::string name)
{
    World world(longShape(name));
    Stage stage;
    qint64 stall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *screen = new ChatViewScreen(world.provider, world.cache, kAccount, kContact, QStringLiteral("Tienda"));
        stall = longestStallMs([&] { stage.stack->push(screen); return true; });
        stall = qMax(stall, longestStallMs([&] {
            return !screen->isLoading() && screen->bubbleList()->unmeasuredRows() == 0;
        }));
        for (int step = 1; step <= 5; ++step) {
            stage.window.resize(kWindow.width() - 40 * step, kWindow.height());
            stall = qMax(stall, longestStallMs([&] {
                QCoreApplication::processEvents();
                return screen->bubbleList()->unmeasuredRows() == 0;
            }));
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        stage.window.resize(kWindow);
        closeChat(stage);
    }
    state.counters["longest_stall_ms"] = double(stall);
}

// A bare QListView with word wrap over the same messages' whole cleaned texts, shown at its
// end, then the same five widths.
void BM_LongMailStall_BareList(benchmark::State &state, std::string name)
{
    QStringList texts;
    for (const auto &m : longShape(name))
        texts << cleanForChatBubble(m->plainText, m->htmlText);
    qint64 stall = 0;
    for (auto _ : state) {
        QMainWindow window;
        window.resize(kWindow);
        window.show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        stall = longestStallMs([&] {
            openBare(window, texts);
            return true;
        });
        for (int step = 1; step <= 5; ++step) {
            window.resize(kWindow.width() - 40 * step, kWindow.height());
            stall = qMax(stall, longestStallMs([&] {
                QCoreApplication::processEvents();
                return true;
            }));
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["longest_stall_ms"] = double(stall);
}

}  // namespace

BENCHMARK(BM_OpenChat2000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Bubbles2000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BareListView2000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ResidentGrowth_OpenChat2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentGrowth_Bubbles2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentGrowth_BareListView2000)->Iterations(1)->Unit(benchmark::kMillisecond);
#define LONG_MAIL(shape)                                                                                      \
    BENCHMARK_CAPTURE(BM_LongMailStall_Chat, shape, #shape)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_LongMailStall_BareList, shape, #shape)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)
LONG_MAIL(html_2MB_in_chat);
LONG_MAIL(one_1MB_bubble);
LONG_MAIL(bubbles_300_of_30KB);

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv, rssChild); }
