// libFuzzer entry: any bytes as a message body, sanitised, cut into segments and laid out the
// way the reading pane does it, then painted. Besides crashing, an input fails when one
// segment takes more than RURIDO_FUZZ_STEP_MS of this thread's processor time to lay out: the
// pane gives each step a turn of the event loop, and a shape that makes one step slow would
// freeze the window. The default, 400, is for the instrumented build, which runs the layout
// about four times slower than a release build: a step past it would take the window's
// thread about 100 ms. Processor time, not time on the clock: on a shared, loaded machine
// the clock also counts the time other processes ran.

#include "ui/content/body_document.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
qint64 g_stepLimitMs = 400;
constexpr int kWidth = 600;

qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

void layOut(const QString &text, bool html)
{
    auto source = std::make_shared<const ui::BodySource>(ui::prepareBody(text, html));
    ui::BodyLayout layout(source, {QFont(), Qt::black, Qt::gray, Qt::blue}, kWidth);
    while (!layout.atEnd()) {
        const qint64 before = threadCpuMs();
        layout.step();
        const qint64 took = threadCpuMs() - before;
        if (took > g_stepLimitMs) {
            std::fprintf(stderr, "slow step: segment %d of %d took %lld ms of processor time (limit %lld)\n", layout.added(),
                         layout.total(), static_cast<long long>(took), static_cast<long long>(g_stepLimitMs));
            std::abort();
        }
    }
    const QSizeF size = layout.size();
    if (!(size.height() >= 0) || size.height() > ui::BodyLayout::kMaxHeight * 2.0) {
        std::fprintf(stderr, "document height out of bounds: %f\n", size.height());
        std::abort();
    }
    // The first screen, painted as the view paints it.
    QImage screen(kWidth, 400, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    QPainter painter(&screen);
    layout.draw(&painter, QRectF(0, 0, kWidth, 400), QPalette(), {});
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (const char *limit = std::getenv("RURIDO_FUZZ_STEP_MS"))
        g_stepLimitMs = std::atoll(limit);
    static int argc = 1;
    static char name[] = "fuzz_body_layout";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    layOut(text, true);
    // Plain text goes its own way (quotes, addresses); short inputs only, to keep runs fast.
    if (size < 4096)
        layOut(text, false);
    // A long body's documents are destroyed over later turns of the event loop.
    while (ui::documentsAwaitingDisposal() > 0)
        QCoreApplication::processEvents();
    return 0;
}
