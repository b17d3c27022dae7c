#pragma once

// Small helpers the provider's source files share; not for use outside them.

#include "mailproto/folder.h"
#include "services/mail_service.h"
#include "services/sentences.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace mail_provider_internal {

inline std::optional<mailproto::Folder> firstFlagged(const QList<mailproto::Folder> &folders,
                                                     bool mailproto::Folder::*flag)
{
    for (const auto &f : folders) {
        if (f.*flag)
            return f;
    }
    return std::nullopt;
}

inline QString unexpected(const std::exception_ptr &error)
{
    return sentences::unexpected(errorText(error));
}

}  // namespace mail_provider_internal
