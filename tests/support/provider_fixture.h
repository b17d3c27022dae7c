#pragma once

// Pieces the tests that drive a MailProvider share.

#include "services/message_cache.h"

#include <QTemporaryDir>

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

}  // namespace testsupport
