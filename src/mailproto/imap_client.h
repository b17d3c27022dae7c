#pragma once

// Asynchronous IMAP4rev1 client over implicit TLS. One request runs at a time on a
// connection: requests awaited concurrently wait in a queue and run in call order. Every
// request has a total time limit, counted from when it is asked for (its wait in the
// queue included). When the limit passes while the request runs, it fails with
// TimeoutError and the connection is closed, since a half-done exchange leaves it in an
// unknown state; a request whose limit passes in the queue fails with TimeoutError and
// leaves the connection alone. ConnectionError and ProtocolError close the connection too.
// CommandFailed (a NO or BAD answer) leaves the connection usable. Closing the connection
// ends the running request and every queued one with ConnectionError at once.
//
// Do not destroy the client while a request is running or queued: retire() it instead.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <deque>
#include <optional>

#include "mailproto/endpoints.h"
#include "mailproto/folder.h"
#include "mailproto/imap_parser.h"

namespace mailproto {

class TlsStream;

// One message of a FETCH answer; raw is the complete message source.
struct FetchedMessage {
    qint64 seq = 0;
    std::optional<qint64> uid;
    QStringList flags;
    qint64 size = 0;
    QByteArray raw;
};

// [COPYUID validity source-set destination-set] of a UIDPLUS server.
struct CopyUid {
    qint64 uidValidity = 0;
    QList<qint64> sourceUids;
    QList<qint64> destinationUids;
};

// [APPENDUID validity uid].
struct AppendUid {
    qint64 uidValidity = 0;
    qint64 uid = 0;
};

enum class FlagChange { Add, Remove };

// "1:3,7" from a list of UIDs; parseUidSet gives the list back (at most maxCount numbers,
// nothing when the set is malformed or larger).
QByteArray formatUidSet(QList<qint64> uids);
QList<qint64> parseUidSet(QByteArrayView set, qsizetype maxCount = 100000);

class ImapClient : public QObject {
    Q_OBJECT
public:
    using Timeout = std::chrono::milliseconds;

    explicit ImapClient(Endpoint endpoint, QObject *parent = nullptr);
    ~ImapClient() override;

    // TLS connection and server greeting; asks CAPABILITY when the greeting names none.
    QCoro::Task<void> connectToServer(Timeout timeout);
    // LOGIN; user and password go as quoted strings, or as literals when they hold
    // non-ASCII or line-break characters. Refreshes the capabilities afterwards.
    QCoro::Task<void> login(QString user, QString password, Timeout timeout);
    // LIST "" "*" (RETURN (SPECIAL-USE) when offered), in the server's order.
    QCoro::Task<QList<Folder>> listFolders(Timeout timeout);
    // CLOSE of the selected folder (which removes its \Deleted messages), then SELECT.
    // Returns the folder with its message count, UIDNEXT and UIDVALIDITY.
    QCoro::Task<Folder> selectFolder(Folder folder, Timeout timeout);
    // The first folder flagged inbox (Folder::isInbox); error when none.
    QCoro::Task<Folder> selectInbox(QList<Folder> folders, Timeout timeout);
    // CLOSE, when a folder is selected.
    QCoro::Task<void> closeFolder(Timeout timeout);

    // FETCH first:last (first:* without last) (UID FLAGS RFC822.SIZE BODY.PEEK[]) in the
    // selected folder, sorted by sequence number. An empty range gives an empty list
    // without a request; first:* in a folder known to be empty sends NOOP first and gives
    // an empty list when no mail has arrived.
    QCoro::Task<QList<FetchedMessage>> fetchRange(qint64 first, std::optional<qint64> last, Timeout timeout);
    // UID FETCH of a UID set with the given items, e.g. "(UID FLAGS)".
    QCoro::Task<QList<FetchedMessage>> uidFetch(QList<qint64> uids, QByteArray items, Timeout timeout);
    // The messages whose UID is above `uid` (UID FETCH uid+1:* items), in UID order; with
    // no uid, the newest message (UID FETCH * items). In a folder known to be empty, NOOP
    // first, and nothing when no mail has arrived.
    QCoro::Task<QList<FetchedMessage>> uidFetchAbove(std::optional<qint64> uid, QByteArray items, Timeout timeout);
    // UID SEARCH UID 1:uid-1: the UIDs below `uid` in the selected folder, ascending (none,
    // without a request, below 2).
    QCoro::Task<QList<qint64>> uidsBelow(qint64 uid, Timeout timeout);
    // UID SEARCH HEADER name value: the UIDs of the messages whose header contains value.
    QCoro::Task<QList<qint64>> uidSearchHeader(QByteArray name, QString value, Timeout timeout);
    // UID STORE set +FLAGS/-FLAGS (flags). Servers answer OK for UIDs the folder no longer
    // holds: when none of the messages is there any more (no flags reported for any, and a
    // UID FETCH of those not reported finds none), it throws NoSuchMessage.
    QCoro::Task<void> uidStore(QList<qint64> uids, FlagChange change, QStringList flags, Timeout timeout);
    // UID MOVE when offered; otherwise UID COPY and then +FLAGS (\Deleted) on the source
    // messages, without EXPUNGE. Returns COPYUID when the server gives it. An answer that
    // moved nothing (MOVE without COPYUID and without EXPUNGE; COPY without COPYUID on a
    // UIDPLUS server; a fallback whose STORE finds none of the messages) throws NoSuchMessage.
    QCoro::Task<std::optional<CopyUid>> uidMove(QList<qint64> uids, Folder target, Timeout timeout);
    // STORE 1:* +FLAGS (\Deleted), then EXPUNGE, in the selected folder (only NOOP when
    // the folder is known to be empty).
    QCoro::Task<void> deleteAllMessages(Timeout timeout);
    // APPEND of a complete message with flags (e.g. \Seen). Returns APPENDUID when given.
    QCoro::Task<std::optional<AppendUid>> append(Folder folder, QByteArray message, QStringList flags,
                                                 Timeout timeout);
    // STATUS folder (UNSEEN) of every folder, the commands written at once so that all are
    // answered in one round trip, after a NOOP when a folder is selected (servers answer for
    // it from the session's own view). The unread count by the folder's rawPath; a folder the
    // server refuses, or whose name would need a synchronising literal, is left out.
    QCoro::Task<QHash<QByteArray, qint64>> unseenCounts(QList<Folder> folders, Timeout timeout);
    // LOGOUT, then close.
    QCoro::Task<void> logout(Timeout timeout);
    // Drops the connection without a goodbye; running and queued requests fail.
    void close();
    // close(), refuses every later request, and deletes the client once the requests that
    // are still unwinding have ended.
    void retire();

