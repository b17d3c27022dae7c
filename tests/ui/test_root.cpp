// The application root's own lifetime: what it owns goes in an order that keeps every
// page's last words to the provider safe.

#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "screens/shell/dorazazer.h"
#include "services/mail_provider.h"
#include "services/message_cache.h"
#include "ui/animations.h"
#include "ui/navigation/page.h"
#include "ui/navigation/page_stack.h"

#include <QPointer>
#include <QtTest>

using namespace testsupport;

namespace {

// Holds a listener on the provider and removes it when it goes, as a chat view does.
class ListeningPage : public ui::Page {
public:
    ListeningPage(MailProvider &provider, bool *providerGoneFirst)
        : _provider(&provider), _providerGoneFirst(providerGoneFirst)
    {
        _listener = provider.addChatListener([](const CachedMessagePtr &) {});
    }
    ~ListeningPage() override
    {
        if (!_provider) {
            *_providerGoneFirst = true;
            return;
        }
        _provider->removeChatListener(_listener);
    }

private:
    QPointer<MailProvider> _provider;
    bool *_providerGoneFirst;
    int _listener = 0;
};

}  // namespace

class TestRoot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ui::setAnimationsEnabled(false); }

    void pagesGoBeforeTheProvider()
    {
        QTemporaryDir dir;
        MessageCache cache([path = dir.path()] { return path; });
        FakeMailServer server;
        FakeCredentialStore credentials;
        auto provider = std::make_unique<MailProvider>(
            [&server]() -> std::shared_ptr<MailService> { return std::make_shared<FakeMailService>(server); },
            cache, credentials);
        MailProvider &shared = *provider;
        auto root = std::make_unique<DorazaZer>(std::move(provider));
        bool providerGoneFirst = false;
        root->stack()->push(new ListeningPage(shared, &providerGoneFirst));
        root.reset();
        QVERIFY(!providerGoneFirst);
    }
};

QTEST_MAIN(TestRoot)
#include "test_root.moc"
