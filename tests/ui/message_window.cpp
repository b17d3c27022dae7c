// One message of a running mail server in the message view, for looking at it and for
// screenshots (not a test itself). Signs in with the
// program's own connection (the server's settings in the environment, as the demo prints
// them: source build/demo-state/servers.env), opens the first message of the folder whose
// subject contains --subject, and stays open; with --shot it saves the window and quits.
//
//   message_window --email alice@rurido.test --password alicepass --subject "Boletín" \
//       [--folder INBOX] [--form pane|screen] [--size 1280x800] [--dark] [--sheet]
//       [--hover NAME] [--scroll N] [--shot FILE.png]
//
// The pane is shown beside a stand-in for the message list, as the wide inbox places it.

#include "fake_credential_store.h"
#include "screens/mail/message_detail_view.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "theme/app_theme.h"
#include "ui/animations.h"
#include "ui/controls/glow_icon_button.h"
#include "ui/navigation/page.h"
#include "ui/navigation/page_stack.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoroTask>
#include <QCoroTimer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Signs in, picks the message, builds the view and then stages the scene; it exits 1 on a failed
// sign-in or when no subject matches, and 0 after the screenshot. The provider, cache, parser,
// window and stack are locals of main that live through app.exec(), so the references stay valid
// while the coroutine runs.
QCoro::Task<> run(MailProvider &provider, MessageCache &cache, QCommandLineParser &cli, QMainWindow &window,
                  ui::PageStack *stack)
{
    const bool ok = co_await provider.login(cli.value("email"), cli.value("password"));
    // A missing error message prints as an empty string.
    if (!ok) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(provider.errorMessage().value_or(QString())));
        qApp->exit(1);
        co_return;
    }
    // Only a folder other than INBOX is loaded here; the first folder whose path or name equals
    // the option wins, and if none does, the messages stay those present after sign-in.
    if (cli.value("folder") != QLatin1String("INBOX")) {
        for (const auto &f : provider.mailboxes()) {
            if (f.path == cli.value("folder") || f.name == cli.value("folder")) {
                co_await provider.loadFolder(f);
                break;
            }
        }
    }
    CachedMessagePtr chosen;
    for (const auto &m : provider.messages()) {
        // QString::contains with an empty needle is true, so without --subject the first message
        // is chosen.
        if (m->subject.contains(cli.value("subject"), Qt::CaseInsensitive)) {
            chosen = m;
            break;
        }
    }
    if (!chosen) {
        std::fprintf(stderr, "no message with that subject\n");
        qApp->exit(1);
        co_return;
    }
    MessageDetailView *view = nullptr;
    // Any value of --form other than "screen" gives the pane layout.
    if (cli.value("form") == QLatin1String("screen")) {
        // The screen form takes the whole stack, and its detail view is reached through the
        // screen.
        auto *screen = new MessageScreen(provider, cache, chosen);
        stack->replaceAll(screen);
        view = screen->view();
    } else {
        auto *page = new ui::Page;
        page->setTitle(QStringLiteral("Rurido"));
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        // The list is fixed at 380 pixels and the view gets the remaining width through its
        // stretch factor of 1.
        auto *list = new QListWidget;
        list->setFixedWidth(380);
        for (const auto &m : provider.messages())
            list->addItem(m->fromName.isEmpty() ? m->subject : m->fromName + QStringLiteral(" — ") + m->subject);
        // The chosen message came from this same list, so indexOf finds it and the row is
        // highlighted.
        list->setCurrentRow(int(provider.messages().indexOf(chosen)));
        h->addWidget(list);
        auto *line = new QFrame;
        line->setFixedWidth(1);
        // The 1-pixel divider takes its color from the current theme, which main applied before
        // this runs.
        line->setStyleSheet(QStringLiteral("background: %1").arg(theme::cssColor(theme::currentTheme().components.divider)));
        h->addWidget(line);
        view = new MessageDetailView(provider, cache, chosen, false);
        h->addWidget(view, 1);
        page->setContent(row);
        stack->replaceAll(page);
    }
    QTimer wait;
    // Polls every 50 ms with no limit of its own; the only timeout is the 60-second watchdog that
    // main sets with --shot.
    while (!view->isBodyShown()) {
        wait.start(50);
        co_await wait;
    }
    // A further 400 ms lets the shown body finish laying out before scrolling or hovering.
    wait.start(400);
    co_await wait;
    if (cli.isSet("scroll"))
        view->scrollArea()->verticalScrollBar()->setValue(cli.value("scroll").toInt());
    if (cli.isSet("hover")) {
        // A name with no matching button gives null and the hover is skipped.
        if (auto *b = view->actionButton(cli.value("hover"))) {
            // A synthetic enter event gives the button its hover look without a real pointer.
            QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
            QApplication::sendEvent(b, &enter);
        }
    }
    if (cli.isSet("sheet"))
        view->actionButton(QStringLiteral("Posponer"))->click();
    if (!cli.isSet("shot"))
        co_return;
    // 500 ms for the sheet or the hover to finish painting before the grab.
    wait.start(500);
    co_await wait;
    window.grab().save(cli.value("shot"));
    qApp->exit(0);
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"email", "Account.", "address"});
    cli.addOption({"password", "Password.", "password"});
    cli.addOption({"subject", "Part of the subject of the message to open.", "text"});
    cli.addOption({"folder", "Folder path or name.", "folder", "INBOX"});
    cli.addOption({"form", "pane or screen.", "form", "pane"});
    cli.addOption({"size", "Window size WxH.", "size", "1280x800"});
    cli.addOption({"dark", "Dark theme."});
    cli.addOption({"sheet", "Open the snooze sheet."});
    cli.addOption({"hover", "Hover the action button of that name.", "name"});
    cli.addOption({"scroll", "Scroll the content down by N pixels.", "n"});
    cli.addOption({"shot", "Save a screenshot there and quit.", "file"});
    cli.process(app);
    // The application name is set before the cache and provider are created.
    app.setApplicationName(QStringLiteral("message_window"));
    ui::setAnimationsEnabled(false);
    theme::applyAppTheme(app, cli.isSet("dark") ? theme::buildAppDarkTheme() : theme::buildAppTheme());

    QTemporaryDir tmp;
    MessageCache cache([path = tmp.path()] { return path; });
    testsupport::FakeCredentialStore credentials;
    MailProvider provider([] { return std::make_shared<MailService>(); }, cache, credentials);

    QMainWindow window;
    const QStringList wh = cli.value("size").split('x');
    window.resize(wh.value(0).toInt(), wh.value(1).toInt());
    auto *stack = new ui::PageStack;
    window.setCentralWidget(stack);
    window.show();
    // Run from the event loop after show(), so the coroutine starts with the window already on
    // screen.
    QTimer::singleShot(0, &app, [&] { run(provider, cache, cli, window, stack); });
    if (cli.isSet("shot")) {
        // With --shot, a run that has not finished after 60 seconds prints a message and exits
        // with code 2.
        QTimer::singleShot(60000, &app, [] {
            std::fprintf(stderr, "timed out\n");
            qApp->exit(2);
        });
    }
    return app.exec();
}
