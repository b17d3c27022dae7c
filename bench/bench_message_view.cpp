// The message view beside a bare QTextBrowser with the same newsletter, in one binary.
// Run: build/bench/rurido_bench_view [--benchmark_filter=...]   (offscreen unless a display
// platform is asked for with QT_QPA_PLATFORM)
//
// Hostile shapes and long newsletters (HostileStall): the longest time the window's thread is
// busy at once while the view shows a body whole, again at another width, then another body
// and then closes (its documents destroyed), beside one synchronous layout of a bare
// QTextDocument with the same text, and of the same text sanitised, laid out whole as the view
// lays out one segment (the goal for the view: under 50 ms each). Each also gives the process's
// CPU time (cpu_ms, the worker's sanitising included) and the body's height.
//
// First paint: from opening the view (or calling setHtml on the bare browser) until the
// message's body has been painted once, in a 1280x800 window with the pane beside a 380-pixel
// list as the wide inbox shows it. Memory: the resident set a fresh process gains by opening
// one view with the newsletter shown, beside the bare browser's.

#include "fake_credential_store.h"
#include "screens/mail/message_detail_view.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "ui/content/body_document.h"
#include "ui/content/message_body_view.h"
#include "widget_bench.h"

#include <ctime>
#include <functional>

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPointer>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTimer>



namespace {

using namespace benchsupport;

constexpr int kNewsletterBytes = 200 * 1024;
constexpr QSize kWindow(1280, 800);
constexpr int kListWidth = 380;

// A newsletter as they come: a centred table of nested tables, inline styles on every cell,
// images (never loaded), headings, links and a footer.
QString newsletter(int bytes)
{
    QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body{margin:0;background:#f3f4f6;}"
        "h2{font-family:Arial,sans-serif;color:#111827;margin:0 0 6px 0;}p{font-family:Arial,sans-serif;"
        "color:#374151;line-height:1.5;}a{color:#1d4ed8;}</style></head><body>"
        "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" style=\"background:#f3f4f6;\"><tr><td align=\"center\">"
        "<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" style=\"background:#ffffff;\">"
        "<tr><td style=\"background:#1e3a8a;padding:24px;color:#ffffff;font-size:22px;font-weight:bold;\">"
        "El Boletín Semanal</td></tr>");
    int n = 0;
    while (html.size() < bytes - 600) {
        html += QStringLiteral(
                    "<tr><td style=\"padding:20px 24px;border-bottom:1px solid #e5e7eb;\"><table width=\"100%\" "
                    "cellpadding=\"0\" cellspacing=\"0\"><tr><td width=\"140\" valign=\"top\" style=\"padding-right:16px;\">"
                    "<img src=\"https://cdn.boletin.example/img/%1.jpg\" width=\"124\" height=\"84\" alt=\"Imagen %1\" "
                    "style=\"display:block;border-radius:6px;\"></td><td valign=\"top\"><h2 style=\"font-size:18px;\">"
                    "Artículo %1: lo que cambia esta semana</h2><p style=\"margin:0 0 8px 0;font-size:14px;\">"
                    "Un resumen de las novedades, con los detalles que importan y enlaces para leer más. Nada de "
                    "esto pide acción por tu parte, pero conviene saberlo antes del lunes.</p><a href=\"https://"
                    "boletin.example/articulo/%1?utm_source=boletin&amp;utm_medium=correo\" style=\"font-size:14px;"
                    "font-weight:bold;text-decoration:none;\">Leer el artículo →</a></td></tr></table></td></tr>")
                    .arg(n++);
    }
    html += QStringLiteral(
        "<tr><td style=\"padding:24px;font-size:12px;color:#6b7280;\">Recibes este correo porque te suscribiste. "
        "<a href=\"https://boletin.example/baja\">Darte de baja</a></td></tr></table></td></tr></table></body></html>");
    return html;
}

const QString &newsletterText()
{
    static const QString text = newsletter(kNewsletterBytes);
    return text;
}

CachedMessagePtr newsletterMessage()
{
    auto m = std::make_shared<CachedMessage>();
    m->accountEmail = QStringLiteral("bench@rurido.test");
    m->mailboxPath = QStringLiteral("INBOX");
    m->uid = 1;
    m->subject = QStringLiteral("El Boletín Semanal: lo que cambia esta semana");
    m->fromName = QStringLiteral("El Boletín");
    m->fromEmail = QStringLiteral("hola@boletin.example");
    m->toEmail = m->accountEmail;
    m->dateMillis = QDateTime::currentMSecsSinceEpoch() - 3 * 24 * 3600 * 1000LL;
    m->htmlText = newsletterText();
    m->plainText = QStringLiteral("El Boletín Semanal");
    m->unsubscribeUrl = QStringLiteral("https://boletin.example/baja");
    return m;
}



// The window and the stand-in list, as the wide inbox lays them out.
struct Stage {
    QMainWindow window;
    QWidget *row = new QWidget;
    QHBoxLayout *layout = new QHBoxLayout(row);

