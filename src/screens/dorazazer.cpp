#include "screens/dorazazer.h"

#include "screens/splash_screen.h"
#include "services/credential_store.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "services/notification_service.h"
#include "theme/theme_watcher.h"
#include "ui/page_stack.h"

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

    setWindowTitle(QStringLiteral("Rurido"));
    setMinimumSize(360, 480);
    resize(QSize(1280, 800).boundedTo(screen()->availableSize()));
    setCentralWidget(_stack);

    _themeWatcher->start();
    _themeWatcher->follow(this);

    _stack->push(new SplashScreen(*_provider));
}

DorazaZer::~DorazaZer()
{
    // The pages hold listeners on the provider and take them off as they go: they go first.
    // (Child widgets would otherwise be deleted by the base class, after the provider.)
    delete std::exchange(_stack, nullptr);
}
