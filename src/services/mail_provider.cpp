/*
 * Handles the lifecycle of account sessions: restoring stored accounts at start, signing in,
 * switching accounts and signing out, plus read-only views of each account's folders. Sessions
 * live in _sessions, one AccountSession per email. _connectAccount is the shared path: it gets a
 * service from the factory, connects it, replaces any session for that email, optionally saves the
 * credentials, loads the rules and starts live updates. login, restoreSession and switchAccount
 * move _status through connecting to ready or error, and keep _accountEmails, _failedAccounts and
 * _currentEmail up to date, emitting changed() at each step. After every await a QPointer is
 * checked, because the provider may be destroyed while a coroutine waits.
 */
#include "services/mail_provider.h"

#include "services/credential_store.h"
#include "services/mail_provider_internal.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "services/sentences.h"

#include <QPointer>

using mailproto::Folder;
using mail_provider_internal::unexpected;

namespace {

// Returned by reference when a session has no main connection. It is static so that the reference
// outlives the call.
const QList<Folder> kNoFolders;

// A failure while connecting: the service's own sentence, or "Error inesperado: …".
QString connectFailureText(const std::exception_ptr &error)
{
    // Rethrowing is how the stored exception's type is inspected. A MailConnectionException
    // already carries a sentence for the user; anything else is wrapped by unexpected.
    try {
        std::rethrow_exception(error);
    } catch (const MailConnectionException &e) {
        return e.message();
    } catch (...) {
        return unexpected(std::current_exception());
    }
}

// Closes a connection that nothing uses any more, without waiting for it.
QCoro::Task<> disconnectDetached(std::shared_ptr<MailService> service)
{
    // Callers do not await this. The shared_ptr is taken by value into the coroutine frame, so the
    // service stays alive until its disconnect ends, even after the session has dropped it.
    if (service)
        co_await service->disconnect();
}

}  // namespace

const QString MailProvider::kNoAccountConnected = sentences::kNoAccountConnected;

const QList<Folder> &AccountSession::mailboxes() const
{
    return service ? service->mailboxes() : kNoFolders;
}

QList<std::shared_ptr<MailService>> AccountSession::connections() const
{
    QList<std::shared_ptr<MailService>> out;
    // Yields the connections in the order main, live, then still-connecting, skipping empty slots.
    // A session whose live connection is still signing in yields that connection too.
    for (const std::shared_ptr<MailService> &c : {service, liveService, liveConnecting}) {
        if (c)
            out.append(c);
    }
    return out;
}

MailProvider::MailProvider(ServiceFactory serviceFactory, MessageCache &cache, CredentialStore &credentials,
                           QObject *parent)
    : QObject(parent), _serviceFactory(std::move(serviceFactory)), _cache(cache), _credentials(credentials)
{
}

MailProvider::~MailProvider()
{
    // Requests still out (a badge count, a poll) hold their service until they end: closing
    // the connections ends them now instead of at their deadlines.
    for (const auto &s : std::as_const(_sessions)) {
        for (const std::shared_ptr<MailService> &service : s->connections()) {
            // A destructor cannot await, so each disconnect task is started and dropped, and runs
            // on its own.
            QCoro::Task<> closing = service->disconnect();
            Q_UNUSED(closing);
        }
    }
}

// ---- read-only views ----

std::shared_ptr<AccountSession> MailProvider::_session(const QString &email) const
{
    // A linear search by exact email. Emails are unique in _sessions because _putSession replaces
    // an existing session rather than adding a second one.
    for (const auto &s : _sessions) {
        if (s->email == email)
            return s;
    }
    return nullptr;
}

std::shared_ptr<const AccountSession> MailProvider::sessionFor(const QString &email) const
{
    return _session(email);
}

QList<Folder> MailProvider::mailboxes() const
{
    if (!_currentEmail)
        return {};
    const auto s = _session(*_currentEmail);
    // The current email can name an account that has no session, for example one that failed to
    // reconnect; no folders are listed for it.
    return s ? s->mailboxes() : QList<Folder>{};
}

