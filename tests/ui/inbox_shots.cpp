// The real inbox against the demo servers, for looking at it: ui_inbox_shots STATE_DIR
// [--scene NAME] [--dark] [--size WxH] [--shot FILE.png]. STATE_DIR is where the demo's
// servers run (scripts/demo --seed-only: build/demo-state). Signs in alice@rurido.test and
// bob@rurido.test with an in-memory account list and a throw-away cache, waits for the
// inbox, sets the scene up and saves the window (or stays open without --shot).
// Scenes: list, message (one selected), drawer, search, swipe (a row half-way), spam (the
// confirmation), update (the banner, from a local HTTPS server), unified, empty (a short
// folder), nomatch (a search that finds nothing).

#include "fake_credential_store.h"
#include "https_server.h"
#include "screens/mail/inbox_screen.h"
#include "screens/mail/message_list.h"
#include "screens/shell/dorazazer.h"
#include "services/folder_names.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "test_servers.h"
#include "theme/app_theme.h"
#include "ui/animations.h"
#include "ui/controls/buttons.h"
#include "ui/lists/list_roles.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/banner.h"
#include "ui/navigation/page_stack.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

bool waitUntil(const std::function<bool()> &done, int ms = 20000)
{
    return QTest::qWaitFor(done, ms);
}

void mouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addPositionalArgument("state", "The demo servers' state directory.");
    cli.addOption({"dark", "Dark theme."});
    cli.addOption({"scene", "list, message, drawer, search, nomatch, swipe, spam, update, unified, empty", "name", "list"});
    cli.addOption({"size", "Window size WxH.", "size", "1280x800"});
    cli.addOption({"shot", "Save a screenshot and quit.", "file"});
    cli.process(app);
    if (cli.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "usage: ui_inbox_shots STATE_DIR [--scene NAME] [--dark] [--size WxH] [--shot FILE]\n");
        return 2;
    }
    const auto servers = testsupport::TestServers::load(cli.positionalArguments().first());
    if (!servers.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(servers.lastError()));
        return 1;
    }
    servers.applyEnvironment();
    const QString scene = cli.value("scene");

    // The update manifest comes from a local server only for the update scene; otherwise
    // the check asks a port where nothing listens, and stays silent.
    qputenv("RURIDO_TEST_STATE_DIR", servers.stateDir.toUtf8());
    testsupport::HttpsServer updates;
    updates.setResponse("/descargas/version.json",
                        {200, R"({"windows":{"version":"2.0.0","url":"https://descargas.rurido.app/rurido-2.0.0.msi"}})"});
    updates.exportUpdateEnvironment();
    if (scene != "update")
        qputenv("RURIDO_UPDATE_ENDPOINT", "127.0.0.1:1");

    ui::setAnimationsEnabled(false);
    // The swipe hint only beside the update banner, where both banners are looked at.
    InboxScreen::_swipeHintShown = scene != "update";

    QTemporaryDir tmp;
    MessageCache cache([path = tmp.path()] { return path; });
    testsupport::FakeCredentialStore credentials;
    credentials.stored = {{"alice@rurido.test", servers.user("alice@rurido.test").password}};
    if (scene == "unified")
        credentials.stored.append({"bob@rurido.test", servers.user("bob@rurido.test").password});
    auto provider = std::make_unique<MailProvider>([] { return std::make_shared<MailService>(); }, cache, credentials);
    MailProvider &mail = *provider;
    DorazaZer root(std::move(provider));
    // After the root, whose watcher applies the desktop's preference (none here: light).
    theme::applyAppTheme(app, cli.isSet("dark") ? theme::buildAppDarkTheme() : theme::buildAppTheme());
    const QStringList wh = cli.value("size").split('x');
    root.resize(wh.value(0).toInt(), wh.value(1).toInt());
    root.show();

    InboxScreen *inbox = nullptr;
    if (!waitUntil([&] { return (inbox = qobject_cast<InboxScreen *>(root.stack()->currentPage())); })
        || !waitUntil([&] { return !mail.isLoading() && !mail.messages().isEmpty(); })) {
        std::fprintf(stderr, "the inbox did not load\n");
        return 1;
    }
    waitUntil([&] { return mail.totalUnread() > 0; }, 3000);
    if (scene == "update")
        waitUntil([&] { return inbox->updateBanner() != nullptr; }, 8000);

    ui::SwipeListView *list = inbox->messageList();
    if (scene == "message") {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 0)).center());
    } else if (scene == "drawer") {
        inbox->openDrawer();
    } else if (scene == "search") {
        // A click: without a window manager the window is not active, and shortcuts wait for that.
        inbox->searchButton()->click();
        inbox->searchField()->setText("factura");
    } else if (scene == "nomatch") {
        inbox->searchButton()->click();
        inbox->searchField()->setText("zzzz");
    } else if (scene == "swipe") {
        const QRect row = list->visualRect(list->model()->index(1, 0));
        const QPoint from(row.right() - 20, row.center().y());
        mouse(list->viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 8; ++i)
            mouse(list->viewport(), QEvent::MouseMove, from - QPoint(row.width() * i / 20, 0), Qt::NoButton,
                  Qt::LeftButton);
    } else if (scene == "phishing") {
        // The message that fails DKIM and DMARC, with its button-like link.
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            if (index.data(ui::SubtitleRole).toString().startsWith("Aviso de seguridad")) {
                list->scrollTo(index);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
                break;
            }
        }
    } else if (scene == "spamlist") {
        for (const auto &folder : mail.mailboxes()) {
            if (isSpamFolder(folder))
                mail.loadFolder(folder);
        }
        waitUntil([&] { return !mail.isLoading() && inbox->emptySpamButton()->isVisible(); });
    } else if (scene == "spam") {
        for (const auto &folder : mail.mailboxes()) {
            if (isSpamFolder(folder))
                mail.loadFolder(folder);
        }
        waitUntil([&] { return !mail.isLoading() && inbox->emptySpamButton()->isVisible(); });
        QTimer::singleShot(0, inbox->emptySpamButton(), &QToolButton::click);
    } else if (scene == "unified") {
        waitUntil([&] { return mail.accountEmails().size() == 2; });
        mail.loadUnifiedInbox();
        waitUntil([&] { return mail.isUnified() && !mail.isLoading(); });
    } else if (scene == "empty") {
        for (const auto &folder : mail.mailboxes()) {
            if (folder.isDrafts)
                mail.loadFolder(folder);
        }
        waitUntil([&] { return !mail.isLoading(); });
    }

    if (!cli.isSet("shot"))
        return app.exec();
    const QString file = cli.value("shot");
    QTimer::singleShot(400, &app, [&] {
        root.grab().save(file);
        app.quit();
    });
    return app.exec();
}
