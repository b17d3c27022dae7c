/*
 * Keeps a local SQLite cache of messages per account and mailbox in one database file, together
 * with per-account signatures, filtering rules, notes and calendar events. Every public operation
 * copies its arguments into a job lambda and awaits it through _worker.run. Each job first calls
 * _open. On first use, _open resolves the directory, opens or creates the file and brings its
 * schema to kSchemaVersion inside one transaction, then keeps the handle for later jobs. Message
 * lists are read without their bodies; loadBodies or loadConversation supply those, and saveAll
 * accepts only records that carry them.
 */
#include "services/message_cache.h"

#include "platform/app_dirs.h"
#include "services/cached_message_row.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace {

// Run only for a new file, so it has no IF NOT EXISTS and carries every column that later upgrades
// add. The three-part primary key is the identity that the upsert, moves and deletes below match
// on.
constexpr const char *kCreateMessages =
    "CREATE TABLE messages ("
    "account_email TEXT NOT NULL, "
    "mailbox_path TEXT NOT NULL, "
    "uid INTEGER NOT NULL, "
    "subject TEXT NOT NULL, "
    "from_name TEXT NOT NULL, "
    "from_email TEXT NOT NULL, "
    "to_name TEXT NOT NULL DEFAULT '', "
    "to_email TEXT NOT NULL DEFAULT '', "
    "date_millis INTEGER NOT NULL, "
    "plain_text TEXT, "
    "html_text TEXT, "
    "seen INTEGER NOT NULL, "
    "auth_warning TEXT, "
    "unsubscribe_url TEXT, "
    "unsubscribe_mailto TEXT, "
    "snoozed_until INTEGER, "
    "PRIMARY KEY (account_email, mailbox_path, uid))";

// IF NOT EXISTS lets the same text serve both creation and the upgrade step that adds this table.
// It holds one row per account, with the signature stored as JSON text.
constexpr const char *kCreateSignatures =
    "CREATE TABLE IF NOT EXISTS signatures ("
    "account_email TEXT PRIMARY KEY, "
    "signature TEXT NOT NULL)";

// Rows are read back with SELECT * through MailRule::fromMap, so the column names here are the map
// keys it sees.
constexpr const char *kCreateRules =
    "CREATE TABLE IF NOT EXISTS rules ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "account_email TEXT NOT NULL, "
    "field TEXT NOT NULL, "
    "value TEXT NOT NULL, "
    "action TEXT NOT NULL, "
    "target_mailbox_path TEXT, "
    "enabled INTEGER NOT NULL DEFAULT 1)";

constexpr const char *kCreateNotes =
    "CREATE TABLE IF NOT EXISTS notes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "title TEXT NOT NULL DEFAULT '', "
    "body TEXT NOT NULL DEFAULT '', "
    "updated_millis INTEGER NOT NULL)";

constexpr const char *kCreateEvents =
    "CREATE TABLE IF NOT EXISTS events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "title TEXT NOT NULL DEFAULT '', "
    "notes TEXT NOT NULL DEFAULT '', "
    "date_millis INTEGER NOT NULL)";

// Ends in "WHERE " so each query appends its own condition and ordering. The column order is the
// one readMessages decodes by position.
constexpr const char *kMessageSelect =
    "SELECT account_email, mailbox_path, uid, subject, from_name, from_email, to_name, to_email, "
    "date_millis, plain_text, html_text, seen, auth_warning, unsubscribe_url, unsubscribe_mailto, "
    "snoozed_until FROM messages WHERE ";

// The list form: the same column positions, the two bodies left unread.
constexpr const char *kMessageListSelect =
    "SELECT account_email, mailbox_path, uid, subject, from_name, from_email, to_name, to_email, "
    "date_millis, NULL, NULL, seen, auth_warning, unsubscribe_url, unsubscribe_mailto, "
    "snoozed_until FROM messages WHERE ";

