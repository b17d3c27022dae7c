#pragma once

#include <QCoroTask>
#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <optional>

#include "services/mail_provider.h"
#include "services/mailto_link.h"


namespace theme {
class ThemeWatcher;
}
namespace ui {
class PageStack;
}

// The application root: the one window, the one MailProvider every screen shares, the
// themes that follow the system's light or dark setting, and the splash screen first.
class DorazaZer : public QMainWindow {
    Q_OBJECT
public:
    // Without a provider, the program's own (real connections, cache and secure store).
    explicit DorazaZer(std::unique_ptr<MailProvider> provider = nullptr);
    ~DorazaZer() override;

    MailProvider &provider() { return *_provider; }
    ui::PageStack *stack() const { return _stack; }

    // Acts on a start's arguments (this one's, or another start's handed over): a mailto:
    // link opens a new message with its fields, once an account is signed in.
    void act(const QStringList &arguments);
    // Shows the window on top, restored when it was minimised.
    void bringForward();
    // A clicked new-mail notification: the window forward, the message's account current,
    // the message open.
    QCoro::Task<> openMessage(CachedMessagePtr message);

private:
    // The screens announce signing in and out; the root swaps the stack for them.
    void showInbox();
    void showSignIn(const std::optional<QString> &startupError, bool wholeStack);
    void openWaitingCompose();

    QList<MailtoFields> _waitingCompose;
    std::unique_ptr<MailProvider> _provider;
    theme::ThemeWatcher *_themeWatcher;
    ui::PageStack *_stack;
};
