#include "mailproto/imap_client.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

#include "mailproto/errors.h"
#include "mailproto/tls_stream.h"

namespace mailproto {

using imap::Response;

namespace {

QByteArray describe(const Response &r)
{
    QByteArray out = r.name;
    if (r.code) {
        out += " [" + r.code->name;
        if (!r.code->args.isEmpty())
            out += ' ' + r.code->args;
        out += ']';
    }
    if (!r.text.isEmpty())
        out += ' ' + r.text;
    return out;
}

// A flag as it may appear in a command: an optional backslash and atom characters.
bool isValidFlag(const QString &flag)
{
    if (flag.isEmpty())
        return false;
    for (qsizetype i = 0; i < flag.size(); ++i) {
        const char16_t c = flag.at(i).unicode();
        if (c == '\\' && i == 0)
            continue;
        if (c <= 0x20 || c >= 0x7F || c == '(' || c == ')' || c == '{' || c == '"' || c == '\\'
            || c == '%' || c == '*' || c == ']')
            return false;
    }
    return true;
}

// Plain const char* parameters: GCC 12 miscompiles array-to-view conversions of string
// literals inside coroutines ("array used as initializer").
bool codeNamed(const Response &r, const char *name)
{
    return r.code && r.code->name == name;
}

bool offers(const QList<QByteArray> &capabilities, const char *name)
{
    for (const QByteArray &c : capabilities)
        if (c.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A header name as SEARCH HEADER takes it: printable ASCII without blank or colon.
bool isHeaderNameChar(char c)
{
    return c > 0x20 && c < 0x7F && c != ':' && c != '"' && c != '\\' && c != '(' && c != ')' && c != '{';
}

std::optional<CopyUid> copyUidOf(const Response &r)
{
    if (!codeNamed(r, "COPYUID"))
        return std::nullopt;
    const QList<QByteArray> args = r.code->arguments();
    if (args.size() != 3)
        return std::nullopt;
    CopyUid c;
    bool ok = false;
    c.uidValidity = args[0].toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    c.sourceUids = parseUidSet(args[1]);
    c.destinationUids = parseUidSet(args[2]);
    return c;
}

// The INBOX is named in any letter case (RFC 3501 5.1); other names exactly.
QByteArray statusKey(const QByteArray &name)
{
    return name.compare("INBOX", Qt::CaseInsensitive) == 0 ? QByteArray("INBOX") : name;
}

// "* STATUS name (UNSEEN n)": n under the rawPath of the folder asked for by that name.
void takeUnseen(const Response &r, const QHash<QByteArray, QByteArray> &asked, QHash<QByteArray, qint64> &counts)
{
    if (r.name != "STATUS" || r.data.size() < 2 || !r.data[0].isText() || !r.data[1].isList())
        return;
    const auto folder = asked.constFind(statusKey(r.data[0].bytes));
    if (folder == asked.constEnd())
        return;
    const QList<imap::Value> &items = r.data[1].items;
    for (qsizetype i = 0; i + 1 < items.size(); i += 2)
        if (items[i].bytes.compare("UNSEEN", Qt::CaseInsensitive) == 0 && items[i + 1].isNumber())
            counts.insert(*folder, qint64(items[i + 1].number));
}

}  // namespace

// Built without an initializer list: GCC 12 cannot keep one alive across co_await.
template <typename... Parts>
ImapClient::Command ImapClient::_makeCommand(Parts... parts)
{
    Command command;
    (command.append(Chunk(std::move(parts))), ...);
    return command;
}

QByteArray formatUidSet(QList<qint64> uids)
{
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    QByteArray out;
    for (qsizetype i = 0; i < uids.size();) {
        qsizetype j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(uids[i]);
        if (j > i)
            out += ':' + QByteArray::number(uids[j]);
        i = j + 1;
    }
    return out;
}

QList<qint64> parseUidSet(QByteArrayView set, qsizetype maxCount)
{
    QList<qint64> out;
    for (const QByteArray &part : set.toByteArray().split(',')) {
        const qsizetype colon = part.indexOf(':');
        bool ok1 = false, ok2 = false;
        qint64 a = part.left(colon < 0 ? part.size() : colon).toLongLong(&ok1);
        qint64 b = colon < 0 ? a : part.mid(colon + 1).toLongLong(&ok2);
        if (!ok1 || (colon >= 0 && !ok2) || a <= 0 || b <= 0)
            return {};
        if (a > b)
            std::swap(a, b);
        if (b - a >= maxCount - out.size())
            return {};
        for (qint64 v = a; v <= b; ++v)
            out.append(v);
    }
    return out;
}

// One request waiting for its turn. The turn is handed over (granted), or the wait ends
// because its deadline passed or the connection closed.
struct ImapClient::Waiter {
    std::coroutine_handle<> handle;
    WaitOutcome outcome = WaitOutcome::Waiting;
    QTimer timer;
};

// Waiting room for the one-request-at-a-time rule. Trivially copyable: the state lives in
// the Waiter on the waiting frame.
struct ImapClient::TurnAwaiter {
    ImapClient *client;
    Waiter *waiter;
    QDeadlineTimer deadline;

    bool await_ready() const
    {
        if (client->_retired) {
            // A retired client has no turn to give: the request fails when it resumes.
            waiter->outcome = WaitOutcome::Closed;
            return true;
        }
        if (client->_busy)
            return false;
        client->_busy = true;
        waiter->outcome = WaitOutcome::Granted;
        return true;
    }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        waiter->handle = handle;
        client->_waiting.push_back(waiter);
        if (deadline.isForever())
            return;
        ImapClient *c = client;
        Waiter *w = waiter;
        waiter->timer.setSingleShot(true);
        QObject::connect(&waiter->timer, &QTimer::timeout, c, [c, w] { c->_endWait(w, WaitOutcome::TimedOut); });
        waiter->timer.start(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)));
    }
    void await_resume() const
    {
        switch (waiter->outcome) {
        case WaitOutcome::Granted:
            return;
        case WaitOutcome::TimedOut:
            throw TimeoutError("the connection stayed busy past the request's deadline");
        case WaitOutcome::Waiting:
        case WaitOutcome::Closed:
            break;
        }
        throw ConnectionError("connection closed");
    }
};