// Insert, or refresh every column of an existing row but the user's snooze time.
constexpr const char *kUpsertMessage =
    "INSERT INTO messages (account_email, mailbox_path, uid, subject, from_name, from_email, "
    "to_name, to_email, date_millis, plain_text, html_text, seen, auth_warning, unsubscribe_url, "
    "unsubscribe_mailto, snoozed_until) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (account_email, mailbox_path, uid) DO UPDATE SET "
    "subject = excluded.subject, from_name = excluded.from_name, from_email = excluded.from_email, "
    "to_name = excluded.to_name, to_email = excluded.to_email, date_millis = excluded.date_millis, "
    "plain_text = excluded.plain_text, html_text = excluded.html_text, seen = excluded.seen, "
    "auth_warning = excluded.auth_warning, unsubscribe_url = excluded.unsubscribe_url, "
    "unsubscribe_mailto = excluded.unsubscribe_mailto";

// toStdString yields UTF-8, which is what the text columns store and StatementRow::text decodes.
std::string utf8(const QString &s)
{
    return s.toStdString();
}

void bindString(SQLite::Statement &st, int index, const QString &value)
{
    st.bind(index, utf8(value));
}

// An empty optional binds SQL NULL rather than an empty string, so "no value" and "empty value"
// stay apart in the columns that allow NULL.
void bindOptional(SQLite::Statement &st, int index, const std::optional<QString> &value)
{
    if (value)
        bindString(st, index, *value);
    else
        st.bind(index);
}

void bindOptional(SQLite::Statement &st, int index, const std::optional<qint64> &value)
{
    if (value)
        st.bind(index, static_cast<int64_t>(*value));
    else
        st.bind(index);
}

// A statement's current row, read by column index; the columns follow the table's order.
class StatementRow {
public:
    // The row keeps a reference to the statement and reads whatever row the last executeStep
    // reached, so one object serves a whole loop. names is indexed by the same column numbers.
    StatementRow(SQLite::Statement &st, const char *const *names) : _st(st), _names(names) {}
    const char *name(int column) const { return _names[column]; }
    bool isNull(int column) const { return _st.getColumn(column).isNull(); }
    QString text(int column) const
    {
        const SQLite::Column c = _st.getColumn(column);
        // Built with the byte count from getBytes, so the length comes from SQLite and not from a
        // terminating zero.
        return QString::fromUtf8(c.getText(), c.getBytes());
    }
    qint64 integer(int column) const { return _st.getColumn(column).getInt64(); }

private:
    SQLite::Statement &_st;
    const char *const *_names;
};

enum class Bodies { read, leftOut };

// Names for the two columns loadBodies selects, at positions 0 and 1.
constexpr const char *kBodyColumns[] = {"plain_text", "html_text"};

// Turns each remaining row into a shared, immutable record. The flag says whether the statement
// really read the two body columns, since the list form selects NULL in their place.
QList<CachedMessagePtr> readMessages(SQLite::Statement &st, Bodies bodies)
{
    QList<CachedMessagePtr> out;
    const StatementRow row(st, kMessageColumns);
    while (st.executeStep())
        out.append(std::make_shared<const CachedMessage>(cachedMessageFromRow(row, bodies == Bodies::read)));
    return out;
}

// Decodes rows of a small table through the record's own fromMap.
template <typename Record>
QList<Record> readRecords(SQLite::Statement &st)
{
    QList<Record> out;
    const int columns = st.getColumnCount();
    while (st.executeStep()) {
        QVariantMap map;
        for (int i = 0; i < columns; ++i) {
            const SQLite::Column c = st.getColumn(i);
            QVariant v;
            // Integers become qint64, NULL stays an invalid QVariant and any other value is read
            // as text. The keys are column names, so SELECT * hands fromMap the table's own names.
            if (c.isInteger())
                v = static_cast<qint64>(c.getInt64());
            else if (!c.isNull())
                v = QString::fromUtf8(c.getText(), c.getBytes());
            map.insert(QString::fromUtf8(st.getColumnName(i)), v);
        }
        out.append(Record::fromMap(map));
    }
    return out;
}

}  // namespace