    // Open, and the server has not said goodbye (BYE).
    bool isConnected() const;
    bool hasCapability(QByteArrayView capability) const;
    QList<QByteArray> capabilities() const { return _capabilities; }
    // Messages in the selected folder, as last announced by EXISTS and EXPUNGE.
    qint64 messageCount() const { return _exists; }
    std::optional<Folder> selectedFolder() const { return _selected; }
    const Endpoint &endpoint() const { return _endpoint; }

private:
    struct Chunk {
        Chunk(QByteArray b, bool isLiteral = false) : bytes(std::move(b)), literal(isLiteral) {}
        QByteArray bytes;
        bool literal = false;
    };
    using Command = QList<Chunk>;
    template <typename... Parts>
    static Command _makeCommand(Parts... parts);
    enum class WaitOutcome { Waiting, Granted, TimedOut, Closed };
    struct Waiter;
    struct TurnAwaiter;
    struct TurnGuard;
    struct InFlight;

    QCoro::Task<void> _waitTurn(QDeadlineTimer deadline);
    // Ends a wait in the queue with its outcome and resumes it.
    void _endWait(Waiter *waiter, WaitOutcome outcome);
    void _releaseTurn();

    QCoro::Task<void> _doConnect(QDeadlineTimer deadline);
    QCoro::Task<void> _doLogin(QString user, QString password, QDeadlineTimer deadline);
    QCoro::Task<QList<Folder>> _doList(QDeadlineTimer deadline);
    QCoro::Task<Folder> _doSelect(Folder folder, QDeadlineTimer deadline);
    QCoro::Task<void> _doClose(QDeadlineTimer deadline);
    QCoro::Task<QList<FetchedMessage>> _doFetchRange(qint64 first, std::optional<qint64> last, QDeadlineTimer deadline);
    QCoro::Task<QList<FetchedMessage>> _doUidFetchAbove(std::optional<qint64> uid, QByteArray items,
                                                       QDeadlineTimer deadline);
    QCoro::Task<QList<FetchedMessage>> _fetchMessages(QByteArray command, bool needBody, QDeadlineTimer deadline);
    QCoro::Task<QList<qint64>> _doSearch(Command command, QDeadlineTimer deadline);
    QCoro::Task<bool> _refreshIfEmpty(QDeadlineTimer deadline);
    QCoro::Task<void> _doUidStore(QList<qint64> uids, QByteArray operation, QStringList flags, QDeadlineTimer deadline);
    QCoro::Task<std::optional<CopyUid>> _doMove(QByteArray set, Folder target, QDeadlineTimer deadline);
    QCoro::Task<void> _doDeleteAll(QDeadlineTimer deadline);
    QCoro::Task<std::optional<AppendUid>> _doAppend(Folder folder, QByteArray message, QStringList flags,
                                                   QDeadlineTimer deadline);
    QCoro::Task<void> _doLogout(QDeadlineTimer deadline);
    QCoro::Task<QHash<QByteArray, qint64>> _doUnseenCounts(QList<Folder> folders, QDeadlineTimer deadline);

    // Runs one command to its tagged answer; untagged answers go to *untagged.
    // Throws CommandFailed on NO/BAD.
    QCoro::Task<imap::Response> _run(Command command, QDeadlineTimer deadline, QList<imap::Response> *untagged);
    QCoro::Task<imap::Response> _readResponse(QDeadlineTimer deadline);
    QCoro::Task<void> _refreshCapabilities(QDeadlineTimer deadline);
    void _handleUntagged(const imap::Response &response);
    void _requireConnection() const;
    // Drops the socket and what is known about the session; the queue stays as it is.
    void _resetConnection();
    // Closes the connection after a failure that leaves it untrustworthy, and rethrows.
    [[noreturn]] void _failConnection(std::exception_ptr error);

    Chunk _astring(const QByteArray &text) const;
    static QByteArray _flagList(const QStringList &flags);

    Endpoint _endpoint;
    QPointer<TlsStream> _stream;
    imap::Parser _parser;
    QList<QByteArray> _capabilities;   // upper-cased
    std::optional<Folder> _selected;
    qint64 _exists = 0;
    quint64 _existsAnnounced = 0;  // EXISTS answers read so far
    bool _authenticated = false;
    bool _saidBye = false;
    quint64 _tagCounter = 0;
    bool _busy = false;
    std::deque<Waiter *> _waiting;
    int _inFlight = 0;       // requests entered and not yet ended
    bool _retired = false;
};

}  // namespace mailproto
