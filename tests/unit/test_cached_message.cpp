/*
 * Tests CachedMessage on its own: reading the Authentication-Results and List-Unsubscribe headers,
 * the snooze time limit, and conversion between records, row maps and received messages.
 * Data-driven slots feed header values and compare both the value and the presence of each result,
 * so an empty string can never pass for "none". The list-record checks pin the bodiesLoaded rule:
 * a row without body keys is a record whose bodies were not loaded, while null body keys mean a
 * loaded message with no text. sample() fills every field, so comparisons of toMap cover all 16
 * row keys.
 */
#include "mailproto/received_message.h"
#include "services/cached_message.h"

#include <QtTest>

using mailproto::ReceivedMessage;

namespace {
// warning() places the failing labels between these two pieces to give the exact text the detector
// must return.
const QString kWarnStart = QStringLiteral("Este correo no pasó la verificación de ");
const QString kWarnEnd = QStringLiteral(" — el remitente podría no ser quien dice ser.");

QString warning(const QString &labels)
{
    return kWarnStart + labels + kWarnEnd;
}

// A message with only its headers set.
ReceivedMessage withHeaders(QList<mailproto::RawHeader> headers)
{
    ReceivedMessage m;
    m.headers = std::move(headers);
    return m;
}
}  // namespace

class TestCachedMessage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void authWarning_data()
    {
        QTest::addColumn<QString>("header");  // "<none>" for an absent header
        QTest::addColumn<QString>("expected");  // "" for no warning
        QTest::newRow("absent") << "<none>" << "";
        QTest::newRow("empty") << "" << "";
        // Method and result match without regard to case, and softfail counts as a failure for SPF
        // alone.
        QTest::newRow("spf softfail mixed case") << "mx.example; SPF=SoftFail smtp.mailfrom=x" << warning("SPF");
        QTest::newRow("spaces around equals") << "spf = fail" << warning("SPF");
        // Whitespace around "=", including a folded CRLF, is allowed.
        QTest::newRow("tab and newline around equals") << "spf\t=\r\n fail" << warning("SPF");
        QTest::newRow("dkim softfail is not a failure") << "dkim=softfail" << "";
        QTest::newRow("dmarc softfail is not a failure") << "dmarc=softfail" << "";
        QTest::newRow("all pass") << "spf=pass; dkim=pass; dmarc=pass" << "";
        // Labels come out in the fixed order SPF, DKIM, DMARC, whatever order the header uses.
        QTest::newRow("all fail, labels in fixed order") << "dmarc=fail; dkim=fail; spf=fail" << warning("SPF, DKIM, DMARC");
        QTest::newRow("spf softfail and dmarc fail") << "spf=softfail; dkim=pass; dmarc=fail" << warning("SPF, DMARC");
        QTest::newRow("failed counts as fail") << "dkim=failed" << warning("DKIM");
        // There is no word boundary: "foodmarc=fail" still counts as DMARC.
        QTest::newRow("pattern anywhere in the value") << "x;foodmarc=fail" << warning("DMARC");
    }
    void authWarning()
    {
        QFETCH(QString, header);
        QFETCH(QString, expected);
        ReceivedMessage m;
        if (header != QLatin1String("<none>"))
            m.headers.append({"Authentication-Results", header.toUtf8()});
        const auto result = CachedMessage::_detectAuthWarning(m);
        // Checking the presence as well keeps an empty warning from passing for none.
        QCOMPARE(result.value_or(QString()), expected);
        QCOMPARE(result.has_value(), !expected.isEmpty());
    }

    void authWarningOnlyFirstHeaderCounts()
    {
        // Only the first header whose name matches, in any letter case, is read; later ones are
        // ignored even when they report failures.
        const auto passFirst = withHeaders({{"authentication-results", "spf=pass"},
                                            {"Authentication-Results", "spf=fail; dkim=fail"}});
        QVERIFY(!CachedMessage::_detectAuthWarning(passFirst).has_value());
        const auto failFirst = withHeaders({{"AUTHENTICATION-RESULTS", "dkim=fail"},
                                            {"Authentication-Results", "spf=pass"}});
        QCOMPARE(CachedMessage::_detectAuthWarning(failFirst).value_or(QString()), warning("DKIM"));
    }

    void unsubscribe_data()
    {
        QTest::addColumn<QString>("value");  // "<none>" for absent
        QTest::addColumn<QString>("web");
        QTest::addColumn<QString>("mail");
        QTest::newRow("absent") << "<none>" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
        // The web and mail targets are taken from separate bracketed entries, in any order.
        QTest::newRow("mailto and https")
            << "<mailto:baja@lista.es?subject=unsubscribe>, <https://lista.es/baja?id=7>"
            << "https://lista.es/baja?id=7" << "mailto:baja@lista.es?subject=unsubscribe";
        QTest::newRow("two web targets, first wins") << "<http://a.example/1>, <https://b.example/2>"
                                                     << "http://a.example/1" << "";
        // The scheme matches in any case, and the value is kept as written.
        QTest::newRow("MAILTO in capitals kept as written") << "<MAILTO:Baja@Lista.ES>" << ""
                                                            << "MAILTO:Baja@Lista.ES";
        QTest::newRow("no brackets") << "mailto:x@y.z, https://y.z/u" << "" << "";
        QTest::newRow("empty brackets") << "<>" << "" << "";
        QTest::newRow("ftp ignored") << "<ftp://y.z/u>" << "" << "";
        // Leading spaces inside the brackets are not trimmed, so neither entry counts.
        QTest::newRow("nothing trimmed") << "< https://y.z/u>, < mailto:a@b>" << "" << "";
    }
    void unsubscribe()
    {
        QFETCH(QString, value);
        QFETCH(QString, web);
        QFETCH(QString, mail);
        std::optional<QString> input;
        if (value != QLatin1String("<none>"))
            input = value;
        // Returns the web URL first and the mailto target second.
        const auto [url, mailto] = CachedMessage::_parseUnsubscribeHeader(input);
        QCOMPARE(url.value_or(QString()), web);
        QCOMPARE(url.has_value(), !web.isEmpty());
        QCOMPARE(mailto.value_or(QString()), mail);
        QCOMPARE(mailto.has_value(), !mail.isEmpty());
    }

    void snoozeAtTheExactMillisecond()
    {
        CachedMessage m;
        QVERIFY(!m.isSnoozedAt(1000));
        m.snoozedUntil = 1000;
        // Snoozed only strictly before the time: 999 is snoozed, 1000 and 1001 are not.
        QVERIFY(m.isSnoozedAt(999));
        QVERIFY(!m.isSnoozedAt(1000));
        QVERIFY(!m.isSnoozedAt(1001));
        // isSnoozed() compares with the current time; one hour ahead keeps it true.
        m.snoozedUntil = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
        QVERIFY(m.isSnoozed());
    }

    void copyWithKeepsEveryOtherField()
    {
        CachedMessage m = sample();
        // Only isSeen changes: once the source is set to false as well, both maps match.
        const CachedMessage copy = m.copyWith(false);
        QCOMPARE(copy.isSeen, false);
        m.isSeen = false;
        QCOMPARE(copy.toMap(), m.toMap());
        QCOMPARE(copy.snoozedUntil, std::optional<qint64>(1'700'000'000'000));
    }

    void rowRoundTrip()
    {
        const CachedMessage m = sample();
        const QVariantMap row = m.toMap();
        // Sixteen keys, one per messages column; seen is stored as the integer 1.
        QCOMPARE(row.size(), 16);
        QCOMPARE(row.value("seen"), QVariant(1));
        QCOMPARE(CachedMessage::fromMap(row).toMap(), row);

        CachedMessage bare = sample();
        // Empty optionals become null values in the map and empty optionals again on the way back.
        bare.plainText.reset();
        bare.authWarning.reset();
        bare.snoozedUntil.reset();
        const QVariantMap bareRow = bare.toMap();
        QVERIFY(bareRow.value("plain_text").isNull());
        QVERIFY(bareRow.value("snoozed_until").isNull());
        const CachedMessage back = CachedMessage::fromMap(bareRow);
        QVERIFY(!back.plainText && !back.authWarning && !back.snoozedUntil);
    }

    void listRecordKeepsNotLoadedApartFromNoText()
    {
        // A row without body keys, as a listing query returns it.
        CachedMessage listed = CachedMessage::fromMap([] {
            QVariantMap row = sample().toMap();
            row.remove("plain_text");
            row.remove("html_text");
            return row;
        }());
        // bodies() is empty while the bodies are not loaded.
        QVERIFY(!listed.bodiesLoaded && !listed.plainText && !listed.bodies());
        // Its row form leaves the bodies out instead of claiming there are none.
        QVERIFY(!listed.toMap().contains("plain_text") && !listed.toMap().contains("html_text"));
        // The not-loaded state survives both a round trip through the map and copyWith.
        QVERIFY(!CachedMessage::fromMap(listed.toMap()).bodiesLoaded);
        QVERIFY(!listed.copyWith(false).bodiesLoaded);

        // A row whose bodies are null is a message without text, loaded.
        QVariantMap nullBodies = sample().toMap();
        nullBodies.insert("plain_text", QVariant());
        nullBodies.insert("html_text", QVariant());
        // Null body keys give an empty MessageBodies, not nullopt.
        QCOMPARE(CachedMessage::fromMap(nullBodies).bodies(), std::optional(MessageBodies{}));

        const CachedMessage whole = listed.withBodies({QStringLiteral("texto"), QStringLiteral("<p>texto</p>")});
        QVERIFY(whole.bodiesLoaded);
        // withBodies fills both texts and marks the record loaded, so it equals the full sample.
        QCOMPARE(whole.toMap(), sample().toMap());
    }

    void rowFromBeforeRecipientColumns()
    {
        QVariantMap row = sample().toMap();
        row.insert("to_name", QVariant());
        row.remove("to_email");
        row.insert("seen", 2);  // only 1 means seen
        const CachedMessage m = CachedMessage::fromMap(row);
        // A null or missing recipient reads as an empty string.
        QCOMPARE(m.toName, QString(""));
        QCOMPARE(m.toEmail, QString(""));
        QCOMPARE(m.isSeen, false);

        row.remove("subject");
        // A missing required key such as subject throws invalid_argument.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, CachedMessage::fromMap(row));
    }

    void dateOfZeroIsAbsent()
    {
        CachedMessage m;
        // A default record has dateMillis 0, which means no date.
        QVERIFY(!m.date().has_value());
        m.dateMillis = 86'400'000;
        QCOMPARE(m.date()->toMSecsSinceEpoch(), 86'400'000);
        // 86,400,000 ms is one day after the epoch, returned in local time.
        QCOMPARE(m.date()->timeSpec(), Qt::LocalTime);
    }

    void fromReceivedMessage()
    {
        ReceivedMessage r;
        r.uid = 42;
        r.flags = {QStringLiteral("\\Answered"), QStringLiteral("\\Seen")};
        r.from = {{QStringLiteral("Ana Pérez"), QStringLiteral("ana@ejemplo.es")},
                  {QStringLiteral("Otro"), QStringLiteral("otro@ejemplo.es")}};
        r.to = {{QString(), QStringLiteral("yo@rurido.test")}};
        r.subject = QStringLiteral("Reunión");
        r.dateMillis = 1'700'000'000'123;
        r.plainText = QStringLiteral("hola");
        r.headers = {{"List-Unsubscribe", "<https://l.es/u>"}, {"Authentication-Results", "dmarc=fail"}};
        // Only the first sender is used, a recipient without a name gets "", and the \Seen flag
        // marks the record seen.
        const CachedMessage m = CachedMessage::fromMimeMessage("yo@rurido.test", "INBOX", r);
        QCOMPARE(m.accountEmail, QString("yo@rurido.test"));
        QCOMPARE(m.mailboxPath, QString("INBOX"));
        QCOMPARE(m.uid, 42);
        QCOMPARE(m.fromName, QString("Ana Pérez"));
        QCOMPARE(m.fromEmail, QString("ana@ejemplo.es"));
        QCOMPARE(m.toName, QString(""));
        QCOMPARE(m.toEmail, QString("yo@rurido.test"));
        QCOMPARE(m.subject, QString("Reunión"));
        QCOMPARE(m.dateMillis, 1'700'000'000'123);
        QCOMPARE(m.plainText, std::optional<QString>("hola"));
        QVERIFY(!m.htmlText);
        QVERIFY(m.isSeen);
        // The header list is read too: dmarc=fail gives the DMARC warning and the bracketed https
        // entry gives the web target.
        QCOMPARE(m.authWarning, std::optional<QString>(warning("DMARC")));
        QCOMPARE(m.unsubscribeUrl, std::optional<QString>("https://l.es/u"));
        QVERIFY(!m.unsubscribeMailto && !m.snoozedUntil);
    }

    void fromReceivedMessageWithMissingParts()
    {
        // An empty received message gives zeros, empty strings, an unseen record and a placeholder
        // subject.
        const CachedMessage none = CachedMessage::fromMimeMessage("a@b.c", "INBOX", ReceivedMessage{});
        QCOMPARE(none.subject, QString("(sin asunto)"));
        QCOMPARE(none.uid, 0);
        QCOMPARE(none.dateMillis, 0);
        QCOMPARE(none.fromName, QString(""));
        QCOMPARE(none.fromEmail, QString(""));
        QCOMPARE(none.toEmail, QString(""));
        QVERIFY(!none.isSeen);

        ReceivedMessage emptySubject;
        emptySubject.subject = QString("");
        // Only a missing subject gets the placeholder; an empty one is kept.
        QCOMPARE(CachedMessage::fromMimeMessage("a@b.c", "INBOX", emptySubject).subject, QString(""));
    }

private:
    // Every field is set, bodies and optional extras included, so map comparisons cover all keys.
    static CachedMessage sample()
    {
        CachedMessage m;
        m.accountEmail = QStringLiteral("yo@rurido.test");
        m.mailboxPath = QStringLiteral("INBOX");
        m.uid = 7;
        m.subject = QStringLiteral("Asunto");
        m.fromName = QStringLiteral("Ana");
        m.fromEmail = QStringLiteral("ana@ejemplo.es");
        m.toName = QStringLiteral("Yo");
        m.toEmail = QStringLiteral("yo@rurido.test");
        m.dateMillis = 1'600'000'000'000;
        m.plainText = QStringLiteral("texto");
        m.htmlText = QStringLiteral("<p>texto</p>");
        m.isSeen = true;
        m.authWarning = QStringLiteral("aviso");
        m.unsubscribeUrl = QStringLiteral("https://x.es/u");
        m.unsubscribeMailto = QStringLiteral("mailto:u@x.es");
        m.snoozedUntil = 1'700'000'000'000;
        return m;
    }
};

QTEST_GUILESS_MAIN(TestCachedMessage)
#include "test_cached_message.moc"