// Each operation names its job before awaiting it: GCC 12 destroys a lambda temporary that
// stands inside a co_await expression twice.

MessageCache &MessageCache::instance()
{
    // Created on the first call and never deleted, so it lasts until the process ends. Its
    // database goes in the directory that platform::appSupportDirectory returns.
    static MessageCache *cache = new MessageCache(&platform::appSupportDirectory);
    return *cache;
}

// Only stores the resolver: no directory is made and no file opened until the first job calls
// _open.
MessageCache::MessageCache(std::function<QString()> resolveDirectory)
    : _resolveDirectory(std::move(resolveDirectory))
{
}

MessageCache::~MessageCache()
{
    // Runs before the members are destroyed, so _worker is drained while _db is still open.
    _worker.drain();
}

QString MessageCache::_resolveDatabasesPath() const
{
    const QString dir = _resolveDirectory();
    // mkpath also succeeds when the folder already exists. The throw happens inside the calling
    // job and leaves _db empty, so a later job tries again.
    if (!QDir().mkpath(dir))
        throw std::runtime_error("No se pudo crear la carpeta de la base de datos.");
    return dir;
}

void MessageCache::_schema(SQLite::Database &db, const char *sql)
{
    db.exec(sql);
    // Counts every schema statement run, across creation and upgrades.
    ++_schemaStatements;
}

// A fresh file gets all five tables in their latest layout, so no upgrade step runs after it.
void MessageCache::_createSchema(SQLite::Database &db)
{
    _schema(db, kCreateMessages);
    _schema(db, kCreateSignatures);
    _schema(db, kCreateRules);
    _schema(db, kCreateNotes);
    _schema(db, kCreateEvents);
}

// Steps are cumulative and run in order from the file's version: a version-3 file gets the four
// new message columns and the rules table, then notes, then events. The ALTER statements have no
// existence check, so they depend on user_version being accurate.
void MessageCache::_upgradeSchema(SQLite::Database &db, int fromVersion)
{
    if (fromVersion < 2)
        _schema(db, kCreateSignatures);
    if (fromVersion < 3) {
        _schema(db, "ALTER TABLE messages ADD COLUMN to_name TEXT NOT NULL DEFAULT ''");
        _schema(db, "ALTER TABLE messages ADD COLUMN to_email TEXT NOT NULL DEFAULT ''");
    }
    if (fromVersion < 4) {
        _schema(db, "ALTER TABLE messages ADD COLUMN auth_warning TEXT");
        _schema(db, "ALTER TABLE messages ADD COLUMN unsubscribe_url TEXT");
        _schema(db, "ALTER TABLE messages ADD COLUMN unsubscribe_mailto TEXT");
        _schema(db, "ALTER TABLE messages ADD COLUMN snoozed_until INTEGER");
        _schema(db, kCreateRules);
    }
    if (fromVersion < 5)
        _schema(db, kCreateNotes);
    if (fromVersion < 6)
        _schema(db, kCreateEvents);
}

SQLite::Database &MessageCache::_open()
{
    // Later calls reuse the open handle; only the first successful call touches the disk layout.
    if (_db)
        return *_db;
    const QString path = QDir(_resolveDatabasesPath()).filePath(QString::fromLatin1(kFileName));
    auto db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Creation and upgrade are one transaction: a failing statement rolls back to the old
    // file and version, and the handle is not kept, so the next operation retries.
    SQLite::Transaction tx(*db);
    // Read inside the transaction, so the version seen and the schema changes made form one atomic
    // step. SQLite reports 0 for a file that never set it, and 0 is taken as a new file.
    const int version = db->execAndGet("PRAGMA user_version").getInt();
    if (version == 0)
        _createSchema(*db);
    else if (version >= 1 && version < kSchemaVersion)
        _upgradeSchema(*db, version);
    if (version != kSchemaVersion)
        db->exec("PRAGMA user_version = 6");
    tx.commit();
    _db = std::move(db);
    // Rises only here, after a commit, so it counts successful opens and not attempts.
    ++_openCount;
    return *_db;
}

