/*
 * Carries out message actions (delete, archive, mark seen or unseen, snooze, empty a folder) and
 * per-account mail rules. Delete and archive take the row off the shown list at once through
 * _beginAction, then ask the server and then the cache. If the server refuses, _actionFailed shows
 * its sentence, puts the row back only into the same shown list, and for a stale message schedules
 * _reloadShown to read that list again. _messages is always replaced by an edited copy rather than
 * changed in place. Rules are loaded from the cache into _rules for each account, and _applyRules
 * lets the first matching rule that can act move or delete a new message.
 */
#include "services/mail_provider.h"

#include "services/mail_provider_internal.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "services/sentences.h"

#include <QPointer>
#include <QTimer>

using mailproto::Folder;
using mail_provider_internal::firstFlagged;

namespace {

bool sameMessage(const CachedMessage &a, const CachedMessage &b)
{
    // A message is identified by account, folder path and UID together, since in IMAP a UID is
    // unique only within one folder.
    return a.accountEmail == b.accountEmail && a.mailboxPath == b.mailboxPath && a.uid == b.uid;
}

}  // namespace

// ---- message actions ----

int MailProvider::_indexOf(const CachedMessagePtr &message) const
{
    for (int i = 0; i < _messages.size(); ++i) {
        // Compares pointers: this finds the very record, not an equal copy of it.
        if (_messages[i] == message)
            return i;
    }
    return -1;
}

// The listed record of the same message (account, folder, UID), the very record or not.
int MailProvider::_indexOfSame(const CachedMessage &message) const
{
    for (int i = 0; i < _messages.size(); ++i) {
        if (sameMessage(*_messages[i], message))
            return i;
    }
    return -1;
}

void MailProvider::_removeListed(const CachedMessagePtr &message)
{
    QList<CachedMessagePtr> copy = _messages;
    copy.removeAt(_indexOf(message));
    _messages = copy;
}

// Back where it was, but only into the list it was taken from and only once: a reload in
// between may have listed it again, or shown another folder.
void MailProvider::_putBack(const CachedMessagePtr &message, int index, const std::optional<ShownList> &from)
{
    // Returns without changes when there is no saved index, when another list is shown, or when a
    // reload has already listed the message again.
    if (index < 0 || _shown != from || _indexOfSame(*message) >= 0)
        return;
    QList<CachedMessagePtr> copy = _messages;
    // The index is clamped to the list's end. For example, a row taken from index 5 of a list that
    // a reload cut to 3 rows goes back at 3.
    copy.insert(std::min<qsizetype>(index, copy.size()), message);
    _messages = copy;
}

// The record was stale: the list it came from is read again from the server, so that it
// shows where the message really is. Later, so that the caller first hears the action's own
// sentence, which stays the error shown once the list is back.
void MailProvider::_reloadIfStale(const MailConnectionException &error, std::optional<ShownList> from)
{
    // Only stale-message errors trigger a reload, and only when a list was shown at the moment the
    // action began.
    if (!dynamic_cast<const StaleMessageException *>(&error) || !from)
        return;
    const QString sentence = error.message();
    // singleShot(0) runs the reload once control is back in the event loop, after the current
    // notify. The task it returns is dropped.
    QTimer::singleShot(0, this, [this, from, sentence] { _reloadShown(*from, sentence); });
}

std::optional<MailProvider::MessageAction> MailProvider::_beginAction(const CachedMessagePtr &message,
                                                                    const QString &noFolder, bool takeOff)
{
    const auto s = _session(message->accountEmail);
    if (!s)
        return std::nullopt;
    const auto folder = _folderOf(*s, *message);
    if (!folder) {
        _errorMessage = noFolder;
        _notify();
        return std::nullopt;
    }
    // The shown list is captured now so that a later failure knows which list the row belonged to.
    MessageAction action{s, *folder, _shown};
    if (takeOff) {
        action.index = _indexOf(message);
        // A message that is not in the shown list keeps index -1, so _putBack never inserts it.
        if (action.index >= 0) {
            _removeListed(message);
            _notify();
        }
    }
    return action;
}

