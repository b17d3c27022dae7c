// The mail host an address signs in to.

#include <QtTest>

#include "services/mail_service.h"

class TestMailHost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void guessMailHost_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("host");
        QTest::newRow("plain") << "ana@rurido.test" << "mail.rurido.test";
        QTest::newRow("capitals and blanks around the domain") << "ana@  Rurido.TEST \t" << "mail.rurido.test";
        QTest::newRow("blanks around the address") << "  Ana@Ejemplo.ES  " << "mail.ejemplo.es";
        QTest::newRow("two @: the last one counts") << "a@b@Otro.Test" << "mail.otro.test";
        QTest::newRow("no @: the whole address") << "  Ejemplo.ES " << "mail.ejemplo.es";
        QTest::newRow("nothing after @") << "ana@" << "mail.";
        QTest::newRow("empty") << "" << "mail.";
    }
    void guessMailHost()
    {
        QFETCH(QString, email);
        QFETCH(QString, host);
        QCOMPARE(MailService::guessMailHost(email), host);
    }

    void exceptionTextIsItsSentence()
    {
        // The accented "ó" means the what() comparison only holds if the sentence round-trips
        // through UTF-8.
        const QString sentence = QStringLiteral("No hay una sesión de correo activa.");
        const MailConnectionException e(sentence);
        QCOMPARE(e.message(), sentence);
        QCOMPARE(QString::fromUtf8(e.what()), sentence);
        // errorText gives back the exception's own sentence, passes on a std::runtime_error's
        // what() unchanged, and turns a null exception pointer into an empty QString.
        QCOMPARE(errorText(std::make_exception_ptr(e)), sentence);
        QCOMPARE(errorText(std::make_exception_ptr(std::runtime_error("550 no such user"))),
                 QStringLiteral("550 no such user"));
        QCOMPARE(errorText(nullptr), QString());
    }
};

QTEST_GUILESS_MAIN(TestMailHost)
#include "test_mail_host.moc"