// ---- messages ----

QCoro::Task<> MessageCache::saveAll(QList<CachedMessagePtr> messages)
{
    // Writing a list record back would blank the bodies it never read.
    for (const auto &m : std::as_const(messages)) {
        // Every record is checked before anything is written, so one bad record leaves the
        // database untouched.
        if (!m->bodiesLoaded)
            throw std::invalid_argument("saveAll: a record without its bodies cannot be stored");
    }
    // An empty list returns without queueing a job or opening the database.
    if (messages.isEmpty())
        co_return;
    auto job = [this, messages] {
        auto &db = _open();
        // One transaction covers the whole list: either every row is stored or, if a statement
        // throws, none is.
        SQLite::Transaction tx(db);
        // Prepared once and reused; the reset after each row lets the next row bind all sixteen
        // parameters again.
        SQLite::Statement st(db, kUpsertMessage);
        for (const auto &m : messages) {
            bindString(st, 1, m->accountEmail);
            bindString(st, 2, m->mailboxPath);
            st.bind(3, static_cast<int64_t>(m->uid));
            bindString(st, 4, m->subject);
            bindString(st, 5, m->fromName);
            bindString(st, 6, m->fromEmail);
            bindString(st, 7, m->toName);
            bindString(st, 8, m->toEmail);
            st.bind(9, static_cast<int64_t>(m->dateMillis));
            bindOptional(st, 10, m->plainText);
            bindOptional(st, 11, m->htmlText);
            st.bind(12, m->isSeen ? 1 : 0);
            bindOptional(st, 13, m->authWarning);
            bindOptional(st, 14, m->unsubscribeUrl);
            bindOptional(st, 15, m->unsubscribeMailto);
            // Takes effect only for a newly inserted row; an existing row keeps the value
            // setSnooze wrote.
            bindOptional(st, 16, m->snoozedUntil);
            st.exec();
            st.reset();
        }
        tx.commit();
    };
    co_await _worker.run(std::move(job));
}

// List form, newest first: the records come back without bodies and cannot be passed to saveAll as
// they are.
QCoro::Task<QList<CachedMessagePtr>> MessageCache::loadAll(QString accountEmail, QString mailboxPath)
{
    auto job = [this, accountEmail, mailboxPath] {
        SQLite::Statement st(_open(), std::string(kMessageListSelect)
                                          + "account_email = ? AND mailbox_path = ? ORDER BY date_millis DESC");
        bindString(st, 1, accountEmail);
        bindString(st, 2, mailboxPath);
        return readMessages(st, Bodies::leftOut);
    };
    co_return co_await _worker.run(std::move(job));
}

QCoro::Task<std::optional<MessageBodies>> MessageCache::loadBodies(QString accountEmail, QString mailboxPath,
                                                                   qint64 uid)
{
    auto job = [this, accountEmail, mailboxPath, uid]() -> std::optional<MessageBodies> {
        SQLite::Statement st(_open(), "SELECT plain_text, html_text FROM messages "
                                      "WHERE account_email = ? AND mailbox_path = ? AND uid = ?");
        bindString(st, 1, accountEmail);
        bindString(st, 2, mailboxPath);
        st.bind(3, static_cast<int64_t>(uid));
        // No matching row gives nullopt rather than empty bodies.
        if (!st.executeStep())
            return std::nullopt;
        const StatementRow row(st, kBodyColumns);
        return MessageBodies{recordrow::optionalText(row, 0), recordrow::optionalText(row, 1)};
    };
    co_return co_await _worker.run(std::move(job));
}

QCoro::Task<QList<CachedMessagePtr>> MessageCache::loadUnifiedInbox(QStringList accountEmails)
{
    // No accounts means no placeholders, so the database is not touched.
    if (accountEmails.isEmpty())
        co_return QList<CachedMessagePtr>{};
    auto job = [this, accountEmails] {
        // The only statement built from pieces: one placeholder per account.
        QStringList marks;
        for (int i = 0; i < accountEmails.size(); ++i)
            marks << QStringLiteral("?");
        // For three accounts this reads "account_email IN (?,?,?) AND mailbox_path = ?", with the
        // emails bound at 1 to 3 and "INBOX" at 4.
        const std::string where = "account_email IN (" + marks.join(QLatin1Char(',')).toStdString()
            + ") AND mailbox_path = ? ORDER BY date_millis DESC";
        SQLite::Statement st(_open(), std::string(kMessageListSelect) + where);
        int i = 1;
        for (const auto &email : accountEmails)
            bindString(st, i++, email);
        st.bind(i, "INBOX");
        return readMessages(st, Bodies::leftOut);
    };
    co_return co_await _worker.run(std::move(job));
}

QCoro::Task<QList<CachedMessagePtr>> MessageCache::loadConversation(QString accountEmail, QString contactEmail)
{
    auto job = [this, accountEmail, contactEmail] {
        // Returns full rows with bodies, oldest first, from every mailbox of the account where the
        // contact is the sender or the recipient. The match on from_email and to_email is exact.
        SQLite::Statement st(_open(), std::string(kMessageSelect)
                                          + "account_email = ? AND (from_email = ? OR to_email = ?) "
                                            "ORDER BY date_millis ASC");
        bindString(st, 1, accountEmail);
        bindString(st, 2, contactEmail);
        bindString(st, 3, contactEmail);
        return readMessages(st, Bodies::read);
    };
    co_return co_await _worker.run(std::move(job));
}

QCoro::Task<> MessageCache::deleteOne(QString accountEmail, QString mailboxPath, qint64 uid)
{
    auto job = [this, accountEmail, mailboxPath, uid] {
        SQLite::Statement st(_open(),
                             "DELETE FROM messages WHERE account_email = ? AND mailbox_path = ? AND uid = ?");
        bindString(st, 1, accountEmail);
        bindString(st, 2, mailboxPath);
        st.bind(3, static_cast<int64_t>(uid));
        st.exec();
    };
    co_await _worker.run(std::move(job));
}

QCoro::Task<> MessageCache::deleteAll(QString accountEmail, QString mailboxPath)
{
    auto job = [this, accountEmail, mailboxPath] {
        // Clears one mailbox of one account; other mailboxes and the other tables are left alone.
        SQLite::Statement st(_open(), "DELETE FROM messages WHERE account_email = ? AND mailbox_path = ?");
        bindString(st, 1, accountEmail);
        bindString(st, 2, mailboxPath);
        st.exec();
    };
    co_await _worker.run(std::move(job));
}

QCoro::Task<> MessageCache::moveOne(QString accountEmail, QString fromPath, QString toPath, qint64 uid,
                                    std::optional<qint64> newUid)
{
    auto job = [this, accountEmail, fromPath, toPath, uid, newUid] {
        // With a new UID, OR REPLACE deletes any row already holding the target key so the moved
        // row can take it. Without one the UID is kept, and a plain UPDATE that meets an existing
        // row with the same key fails and throws.
        SQLite::Statement st(_open(), newUid ? "UPDATE OR REPLACE messages SET mailbox_path = ?, uid = ? "
                                               "WHERE account_email = ? AND mailbox_path = ? AND uid = ?"
                                             : "UPDATE messages SET mailbox_path = ? "
                                               "WHERE account_email = ? AND mailbox_path = ? AND uid = ?");
        // Placeholders are numbered as they are bound. With a new UID, toPath, newUid, account,
        // fromPath and uid take 1 to 5; without it, the last three take 2 to 4.
        int i = 1;
        bindString(st, i++, toPath);
        if (newUid)
            st.bind(i++, static_cast<int64_t>(*newUid));
        bindString(st, i++, accountEmail);
        bindString(st, i++, fromPath);
        st.bind(i, static_cast<int64_t>(uid));
        st.exec();
    };
    co_await _worker.run(std::move(job));
}

