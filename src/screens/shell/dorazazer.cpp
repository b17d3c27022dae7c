#include "screens/shell/dorazazer.h"

#include "screens/compose/compose_screen.h"
#include "screens/mail/inbox_screen.h"
#include "screens/mail/message_detail_view.h"
#include "screens/shell/login_screen.h"
#include "screens/shell/splash_screen.h"
#include "services/credential_store.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "services/notification_service.h"
#include "theme/theme_watcher.h"
#include "ui/navigation/page_stack.h"

#include <QPointer>
#include <QScreen>

#include <utility>

namespace {

std::unique_ptr<MailProvider> makeProvider()
{
    return std::make_unique<MailProvider>([] { return std::make_shared<MailService>(); },
                                          MessageCache::instance(), CredentialStore::instance());
}

}  // namespace

DorazaZer::DorazaZer(std::unique_ptr<MailProvider> provider)
    : _provider(provider ? std::move(provider) : makeProvider()),
      _themeWatcher(new theme::ThemeWatcher(this)),
      _stack(new ui::PageStack(this))
{
    // Set before any account connects, so the first polled message already reaches it.
    _provider->onNewMail = [](const CachedMessagePtr &message) {
        NotificationService::instance().showNewMail(message);
    };
    NotificationService::instance().onOpen = [this](const CachedMessagePtr &message) { openMessage(message); };

    setWindowTitle(QStringLiteral("Rurido"));
    setMinimumSize(360, 480);
    resize(QSize(1280, 800).boundedTo(screen()->availableSize()));
    setCentralWidget(_stack);

    _themeWatcher->start();
    _themeWatcher->follow(this);

    // A link that came before the sign-in opens once the first signed-in screen shows.
    connect(_stack, &ui::PageStack::currentPageChanged, this, [this] {
        QMetaObject::invokeMethod(this, &DorazaZer::openWaitingCompose, Qt::QueuedConnection);
    });

    auto *splash = new SplashScreen(*_provider);
    connect(splash, &SplashScreen::signedIn, this, &DorazaZer::showInbox);
    connect(splash, &SplashScreen::signedOut, this,
            [this](const std::optional<QString> &startupError) { showSignIn(startupError, false); });
    _stack->push(splash);
}

void DorazaZer::showInbox()
{
    auto *inbox = new InboxScreen(*_provider);
    // Nothing to go back to after signing out: the whole stack becomes the first sign-in.
    connect(inbox, &InboxScreen::signedOut, this, [this] { showSignIn(std::nullopt, true); });
    _stack->replace(inbox);
}

void DorazaZer::showSignIn(const std::optional<QString> &startupError, bool wholeStack)
{
    auto *login = new LoginScreen(*_provider, false, startupError);
    connect(login, &LoginScreen::signedIn, this, &DorazaZer::showInbox);
    if (wholeStack)
        _stack->replaceAll(login);
    else
        _stack->replace(login);
}

void DorazaZer::act(const QStringList &arguments)
{
    if (auto fields = mailtoFromArguments(arguments)) {
        _waitingCompose.append(*fields);
        openWaitingCompose();
    }
}

void DorazaZer::bringForward()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

QCoro::Task<> DorazaZer::openMessage(CachedMessagePtr message)
{
    bringForward();
    // An account signed out since has nothing to open.
    if (!message || !_provider->accountEmails().contains(message->accountEmail))
        co_return;
    QPointer<DorazaZer> self(this);
    // Every account's inbox together already shows it.
    if (!_provider->isUnified() && _provider->currentEmail() != message->accountEmail) {
        co_await _provider->switchAccount(message->accountEmail);
        if (!self || !_stack)
            co_return;
    }
    // Over whatever else is open (a half-written message stays), the inbox's own way on it.
    if (auto *inbox = qobject_cast<InboxScreen *>(_stack->currentPage()))
        inbox->showMessage(message);
    else
        _stack->push(new MessageScreen(*_provider, _provider->cache(), message));
}

void DorazaZer::openWaitingCompose()
{
    if (_waitingCompose.isEmpty() || !_stack)
        return;
    ui::Page *page = _stack->currentPage();
    // No account yet: the splash is restoring them or the first sign-in form is up.
    if (!page || qobject_cast<SplashScreen *>(page))
        return;
    if (auto *login = qobject_cast<LoginScreen *>(page); login && !login->addingAccount())
        return;
    const auto field = [](const QString &text) { return text.isEmpty() ? std::nullopt : std::optional(text); };
    for (const MailtoFields &fields : std::exchange(_waitingCompose, {}))
        _stack->push(new ComposeScreen(*_provider, {field(fields.to), field(fields.subject), field(fields.body), std::nullopt}));
}

DorazaZer::~DorazaZer()
{
    NotificationService::instance().onOpen = nullptr;
    // The pages hold listeners on the provider and take them off as they go: they go first.
    // (Child widgets would otherwise be deleted by the base class, after the provider.)
    delete std::exchange(_stack, nullptr);
}
