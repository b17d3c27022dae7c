#pragma once

#include <QMainWindow>

#include <memory>

#include "services/mail_provider.h"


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

private:
    std::unique_ptr<MailProvider> _provider;
    theme::ThemeWatcher *_themeWatcher;
    ui::PageStack *_stack;
};