QCoro::Task<> MessageCache::removeMissing(QString accountEmail, QString mailboxPath, qint64 lowUid, qint64 highUid,
                                          QList<qint64> keepUids)
{
    // An empty range, with high below low, deletes nothing and skips the database.
    if (highUid < lowUid)
        co_return;
    QStringList kept;
    for (qint64 uid : keepUids)
        kept << QString::number(uid);
    // For keepUids {12, 15} this is "[12,15]"; with lowUid 10 and highUid 20 the delete removes
    // stored UIDs 10, 11, 13, 14 and 16 to 20. An empty list gives "[]", so the whole range goes.
    const std::string keepJson = "[" + kept.join(QLatin1Char(',')).toStdString() + "]";
    auto job = [this, accountEmail, mailboxPath, lowUid, highUid, keepJson] {
        // The kept UIDs travel as one bound JSON array, not as SQL text.
        SQLite::Statement st(_open(), "DELETE FROM messages WHERE account_email = ? AND mailbox_path = ? "
                                      "AND uid BETWEEN ? AND ? AND uid NOT IN (SELECT value FROM json_each(?))");
        bindString(st, 1, accountEmail);
        bindString(st, 2, mailboxPath);
        st.bind(3, static_cast<int64_t>(lowUid));
        st.bind(4, static_cast<int64_t>(highUid));
        st.bind(5, keepJson);
        st.exec();
    };
    co_await _worker.run(std::move(job));
}

QCoro::Task<> MessageCache::setSeen(QString accountEmail, QString mailboxPath, bool seen, qint64 uid)
{
    auto job = [this, accountEmail, mailboxPath, seen, uid] {
        // Matching no row is not an error: the update changes nothing.
        SQLite::Statement st(_open(), "UPDATE messages SET seen = ? "
                                      "WHERE account_email = ? AND mailbox_path = ? AND uid = ?");
        st.bind(1, seen ? 1 : 0);
        bindString(st, 2, accountEmail);
        bindString(st, 3, mailboxPath);
        st.bind(4, static_cast<int64_t>(uid));
        st.exec();
    };
    co_await _worker.run(std::move(job));
}

QCoro::Task<> MessageCache::setSnooze(QString accountEmail, QString mailboxPath, qint64 uid, QDateTime until)
{
    // Stored as milliseconds since the epoch, the same unit as date_millis.
    const qint64 untilMillis = until.toMSecsSinceEpoch();
    auto job = [this, accountEmail, mailboxPath, uid, untilMillis] {
        SQLite::Statement st(_open(), "UPDATE messages SET snoozed_until = ? "
                                      "WHERE account_email = ? AND mailbox_path = ? AND uid = ?");
        st.bind(1, static_cast<int64_t>(untilMillis));
        bindString(st, 2, accountEmail);
        bindString(st, 3, mailboxPath);
        st.bind(4, static_cast<int64_t>(uid));
        st.exec();
    };
    co_await _worker.run(std::move(job));
}

QCoro::Task<int> MessageCache::countUnseen(QString accountEmail, QString mailboxPath)
{
    auto job = [this, accountEmail, mailboxPath] {
        SQLite::Statement st(_open(), "SELECT COUNT(*) AS c FROM messages "
                                      "WHERE account_email = ? AND mailbox_path = ? AND seen = 0");
        bindString(st, 1, accountEmail);
        bindString(st, 2, mailboxPath);
        // COUNT(*) always yields one row; the fallback to 0 covers a missing or NULL result.
        if (!st.executeStep() || st.getColumn(0).isNull())
            return 0;
        return st.getColumn(0).getInt();
    };
    co_return co_await _worker.run(std::move(job));
}

// ---- rules ----