std::optional<Folder> MailProvider::currentMailbox() const
{
    if (!_currentEmail)
        return std::nullopt;
    const auto s = _session(*_currentEmail);
    return s ? s->currentMailbox : std::nullopt;
}

QList<Folder> MailProvider::mailboxesFor(const QString &email) const
{
    const auto s = _session(email);
    return s ? s->mailboxes() : QList<Folder>{};
}

// Never another folder in its place: acting on the shown folder's message with the same
// UID would touch a different message on the server.
std::optional<Folder> MailProvider::_folderOf(const AccountSession &s, const CachedMessage &message) const
{
    for (const auto &f : s.mailboxes()) {
        // Matches by path only. A message whose folder the session no longer lists gets nullopt.
        if (f.path == message.mailboxPath)
            return f;
    }
    return std::nullopt;
}

// ---- sessions ----

void MailProvider::_putSession(std::shared_ptr<AccountSession> fresh)
{
    for (auto &s : _sessions) {
        if (s->email == fresh->email) {
            // Signing in again replaces the session in place; the old connections would
            // otherwise keep polling and report every new message twice.
            for (const std::shared_ptr<MailService> &service : s->connections())
                disconnectDetached(service);
            // The new session takes the old one's slot, so the account keeps its position in
            // _sessions.
            s = std::move(fresh);
            return;
        }
    }
    _sessions.append(std::move(fresh));
}

QCoro::Task<bool> MailProvider::_connectAccount(QString email, QString password, bool save)
{
    // A sign-in outlives the provider when the window closes while the server is answering.
    QPointer<MailProvider> self(this);
    try {
        // Each sign-in gets a fresh service from the factory; nothing is reused from an earlier
        // session for the same email.
        std::shared_ptr<MailService> service = _serviceFactory();
        // Learnt after its send had ended: shown like any other failure.
        QObject::connect(service.get(), &MailService::sentCopyMissing, this, [this](const QString &sentence) {
            // The connection is made with `this` as its context, so Qt drops it when the provider
            // is destroyed and the lambda never runs on a dead provider.
            _errorMessage = sentence;
            _notify();
        });
        co_await service->connect(email, password);
        // Once the provider is gone, no member may be touched: the coroutine just reports failure.
        if (!self)
            co_return false;

        auto s = std::make_shared<AccountSession>();
        s->email = email;
        s->service = service;
        s->currentMailbox = service->selectedMailbox();
        // The session is put in place before the credentials are saved and the rules loaded. A
        // failure in those later steps still returns false, with the session already listed.
        _putSession(s);

        // Only login passes save=true. Restore and switch read their credentials from the store,
        // so there is nothing new to write.
        if (save)
            co_await _credentials.saveAccount(email, password);
        if (!self)
            co_return false;
        co_await _loadRules(email);
        if (!self)
            co_return false;
        // Not awaited: the new-mail connection signs in in the background with the same password.
        _startLiveUpdates(s, password);
        co_return true;
    } catch (...) {
        if (!self)
            co_return false;
        // Only the error message is set here; each caller decides the resulting status and records
        // the account as failed.
        _errorMessage = connectFailureText(std::current_exception());
        co_return false;
    }
}

QCoro::Task<bool> MailProvider::login(QString email, QString password)
{
    _status = SessionStatus::connecting;
    _errorMessage.reset();
    _notify();

    QPointer<MailProvider> self(this);
    const bool ok = co_await _connectAccount(email, password, true);
    if (!self)
        co_return false;
    if (!ok) {
        _status = SessionStatus::error;
        _notify();
        co_return false;
    }
    // The email is added only once, so signing in again to a known account keeps the list free of
    // duplicates and the account in its place.
    if (!_accountEmails.contains(email))
        _accountEmails.append(email);
    _failedAccounts.remove(email);
    _currentEmail = email;
    _status = SessionStatus::ready;
    _notify();
    // The inbox is loaded only after the status is ready and the account is current, because
    // loadInbox reads _currentEmail.
    co_await loadInbox();
    co_return true;
}