    Stage()
    {
        layout->setContentsMargins(0, 0, 0, 0);
        auto *list = new QWidget;
        list->setFixedWidth(kListWidth);
        layout->addWidget(list);
        window.setCentralWidget(row);
        window.resize(kWindow);
        window.show();
        QCoreApplication::processEvents();
    }
};

struct World {
    QTemporaryDir dir;
    MessageCache cache{[path = dir.path()] { return path; }};
    testsupport::FakeCredentialStore credentials;
    MailProvider provider{[]() -> std::shared_ptr<MailService> { return nullptr; }, cache, credentials};
};

// Opens one view (or one bare browser) in stage and waits for its first painted body.
QWidget *openView(Stage &stage, World &world, const CachedMessagePtr &message)
{
    auto *view = new MessageDetailView(world.provider, world.cache, message, false);
    FirstPaint probe([view] { return view->bodyView()->bodyLayout() != nullptr; });
    view->bodyView()->installEventFilter(&probe);
    stage.layout->addWidget(view, 1);
    waitFor(probe);
    view->bodyView()->removeEventFilter(&probe);
    return view;
}

QWidget *openBare(Stage &stage, const QString &html)
{
    auto *browser = new QTextBrowser;
    FirstPaint probe([browser] { return !browser->document()->isEmpty(); });
    browser->viewport()->installEventFilter(&probe);
    stage.layout->addWidget(browser, 1);
    browser->setHtml(html);
    waitFor(probe);
    browser->viewport()->removeEventFilter(&probe);
    return browser;
}

void BM_FirstPaint200KB_MessageView(benchmark::State &state)
{
    World world;
    Stage stage;
    const CachedMessagePtr message = newsletterMessage();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QWidget *view = openView(stage, world, message);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        delete view;
        QCoreApplication::processEvents();
    }
}

void BM_FirstPaint200KB_BareTextBrowser(benchmark::State &state)
{
    Stage stage;
    const QString html = newsletterText();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QWidget *browser = openBare(stage, html);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        delete browser;
        QCoreApplication::processEvents();
    }
}


// In a fresh process: the resident set gained by opening one view (or bare browser).
int rssChild(const QString &kind)
{
    World world;
    Stage stage;
    const CachedMessagePtr message = newsletterMessage();
    const QString html = newsletterText();
    // Fonts, style and the text machinery warmed up by a small body first.
    delete openBare(stage, QStringLiteral("<p>hola</p>"));
    QCoreApplication::processEvents();
    const long before = residentKb();
    QWidget *shown = kind == QLatin1String("view") ? openView(stage, world, message) : openBare(stage, html);
    QCoreApplication::processEvents();
    const long after = residentKb();
    std::printf("%ld\n", after - before);
    delete shown;
    return 0;
}

void residentGrowth(benchmark::State &state, const char *kind)
{
    long added = 0;
    for (auto _ : state)
        added = measureInChild(kind).value(0).toLong();
    state.counters["added_MB"] = double(added) / 1024.0;
}

