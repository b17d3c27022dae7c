#pragma once

// What the service's source files share; not for use outside them.

#include "mailproto/errors.h"
#include "mailproto/folder.h"
#include "mailproto/imap_client.h"
#include "mailproto/received_message.h"
#include "services/mail_service.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPointer>

#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace mail_service_internal {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kStepTimeout = 15s;
inline constexpr const char *kFullItems = "(UID FLAGS RFC822.SIZE BODY.PEEK[])";

inline std::optional<mailproto::Folder> firstFolder(const QList<mailproto::Folder> &folders,
                                                    bool mailproto::Folder::*flag)
{
    for (const mailproto::Folder &f : folders)
        if (f.*flag)
            return f;
    return std::nullopt;
}

// What is left of a step's time, never zero (a zero limit would fail before trying).
inline std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    return std::max<std::chrono::milliseconds>(left, 1ms);
}

// The client an operation started with; an operation that finds the service disconnected
// or its connection replaced between its steps stops there.
inline void requireSame(mailproto::ImapClient *current, const QPointer<mailproto::ImapClient> &client)
{
    if (!client || current != client.data())
        throw mailproto::ConnectionError("disconnected");
}

// Parses fetched messages, a large page on a small pool of its own.
QCoro::Task<QList<mailproto::ReceivedMessage>> parseAll(QList<mailproto::FetchedMessage> fetched);

}  // namespace mail_service_internal

// Held by a folder operation from its SELECT to its last request; passed on when the last
// copy goes.
class MailService::FolderTurn {
public:
    explicit FolderTurn(MailService *service) : _service(service) {}
    ~FolderTurn() { _service->_passFolderTurn(); }
    FolderTurn(const FolderTurn &) = delete;
    FolderTurn &operator=(const FolderTurn &) = delete;

private:
    MailService *_service;  // kept alive by the operation that holds the turn
};

struct MailService::Selection {
    mailproto::ImapClient *client = nullptr;
    mailproto::Folder folder;
    std::shared_ptr<FolderTurn> turn;
};
