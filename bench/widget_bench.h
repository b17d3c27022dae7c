// What the widget benchmarks share: noting a widget's first paint, the memory a process holds,
// measuring that in a fresh child process, and a main() that runs offscreen with the
// program's theme and allocator.
#pragma once

#include "platform/allocator.h"
#include "theme/app_theme.h"
#include "ui/animations.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProcess>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace benchsupport {

// Notes the first paint of a widget that has something to show.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<bool()> ready) : m_ready(std::move(ready)) {}
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_ready())
            painted = true;  // the paint itself runs before processEvents() returns
        return false;
    }

private:
    std::function<bool()> m_ready;
};

inline void waitFor(FirstPaint &probe)
{
    while (!probe.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

inline long residentKb()
{
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes the heap hands out (in use, not merely kept by the allocator for reuse).
inline long heapKb()
{
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
}

// Runs this benchmark again as "--rss-child KIND" and returns the numbers it printed.
inline QList<QByteArray> measureInChild(const char *kind)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--rss-child"), QString::fromLatin1(kind)});
    child.waitForFinished(120000);
    return child.readAllStandardOutput().trimmed().split(' ');
}

// Offscreen unless a platform is asked for with QT_QPA_PLATFORM; "--rss-child KIND" runs child.
inline int runWidgetBenchmarks(int argc, char **argv, const std::function<int(const QString &)> &child)
{
    // The offscreen platform says this for every window; it is not about what is measured.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (!text.contains(QLatin1String("propagateSizeHints")))
            std::fprintf(stderr, "%s%s\n", type >= QtWarningMsg ? "warning: " : "", qPrintable(text));
    });
    platform::tuneAllocator();  // as the program does at start-up
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::setAnimationsEnabled(false);
    theme::applyAppTheme(app, theme::buildAppTheme());
    if (argc == 3 && std::strcmp(argv[1], "--rss-child") == 0)
        return child(QString::fromLatin1(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchsupport
