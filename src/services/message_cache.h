#pragma once

#include "services/cached_message.h"
#include "services/calendar_event.h"
#include "services/mail_rule.h"
#include "services/note.h"
#include "services/serial_worker.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace SQLite {
class Database;
}

// The members of a JSON object in the order they are to be written (QJsonObject and
// QVariantMap keep their keys sorted).
using JsonMembers = QList<std::pair<QString, QJsonValue>>;

// The local SQLite store: cached messages, rules, notes, reminders and signatures.
// Every operation runs its statements on one dedicated worker thread, in the order the
// operations were started; the database is opened (and its schema created or upgraded)
// by the first operation and then kept open. Errors are not caught: a failed open or
// statement is rethrown to the awaiting caller.
class MessageCache {
public:
    static constexpr int kSchemaVersion = 6;
    static constexpr const char *kFileName = "correo_ovrin_cache.db";

    // The program's one store, in the per-user application support directory.
    static MessageCache &instance();

    // A store whose file lives in the directory `resolveDirectory` returns (tests pass their own).
    explicit MessageCache(std::function<QString()> resolveDirectory);
    ~MessageCache();
    MessageCache(const MessageCache &) = delete;
    MessageCache &operator=(const MessageCache &) = delete;

    // Messages.
    //
    // Stores the records in one transaction, refreshing stored rows but their snooze time.
    // Every record must carry its bodies: a list record (bodiesLoaded false) is refused with
    // std::invalid_argument and nothing is written, so no path can blank a stored body.
    QCoro::Task<> saveAll(QList<CachedMessagePtr> messages);
    // A folder, newest first, as records without their bodies (bodiesLoaded false).
    QCoro::Task<QList<CachedMessagePtr>> loadAll(QString accountEmail, QString mailboxPath);
    // The "INBOX" rows of the accounts, newest first, as records without their bodies.
    QCoro::Task<QList<CachedMessagePtr>> loadUnifiedInbox(QStringList accountEmails);
    // Every message to or from the contact in all the account's folders, oldest first, as
    // whole records (bodies loaded): a chat shows every body.
    QCoro::Task<QList<CachedMessagePtr>> loadConversation(QString accountEmail, QString contactEmail);
    // The bodies of one message by its key, for a list record about to be shown (one indexed
    // row). Absent when the row is gone (deleted, moved or expunged since it was listed); a
    // message without a text part gives absent texts. A record that already carries its
    // bodies (record->bodies() present: new mail put at the top of the list) needs no read.
    // record->withBodies(bodies) gives the whole record, for reply and forward.
    QCoro::Task<std::optional<MessageBodies>> loadBodies(QString accountEmail, QString mailboxPath, qint64 uid);
    QCoro::Task<> deleteOne(QString accountEmail, QString mailboxPath, qint64 uid);
    QCoro::Task<> deleteAll(QString accountEmail, QString mailboxPath);
    // The row keeps its UID unless the server reported the new one (newUid); with a new UID a
    // row already stored under it in the target is the same message and is replaced.
    QCoro::Task<> moveOne(QString accountEmail, QString fromPath, QString toPath, qint64 uid,
                          std::optional<qint64> newUid = std::nullopt);
    // Deletes the folder's rows whose UID lies in [lowUid, highUid] but not in keepUids: the
    // server answered for that span and no longer holds them.
    QCoro::Task<> removeMissing(QString accountEmail, QString mailboxPath, qint64 lowUid, qint64 highUid,
                                QList<qint64> keepUids);
    QCoro::Task<> setSeen(QString accountEmail, QString mailboxPath, bool seen, qint64 uid);
    QCoro::Task<> setSnooze(QString accountEmail, QString mailboxPath, qint64 uid, QDateTime until);
    QCoro::Task<int> countUnseen(QString accountEmail, QString mailboxPath);

    // Rules.
    QCoro::Task<QList<MailRule>> loadRules(QString accountEmail);
    QCoro::Task<qint64> addRule(MailRule rule);
    QCoro::Task<> deleteRule(qint64 id);

    // Notes and reminders.
    QCoro::Task<QList<Note>> loadNotes();
    QCoro::Task<qint64> saveNote(Note note);
    QCoro::Task<> deleteNote(qint64 id);
    QCoro::Task<QList<CalendarEvent>> loadEvents();
    QCoro::Task<qint64> saveEvent(CalendarEvent event);
    QCoro::Task<> deleteEvent(qint64 id);

    // Signatures: one JSON object per account. The object is written with its members in
    // the order given, as compact JSON with non-ASCII text as itself; a save replaces the
    // account's row whole. Reading gives the decoded object (member order is not kept).
    QCoro::Task<std::optional<QVariantMap>> getSignatureData(QString accountEmail);
    QCoro::Task<> saveSignatureData(QString accountEmail, JsonMembers data);

    // The directory that holds the file (created with its parents when missing).
    QString _resolveDatabasesPath() const;

    // Diagnostics: successful opens, and schema statements run by them.
    int openCount() const { return _openCount.load(); }
    int schemaStatementCount() const { return _schemaStatements.load(); }

private:
    SQLite::Database &_open();  // worker thread only
    void _createSchema(SQLite::Database &db);
    void _upgradeSchema(SQLite::Database &db, int fromVersion);
    void _schema(SQLite::Database &db, const char *sql);

    std::function<QString()> _resolveDirectory;
    std::unique_ptr<SQLite::Database> _db;  // touched on the worker thread only
    std::atomic<int> _openCount{0};
    std::atomic<int> _schemaStatements{0};
    SerialWorker _worker;  // last: destroyed first, so no job outlives the handle
};