struct ImapClient::TurnGuard {
    ImapClient *client;
    ~TurnGuard() { client->_releaseTurn(); }
};

// Counts a request from its call to its end, so that a retired client outlives the frames
// still unwinding through it.
struct ImapClient::InFlight {
    ImapClient *client;
    explicit InFlight(ImapClient *c) : client(c) { ++client->_inFlight; }
    ~InFlight()
    {
        if (--client->_inFlight == 0 && client->_retired)
            client->deleteLater();
    }
};

ImapClient::ImapClient(Endpoint endpoint, QObject *parent)
    : QObject(parent), _endpoint(std::move(endpoint)), _stream(new TlsStream(this))
{
}

ImapClient::~ImapClient() = default;

QCoro::Task<void> ImapClient::_waitTurn(QDeadlineTimer deadline)
{
    Waiter waiter;
    co_await TurnAwaiter{this, &waiter, deadline};
}

void ImapClient::_endWait(Waiter *waiter, WaitOutcome outcome)
{
    const auto it = std::find(_waiting.begin(), _waiting.end(), waiter);
    if (it == _waiting.end())
        return;
    _waiting.erase(it);
    waiter->timer.stop();
    waiter->outcome = outcome;
    // Resume from the event loop, never from inside the caller's own step.
    const auto handle = waiter->handle;
    QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

void ImapClient::_releaseTurn()
{
    if (_waiting.empty()) {
        _busy = false;
        return;
    }
    // The turn passes straight on; the next request resumes from the event loop.
    _endWait(_waiting.front(), WaitOutcome::Granted);
}

bool ImapClient::isConnected() const
{
    return _stream && _stream->isOpen() && !_saidBye;
}

bool ImapClient::hasCapability(QByteArrayView capability) const
{
    for (const QByteArray &c : _capabilities)
        if (QByteArrayView(c).compare(capability, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void ImapClient::_resetConnection()
{
    if (_stream)
        _stream->close();  // wakes a running request, which then fails
    _parser.clear();
    _selected.reset();
    _exists = 0;
    _authenticated = false;
}

void ImapClient::close()
{
    _resetConnection();
    while (!_waiting.empty())
        _endWait(_waiting.front(), WaitOutcome::Closed);
}

void ImapClient::retire()
{
    _retired = true;
    close();
    if (_inFlight == 0)
        deleteLater();
}

void ImapClient::_requireConnection() const
{
    if (!isConnected())
        throw ConnectionError("not connected to the mail server");
}

void ImapClient::_failConnection(std::exception_ptr error)
{
    close();
    std::rethrow_exception(error);
}

// Every public request: count it, wait for the turn, run, and drop the connection on any
// failure other than a refused command. The deadline starts here, at the call.
#define IMAP_REQUEST(body)                                   \
    const QDeadlineTimer deadline(timeout);                  \
    InFlight flight(this);                                   \
    co_await _waitTurn(deadline);                            \
    TurnGuard turn{this};                                    \
    try {                                                    \
        body;                                                \
    } catch (const CommandFailed &) {                        \
        throw;                                               \
    } catch (...) {                                          \
        _failConnection(std::current_exception());           \
    }

QCoro::Task<void> ImapClient::connectToServer(Timeout timeout)
{
    IMAP_REQUEST(co_await _doConnect(deadline))
}

QCoro::Task<void> ImapClient::login(QString user, QString password, Timeout timeout)
{
    IMAP_REQUEST(co_await _doLogin(std::move(user), std::move(password), deadline))
}

QCoro::Task<QList<Folder>> ImapClient::listFolders(Timeout timeout)
{
    IMAP_REQUEST(co_return co_await _doList(deadline))
}

QCoro::Task<Folder> ImapClient::selectFolder(Folder folder, Timeout timeout)
{
    IMAP_REQUEST(co_return co_await _doSelect(std::move(folder), deadline))
}

QCoro::Task<Folder> ImapClient::selectInbox(QList<Folder> folders, Timeout timeout)
{
    // Flagged, or named INBOX in any letter case (Folder::fromList sees to both); never a
    // folder that merely ends in "Inbox" somewhere down the tree.
    const Folder *inbox = nullptr;
    for (const Folder &f : folders)
        if (!inbox && f.isInbox)
            inbox = &f;
    if (!inbox)
        throw ProtocolError("the account has no inbox");
    co_return co_await selectFolder(*inbox, timeout);
}

QCoro::Task<void> ImapClient::closeFolder(Timeout timeout)
{
    IMAP_REQUEST(co_await _doClose(deadline))
}

QCoro::Task<QList<FetchedMessage>> ImapClient::fetchRange(qint64 first, std::optional<qint64> last, Timeout timeout)
{
    first = std::max<qint64>(first, 1);
    if (last && *last < first)
        co_return QList<FetchedMessage>{};
    IMAP_REQUEST(co_return co_await _doFetchRange(first, last, deadline))
}

QCoro::Task<QList<FetchedMessage>> ImapClient::uidFetch(QList<qint64> uids, QByteArray items, Timeout timeout)
{
    if (items.contains('\r') || items.contains('\n') || items.contains('{'))
        throw std::invalid_argument("fetch items must be plain text");
    if (uids.isEmpty())
        co_return QList<FetchedMessage>{};
    QByteArray command = "UID FETCH " + formatUidSet(std::move(uids)) + ' ' + items;
    IMAP_REQUEST(co_return co_await _fetchMessages(std::move(command), false, deadline))
}

QCoro::Task<QList<FetchedMessage>> ImapClient::uidFetchAbove(std::optional<qint64> uid, QByteArray items,
                                                             Timeout timeout)
{
    if (items.contains('\r') || items.contains('\n') || items.contains('{'))
        throw std::invalid_argument("fetch items must be plain text");
    IMAP_REQUEST(co_return co_await _doUidFetchAbove(uid, std::move(items), deadline))
}

QCoro::Task<QList<qint64>> ImapClient::uidsBelow(qint64 uid, Timeout timeout)
{
    if (uid <= 1)
        co_return QList<qint64>{};
    Command command = _makeCommand(Chunk("UID SEARCH UID 1:" + QByteArray::number(uid - 1)));
    IMAP_REQUEST(co_return co_await _doSearch(std::move(command), deadline))
}

QCoro::Task<QList<qint64>> ImapClient::uidSearchHeader(QByteArray name, QString value, Timeout timeout)
{
    if (name.isEmpty())
        throw std::invalid_argument("invalid header name");
    for (char c : name)
        if (!isHeaderNameChar(c))
            throw std::invalid_argument("invalid header name");
    Command command = _makeCommand(Chunk("UID SEARCH HEADER " + name + ' '), _astring(value.toUtf8()));
    IMAP_REQUEST(co_return co_await _doSearch(std::move(command), deadline))
}

QCoro::Task<void> ImapClient::uidStore(QList<qint64> uids, FlagChange change, QStringList flags, Timeout timeout)
{
    for (const QString &f : flags)
        if (!isValidFlag(f))
            throw std::invalid_argument("invalid flag");
    if (uids.isEmpty() || flags.isEmpty())
        co_return;
    QByteArray op = change == FlagChange::Add ? "+FLAGS" : "-FLAGS";
    IMAP_REQUEST(co_await _doUidStore(std::move(uids), std::move(op), std::move(flags), deadline))
}

QCoro::Task<std::optional<CopyUid>> ImapClient::uidMove(QList<qint64> uids, Folder target, Timeout timeout)
{
    if (uids.isEmpty())
        co_return std::nullopt;
    QByteArray set = formatUidSet(std::move(uids));
    IMAP_REQUEST(co_return co_await _doMove(std::move(set), std::move(target), deadline))
}

QCoro::Task<void> ImapClient::deleteAllMessages(Timeout timeout)
{
    IMAP_REQUEST(co_await _doDeleteAll(deadline))
}

QCoro::Task<std::optional<AppendUid>> ImapClient::append(Folder folder, QByteArray message, QStringList flags,
                                                         Timeout timeout)
{
    for (const QString &f : flags)
        if (!isValidFlag(f))
            throw std::invalid_argument("invalid flag");
    IMAP_REQUEST(co_return co_await _doAppend(std::move(folder), std::move(message), std::move(flags), deadline))
}

QCoro::Task<QHash<QByteArray, qint64>> ImapClient::unseenCounts(QList<Folder> folders, Timeout timeout)
{
    if (folders.isEmpty())
        co_return QHash<QByteArray, qint64>{};
    IMAP_REQUEST(co_return co_await _doUnseenCounts(std::move(folders), deadline))
}

QCoro::Task<void> ImapClient::logout(Timeout timeout)
{
    IMAP_REQUEST(co_await _doLogout(deadline))
}

#undef IMAP_REQUEST

// --- the exchanges -------------------------------------------------------------------

QCoro::Task<void> ImapClient::_doConnect(QDeadlineTimer deadline)
{
    _resetConnection();  // the requests queued behind this one are for the new connection
    _capabilities.clear();
    _saidBye = false;
    co_await _stream->connectEncrypted(_endpoint, deadline);
    const Response greeting = co_await _readResponse(deadline);
    if (greeting.kind != Response::Kind::Untagged || (greeting.name != "OK" && greeting.name != "PREAUTH")) {
        if (greeting.name == "BYE")
            throw ConnectionError(QByteArray("the server refused the connection: " + greeting.text).toStdString());
        throw ProtocolError("unexpected server greeting");
    }
    _handleUntagged(greeting);
    _authenticated = greeting.name == "PREAUTH";
    if (_capabilities.isEmpty())
        co_await _refreshCapabilities(deadline);
}

QCoro::Task<void> ImapClient::_doLogin(QString user, QString password, QDeadlineTimer deadline)
{
    const Response done = co_await _run(_makeCommand(Chunk(QByteArray("LOGIN ")), _astring(user.toUtf8()),
                                                   Chunk(QByteArray(" ")), _astring(password.toUtf8())),
                                       deadline, nullptr);
    _authenticated = true;
    // The set usually grows after sign-in; servers often say so in the OK answer.
    if (codeNamed(done, "CAPABILITY"))
        _capabilities = done.code->arguments();
    else
        co_await _refreshCapabilities(deadline);
}

QCoro::Task<QList<Folder>> ImapClient::_doList(QDeadlineTimer deadline)
{
    QByteArray command = "LIST \"\" \"*\"";
    if (offers(_capabilities, "SPECIAL-USE"))
        command += " RETURN (SPECIAL-USE)";
    QList<Response> untagged;
    co_await _run(_makeCommand(Chunk(command)), deadline, &untagged);
    QList<Folder> folders;
    for (const Response &r : untagged) {
        if (r.name != "LIST")
            continue;
        const auto entry = imap::decodeList(r);
        if (!entry)
            throw ProtocolError("malformed LIST answer");
        folders.append(Folder::fromList(entry->name, entry->delimiter, entry->attributes));
    }
    co_return folders;
}

QCoro::Task<Folder> ImapClient::_doSelect(Folder folder, QDeadlineTimer deadline)
{
    // Forgotten only once the server closed it: after a refused CLOSE the folder is still
    // selected there, and selecting over it would keep its deleted messages.
    if (_selected) {
        co_await _run(_makeCommand(Chunk(QByteArray("CLOSE"))), deadline, nullptr);
        _selected.reset();
    }
    _exists = 0;
    QList<Response> untagged;
    co_await _run(_makeCommand(Chunk(QByteArray("SELECT ")), _astring(folder.rawPath)), deadline, &untagged);
    folder.uidNext.reset();
    folder.uidValidity.reset();
    for (const Response &r : untagged) {
        if (codeNamed(r, "UIDNEXT"))
            folder.uidNext = r.code->args.trimmed().toLongLong();
        else if (codeNamed(r, "UIDVALIDITY"))
            folder.uidValidity = r.code->args.trimmed().toLongLong();
    }
    folder.messageCount = _exists;
    _selected = folder;
    co_return folder;
}

QCoro::Task<void> ImapClient::_doClose(QDeadlineTimer deadline)
{
    if (!_selected)
        co_return;
    co_await _run(_makeCommand(Chunk(QByteArray("CLOSE"))), deadline, nullptr);
    _selected.reset();
    _exists = 0;
}

// Servers answer BAD to "1:*" in an empty folder. When the folder is known to be empty,
// a NOOP first picks up mail that arrived since (polling relies on that).
QCoro::Task<bool> ImapClient::_refreshIfEmpty(QDeadlineTimer deadline)
{
    if (_exists == 0)
        co_await _run(_makeCommand(Chunk(QByteArray("NOOP"))), deadline, nullptr);
    co_return _exists > 0;
}

QCoro::Task<QList<FetchedMessage>> ImapClient::_doFetchRange(qint64 first, std::optional<qint64> last,
                                                            QDeadlineTimer deadline)
{
    if (!last) {
        // Named, not awaited inside the condition: GCC 12 miscompiles "if (!co_await ...)".
        const bool any = co_await _refreshIfEmpty(deadline);
        if (!any)
            co_return QList<FetchedMessage>{};
    }
    QByteArray command = "FETCH " + QByteArray::number(first) + ':'
        + (last ? QByteArray::number(*last) : QByteArray("*")) + " (UID FLAGS RFC822.SIZE BODY.PEEK[])";
    co_return co_await _fetchMessages(std::move(command), true, deadline);
}

QCoro::Task<QList<FetchedMessage>> ImapClient::_doUidFetchAbove(std::optional<qint64> uid, QByteArray items,
                                                               QDeadlineTimer deadline)
{
    constexpr qint64 kMaxUid = 4294967295;
    if (uid && *uid >= kMaxUid)
        co_return QList<FetchedMessage>{};
    const bool any = co_await _refreshIfEmpty(deadline);
    if (!any)
        co_return QList<FetchedMessage>{};
    // "n:*" also names the newest message when its UID is below n: only higher ones count.
    const QByteArray set = uid ? QByteArray::number(*uid + 1) + ":*" : QByteArray("*");
    const QByteArray command = "UID FETCH " + set + ' ' + items;
    const quint64 announcedBefore = _existsAnnounced;
    QList<FetchedMessage> found = co_await _fetchMessages(command, false, deadline);
    // A server answers from its view before the command and announces new mail (EXISTS)
    // only at the end: asked again, it covers that mail too. The count alone does not tell:
    // an expunge announced with it leaves it where it was.
    qint64 lastSeq = 0;
    for (const FetchedMessage &m : found)
        lastSeq = std::max(lastSeq, m.seq);
    if (_existsAnnounced != announcedBefore || _exists > lastSeq)
        found = co_await _fetchMessages(command, false, deadline);
    if (uid)
        found.removeIf([&uid](const FetchedMessage &m) { return m.uid.value_or(0) <= *uid; });
    std::stable_sort(found.begin(), found.end(),
                     [](const FetchedMessage &a, const FetchedMessage &b) { return a.uid < b.uid; });
    co_return found;
}

QCoro::Task<QList<FetchedMessage>> ImapClient::_fetchMessages(QByteArray command, bool needBody,
                                                             QDeadlineTimer deadline)
{
    QList<Response> untagged;
    co_await _run(_makeCommand(Chunk(command)), deadline, &untagged);
    // A server may split one message's items over several FETCH answers: merge by number.
    QList<FetchedMessage> out;
    QList<bool> hasBody;
    for (const Response &r : untagged) {
        const auto data = imap::decodeFetch(r);
        if (!data)
            continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const FetchedMessage &m) {
            return m.seq == qint64(data->seq);
        });
        if (it == out.end()) {
            out.append(FetchedMessage{});
            hasBody.append(false);
            it = out.end() - 1;
            it->seq = qint64(data->seq);
        }
        if (data->uid)
            it->uid = qint64(*data->uid);
        if (data->flags) {
            it->flags.clear();
            for (const QByteArray &f : *data->flags)
                it->flags.append(QString::fromUtf8(f));
        }
        if (data->size)
            it->size = qint64(*data->size);
        if (data->body) {
            it->raw = *data->body;
            hasBody[it - out.begin()] = true;
        }
    }
    QList<FetchedMessage> result;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (needBody ? hasBody[i] : out[i].uid.has_value())
            result.append(std::move(out[i]));
    std::stable_sort(result.begin(), result.end(),
                     [](const FetchedMessage &a, const FetchedMessage &b) { return a.seq < b.seq; });
    co_return result;
}

QCoro::Task<QList<qint64>> ImapClient::_doSearch(Command command, QDeadlineTimer deadline)
{
    QList<Response> untagged;
    co_await _run(std::move(command), deadline, &untagged);
    QList<qint64> found;
    for (const Response &r : untagged) {
        if (r.name != "SEARCH" || r.number)
            continue;
        for (const imap::Value &v : r.data)
            if (v.isNumber() && v.number > 0)
                found.append(qint64(v.number));
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    co_return found;
}

QCoro::Task<void> ImapClient::_doUidStore(QList<qint64> uids, QByteArray operation, QStringList flags,
                                         QDeadlineTimer deadline)
{
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    QList<Response> untagged;
    const Response done = co_await _run(
        _makeCommand(Chunk("UID STORE " + formatUidSet(uids) + ' ' + operation + ' ' + _flagList(flags))), deadline,
        &untagged);
    const qsizetype asked = uids.size();
    for (const Response &r : untagged)
        if (const auto data = imap::decodeFetch(r); data && data->uid)
            uids.removeAll(qint64(*data->uid));
    if (uids.size() < asked)
        co_return;  // at least one is there
    // None reported: the flags may simply not have changed, or the messages are gone.
    QByteArray check = "UID FETCH " + formatUidSet(uids) + " (UID)";
    const QList<FetchedMessage> still = co_await _fetchMessages(std::move(check), false, deadline);
    if (still.isEmpty())
        throw NoSuchMessage(describe(done));
}

QCoro::Task<std::optional<CopyUid>> ImapClient::_doMove(QByteArray set, Folder target, QDeadlineTimer deadline)
{
    QList<Response> untagged;
    std::optional<CopyUid> copied;
    if (offers(_capabilities, "MOVE")) {
        const Response done = co_await _run(_makeCommand(Chunk("UID MOVE " + set + ' '), _astring(target.rawPath)), deadline, &untagged);
        // The COPYUID of a MOVE comes in an untagged OK before the expunges.
        bool expunged = false;
        for (const Response &r : untagged) {
            if (!copied)
                copied = copyUidOf(r);
            expunged = expunged || r.name == "EXPUNGE" || r.name == "VANISHED";
        }
        if (!copied)
            copied = copyUidOf(done);
        // A moved message always leaves the source with an EXPUNGE.
        if (!copied && !expunged)
            throw NoSuchMessage(describe(done));
        co_return copied;
    }
    const Response done = co_await _run(_makeCommand(Chunk("UID COPY " + set + ' '), _astring(target.rawPath)), deadline, &untagged);
    copied = copyUidOf(done);
    // A UIDPLUS server names what it copied: nothing named, nothing copied.
    if (!copied && offers(_capabilities, "UIDPLUS"))
        throw NoSuchMessage(describe(done));
    // No EXPUNGE: the source copies go when the folder is next closed.
    QStringList deleted{QStringLiteral("\\Deleted")};
    QList<qint64> source = parseUidSet(set);
    QByteArray add("+FLAGS");
    co_await _doUidStore(std::move(source), std::move(add), std::move(deleted), deadline);
    co_return copied;
}

QCoro::Task<void> ImapClient::_doDeleteAll(QDeadlineTimer deadline)
{
    // Named, not awaited inside the condition: GCC 12 miscompiles "if (!co_await ...)".
    const bool any = co_await _refreshIfEmpty(deadline);
    if (!any)
        co_return;
    co_await _run(_makeCommand(Chunk(QByteArray("STORE 1:* +FLAGS (\\Deleted)"))), deadline, nullptr);
    co_await _run(_makeCommand(Chunk(QByteArray("EXPUNGE"))), deadline, nullptr);
}

QCoro::Task<std::optional<AppendUid>> ImapClient::_doAppend(Folder folder, QByteArray message, QStringList flags,
                                                           QDeadlineTimer deadline)
{
    Command command{Chunk(QByteArray("APPEND ")), _astring(folder.rawPath), Chunk(QByteArray(" "))};
    if (!flags.isEmpty())
        command.append(Chunk(_flagList(flags) + ' '));
    command.append(Chunk(std::move(message), true));
    const Response done = co_await _run(std::move(command), deadline, nullptr);
    if (!codeNamed(done, "APPENDUID"))
        co_return std::nullopt;
    const QList<QByteArray> args = done.code->arguments();
    bool ok1 = false, ok2 = false;
    AppendUid a;
    if (args.size() == 2) {
        a.uidValidity = args[0].toLongLong(&ok1);
        a.uid = args[1].toLongLong(&ok2);
    }
    if (!ok1 || !ok2)
        co_return std::nullopt;
    co_return a;
}

QCoro::Task<QHash<QByteArray, qint64>> ImapClient::_doUnseenCounts(QList<Folder> folders, QDeadlineTimer deadline)
{
    _requireConnection();
    const bool literalPlus = offers(_capabilities, "LITERAL+");
    QHash<QByteArray, qint64> counts;
    QHash<QByteArray, QByteArray> asked;  // mailbox name as the server may spell it -> rawPath
    QList<QByteArray> tags;
    QByteArray out;
    // A server answers STATUS of the selected folder from this session's view, which lacks
    // mail that arrived since: a NOOP first brings the view up to date.
    if (_selected) {
        tags.append('A' + QByteArray::number(++_tagCounter));
        out += tags.last() + " NOOP\r\n";
    }
    for (const Folder &f : folders) {
        asked.insert(statusKey(f.rawPath), f.rawPath);
        const Chunk name = _astring(f.rawPath);
        if (name.literal && !literalPlus)
            continue;  // a synchronising literal would stop the batch: no count for it
        const QByteArray tag = 'A' + QByteArray::number(++_tagCounter);
        out += tag + " STATUS ";
        if (name.literal)
            out += '{' + QByteArray::number(name.bytes.size()) + "+}\r\n";
        out += name.bytes + " (UNSEEN)\r\n";
        tags.append(tag);
    }
    if (!tags.isEmpty())
        _stream->write(out);
    for (qsizetype answered = 0; answered < tags.size();) {
        const Response r = co_await _readResponse(deadline);
        if (r.kind == Response::Kind::Continuation)
            throw ProtocolError("unexpected continuation request");
        if (r.kind == Response::Kind::Untagged) {
            _handleUntagged(r);
            takeUnseen(r, asked, counts);
            continue;
        }
        if (!tags.contains(r.tag))
            throw ProtocolError("answer to an unknown tag");
        ++answered;  // a NO leaves that folder without a count
    }
    co_return counts;
}

QCoro::Task<void> ImapClient::_doLogout(QDeadlineTimer deadline)
{
    if (isConnected())
        co_await _run(_makeCommand(Chunk(QByteArray("LOGOUT"))), deadline, nullptr);
    close();
}

// --- wire ------------------------------------------------------------------------------

QCoro::Task<void> ImapClient::_refreshCapabilities(QDeadlineTimer deadline)
{
    co_await _run(_makeCommand(Chunk(QByteArray("CAPABILITY"))), deadline, nullptr);
}

QCoro::Task<Response> ImapClient::_readResponse(QDeadlineTimer deadline)
{
    // Whatever the server sent before it closed is still read; the stream fails only once
    // nothing is left.
    for (;;) {
        if (auto r = _parser.next())
            co_return std::move(*r);
        _parser.feed(co_await _stream->readSome(deadline));
    }
}

QCoro::Task<Response> ImapClient::_run(Command command, QDeadlineTimer deadline, QList<Response> *untagged)
{
    _requireConnection();
    const QByteArray tag = 'A' + QByteArray::number(++_tagCounter);
    const bool literalPlus = offers(_capabilities, "LITERAL+");
    QByteArray out = tag + ' ';
    for (Chunk &chunk : command) {
        if (!chunk.literal) {
            out += chunk.bytes;
            continue;
        }
        out += '{' + QByteArray::number(chunk.bytes.size()) + (literalPlus ? "+}\r\n" : "}\r\n");
        if (!literalPlus) {
            // A synchronising literal: the server must invite the bytes first.
            _stream->write(out);
            out.clear();
            for (;;) {
                Response r = co_await _readResponse(deadline);
                if (r.kind == Response::Kind::Continuation)
                    break;
                if (r.kind == Response::Kind::Tagged) {
                    if (r.tag != tag)
                        throw ProtocolError("answer to an unknown tag");
                    throw CommandFailed(describe(r));
                }
                _handleUntagged(r);
                if (untagged)
                    untagged->append(std::move(r));
            }
        }
        out += chunk.bytes;
    }
    out += "\r\n";
    _stream->write(out);
    for (;;) {
        Response r = co_await _readResponse(deadline);
        if (r.kind == Response::Kind::Continuation)
            throw ProtocolError("unexpected continuation request");
        if (r.kind == Response::Kind::Untagged) {
            _handleUntagged(r);
            if (untagged)
                untagged->append(std::move(r));
            continue;
        }
        if (r.tag != tag)
            throw ProtocolError("answer to an unknown tag");
        if (r.name != "OK")
            throw CommandFailed(describe(r));
        co_return r;
    }
}

void ImapClient::_handleUntagged(const Response &r)
{
    if (r.name == "BYE") {
        // The server is closing: what it sends until then is still read.
        _saidBye = true;
        return;
    }
    if (r.number) {
        if (r.name == "EXISTS") {
            _exists = qint64(*r.number);
            ++_existsAnnounced;
        } else if (r.name == "EXPUNGE" && _exists > 0) {
            --_exists;
        }
        return;
    }
    if (r.name == "CAPABILITY") {
        _capabilities.clear();
        for (const imap::Value &v : r.data)
            if (v.isText())
                _capabilities.append(v.bytes.toUpper());
    } else if (codeNamed(r, "CAPABILITY")) {
        _capabilities.clear();
        for (const QByteArray &c : r.code->arguments())
            _capabilities.append(c.toUpper());
    }
}

ImapClient::Chunk ImapClient::_astring(const QByteArray &text) const
{
    // Quoted when every byte is printable ASCII; a literal otherwise, so that no byte of
    // a name or password can end the command line or change its meaning.
    bool quotable = true;
    for (char c : text)
        quotable = quotable && static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    if (!quotable)
        return {text, true};
    QByteArray out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return {out, false};
}

QByteArray ImapClient::_flagList(const QStringList &flags)
{
    return '(' + flags.join(QLatin1Char(' ')).toLatin1() + ')';
}

}  // namespace mailproto