void BM_ResidentGrowth_MessageView(benchmark::State &state) { residentGrowth(state, "view"); }
void BM_ResidentGrowth_BareTextBrowser(benchmark::State &state) { residentGrowth(state, "bare"); }


// ---- hostile shapes: the longest time the window's thread is busy at once ----

// Small HTML whose layout cost grows with its structure, not its length, and the 2 MB
// newsletter; each is timed in the view and as a bare document of the same text.
QString nestedOneCellTables(int levels)
{
    return QStringLiteral("<table><tr><td>").repeated(levels) + QStringLiteral("fondo") +
           QStringLiteral("</td></tr></table>").repeated(levels);
}

QString hugeSpans(int cells)
{
    QString html = QStringLiteral("<table><tr>");
    for (int i = 0; i < cells; ++i)
        html += QStringLiteral("<td rowspan=\"60000\" colspan=\"60000\">c%1</td>").arg(i);
    return html + QStringLiteral("</tr></table><p>después</p>");
}

QString shape(const std::string &name)
{
    if (name == "nested_tables_14")
        return nestedOneCellTables(14);
    if (name == "spans_60000_x50")
        return hugeSpans(50);
    if (name == "spans_padded_past_100k")
        return hugeSpans(50) + QStringLiteral("<p>relleno de texto corriente</p>").repeated(3500);
    if (name == "image_2e9_tall")
        return QStringLiteral("<p>antes</p><img height=\"2000000000\"><p>después</p>");
    if (name == "margins_2e9")
        return QStringLiteral("<p style=\"margin-top: 2000000000px\">párrafo</p>").repeated(30);
    if (name == "spans_in_rows_of_nested_tables") {
        // What the layout fuzzer found: spans of 16 in a table whose rows hold nested tables.
        QFile seed(QStringLiteral(RURIDO_BODY_CORPUS "/spans-in-rows-of-nested-tables.html"));
        return seed.open(QIODevice::ReadOnly) ? QString::fromUtf8(seed.readAll()) : QString();
    }
    if (name == "newsletter_200KB")
        return newsletterText();
    return newsletter(2 * 1024 * 1024);  // "newsletter_2MB"
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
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
    const qint64 now = clock.elapsed();
    return qMax(longest, now - last);
}

// The view in a scroll area as the message view holds it: from setHtml until the body is
// whole, then a narrower window until it is whole again, then a short body, then closed.
void BM_HostileStall_MessageView(benchmark::State &state, std::string name)
{
    const QString html = shape(name);
    {
        // Fonts, style and the text machinery warmed up by a small body first.
        ui::MessageBodyView warm;
        warm.resize(400, 100);
        warm.show();
        warm.setHtml(QStringLiteral("<table><tr><td><p>hola</p></td></tr></table>"));
        QCoreApplication::processEvents();
    }
    qint64 stall = 0;
    qint64 relayoutStall = 0;
    qint64 closeStall = 0;
    double height = 0;
    double wholeHeight = 0;
    double cpu = 0;
    for (auto _ : state) {
        auto *area = new QScrollArea;
        auto *view = new ui::MessageBodyView;
        area->setWidgetResizable(true);
        area->setWidget(view);
        area->resize(800, 600);
        area->show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = cpuMs();
        bool complete = false;
        QObject::connect(view, &ui::MessageBodyView::bodyComplete, [&] { complete = true; });
        view->setHtml(html);
        stall = longestStallMs([&] { return complete; });
        cpu = cpuMs() - cpuBefore;
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        complete = false;
        area->resize(760, 600);
        relayoutStall = longestStallMs([&] { return complete || clock.elapsed() > 600000; });
        height = view->bodyLayout()->size().height();
        {
            // The same text sanitised and laid out whole at the same width, for its height.
            const ui::bodyhtml::Parts parts = ui::bodyhtml::sanitize(html, {}, ui::bodyhtml::Cutting::Whole);
            ui::BodyLayout whole(std::make_shared<const ui::BodySource>(ui::BodySource{
                                     true, parts.styleSheet, parts.background, parts.segments, parts.joins}),
                                 {view->font(), Qt::black, Qt::gray, Qt::blue}, view->bodyLayout()->width());
            while (!whole.atEnd())
                whole.step();
            wholeHeight = whole.size().height();
        }
        // Another body: the long one's documents go a few per turn.
        QElapsedTimer replacing;
        replacing.start();
        view->setPlainText(QStringLiteral("otro mensaje"));
        closeStall = replacing.elapsed();
        closeStall = qMax(closeStall, longestStallMs([] { return ui::documentsAwaitingDisposal() == 0; }));
        // Reset first: a body of one segment is whole within setHtml.
        complete = false;
        view->setHtml(html);
        (void)longestStallMs([&] { return complete; });
        // Closed with the body on screen: its documents go a few per turn.
        QElapsedTimer closing;
        closing.start();
        delete area;
        closeStall = qMax(closeStall, closing.elapsed());
        closeStall = qMax(closeStall, longestStallMs([] { return ui::documentsAwaitingDisposal() == 0; }));
    }
    state.counters["longest_stall_ms"] = double(qMax(stall, qMax(relayoutStall, closeStall)));
    state.counters["shown_stall_ms"] = double(stall);
    state.counters["relayout_stall_ms"] = double(relayoutStall);
    state.counters["drop_stall_ms"] = double(closeStall);
    state.counters["cpu_ms"] = cpu;
    state.counters["height_px"] = height;
    state.counters["whole_height_px"] = wholeHeight;
}