void MailProvider::_actionFailed(const MailConnectionException &error, const CachedMessagePtr &message,
                                const MessageAction &action)
{
    _errorMessage = error.message();
    _putBack(message, action.index, action.from);
    _notify();
    _reloadIfStale(error, action.from);
}

QCoro::Task<> MailProvider::_reloadShown(ShownList list, QString sentence)
{
    QPointer<MailProvider> self(this);  // runs detached
    DetachedWork work(this);
    // If the user has moved to another list in the meantime, nothing is reloaded.
    if (_shown != list)
        co_return;
    if (list.unified) {
        co_await loadUnifiedInbox();
    } else {
        const auto folder = currentMailbox();
        // The folder must still be the current folder of the same account.
        if (_currentEmail != list.email || !folder || folder->path != list.path)
            co_return;
        co_await loadFolder(*folder);
    }
    // The action's sentence is set only if no error is showing after the reload, so a failure of
    // the reload itself keeps its own message.
    if (self && !_errorMessage) {
        _errorMessage = sentence;
        _notify();
    }
}

QCoro::Task<> MailProvider::deleteMessage(CachedMessagePtr message)
{
    const auto action = _beginAction(message, sentences::kDeleteFailed, true);
    if (!action)
        co_return;
    try {
        co_await action->session->service->deleteMessage(action->folder, message->uid);
        // The cache is changed only after the server has accepted the delete.
        co_await _cache.deleteOne(message->accountEmail, message->mailboxPath, message->uid);
    } catch (const MailConnectionException &e) {
        _actionFailed(e, message, *action);
        co_return;
    }
    _refreshUnreadCountsLater();
}

QCoro::Task<> MailProvider::archiveMessage(CachedMessagePtr message)
{
    const auto s = _session(message->accountEmail);
    if (!s)
        co_return;
    // Checked before the row is taken off, so a missing archive folder leaves the list untouched.
    const auto archive = firstFlagged(s->mailboxes(), &Folder::isArchive);
    if (!archive) {
        _errorMessage = sentences::kNoArchiveFolder;
        _notify();
        co_return;
    }
    const auto action = _beginAction(message, sentences::kMoveFailed, true);
    if (!action)
        co_return;
    try {
        // The server returns the message's UID in the archive folder, and the cache record is
        // moved under that new UID.
        const auto newUid = co_await action->session->service->archiveMessage(action->folder, message->uid);
        co_await _cache.moveOne(message->accountEmail, message->mailboxPath, archive->path, message->uid, newUid);
    } catch (const MailConnectionException &e) {
        _actionFailed(e, message, *action);
        co_return;
    }
    _refreshUnreadCountsLater();
}

QCoro::Task<> MailProvider::setMessageSeen(CachedMessagePtr message, bool seen)
{
    // No takeOff: the row stays in place and is replaced only after the server and the cache
    // agree.
    const auto action = _beginAction(message, sentences::kUpdateFailed, false);
    if (!action)
        co_return;
    try {
        co_await action->session->service->setSeen(action->folder, message->uid, seen);
        co_await _cache.setSeen(message->accountEmail, message->mailboxPath, seen, message->uid);
    } catch (const MailConnectionException &e) {
        _actionFailed(e, message, *action);
        co_return;
    }
    const int index = _indexOf(message);
    if (index >= 0) {
        QList<CachedMessagePtr> copy = _messages;
        // Records are const, so a new record built by copyWith(seen) takes the old one's slot.
        copy[index] = std::make_shared<const CachedMessage>(copy[index]->copyWith(seen));
        _messages = copy;
        _notify();
    }
    _refreshUnreadCountsLater();
}

