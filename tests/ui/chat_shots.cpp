// Screenshots of the chat view with real mail (not a test): signs in to a running mail server
// (the demo's, with its settings in the environment: source build/demo-state/servers.env),
// opens the conversation with one contact and saves the window, optionally with an answer
// being typed.
//
//   chat_shots --email alice@rurido.test --password alicepass --contact bob@rurido.test
//       [--contact-name "Roberto Sánchez"] [--size 1280x800] [--dark] [--answer TEXT] [--up N] --shot FILE.png

#include "fake_credential_store.h"
#include "screens/chat/chat_view_screen.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "theme/app_theme.h"
#include "ui/animations.h"
#include "ui/controls/growing_text_edit.h"
#include "ui/lists/bubble_list.h"
#include "ui/navigation/page_stack.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoroTask>
#include <QCoroTimer>
#include <QMainWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Runs once the event loop has started. It signs in, pushes the chat screen, polls until loading
// ends, applies the optional answer text and scroll offset, waits, saves the window and exits with
// 0. A failed sign-in prints the provider's message and exits with 1 before any screen is built.
QCoro::Task<> run(MailProvider &provider, MessageCache &cache, QCommandLineParser &cli, QMainWindow &window,
                  ui::PageStack *stack)
{
    const bool ok = co_await provider.login(cli.value("email"), cli.value("password"));
    if (!ok) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(provider.errorMessage().value_or(QString())));
        qApp->exit(1);
        co_return;
    }
    auto *home = new ui::Page;
    home->setTitle(QStringLiteral("Rurido"));
    stack->replaceAll(home);
    auto *chat = new ChatViewScreen(provider, cache, cli.value("email"), cli.value("contact"), cli.value("contact-name"));
    stack->push(chat);
    QTimer wait;
    // Polls every 50 ms with one reused timer. This loop has no limit of its own; the 60-second
    // guard in main ends a load that never finishes.
    while (chat->isLoading()) {
        wait.start(50);
        co_await wait;
    }
    if (cli.isSet("answer")) {
        chat->answerField()->setFocus();
        // The two literal characters \n in the option become real line breaks, so "a\\nb" types
        // two lines.
        chat->answerField()->setPlainText(cli.value("answer").replace(QStringLiteral("\\n"), QStringLiteral("\n")));
        chat->answerField()->moveCursor(QTextCursor::End);
    }
    if (cli.isSet("up")) {
        auto *bar = chat->bubbleList()->verticalScrollBar();
        // Moves the scroll bar up by N pixels from its current value. QScrollBar clamps any result
        // below its minimum.
        bar->setValue(bar->value() - cli.value("up").toInt());
    }
    // The 600 ms pause gives layout and painting time to settle after loading and the edits,
    // before grab().
    wait.start(600);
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
    cli.addOption({"contact", "The contact's address.", "address"});
    cli.addOption({"contact-name", "The contact's name.", "name"});
    cli.addOption({"size", "Window size WxH.", "size", "1280x800"});
    cli.addOption({"dark", "Dark theme."});
    cli.addOption({"answer", "Text typed in the answer field (\\n for a line break).", "text"});
    cli.addOption({"up", "Scroll the bubbles up by N pixels from the end.", "n"});
    cli.addOption({"shot", "File to save.", "file"});
    cli.process(app);
    ui::setAnimationsEnabled(false);
    theme::applyAppTheme(app, cli.isSet("dark") ? theme::buildAppDarkTheme() : theme::buildAppTheme());

    QTemporaryDir tmp;
    // The cache lives in a temporary directory that is removed when main returns.
    MessageCache cache([path = tmp.path()] { return path; });
    testsupport::FakeCredentialStore credentials;
    MailProvider provider([] { return std::make_shared<MailService>(); }, cache, credentials);

    QMainWindow window;
    // A size without an "x", such as "1280", leaves the height at 0 through value()'s empty
    // default.
    const QStringList wh = cli.value("size").split('x');
    window.resize(wh.value(0).toInt(), wh.value(1).toInt());
    auto *stack = new ui::PageStack;
    window.setCentralWidget(stack);
    window.show();
    // run() starts on the first event-loop pass, so the window is already shown. The returned Task
    // is not awaited.
    QTimer::singleShot(0, &app, [&] { run(provider, cache, cli, window, stack); });
    // Exits with code 2 if nothing has finished within 60 seconds, so a stuck sign-in or load
    // cannot hang the caller.
    QTimer::singleShot(60000, &app, [] {
        std::fprintf(stderr, "timed out\n");
        qApp->exit(2);
    });
    return app.exec();
}
