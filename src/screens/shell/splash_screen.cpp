/*
 * Shows a centred spinner and, on first show, schedules _restore with a zero-delay timer. _restore
 * awaits provider.restoreSession, turns any exception into failure text, and then emits signedIn
 * when ready or signedOut with that failure.
 */
#include "screens/shell/splash_screen.h"

#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "ui/controls/spinner.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

SplashScreen::SplashScreen(MailProvider &provider, QWidget *parent) : ui::Page(parent), _provider(provider)
{
    setObjectName(QStringLiteral("SplashScreen"));
    setTitleBarVisible(false);
    auto *spinner = new ui::Spinner(48, this);
    contentLayout()->addStretch();
    contentLayout()->addWidget(spinner, 0, Qt::AlignCenter);
    contentLayout()->addStretch();
}

void SplashScreen::showEvent(QShowEvent *event)
{
    ui::Page::showEvent(event);
    // The restore runs only once, even if the page is shown again.
    if (_started)
        return;
    _started = true;
    // After the first frame has been drawn.
    QTimer::singleShot(0, this, [this] { _restore(); });
}

QCoro::Task<> SplashScreen::_restore()
{
    QPointer<SplashScreen> self(this);
    std::optional<QString> failure;
    try {
        co_await _provider.restoreSession();
    } catch (...) {
        // The stored accounts cannot be read: sign in again rather than spin for ever.
        failure = errorText(std::current_exception());
    }
    // The screen may have been deleted, closed or taken off the stack while the restore was
    // awaited.
    if (!self || isClosed() || !stack())
        co_return;
    // A restore that succeeds but leaves the provider not ready still counts as signed out, with
    // no error text.
    if (!failure && _provider.status() == SessionStatus::ready)
        Q_EMIT signedIn();
    else
        Q_EMIT signedOut(failure);
}