QCoro::Task<> MailProvider::restoreSession()
{
    QPointer<MailProvider> self(this);
    // Failures of readAll, whether from the store or from the stored format, reach the caller with
    // the status left unchanged.
    const QList<StoredCredential> stored = co_await _credentials.readAll();
    if (!self)
        co_return;
    if (stored.isEmpty()) {
        _status = SessionStatus::loggedOut;
        _notify();
        co_return;
    }
    _status = SessionStatus::connecting;
    _notify();

    bool any = false;
    // Accounts connect one at a time in stored order, and the first one that succeeds becomes
    // current. For example, with stored [a, b] where a fails, b becomes current and a goes into
    // _failedAccounts.
    for (const auto &account : stored) {
        // A failed account is still listed, so the user can pick it later and switchAccount can
        // retry it.
        _accountEmails.append(account.email);
        const bool connected = co_await _connectAccount(account.email, account.password, false);
        if (!self)
            co_return;
        if (connected) {
            any = true;
            if (!_currentEmail)
                _currentEmail = account.email;
            _failedAccounts.remove(account.email);
        } else {
            _failedAccounts.insert(account.email);
        }
    }

    // The status is ready even when no account connected; that case shows kNoAccountConnected
    // instead of loading an inbox.
    _status = SessionStatus::ready;
    if (any) {
        _notify();
        co_await loadInbox();
    } else {
        _errorMessage = kNoAccountConnected;
        _notify();
    }
}

QCoro::Task<> MailProvider::switchAccount(QString email)
{
    // Emails that are not in the account list are ignored.
    if (!_accountEmails.contains(email))
        co_return;
    _isUnified = false;

    // No session means the account failed earlier or never connected; it is reconnected from the
    // stored credentials before anything is shown.
    if (!_session(email)) {
        _status = SessionStatus::connecting;
        _errorMessage.reset();
        _notify();
        QPointer<MailProvider> self(this);
        std::optional<StoredCredential> credential;
        try {
            const QList<StoredCredential> stored = co_await _credentials.readAll();
            for (const auto &c : stored) {
                if (c.email == email) {
                    credential = c;
                    break;
                }
            }
        } catch (...) {
            if (!self)
                co_return;
            // The stored list cannot be read: the reconnection fails like any other.
            _errorMessage = unexpected(std::current_exception());
            _failedAccounts.insert(email);
            _status = SessionStatus::error;
            _notify();
            co_return;
        }
        if (!self)
            co_return;
        // The account is listed, but the store holds nothing for it, so it cannot reconnect.
        if (!credential) {
            _failedAccounts.insert(email);
            _errorMessage = sentences::noStoredCredentials(email);
            _status = SessionStatus::error;
            _notify();
            co_return;
        }
        const bool connected = co_await _connectAccount(credential->email, credential->password, false);
        if (!self)
            co_return;
        if (!connected) {
            _failedAccounts.insert(email);
            _status = SessionStatus::error;
            _notify();
            co_return;
        }
        _failedAccounts.remove(email);
    }

    _status = SessionStatus::ready;
    // Already the current account: there is no inbox to reload, but a notify is still needed to
    // show the ready status.
    if (_currentEmail == email) {
        _notify();
        co_return;
    }
    _currentEmail = email;
    _notify();
    co_await loadInbox();
}

QCoro::Task<> MailProvider::logout()
{
    // Loads still running belong to the accounts going away: none of them may show anything.
    ++_listLoad;
    _shown.reset();
    _isLoading = false;
    _isLoadingMore = false;
    // A copy is iterated because the awaits below let other calls run, and those may change
    // _sessions.
    const auto sessions = _sessions;
    for (const auto &s : sessions) {
        const QList<std::shared_ptr<MailService>> connections = s->connections();
        for (const std::shared_ptr<MailService> &service : connections)
            co_await service->disconnect();
    }
    _sessions.clear();
    _accountEmails.clear();
    _failedAccounts.clear();
    // The stored credentials are cleared too, so the next restoreSession finds nothing and ends
    // logged out.
    co_await _credentials.clearAll();
    _currentEmail.reset();
    _messages = {};
    // Reset a second time because the awaits above let other calls run in the meantime.
    _shown.reset();
    _status = SessionStatus::loggedOut;
    _notify();
}
