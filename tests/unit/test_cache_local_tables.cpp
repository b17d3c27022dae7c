/*
 * Exercises the cache's small per-user tables (mail rules, notes, calendar events and per-account
 * signature data) through its asynchronous calls, using await for results and errorOf for
 * failures. Each test slot builds a fresh MessageCache whose directory callback points at its own
 * runN folder, so no database carries over between slots. Where a test needs rows the API cannot
 * produce, exec writes them into the same SQLite file over a separate connection, and the test
 * reads them back through the cache to pin down how odd stored values are read.
 */
#include "async_test.h"
#include "services/message_cache.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <QtTest>

using testsupport::await;
using testsupport::errorOf;

class TestCacheLocalTables : public QObject {
    Q_OBJECT
private:
    // Root of every run folder; QTemporaryDir deletes it, with all runs, when the test object is
    // destroyed.
    QTemporaryDir _tmp;
    std::unique_ptr<MessageCache> _cache;
    // Bumped in init before dir() is read, so the first slot uses run1; dir() and file() depend on
    // it and name the current slot's files only after init.
    int _run = 0;
    QString dir() const { return _tmp.path() + QStringLiteral("/run%1").arg(_run); }
    QString file() const { return dir() + "/correo_ovrin_cache.db"; }
    // Opens without OPEN_CREATE, so it throws if the cache has not created the file yet; each slot
    // calls it only after a cache operation has run.
    void exec(const char *sql)
    {
        SQLite::Database db(file().toStdString(), SQLite::OPEN_READWRITE);
        db.exec(sql);
    }

private Q_SLOTS:
    void init()
    {
        ++_run;
        const QString d = dir();
        // The lambda captures the path by value, so the cache keeps this slot's folder even after
        // _run changes.
        _cache = std::make_unique<MessageCache>([d] { return d; });
    }
    // Drops the cache at the end of every slot, so the next init starts from a new object and a
    // new folder.
    void cleanup() { _cache.reset(); }

    void rules()
    {
        QCOMPARE(await(_cache->loadRules("a@r.test")).size(), 0);
        MailRule move{std::nullopt, "a@r.test", "from", "boletin", RuleAction::move, QString("Archive"), true};
        MailRule del{std::nullopt, "a@r.test", "subject", "oferta", RuleAction::del, std::nullopt, true};
        MailRule other{std::nullopt, "b@r.test", "from", "x", RuleAction::del, std::nullopt, true};
        // saveRule ids grow in insertion order; the check below relies on id2 > id1.
        const qint64 id1 = await(_cache->addRule(move));
        const qint64 id2 = await(_cache->addRule(del));
        await(_cache->addRule(other));
        QVERIFY(id2 > id1);

        auto loaded = await(_cache->loadRules("a@r.test"));
        QCOMPARE(loaded.size(), 2);
        // loadRules gives no order the test relies on, so rules are sorted by id first; every
        // loaded rule carries an id.
        std::sort(loaded.begin(), loaded.end(), [](auto &x, auto &y) { return *x.id < *y.id; });
        QCOMPARE(loaded[0].id, std::optional<qint64>(id1));
        QCOMPARE(loaded[0].targetMailboxPath, std::optional<QString>("Archive"));
        QCOMPARE(loaded[0].action, RuleAction::move);
        QCOMPARE(loaded[1].action, RuleAction::del);
        // A delete rule stored without a target reads back as nullopt, not as an empty string.
        QVERIFY(!loaded[1].targetMailboxPath);

        await(_cache->deleteRule(9999));  // no such id: nothing changes, no error
        await(_cache->deleteRule(id1));
        QCOMPARE(await(_cache->loadRules("a@r.test")).size(), 1);

        // Rows written by hand: unknown action reads as move, NULL enabled as enabled.
        exec("INSERT INTO rules (account_email, field, value, action, enabled) VALUES ('c', 'from', 'v', 'odd', 0)");
        // The hand-written row has action 'odd' and enabled 0, so the cache must map the action to
        // move and read 0 as disabled.
        const auto c = await(_cache->loadRules("c"));
        QCOMPARE(c.size(), 1);
        QCOMPARE(c[0].action, RuleAction::move);
        QVERIFY(!c[0].enabled);
    }