QCoro::Task<QList<MailRule>> MessageCache::loadRules(QString accountEmail)
{
    auto job = [this, accountEmail] {
        // There is no ORDER BY, so rules come back in whatever order SQLite returns them.
        SQLite::Statement st(_open(), "SELECT * FROM rules WHERE account_email = ?");
        bindString(st, 1, accountEmail);
        return readRecords<MailRule>(st);
    };
    co_return co_await _worker.run(std::move(job));
}

QCoro::Task<qint64> MessageCache::addRule(MailRule rule)
{
    auto job = [this, rule] {
        auto &db = _open();
        // An explicit id is inserted as given, so a rule can be restored under its old id. If that
        // id is taken, the primary key makes exec throw.
        SQLite::Statement st(db, rule.id
                                 ? "INSERT INTO rules (account_email, field, value, action, target_mailbox_path, "
                                   "enabled, id) VALUES (?, ?, ?, ?, ?, ?, ?)"
                                 : "INSERT INTO rules (account_email, field, value, action, target_mailbox_path, "
                                   "enabled) VALUES (?, ?, ?, ?, ?, ?)");
        bindString(st, 1, rule.accountEmail);
        bindString(st, 2, rule.field);
        bindString(st, 3, rule.value);
        // The action is stored as text, its name from ruleActionName.
        bindString(st, 4, ruleActionName(rule.action));
        bindOptional(st, 5, rule.targetMailboxPath);
        st.bind(6, rule.enabled ? 1 : 0);
        if (rule.id)
            st.bind(7, static_cast<int64_t>(*rule.id));
        st.exec();
        // Returns the inserted row's id, which equals the given id when one was bound.
        return static_cast<qint64>(db.getLastInsertRowid());
    };
    co_return co_await _worker.run(std::move(job));
}

QCoro::Task<> MessageCache::deleteRule(qint64 id)
{
    auto job = [this, id] {
        SQLite::Statement st(_open(), "DELETE FROM rules WHERE id = ?");
        st.bind(1, static_cast<int64_t>(id));
        st.exec();
    };
    co_await _worker.run(std::move(job));
}

// ---- notes and reminders ----

QCoro::Task<QList<Note>> MessageCache::loadNotes()
{
    auto job = [this] {
        // Most recently updated first.
        SQLite::Statement st(_open(), "SELECT * FROM notes ORDER BY updated_millis DESC");
        return readRecords<Note>(st);
    };
    co_return co_await _worker.run(std::move(job));
}

QCoro::Task<qint64> MessageCache::saveNote(Note note)
{
    auto job = [this, note] {
        auto &db = _open();
        // Without an id the database assigns one; with an id that no longer exists nothing is written.
        SQLite::Statement st(db, note.id ? "UPDATE notes SET title = ?, body = ?, updated_millis = ? WHERE id = ?"
                                         : "INSERT INTO notes (title, body, updated_millis) VALUES (?, ?, ?)");
        bindString(st, 1, note.title);
        bindString(st, 2, note.body);
        st.bind(3, static_cast<int64_t>(note.updatedMillis));
        if (note.id)
            st.bind(4, static_cast<int64_t>(*note.id));
        st.exec();
        // A note that had an id gets that id back, even if the update matched nothing.
        return note.id ? *note.id : static_cast<qint64>(db.getLastInsertRowid());
    };
    co_return co_await _worker.run(std::move(job));
}

QCoro::Task<> MessageCache::deleteNote(qint64 id)
{
    auto job = [this, id] {
        SQLite::Statement st(_open(), "DELETE FROM notes WHERE id = ?");
        st.bind(1, static_cast<int64_t>(id));
        st.exec();
    };
    co_await _worker.run(std::move(job));
}

QCoro::Task<QList<CalendarEvent>> MessageCache::loadEvents()
{
    auto job = [this] {
        // Earliest date first.
        SQLite::Statement st(_open(), "SELECT * FROM events ORDER BY date_millis ASC");
        return readRecords<CalendarEvent>(st);
    };
    co_return co_await _worker.run(std::move(job));
}

