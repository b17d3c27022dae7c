#pragma once

// Pieces the tests that drive a MailProvider share.

#include "services/mail_provider.h"
#include "services/message_cache.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace testsupport {

// A message cache in a folder of its own for each test, so no test reads what another stored.
class FreshCaches {
public:
    std::unique_ptr<MessageCache> next()
    {
        const QString dir = _tmp.path() + QStringLiteral("/run%1").arg(++_run);
        return std::make_unique<MessageCache>([dir] { return dir; });
    }

private:
    QTemporaryDir _tmp;
    int _run = 0;
};

// Waits for every signed-in account's polling connection to start, so that signing out
// does not race its start.
inline bool waitForLiveSessions(MailProvider &provider, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&provider] {
        for (const auto &email : provider.accountEmails()) {
            const auto s = provider.sessionFor(email);
            if (s && !s->liveService)
                return false;
        }
        return true;
    }, timeoutMs);
}

}  // namespace testsupport
