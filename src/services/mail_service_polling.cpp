#include "services/mail_service.h"

#include "mailproto/imap_client.h"
#include "services/mail_service_internal.h"

#include <QTimer>

using namespace mail_service_internal;
using mailproto::FetchedMessage;
using mailproto::Folder;
using mailproto::ImapClient;
using mailproto::ReceivedMessage;

namespace {

const char *const kUidItems = "(UID)";

}  // namespace

// --- polling ---------------------------------------------------------------------------------

QCoro::Task<> MailService::startLiveUpdates(NewMessageCallback onNewMessage)
{
    const auto self = _keepAlive();
    if (!_email)
        co_return;
    _liveTimer.reset();
    co_await _checkForNewMail(onNewMessage, true);
    if (!_email)
        co_return;
    _liveTimer = std::make_unique<QTimer>();
    _liveTimer->setInterval(_pollPeriod);
    QObject::connect(_liveTimer.get(), &QTimer::timeout, this, [this, onNewMessage] {
        QCoro::connect(_checkForNewMail(onNewMessage), this, [] {});
    });
    _liveTimer->start();
}

void MailService::stopLiveUpdates()
{
    _liveTimer.reset();
}

QCoro::Task<> MailService::_checkForNewMail(NewMessageCallback onNewMessage, bool isFirstCheck)
{
    const auto self = _keepAlive();
    if (!_email || !_selectedMailbox)
        co_return;
    // A tick that comes while a check runs is skipped: the running check has not yet
    // recorded what it found, so a second one would report the same messages again.
    if (_checkRunning)
        co_return;
    _checkRunning = true;
    try {
        bool reopened = false;
        QPointer<ImapClient> client(co_await _session(nullptr, &reopened));
        if (!client->selectedFolder()) {
            // Signed in again: the inbox again. A new UIDVALIDITY makes the UIDs seen so far
            // meaningless; the newest is learnt afresh.
            const Folder inbox = co_await client->selectFolder(*_selectedMailbox, kStepTimeout);
            requireSame(_client, client);
            if (inbox.uidValidity != _polledValidity)
                _lastSeenUid.reset();
            _polledValidity = inbox.uidValidity;
        }
        QByteArray uidItems(kUidItems);
        if (isFirstCheck || !_lastSeenUid) {
            // Nothing is reported: the newest UID is only learnt.
            const QList<FetchedMessage> newest = co_await client->uidFetchAbove(std::nullopt, uidItems, kStepTimeout);
            requireSame(_client, client);
            const qint64 highest = newest.isEmpty() ? 0 : newest.last().uid.value_or(0);
            if (highest > 0 && (!_lastSeenUid || *_lastSeenUid < highest))
                _lastSeenUid = highest;
        } else {
            // Every message above the highest UID seen, however many arrived, fetched in pages.
            const QList<FetchedMessage> above = co_await client->uidFetchAbove(*_lastSeenUid, uidItems, kStepTimeout);
            requireSame(_client, client);
            QList<qint64> uids;
            for (const FetchedMessage &m : above)
                uids.append(*m.uid);
            for (qsizetype at = 0; at < uids.size(); at += kPageSize) {
                const QList<qint64> page = uids.mid(at, kPageSize);
                QByteArray fullItems(kFullItems);
                QList<FetchedMessage> full = co_await client->uidFetch(page, fullItems, kStepTimeout);
                requireSame(_client, client);
                // A message expunged in between has no content: nothing to report for it.
                full.removeIf([](const FetchedMessage &m) { return m.raw.isEmpty(); });
                std::stable_sort(full.begin(), full.end(),
                                 [](const FetchedMessage &a, const FetchedMessage &b) { return a.uid < b.uid; });
                const QList<ReceivedMessage> messages = co_await parseAll(std::move(full));
                for (const ReceivedMessage &m : messages)
                    onNewMessage(m);
                _lastSeenUid = std::max(_lastSeenUid.value_or(0), page.last());
            }
        }
    } catch (...) {
        // A failed check reports nothing more; the next tick tries again.
    }
    _checkRunning = false;
}