// Times one synchronous layout of a shape's text: `layOut` builds it and returns its height.
void timeOneLayout(benchmark::State &state, const std::function<double()> &layOut)
{
    qint64 stall = 0;
    double height = 0;
    double cpu = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = cpuMs();
        height = layOut();
        stall = clock.elapsed();
        cpu = cpuMs() - cpuBefore;
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["longest_stall_ms"] = double(stall);
    state.counters["cpu_ms"] = cpu;
    state.counters["height_px"] = height;
}

// A bare document of the same text at the same width: one synchronous layout.
void BM_HostileStall_BareDocument(benchmark::State &state, std::string name)
{
    const QString html = shape(name);
    timeOneLayout(state, [&html] {
        QTextDocument doc;
        doc.setTextWidth(800);
        doc.setHtml(html);
        return doc.size().height();
    });
}

// The same text sanitised (not cut) and laid out whole in one document, as the view lays out
// each of its segments: what the view's total is measured against.
void BM_HostileStall_SanitisedDocument(benchmark::State &state, std::string name)
{
    const QString html = shape(name);
    timeOneLayout(state, [&html] {
        const ui::bodyhtml::Parts parts = ui::bodyhtml::sanitize(html, {}, ui::bodyhtml::Cutting::Whole);
        auto source = std::make_shared<const ui::BodySource>(
            ui::BodySource{true, parts.styleSheet, parts.background, parts.segments, parts.joins});
        ui::BodyLayout layout(source, {QFont(), Qt::black, Qt::gray, Qt::blue}, 800);
        while (!layout.atEnd())
            layout.step();
        return layout.size().height();
    });
}

}  // namespace

BENCHMARK(BM_FirstPaint200KB_MessageView)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_FirstPaint200KB_BareTextBrowser)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ResidentGrowth_MessageView)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentGrowth_BareTextBrowser)->Iterations(1)->Unit(benchmark::kMillisecond);
#define HOSTILE(shape)                                                                                    \
    BENCHMARK_CAPTURE(BM_HostileStall_MessageView, shape, #shape)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_HostileStall_BareDocument, shape, #shape)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_HostileStall_SanitisedDocument, shape, #shape)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)
HOSTILE(nested_tables_14);
HOSTILE(spans_60000_x50);
HOSTILE(spans_padded_past_100k);
HOSTILE(image_2e9_tall);
HOSTILE(margins_2e9);
HOSTILE(spans_in_rows_of_nested_tables);
HOSTILE(newsletter_200KB);
HOSTILE(newsletter_2MB);

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv, rssChild); }