QCoro::Task<> MailProvider::snoozeMessage(CachedMessagePtr message, QDateTime until)
{
    // Snoozing changes only the cache. The server is not asked, so there is no failure path here.
    co_await _cache.setSnooze(message->accountEmail, message->mailboxPath, message->uid, until);
    if (_indexOf(message) >= 0) {
        _removeListed(message);
        _notify();
    }
    _refreshUnreadCountsLater();
}

QCoro::Task<> MailProvider::emptyCurrentFolder()
{
    if (!_currentEmail)
        co_return;
    const QString email = *_currentEmail;
    const auto s = _session(email);
    if (!s || !s->currentMailbox)
        co_return;
    QCoro::Task<> emptying = emptyFolder(email, s->currentMailbox->path);
    co_await std::move(emptying);
}

QCoro::Task<> MailProvider::emptyFolder(QString email, QString path)
{
    const auto s = _session(email);
    if (!s)
        co_return;
    std::optional<Folder> found;
    for (const Folder &f : s->mailboxes()) {
        if (f.path == path) {
            found = f;
            break;
        }
    }
    // If the folder list does not have the path, the session's current folder can still match it.
    if (!found && s->currentMailbox && s->currentMailbox->path == path)
        found = s->currentMailbox;
    if (!found)
        co_return;
    const Folder folder = *found;

    _isLoading = true;
    _errorMessage.reset();
    _notify();
    try {
        co_await s->service->emptyFolder(folder);
        co_await _cache.deleteAll(email, folder.path);
        // The list is cleared only when exactly this account and folder are shown; the unified
        // view and other folders keep their rows.
        if (_shown == ShownList{false, email, folder.path})
            _messages = {};
        _refreshUnreadCountsLater();
    } catch (const MailConnectionException &e) {
        _errorMessage = e.message();
    } catch (...) {
        _isLoading = false;
        _notify();
        throw;
    }
    _isLoading = false;
    _notify();
}

// ---- rules ----

QCoro::Task<> MailProvider::_loadRules(QString email)
{
    // Replaces this account's cached rules with what the cache holds now.
    _rules.insert(email, co_await _cache.loadRules(email));
}

QCoro::Task<> MailProvider::addRule(MailRule rule)
{
    co_await _cache.addRule(rule);
    co_await _loadRules(rule.accountEmail);
    _notify();
}

QCoro::Task<> MailProvider::deleteRule(QString email, qint64 id)
{
    co_await _cache.deleteRule(id);
    co_await _loadRules(email);
    _notify();
}

QCoro::Task<bool> MailProvider::_applyRules(QString email, QString path, CachedMessagePtr message)
{
    const auto s = _session(email);
    const QList<MailRule> rules = _rules.value(email);
    if (!s || rules.isEmpty())
        co_return false;
    std::optional<Folder> folder;
    // Matches by path and keeps the last folder that matches.
    for (const auto &f : s->mailboxes()) {
        if (f.path == path)
            folder = f;
    }
    if (!folder)
        co_return false;

    // Rules are tried in stored order. Returning true means the message has left the folder, so
    // the caller should not list it there.
    for (const auto &rule : rules) {
        if (!rule.matches(*message))
            continue;
        try {
            if (rule.action == RuleAction::del) {
                co_await s->service->deleteMessage(*folder, message->uid);
                co_await _cache.deleteOne(email, path, message->uid);
                co_return true;
            }
            std::optional<Folder> target;
            for (const auto &f : s->mailboxes()) {
                if (rule.targetMailboxPath && f.path == *rule.targetMailboxPath)
                    target = f;
            }
            // A move rule whose target folder this account does not list is skipped, and the next
            // rule is tried.
            if (!target)
                continue;
            const auto newUid = co_await s->service->moveMessageTo(*folder, message->uid, *target);
            co_await _cache.moveOne(email, path, target->path, message->uid, newUid);
            co_return true;
        } catch (...) {
            // A rule that cannot act is passed over; the next one may.
        }
    }
    co_return false;
}
