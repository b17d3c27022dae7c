/*
 * Checks MailRule against one fixed message, and checks its conversion to and from a
 * database-style row. matches() runs once per row of matches_data(). For each row it copies the
 * field, value and enabled flag into a fresh rule and compares matches() with the expected result.
 * The rows expect a case-insensitive literal substring search, accented letters included.
 * "subject" searches the subject, and any other field name searches the sender. rowForms() writes
 * a rule with toMap() and reads edited copies of that map back with fromMap().
 */
#include "services/cached_message.h"
#include "services/mail_rule.h"

#include <QtTest>

class TestMailRule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matches_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("expected");
        // The message: from "Boletín Ñandú" <News@Tienda.ES>, subject "Oferta ÚNICA de hoy".
        QTest::newRow("disabled never matches") << "subject" << "oferta" << false << false;
        QTest::newRow("subject, other case") << "subject" << "única" << true << true;
        QTest::newRow("subject does not look at sender") << "subject" << "tienda" << true << false;
        QTest::newRow("sender value in capitals, address small")
            << "from" << "NEWS@TIENDA.ES" << true << true;
        QTest::newRow("sender value small, address capitalised") << "from" << "news@tienda.es" << true << true;
        QTest::newRow("only in display name, non-ASCII case") << "from" << "ÑANDÚ" << true << true;
        QTest::newRow("spans the joining space") << "from" << "ñandú news@" << true << true;
        QTest::newRow("from does not look at subject") << "from" << "oferta" << true << false;
        QTest::newRow("unknown field examines sender") << "cc" << "tienda.es" << true << true;
        QTest::newRow("unknown field ignores subject") << "cc" << "oferta" << true << false;
        // Field names are compared with case, so "Subject" counts as an unknown field and searches
        // the sender, where "oferta" does not occur.
        QTest::newRow("field name is exact") << "Subject" << "oferta" << true << false;
        // The dot is taken literally; read as a pattern it would match "Oferta".
        QTest::newRow("no pattern characters") << "subject" << "of.rta" << true << false;
    }
    void matches()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, enabled);
        QFETCH(bool, expected);
        CachedMessage m;
        m.fromName = QStringLiteral("Boletín Ñandú");
        m.fromEmail = QStringLiteral("News@Tienda.ES");
        m.subject = QStringLiteral("Oferta ÚNICA de hoy");
        MailRule rule;
        rule.field = field;
        rule.value = value;
        rule.enabled = enabled;
        QCOMPARE(rule.matches(m), expected);
    }

    void rowForms()
    {
        MailRule r;
        r.accountEmail = QStringLiteral("a@b.c");
        r.field = QStringLiteral("from");
        r.value = QStringLiteral("x");
        r.action = RuleAction::del;
        QVariantMap row = r.toMap();
        // A rule with no id leaves the key out of the map; the delete action is written as
        // "delete", an unset target as null and the default enabled flag as 1.
        QVERIFY(!row.contains("id"));
        QCOMPARE(row.value("action"), QVariant("delete"));
        QVERIFY(row.value("target_mailbox_path").isNull());
        QCOMPARE(row.value("enabled"), QVariant(1));

        row.insert("id", 5);
        row.insert("action", "archive");  // anything but "delete" reads as a move
        row.insert("enabled", QVariant());  // NULL reads as enabled
        MailRule back = MailRule::fromMap(row);
        QCOMPARE(back.id, std::optional<qint64>(5));
        QCOMPARE(back.action, RuleAction::move);
        QVERIFY(back.enabled);
        // Only 1 or a null value reads as enabled: 0 and 2 both give a disabled rule.
        row.insert("enabled", 0);
        QVERIFY(!MailRule::fromMap(row).enabled);
        row.insert("enabled", 2);
        QVERIFY(!MailRule::fromMap(row).enabled);
    }
};

QTEST_GUILESS_MAIN(TestMailRule)
#include "test_mail_rule.moc"
