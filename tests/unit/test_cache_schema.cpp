#include "async_test.h"
#include "services/message_cache.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <QtTest>

using testsupport::await;

namespace {

// PRAGMA table_info as "name type notnull default pk" lines.
QStringList columnsOf(SQLite::Database &db, const char *table)
{
    QStringList out;
    SQLite::Statement st(db, std::string("PRAGMA table_info(") + table + ")");
    while (st.executeStep()) {
        // table_info columns 1 to 5 are name, type, notnull, default and pk; a null default prints
        // "-", and pk is the column's 1-based place in the primary key, so "uid INTEGER 1 - 3" is
        // a NOT NULL third key column with no default.
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(QString::fromUtf8(st.getColumn(1).getText()), QString::fromUtf8(st.getColumn(2).getText()))
                   .arg(st.getColumn(3).getInt())
                   .arg(st.getColumn(4).isNull() ? QStringLiteral("-") : QString::fromUtf8(st.getColumn(4).getText()))
                   .arg(st.getColumn(5).getInt());
    }
    return out;
}

QStringList tablesOf(SQLite::Database &db)
{
    QStringList out;
    // Internal tables such as sqlite_sequence, made by AUTOINCREMENT, are skipped, and names are
    // sorted so creation order does not matter.
    SQLite::Statement st(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (st.executeStep())
        out << QString::fromUtf8(st.getColumn(0).getText());
    return out;
}

int userVersion(SQLite::Database &db)
{
    // The schema version stored in the file header; a file that never set it reads 0.
    return db.execAndGet("PRAGMA user_version").getInt();
}

// Messages columns of a freshly created file, in creation order, in the format columnsOf prints.
const QStringList kMessagesColumns = {
    "account_email TEXT 1 - 1", "mailbox_path TEXT 1 - 2", "uid INTEGER 1 - 3", "subject TEXT 1 - 0",
    "from_name TEXT 1 - 0", "from_email TEXT 1 - 0", "to_name TEXT 1 '' 0", "to_email TEXT 1 '' 0",
    "date_millis INTEGER 1 - 0", "plain_text TEXT 0 - 0", "html_text TEXT 0 - 0", "seen INTEGER 1 - 0",
    "auth_warning TEXT 0 - 0", "unsubscribe_url TEXT 0 - 0", "unsubscribe_mailto TEXT 0 - 0",
    "snoozed_until INTEGER 0 - 0",
};

// The messages table as the first released version made it.
constexpr const char *kVersion1Messages =
    "CREATE TABLE messages (account_email TEXT NOT NULL, mailbox_path TEXT NOT NULL, uid INTEGER NOT NULL, "
    "subject TEXT NOT NULL, from_name TEXT NOT NULL, from_email TEXT NOT NULL, date_millis INTEGER NOT NULL, "
    "plain_text TEXT, html_text TEXT, seen INTEGER NOT NULL, PRIMARY KEY (account_email, mailbox_path, uid))";

// Builds the schema each version had, step by step: 2 adds signatures, 3 the recipient columns, 4
// four message columns and rules with one row, 5 notes. Any extra statement runs before
// user_version is set.
void makeOldFile(const QString &path, int version, const char *extraMessagesColumns = nullptr)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(kVersion1Messages);
    db.exec("INSERT INTO messages VALUES ('a@r.test', 'INBOX', 1, 'Hola', 'Ana', 'ana@x.es', 5, 'p', NULL, 0)");
    if (version >= 2)
        db.exec("CREATE TABLE signatures (account_email TEXT PRIMARY KEY, signature TEXT NOT NULL)");
    if (version >= 3) {
        db.exec("ALTER TABLE messages ADD COLUMN to_name TEXT NOT NULL DEFAULT ''");
        db.exec("ALTER TABLE messages ADD COLUMN to_email TEXT NOT NULL DEFAULT ''");
        // Recipients are filled from version 3 on, so upgraded rows read "Yo", while a version 1
        // file ends up with the '' default.
        db.exec("UPDATE messages SET to_name = 'Yo', to_email = 'a@r.test'");
    }
    if (version >= 4) {
        db.exec("ALTER TABLE messages ADD COLUMN auth_warning TEXT");
        db.exec("ALTER TABLE messages ADD COLUMN unsubscribe_url TEXT");
        db.exec("ALTER TABLE messages ADD COLUMN unsubscribe_mailto TEXT");
        db.exec("ALTER TABLE messages ADD COLUMN snoozed_until INTEGER");
        db.exec("CREATE TABLE rules (id INTEGER PRIMARY KEY AUTOINCREMENT, account_email TEXT NOT NULL, "
                "field TEXT NOT NULL, value TEXT NOT NULL, action TEXT NOT NULL, target_mailbox_path TEXT, "
                "enabled INTEGER NOT NULL DEFAULT 1)");
        db.exec("INSERT INTO rules (account_email, field, value, action) VALUES ('a@r.test', 'from', 'x', 'delete')");
    }
    if (version >= 5)
        db.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL DEFAULT '', "
                "body TEXT NOT NULL DEFAULT '', updated_millis INTEGER NOT NULL)");
    if (extraMessagesColumns)
        db.exec(extraMessagesColumns);
    db.exec("PRAGMA user_version = " + std::to_string(version));
}

}  // namespace