QCoro::Task<qint64> MessageCache::saveEvent(CalendarEvent event)
{
    auto job = [this, event] {
        auto &db = _open();
        // Same pattern as saveNote: an id updates that row, while no id inserts a row and returns
        // its new id. An id that no longer exists updates nothing and is still returned.
        SQLite::Statement st(db, event.id ? "UPDATE events SET title = ?, notes = ?, date_millis = ? WHERE id = ?"
                                          : "INSERT INTO events (title, notes, date_millis) VALUES (?, ?, ?)");
        bindString(st, 1, event.title);
        bindString(st, 2, event.notes);
        st.bind(3, static_cast<int64_t>(event.dateMillis));
        if (event.id)
            st.bind(4, static_cast<int64_t>(*event.id));
        st.exec();
        return event.id ? *event.id : static_cast<qint64>(db.getLastInsertRowid());
    };
    co_return co_await _worker.run(std::move(job));
}

QCoro::Task<> MessageCache::deleteEvent(qint64 id)
{
    auto job = [this, id] {
        SQLite::Statement st(_open(), "DELETE FROM events WHERE id = ?");
        st.bind(1, static_cast<int64_t>(id));
        st.exec();
    };
    co_await _worker.run(std::move(job));
}

// ---- signatures ----

namespace {

// One value as compact JSON text, escaped the way Qt's writer escapes (non-ASCII stays as
// UTF-8): written as the only element of an array and taken out again.
QByteArray jsonValueText(const QJsonValue &value)
{
    // For the string "é" the array text is ["é"], and dropping the first and last byte leaves "é"
    // with its quotes; a number such as 3 gives 3.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray compactJson(const JsonMembers &members)
{
    QByteArray out("{");
    // Each member is written in the order given, where a QJsonObject would sort its keys. For
    // ("b", 1), ("a", "x") the result is {"b":1,"a":"x"}.
    for (const auto &[key, value] : members) {
        if (out.size() > 1)
            out += ',';
        out += jsonValueText(key) + ':' + jsonValueText(value);
    }
    return out + '}';
}

}  // namespace

QCoro::Task<std::optional<QVariantMap>> MessageCache::getSignatureData(QString accountEmail)
{
    auto job = [this, accountEmail]() -> std::optional<QVariantMap> {
        SQLite::Statement st(_open(), "SELECT signature FROM signatures WHERE account_email = ? LIMIT 1");
        bindString(st, 1, accountEmail);
        // A missing row, a NULL or an empty string all mean no signature; text that is not a JSON
        // object throws inside the job.
        if (!st.executeStep() || st.getColumn(0).isNull())
            return std::nullopt;
        const SQLite::Column c = st.getColumn(0);
        const QByteArray text(c.getText(), c.getBytes());
        if (text.isEmpty())
            return std::nullopt;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError)
            throw std::runtime_error("signature is not valid JSON: " + error.errorString().toStdString());
        if (!doc.isObject())
            throw std::runtime_error("signature is not a JSON object");
        // The map comes back keyed by name, so the member order that saveSignatureData wrote is
        // not kept.
        return doc.object().toVariantMap();
    };
    co_return co_await _worker.run(std::move(job));
}

QCoro::Task<> MessageCache::saveSignatureData(QString accountEmail, JsonMembers data)
{
    // The JSON text is built before the job is queued, so only the finished bytes are captured.
    const QByteArray json = compactJson(data);
    auto job = [this, accountEmail, json] {
        // account_email is the primary key, so OR REPLACE overwrites an account's earlier
        // signature instead of failing.
        SQLite::Statement st(_open(), "INSERT OR REPLACE INTO signatures (account_email, signature) VALUES (?, ?)");
        bindString(st, 1, accountEmail);
        st.bind(2, json.toStdString());
        st.exec();
    };
    co_await _worker.run(std::move(job));
}