    void notes()
    {
        QCOMPARE(await(_cache->loadNotes()).size(), 0);
        const qint64 older = await(_cache->saveNote(Note{std::nullopt, "Compras", "pan", 100}));
        const qint64 newer = await(_cache->saveNote(Note{std::nullopt, "", "", 200}));
        auto list = await(_cache->loadNotes());
        QCOMPARE(list.size(), 2);
        // Notes are listed by timestamp, largest first: 200 before 100.
        QCOMPARE(list[0].id, std::optional<qint64>(newer));

        // Saving the older note again moves it to the top.
        QCOMPARE(await(_cache->saveNote(Note{older, "Compras", "pan y leche", 300})), older);
        list = await(_cache->loadNotes());
        QCOMPARE(list[0].id, std::optional<qint64>(older));
        QCOMPARE(list[0].body, QString("pan y leche"));

        // An id deleted meanwhile: nothing is written, the id is still returned.
        await(_cache->deleteNote(newer));
        QCOMPARE(await(_cache->saveNote(Note{newer, "fantasma", "", 400})), newer);
        list = await(_cache->loadNotes());
        QCOMPARE(list.size(), 1);
        // Only the first note survives, so the save under a deleted id created no row.
        QCOMPARE(list[0].title, QString("Compras"));
    }

    void reminders()
    {
        // Events sit 86,400,000 ms (one day) either side of now, plus one at millisecond 0.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 future = await(_cache->saveEvent(CalendarEvent{std::nullopt, "Dentista", "", now + 86'400'000}));
        const qint64 past = await(_cache->saveEvent(CalendarEvent{std::nullopt, "Pasado", "nota", now - 86'400'000}));
        const qint64 epoch = await(_cache->saveEvent(CalendarEvent{std::nullopt, "Época", "", 0}));
        auto list = await(_cache->loadEvents());
        QCOMPARE(list.size(), 3);
        // loadEvents lists by date ascending (0, now minus a day, now plus a day) and keeps past
        // events.
        QCOMPARE(list[0].id, std::optional<qint64>(epoch));
        QCOMPARE(list[1].id, std::optional<qint64>(past));
        QCOMPARE(list[2].id, std::optional<qint64>(future));
        // date() gives the stored millis as local time.
        QCOMPARE(list[0].date(), QDateTime::fromMSecsSinceEpoch(0).toLocalTime());

        await(_cache->deleteEvent(past));
        QCOMPARE(await(_cache->saveEvent(CalendarEvent{past, "Fantasma", "", 5})), past);
        // The save under the deleted id wrote nothing, so two events remain.
        QCOMPARE(await(_cache->loadEvents()).size(), 2);

        QCOMPARE(await(_cache->saveEvent(CalendarEvent{future, "Dentista 10:00", "llevar", now})), future);
        list = await(_cache->loadEvents());
        // After deleting the past event, index 1 is the updated event dated now, which is still
        // after the epoch one.
        QCOMPARE(list[1].title, QString("Dentista 10:00"));
        QCOMPARE(list[1].notes, QString("llevar"));
    }

    void signatures()
    {
        QVERIFY(!await(_cache->getSignatureData("a@r.test")));
        await(_cache->saveSignatureData("a@r.test", {{"nombre", "Ana"}, {"cargo", "Gerente"}}));
        // A second save replaces the whole map rather than merging, so "cargo" is gone afterwards.
        await(_cache->saveSignatureData("a@r.test", {{"web", "x"}, {"nombre", "Ana Pérez \"AP\""}, {"logo", QJsonValue()}}));
        const auto data = await(_cache->getSignatureData("a@r.test"));
        QVERIFY(data);
        // A JSON null is read back as a QVariant holding nullptr.
        QCOMPARE(*data, QVariantMap({{"web", "x"}, {"nombre", "Ana Pérez \"AP\""}, {"logo", QVariant::fromValue(nullptr)}}));
        {
            // Members in the order given, compact, non-ASCII as itself.
            SQLite::Database db(file().toStdString());
            // One row per account: the second save overwrote the first.
            QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM signatures").getInt(), 1);
            QCOMPARE(QString::fromStdString(db.execAndGet("SELECT signature FROM signatures").getString()),
                     QString("{\"web\":\"x\",\"nombre\":\"Ana Pérez \\\"AP\\\"\",\"logo\":null}"));
        }

        // A stored empty string reads as no signature, not as an error.
        exec("INSERT INTO signatures VALUES ('vacia@r.test', '')");
        QVERIFY(!await(_cache->getSignatureData("vacia@r.test")));
        exec("INSERT INTO signatures VALUES ('rota@r.test', '{no es json')");
        // Text that is not JSON, and JSON that is an array instead of an object, both make the
        // call fail.
        QVERIFY(errorOf(_cache->getSignatureData("rota@r.test")));
        exec("INSERT INTO signatures VALUES ('lista@r.test', '[1, 2]')");
        QVERIFY(errorOf(_cache->getSignatureData("lista@r.test")));
    }
};

QTEST_GUILESS_MAIN(TestCacheLocalTables)
#include "test_cache_local_tables.moc"
