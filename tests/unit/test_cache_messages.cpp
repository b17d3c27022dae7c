/*
 * Tests the cache's messages table: batch saves with rollback, folder and unified-inbox listings,
 * bodies loaded apart from listings, conversations, and per-row updates such as seen, snooze,
 * delete and move. msg builds whole records with a plain-text body, and the dates passed to it fix
 * the expected order, so most checks compare uids(...) against a plain list. Each slot gets its
 * own runN folder and a new cache, so open counts and file existence start from zero. Where a
 * failure has to be forced, the test edits the SQLite file directly with a trigger.
 */
#include "async_test.h"
#include "services/message_cache.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <QtTest>

using testsupport::await;
using testsupport::errorOf;
using testsupport::isA;

namespace {

// Builds a whole record: plain text set, HTML left unset, subject derived from the uid ("Asunto 1"
// for uid 1), unseen unless seen is passed.
CachedMessagePtr msg(const QString &account, const QString &path, qint64 uid, qint64 date,
                     const QString &from = "ana@x.es", const QString &to = "yo@r.test", bool seen = false)
{
    auto m = std::make_shared<CachedMessage>();
    m->accountEmail = account;
    m->mailboxPath = path;
    m->uid = uid;
    m->subject = QStringLiteral("Asunto %1").arg(uid);
    m->fromName = QStringLiteral("Ana");
    m->fromEmail = from;
    m->toEmail = to;
    m->dateMillis = date;
    m->plainText = QStringLiteral("cuerpo ñ");
    m->isSeen = seen;
    return m;
}

// Turns a list into its uids in order, so ordering checks compare plain lists.
QList<qint64> uids(const QList<CachedMessagePtr> &list)
{
    QList<qint64> out;
    for (const auto &m : list)
        out << m->uid;
    return out;
}

}  // namespace

class TestCacheMessages : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _tmp;
    std::unique_ptr<MessageCache> _cache;
    int _run = 0;
    QString dir() const { return _tmp.path() + QStringLiteral("/run%1").arg(_run); }
    QString file() const { return dir() + "/correo_ovrin_cache.db"; }

