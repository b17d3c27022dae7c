#include "platform/allocator.h"
#include "platform/single_instance.h"
#include "platform/spanish.h"
#include "screens/shell/dorazazer.h"
#include "services/notification_service.h"

#include <QApplication>
#include <QIcon>
#include <QCoroTask>

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

namespace {

// The SQLite engine is linked into the process: prove it works before any screen exists.
void prepareSqlite()
{
    if (sqlite3_initialize() != SQLITE_OK)
        throw std::runtime_error("SQLite could not be initialised");
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("SQLite could not open an in-memory database");
}

}  // namespace

int main(int argc, char *argv[])
{
    platform::tuneAllocator();

    // 1. The toolkit, so that platform services can be used before the first screen.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rurido"));
    QApplication::setApplicationDisplayName(QStringLiteral("Rurido"));
    // Some platforms fill it from the executable's own version data; keep that when present.
    if (QApplication::applicationVersion().isEmpty())
        QApplication::setApplicationVersion(QStringLiteral(RURIDO_VERSION));
    // Ties the window to the installed launcher and its icon.
    QApplication::setDesktopFileName(QStringLiteral(RURIDO_APP_ID));
    // The installed icon theme's picture first; the built-in one for a run from the build folder.
    QIcon icon = QIcon::fromTheme(QStringLiteral(RURIDO_APP_ID));
    if (icon.isNull())
        for (const int size : {16, 24, 32, 48, 64, 128, 256, 512})
            icon.addFile(QStringLiteral(":/icons/%1x%1/" RURIDO_APP_ID ".png").arg(size));
    QApplication::setWindowIcon(icon);

    // 2. Spanish throughout: dates from the locale data Qt carries built in, Qt's own
    // dialogs from its translations (English still where they are not installed).
    platform::useSpanish(app);

    // 3. One program per session: a later start hands its arguments (a mailto: link) to
    // the running one and ends here, before it opens anything of its own.
    const QStringList arguments = QApplication::arguments().mid(1);
    platform::SingleInstance instance(QStringLiteral(RURIDO_APP_ID));
    if (instance.handOver(arguments))
        return 0;

    try {
        // 4. SQLite in the process.
        prepareSqlite();
        // 5. Desktop notifications.
        QCoro::waitFor(NotificationService::instance().init());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Rurido cannot start: %s\n", e.what());
        return 1;
    }

    // 6. The root, and what this start and later ones ask of it.
    DorazaZer root;
    root.show();
    root.act(arguments);
    QObject::connect(&instance, &platform::SingleInstance::received, &root, [&root](const QStringList &more) {
        root.bringForward();
        root.act(more);
    });
    return app.exec();
}