class TestCacheSchema : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _tmp;
    // A nested path that does not exist yet, so the first open must create the parent folders.
    QString dir() const { return _tmp.path() + "/nested/support"; }
    QString file() const { return dir() + "/correo_ovrin_cache.db"; }
    std::unique_ptr<MessageCache> makeCache()
    {
        const QString d = dir();
        return std::make_unique<MessageCache>([d] { return d; });
    }

private Q_SLOTS:
    void init()
    {
        // Removes only the nested folder; _tmp itself stays for the next slot.
        QDir(dir()).removeRecursively();
    }

    void newFileGetsFiveTablesAndVersion6()
    {
        auto cache = makeCache();
        // Building the cache creates nothing; only the first operation opens the file.
        QVERIFY(!QDir(dir()).exists());
        QCOMPARE(await(cache->countUnseen("a@r.test", "INBOX")), 0);
        QVERIFY(QFile::exists(file()));  // missing parent directories were created

        SQLite::Database db(file().toStdString());
        QCOMPARE(userVersion(db), 6);
        QCOMPARE(tablesOf(db), QStringList({"events", "messages", "notes", "rules", "signatures"}));
        QCOMPARE(columnsOf(db, "messages"), kMessagesColumns);
        QCOMPARE(columnsOf(db, "signatures"), QStringList({"account_email TEXT 0 - 1", "signature TEXT 1 - 0"}));
        QCOMPARE(columnsOf(db, "rules"),
                 QStringList({"id INTEGER 0 - 1", "account_email TEXT 1 - 0", "field TEXT 1 - 0",
                              "value TEXT 1 - 0", "action TEXT 1 - 0", "target_mailbox_path TEXT 0 - 0",
                              "enabled INTEGER 1 1 0"}));
        QCOMPARE(columnsOf(db, "notes"), QStringList({"id INTEGER 0 - 1", "title TEXT 1 '' 0", "body TEXT 1 '' 0",
                                                      "updated_millis INTEGER 1 - 0"}));
        QCOMPARE(columnsOf(db, "events"), QStringList({"id INTEGER 0 - 1", "title TEXT 1 '' 0",
                                                       "notes TEXT 1 '' 0", "date_millis INTEGER 1 - 0"}));
        // The expected counts match one statement per table or column the file lacks: 5 tables
        // when new; from version 5 only events (1); from 3, four columns, rules, notes and events
        // (7); from 1, three more for signatures and two recipient columns (10).
        QCOMPARE(cache->schemaStatementCount(), 5);
    }

    void upgradeKeepsRows_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("statements");
        QTest::addColumn<QString>("toName");
        QTest::newRow("version 1") << 1 << 10 << "";
        QTest::newRow("version 3") << 3 << 7 << "Yo";
        QTest::newRow("version 5") << 5 << 1 << "Yo";
    }
    void upgradeKeepsRows()
    {
        QFETCH(int, version);
        QFETCH(int, statements);
        QFETCH(QString, toName);
        QDir().mkpath(dir());
        makeOldFile(file(), version);

        auto cache = makeCache();
        const auto rows = await(cache->loadAll("a@r.test", "INBOX"));
        // Read after the first operation, so it counts the upgrade that operation triggered.
        QCOMPARE(cache->schemaStatementCount(), statements);
        QCOMPARE(rows.size(), 1);
        const auto &m = *rows.first();
        QCOMPARE(m.subject, QString("Hola"));
        QCOMPARE(m.toName, toName);
        // Columns added by the upgrade stay empty on the old row.
        QVERIFY(!m.authWarning && !m.unsubscribeUrl && !m.unsubscribeMailto && !m.snoozedUntil);
        // Rules only exist in files from version 4 on.
        if (version >= 4)
            QCOMPARE(await(cache->loadRules("a@r.test")).size(), 1);

        SQLite::Database db(file().toStdString());
        QCOMPARE(userVersion(db), 6);
        QCOMPARE(tablesOf(db), QStringList({"events", "messages", "notes", "rules", "signatures"}));
        QStringList cols = columnsOf(db, "messages");
        QStringList expected = kMessagesColumns;
        // Sorted because ALTER appends columns after the old ones, not in the order a fresh CREATE
        // uses.
        cols.sort();
        expected.sort();
        QCOMPARE(cols, expected);
        // Columns added to old rows are '' or NULL, as the table defines them.
        QCOMPARE(db.execAndGet("SELECT auth_warning IS NULL AND snoozed_until IS NULL FROM messages").getInt(), 1);
    }

    void currentOrNewerFileRunsNoSchemaStatement_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("at 6") << 6;
        QTest::newRow("above 6") << 9;
    }
    void currentOrNewerFileRunsNoSchemaStatement()
    {
        QFETCH(int, version);
        // A first cache creates a version 6 file with one note and is destroyed at the end of the
        // statement, before the version is rewritten.
        await(makeCache()->saveNote(Note{std::nullopt, "t", "b", 1}));
        {
            SQLite::Database db(file().toStdString(), SQLite::OPEN_READWRITE);
            db.exec("PRAGMA user_version = " + std::to_string(version));
        }
        auto cache = makeCache();
        QCOMPARE(await(cache->loadNotes()).size(), 1);
        QCOMPARE(cache->openCount(), 1);
        QCOMPARE(cache->schemaStatementCount(), 0);
        SQLite::Database db(file().toStdString());
        // Even a file marked 9 reads 6 after the open.
        QCOMPARE(userVersion(db), 6);
    }

    void failingUpgradeLeavesTheFileAsItWas()
    {
        QDir().mkpath(dir());
        // A version-3 file that already has a column the next step adds: that ALTER fails.
        makeOldFile(file(), 3, "ALTER TABLE messages ADD COLUMN unsubscribe_url TEXT");
        auto cache = makeCache();

        auto error = testsupport::errorOf(cache->loadAll("a@r.test", "INBOX"));
        QVERIFY(error);
        // A failed open is not counted.
        QCOMPARE(cache->openCount(), 0);
        {
            SQLite::Database db(file().toStdString(), SQLite::OPEN_READWRITE);
            QCOMPARE(userVersion(db), 3);
            QCOMPARE(tablesOf(db), QStringList({"messages", "signatures"}));
            // None of the new columns or tables is left behind, and the row is still there.
            QVERIFY(!columnsOf(db, "messages").join(' ').contains("auth_warning"));
            QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM messages").getInt(), 1);
            // Mend the file; the next operation retries the whole open.
            db.exec("ALTER TABLE messages DROP COLUMN unsubscribe_url");
        }
        // The failure was not kept: this call opens again and runs the whole upgrade to 6.
        QCOMPARE(await(cache->loadAll("a@r.test", "INBOX")).size(), 1);
        QCOMPARE(cache->openCount(), 1);
        SQLite::Database db(file().toStdString());
        QCOMPARE(userVersion(db), 6);
    }

    void operationsStartedTogetherOpenOnce()
    {
        auto cache = makeCache();
        // All three operations start before any is awaited.
        auto a = cache->loadAll("a@r.test", "INBOX");
        auto b = cache->countUnseen("a@r.test", "INBOX");
        auto c = cache->loadNotes();
        await(std::move(a));
        await(std::move(b));
        await(std::move(c));
        QCOMPARE(cache->openCount(), 1);
        // They shared one open, which ran the five statements of a new file once.
        QCOMPARE(cache->schemaStatementCount(), 5);
    }

    void unusableDirectoryFailsAndRetries()
    {
        QDir().mkpath(_tmp.path());
        const QString blocker = _tmp.path() + "/blocker";
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Creating the folder fails because a plain file holds the parent path.
        MessageCache cache([blocker] { return blocker + "/sub"; });  // a file stands where a folder must go
        QVERIFY(testsupport::errorOf(cache.loadNotes()));
        // A second call fails too; the cache keeps retrying rather than opening.
        QVERIFY(testsupport::errorOf(cache.loadNotes()));
        QCOMPARE(cache.openCount(), 0);
        QVERIFY(QFile::remove(blocker));
        // Once the file is gone, the same cache creates the folders and opens.
        QCOMPARE(await(cache.loadNotes()).size(), 0);
        QCOMPARE(cache.openCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCacheSchema)
#include "test_cache_schema.moc"