private Q_SLOTS:
    void init()
    {
        ++_run;
        const QString d = dir();
        _cache = std::make_unique<MessageCache>([d] { return d; });
    }
    void cleanup() { _cache.reset(); }

    void emptySaveDoesNotOpen()
    {
        // An empty batch and a unified inbox with no accounts must not open the database:
        // openCount stays 0 and the file is never created.
        await(_cache->saveAll({}));
        await(_cache->loadUnifiedInbox({}));
        QCOMPARE(_cache->openCount(), 0);
        QVERIFY(!QFile::exists(file()));
    }

    void saveAllIsAllOrNothing()
    {
        // This first save creates the file that the trigger connection below needs, since it opens
        // without OPEN_CREATE.
        await(_cache->saveAll({msg("a", "INBOX", 1, 10)}));
        // A row that breaks a NOT NULL constraint comes last: nothing of the batch is written.
        auto broken = std::make_shared<CachedMessage>(*msg("a", "INBOX", 3, 30));
        {
            SQLite::Database db(file().toStdString(), SQLite::OPEN_READWRITE);
            // The trigger aborts any insert of uid 3, so the second record of the batch fails
            // after uid 2 went in within the same call; seeing only uid 1 afterwards shows that
            // uid 2 was rolled back.
            db.exec("CREATE TRIGGER no_uid_3 BEFORE INSERT ON messages WHEN NEW.uid = 3 "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        }
        QVERIFY(errorOf(_cache->saveAll({msg("a", "INBOX", 2, 20), broken})));
        QCOMPARE(uids(await(_cache->loadAll("a", "INBOX"))), QList<qint64>({1}));
    }

    void secondSaveReplacesButKeepsSnooze()
    {
        await(_cache->saveAll({msg("a", "INBOX", 1, 10)}));
        // One day ahead, so isSnoozed() still holds when checked.
        const QDateTime until = QDateTime::currentDateTime().addDays(1);
        await(_cache->setSnooze("a", "INBOX", 1, until));
        auto fresh = std::make_shared<CachedMessage>(*msg("a", "INBOX", 1, 10, "ana@x.es", "yo@r.test", true));
        fresh->subject = QStringLiteral("Nuevo asunto");
        // fresh carries no snooze time, so the stored one must survive the replace while subject
        // and seen change.
        await(_cache->saveAll({fresh}));

        const auto rows = await(_cache->loadAll("a", "INBOX"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]->subject, QString("Nuevo asunto"));
        QVERIFY(rows[0]->isSeen);
        QCOMPARE(rows[0]->snoozedUntil, std::optional<qint64>(until.toMSecsSinceEpoch()));
        QVERIFY(rows[0]->isSnoozed());
        QCOMPARE(await(_cache->loadBodies("a", "INBOX", 1))->plainText, std::optional<QString>("cuerpo ñ"));

        // A new row takes its snooze time from the record.
        auto snoozed = std::make_shared<CachedMessage>(*msg("a", "INBOX", 2, 20));
        snoozed->snoozedUntil = 99;
        await(_cache->saveAll({snoozed}));
        // loadAll lists newest first, so [0] is uid 2 (date 20 over 10), whose snooze of 99 came
        // from its own record.
        QCOMPARE(await(_cache->loadAll("a", "INBOX"))[0]->snoozedUntil, std::optional<qint64>(99));
    }

    void loadAllNewestFirstForOneFolder()
    {
        await(_cache->saveAll({msg("a", "INBOX", 1, 10), msg("a", "INBOX", 2, 30), msg("a", "INBOX", 3, 20),
                               msg("a", "Sent", 4, 40), msg("b", "INBOX", 5, 50)}));
        // Dates 30, 20 and 10 give uids 2, 3, 1; the Sent row and account b's row are left out.
        QCOMPARE(uids(await(_cache->loadAll("a", "INBOX"))), QList<qint64>({2, 3, 1}));
        // The mailbox path must match exactly: "inbox" finds nothing.
        QCOMPARE(uids(await(_cache->loadAll("a", "inbox"))), QList<qint64>());
    }

    void listsLeaveTheBodiesOutAndLoadBodiesReadsThem()
    {
        auto both = std::make_shared<CachedMessage>(*msg("a", "INBOX", 1, 10));
        // Non-ASCII text, an emoji and a CRLF check that the stored HTML round-trips unchanged.
        both->htmlText = QStringLiteral("<p>Hola ñ — 🎉</p>\r\n");
        both->authWarning = QStringLiteral("aviso");
        both->unsubscribeUrl = QStringLiteral("https://x.es/baja");
        both->unsubscribeMailto = QStringLiteral("mailto:baja@x.es");
        both->snoozedUntil = 5;
        auto none = std::make_shared<CachedMessage>(*msg("b", "INBOX", 2, 20, "ana@x.es", "yo@r.test", true));
        // msg leaves HTML unset, so this record has no body at all.
        none->plainText.reset();
        auto empty = std::make_shared<CachedMessage>(*msg("a", "INBOX", 3, 5));
        empty->plainText = QString("");  // an empty text part is not a missing one
        await(_cache->saveAll({both, none, empty}));

        // By date: none 20, both 10, empty 5.
        const QList<CachedMessagePtr> saved{none, both, empty};  // newest first
        const auto check = [&saved](const QList<CachedMessagePtr> &listed) {
            QCOMPARE(listed.size(), saved.size());
            for (int i = 0; i < listed.size(); ++i) {
                // A listed record must leave bodies unloaded and otherwise match toMap without its
                // two body keys.
                QVERIFY(!listed[i]->bodiesLoaded);
                QVERIFY(!listed[i]->plainText && !listed[i]->htmlText && !listed[i]->bodies());
                QVariantMap expected = saved[i]->toMap();
                expected.remove("plain_text");
                expected.remove("html_text");
                QCOMPARE(listed[i]->toMap(), expected);
            }
        };
        const auto unified = await(_cache->loadUnifiedInbox({"a", "b"}));
        check(unified);
        const auto folder = await(_cache->loadAll("a", "INBOX"));
        // The a/INBOX folder holds both (10) and empty (5); with unified[0] (account b's row) the
        // three line up with saved.
        check({unified[0], folder[0], folder[1]});
        QCOMPARE(uids(folder), QList<qint64>({1, 3}));

        QCOMPARE(await(_cache->loadBodies("a", "INBOX", 1)), std::optional(MessageBodies{both->plainText, both->htmlText}));
        // Both bodies null gives an empty MessageBodies, not nullopt, and an empty plain text
        // stays distinct from a missing one.
        QCOMPARE(await(_cache->loadBodies("b", "INBOX", 2)), std::optional(MessageBodies{}));
        QCOMPARE(await(_cache->loadBodies("a", "INBOX", 3)), std::optional(MessageBodies{QString(""), std::nullopt}));
        QCOMPARE(await(_cache->loadBodies("a", "INBOX", 99)), std::nullopt);  // the row is gone
        // The same uid in another folder is a different key.
        QCOMPARE(await(_cache->loadBodies("a", "Sent", 1)), std::nullopt);

        // A chat shows every body: conversations keep whole records.
        const auto chat = await(_cache->loadConversation("a", "ana@x.es"));
        // Messages from the contact in account a, oldest first: empty (5), then both (10).
        QCOMPARE(uids(chat), QList<qint64>({3, 1}));
        QVERIFY(chat[1]->bodiesLoaded);
        QCOMPARE(chat[1]->toMap(), both->toMap());
    }

    void saveAllRefusesARecordWithoutItsBodies()
    {
        await(_cache->saveAll({msg("a", "INBOX", 1, 10)}));
        const auto listed = await(_cache->loadAll("a", "INBOX"));
        // A listed record keeps bodiesLoaded false through copyWith, so this record still lacks
        // its bodies.
        auto changed = std::make_shared<CachedMessage>(listed[0]->copyWith(true));
        changed->subject = QStringLiteral("cambiado");
        const auto error = errorOf(_cache->saveAll({msg("a", "INBOX", 2, 20), changed}));
        // The refusal is an invalid_argument, and uid 2, placed before it in the batch, is not
        // written either.
        QVERIFY(isA<std::invalid_argument>(error));
        const auto rows = await(_cache->loadAll("a", "INBOX"));
        QCOMPARE(uids(rows), QList<qint64>({1}));  // nothing of the batch was written
        QCOMPARE(rows[0]->subject, QString("Asunto 1"));
        QCOMPARE(await(_cache->loadBodies("a", "INBOX", 1))->plainText, std::optional<QString>("cuerpo ñ"));

        // Made whole again with its bodies, the same record may be stored.
        const auto bodies = await(_cache->loadBodies("a", "INBOX", 1));
        // withBodies makes the record whole, so the same save now succeeds and keeps the stored
        // text.
        await(_cache->saveAll({std::make_shared<CachedMessage>(changed->withBodies(*bodies))}));
        QCOMPARE(await(_cache->loadAll("a", "INBOX"))[0]->subject, QString("cambiado"));
        QCOMPARE(await(_cache->loadBodies("a", "INBOX", 1))->plainText, std::optional<QString>("cuerpo ñ"));
    }

    void unifiedInboxTakesOnlyExactInboxPaths()
    {
        await(_cache->saveAll({msg("a", "INBOX", 1, 10), msg("b", "INBOX", 2, 30), msg("a", "Inbox", 3, 40),
                               msg("a", "Sent", 4, 50), msg("c", "INBOX", 5, 60), msg("b", "INBOX", 6, 20)}));
        // Only rows in exactly "INBOX" for the listed accounts, newest first: 2 (30), 6 (20), 1
        // (10); "Inbox", Sent and account c are left out.
        QCOMPARE(uids(await(_cache->loadUnifiedInbox({"a", "b"}))), QList<qint64>({2, 6, 1}));
        // A name made of SQL stays a value.
        QCOMPARE(uids(await(_cache->loadUnifiedInbox({"a') OR 1=1 --"}))), QList<qint64>());
    }

    void conversationBothDirectionsOldestFirst()
    {
        await(_cache->saveAll({
            msg("a", "INBOX", 1, 30, "pepe@x.es", "a"),
            msg("a", "Sent", 2, 10, "a", "pepe@x.es"),
            msg("a", "INBOX", 3, 20, "Pepe@x.es", "a"),   // other letter case: not the same contact
            msg("a", "Archive", 4, 40, "otro@x.es", "a"),
            msg("b", "INBOX", 5, 5, "pepe@x.es", "b"),     // another account
        }));
        // Rows sent by or to the contact, oldest first: 2 (10), then 1 (30); the differently cased
        // sender and account b are left out.
        QCOMPARE(uids(await(_cache->loadConversation("a", "pepe@x.es"))), QList<qint64>({2, 1}));
    }

    void writesOnRows()
    {
        await(_cache->saveAll({msg("a", "INBOX", 1, 10, "x", "y", true), msg("a", "INBOX", 2, 20),
                               msg("a", "Junk", 3, 30), msg("b", "INBOX", 4, 40)}));
        // uid 1 was saved as seen, so only uid 2 counts; an unknown folder counts 0.
        QCOMPARE(await(_cache->countUnseen("a", "INBOX")), 1);
        QCOMPARE(await(_cache->countUnseen("a", "Nada")), 0);

        // Marks uid 1 unread, raising the count to 2.
        await(_cache->setSeen("a", "INBOX", false, 1));
        QCOMPARE(await(_cache->countUnseen("a", "INBOX")), 2);
        await(_cache->setSnooze("a", "INBOX", 2, QDateTime::currentDateTime().addDays(2)));
        QCOMPARE(await(_cache->countUnseen("a", "INBOX")), 2);  // snoozed unread rows still count

        await(_cache->deleteOne("a", "INBOX", 1));
        await(_cache->deleteOne("a", "INBOX", 99));  // no such row: no error
        QCOMPARE(uids(await(_cache->loadAll("a", "INBOX"))), QList<qint64>({2}));

        // Moving changes the row's mailbox path and keeps its uid.
        await(_cache->moveOne("a", "INBOX", "Archive", 2));
        QCOMPARE(uids(await(_cache->loadAll("a", "Archive"))), QList<qint64>({2}));

        await(_cache->deleteAll("a", "Junk"));
        QCOMPARE(await(_cache->loadAll("a", "Junk")).size(), 0);
        // deleteAll empties one folder of one account and leaves account b's inbox alone.
        QCOMPARE(await(_cache->loadAll("b", "INBOX")).size(), 1);
    }

    void moveOntoExistingKeyFailsAndChangesNothing()
    {
        // uid 7 exists in both folders, so the move would collide with Archive's primary key.
        await(_cache->saveAll({msg("a", "INBOX", 7, 10), msg("a", "Archive", 7, 20)}));
        auto error = errorOf(_cache->moveOne("a", "INBOX", "Archive", 7));
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const SQLite::Exception &e) {
            // Any other exception type escapes the catch and fails the test.
            QCOMPARE(e.getErrorCode(), SQLITE_CONSTRAINT);
            QCOMPARE(e.getExtendedErrorCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
        }
        QCOMPARE(await(_cache->loadAll("a", "INBOX")).size(), 1);
        // Archive keeps its own row (date 20) and the INBOX row stays where it was.
        QCOMPARE(await(_cache->loadAll("a", "Archive"))[0]->dateMillis, 20);
    }
};

QTEST_GUILESS_MAIN(TestCacheMessages)
#include "test_cache_messages.moc"
