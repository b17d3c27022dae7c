// The platform adapters the screens use: Spanish dates and Qt's dialogs in Spanish, the
// program's version, opening a URL in the system's handler, and the image picker with its
// scaling.

#include "async_test.h"
#include "platform/date_format.h"
#include "platform/image_picker.h"
#include "platform/program_version.h"
#include "platform/spanish.h"
#include "platform/url_opener.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QImage>
#include <QImageReader>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using platform::DatePattern;

// The test object that QTest drives. m_dir is one temporary directory shared by every test
// function: writeImage puts its images there, and it is removed when the object is destroyed at
// the end of the run.
class TestPlatform : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes a solid-colour RGB32 image of the given size into m_dir and returns its path.
    // QImage::save picks the format from the file's extension, so "FOTO.JPG" becomes a JPEG and
    // "logo.png" a PNG.
    QString writeImage(const QString &name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x0F, 0x6C, 0xBD));
        const QString path = m_dir.filePath(name);
        image.save(path);
        return path;
    }

    // Polls with QTest::qWaitFor until a visible QFileDialog named "ruridoImagePicker" appears
    // among the window's descendants. On timeout it returns nullptr, which makes the caller's
    // QVERIFY fail. This only works if pickImage parents its dialog under the given window.
    QFileDialog *openPicker(QWidget *window)
    {
        QFileDialog *dialog = nullptr;
        if (!QTest::qWaitFor([&] {
                dialog = window->findChild<QFileDialog *>("ruridoImagePicker");
                return dialog && dialog->isVisible();
            }))
            return nullptr;
        return dialog;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test locations, so the picker tests never read or
        // write the user's real folders and settings.
        QStandardPaths::setTestModeEnabled(true);
        // The screens' dates are Spanish whatever the toolkit's own locale is.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Runs after every test function. It clears the handler set in openingUrls, because that
    // lambda captures locals by reference and must not outlive the function that created them.
    void cleanup() { platform::setUrlHandler({}); }

    // The pattern is passed through the column as an int, so DatePattern does not need to be
    // registered as a metatype. For example, 14:05 on 5 December 2026 with DayMonthTime gives "5
    // dic, 14:05". September is shortened to "sept", and an invalid QDateTime gives an empty
    // string.
    void spanishDates_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<int>("pattern");
        QTest::addColumn<QString>("text");
        const QDateTime dec(QDate(2026, 12, 5), QTime(14, 5));
        const QDateTime sep(QDate(2026, 9, 30), QTime(9, 0));
        QTest::newRow("d MMM") << dec << int(DatePattern::DayMonth) << "5 dic";
        QTest::newRow("d MMM y") << dec << int(DatePattern::DayMonthYear) << "5 dic 2026";
        QTest::newRow("d MMM, HH:mm") << dec << int(DatePattern::DayMonthTime) << "5 dic, 14:05";
        QTest::newRow("d MMM y, HH:mm") << dec << int(DatePattern::DayMonthYearTime) << "5 dic 2026, 14:05";
        QTest::newRow("d") << dec << int(DatePattern::Day) << "5";
        QTest::newRow("September") << sep << int(DatePattern::DayMonth) << "30 sept";
        QTest::newRow("morning, two-digit hour") << sep << int(DatePattern::DayMonthTime) << "30 sept, 09:00";
        QTest::newRow("time of day") << sep << int(DatePattern::Time) << "09:00";
        QTest::newRow("no date") << QDateTime() << int(DatePattern::DayMonth) << "";
    }

    // All three overloads must give the same text. The rows are built in local time, and
    // converting to epoch milliseconds or to UTC changes the representation but not the instant.
    // Only valid rows are checked this way, since an invalid QDateTime has no instant.
    void spanishDates()
    {
        QFETCH(QDateTime, when);
        QFETCH(int, pattern);
        QFETCH(QString, text);
        QCOMPARE(platform::formatDate(when, DatePattern(pattern)), text);
        if (when.isValid()) {
            // Milliseconds since the epoch are shown in local time.
            QCOMPARE(platform::formatDate(when.toMSecsSinceEpoch(), DatePattern(pattern)), text);
            QCOMPARE(platform::formatDate(when.toUTC(), DatePattern(pattern)), text);
        }
    }

    // Qt's own texts in Spanish, from the translations that come with Qt: standard buttons,
    // message boxes, the file chooser and the colour chooser.
    void qtDialogsSpeakSpanish()
    {
        // useSpanish reports whether Qt's Spanish translator was loaded. Calling it a second time
        // still returns true, and the single QTranslator child of qApp shows that nothing was
        // installed twice. It also makes Spanish the default locale, so weeks start on Monday.
        QVERIFY2(platform::useSpanish(*qApp), "Qt's Spanish translations are not installed");
        QVERIFY(platform::useSpanish(*qApp));  // a second call installs nothing more
        QCOMPARE(qApp->findChildren<QTranslator *>().size(), 1);
        QCOMPARE(QLocale().language(), QLocale::Spanish);
        QCOMPARE(QLocale().firstDayOfWeek(), Qt::Monday);

        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), QString("Aceptar"));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QString("Cancelar"));
        QMessageBox question;
        question.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(question.button(QMessageBox::Yes)->text(), QString("&Sí"));
        QFileDialog files;
        // Without this option a native dialog could be used, and it has no child label named
        // "lookInLabel" to check.
        files.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(files.findChild<QLabel *>("lookInLabel")->text(), QString("Ver en:"));
        QColorDialog colours;
        QCOMPARE(colours.windowTitle(), QString("Selecciona color"));
    }

    void programVersion()
    {
        // The version must be exactly three dot-separated numbers, such as "2.0.1". The anchors
        // reject any prefix or suffix.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(platform::programVersion()).hasMatch());
    }

    // A row parses only when the text has a scheme. Blanks around the text are tolerated, while a
    // relative path, plain words and empty text give no value.
    void uriParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::newRow("web") << "https://tienda.example/baja?id=7" << true;
        QTest::newRow("mailto") << "mailto:baja@tienda.example?subject=unsubscribe" << true;
        QTest::newRow("blanks around") << "  https://tienda.example/  " << true;
        QTest::newRow("relative") << "/baja?id=7" << false;
        QTest::newRow("words") << "no es una dirección" << false;
        QTest::newRow("empty") << "" << false;
    }

    void uriParsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        QCOMPARE(platform::parseUri(text).has_value(), parses);
    }

    // Web and mail addresses go to the system, with its answer; nothing else does.
    void openingUrls_data()
    {
        // Only http, https and mailto URLs reach the handler, and only when they name a host or an
        // address. Every other scheme is stopped before the handler is called.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("handed");
        QTest::newRow("https") << "https://descargas.rurido.app/rurido-2.0.exe" << true;
        QTest::newRow("http") << "http://tienda.example/baja" << true;
        QTest::newRow("mailto") << "mailto:baja@tienda.example" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("smb") << "smb://servidor/compartido/programa.exe" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom handler") << "ms-settings:privacy" << false;
        QTest::newRow("web without host") << "https:///baja" << false;
        QTest::newRow("mailto without address") << "mailto:" << false;
    }

    void openingUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, handed);
        QList<QUrl> seen;
        bool systemAnswer = true;
        // Replaces the system call with a lambda that records each URL and returns systemAnswer.
        // Both are captured by reference, so changing systemAnswer later affects the next call,
        // and seen counts how many calls were made.
        platform::setUrlHandler([&](const QUrl &u) {
            seen << u;
            return systemAnswer;
        });
        QCOMPARE(platform::openExternalUrl(QUrl(url)), handed);
        QCOMPARE(seen.size(), handed ? 1 : 0);
        if (handed) {
            QCOMPARE(seen.first(), QUrl(url));
            // The system's refusal comes back as it is.
            systemAnswer = false;
            QVERIFY(!platform::openExternalUrl(QUrl(url)));
        }
    }

    // Wider than 800 pixels: a scaled copy; narrower, unreadable or not an image: the file.
    void imagesAreScaledDown()
    {
        const QString wide = writeImage("logo ancho.png", QSize(1600, 400));
        // prepareImage returns something asynchronous that testsupport::await waits on. With a
        // maximum width of 800, a 1600×400 image becomes 800×200, because the height keeps the
        // ratio: 400 × 800 / 1600 = 200.
        const QString scaled = testsupport::await(platform::prepareImage(wide, 800, 85));
        QVERIFY(scaled != wide);
        // The copy is written somewhere else but keeps the picked file's name and extension.
        QCOMPARE(QFileInfo(scaled).fileName(), QString("logo ancho.png"));
        QCOMPARE(QImageReader(scaled).size(), QSize(800, 200));
        QCOMPARE(QImageReader(wide).size(), QSize(1600, 400));  // the picked file is left alone

        const QString photo = writeImage("FOTO.JPG", QSize(1000, 1000));
        // A 1000×1000 image becomes 800×800, and the upper-case .JPG extension is handled too.
        QCOMPARE(QImageReader(testsupport::await(platform::prepareImage(photo, 800, 85))).size(), QSize(800, 800));

        const QString narrow = writeImage("logo.png", QSize(300, 120));
        QCOMPARE(testsupport::await(platform::prepareImage(narrow, 800, 85)), narrow);

        // The file has a .png name but holds text. Since it cannot be read as an image, its own
        // path comes back unchanged.
        QFile fake(m_dir.filePath("falso.png"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("no es una imagen");
        fake.close();
        QCOMPARE(testsupport::await(platform::prepareImage(fake.fileName(), 800, 85)), fake.fileName());
    }

    void pickerReturnsTheChosenFileOrNothing()
    {
        QMainWindow window;
        window.resize(600, 400);
        // The window must be shown for its child picker to become visible, because openPicker
        // waits for visibility.
        window.show();
        const QString wide = writeImage("firma.png", QSize(1200, 300));

        // pickImage returns before the dialog appears; the dialog is then found and driven from
        // the test. Accepting firma.png (1200×300) yields a scaled copy of 800×200.
        auto chosen = platform::pickImage(&window, 800, 85);
        QFileDialog *dialog = openPicker(&window);
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->selectFile(wide);
        QMetaObject::invokeMethod(dialog, "accept");
        const std::optional<QString> path = testsupport::await(std::move(chosen));
        QVERIFY(path);
        QCOMPARE(QImageReader(*path).size(), QSize(800, 200));

        // With only the window given, the other arguments take their defaults. Rejecting the
        // dialog resolves to an empty optional.
        auto cancelled = platform::pickImage(&window);
        dialog = openPicker(&window);
        QVERIFY(dialog);
        dialog->reject();
        QCOMPARE(testsupport::await(std::move(cancelled)), std::optional<QString>());
    }

    void pickerEndsWhenItsWindowGoes()
    {
        // The window is on the heap so it can be deleted while the picker is still open. Deleting
        // it takes the dialog with it, and the pending result must then resolve to an empty
        // optional instead of waiting forever.
        auto *window = new QMainWindow;
        window->show();
        auto chosen = platform::pickImage(window);
        QVERIFY(openPicker(window));
        delete window;
        QCOMPARE(testsupport::await(std::move(chosen)), std::optional<QString>());
    }

    // The chooser opens in the user's pictures, or at home on a system without them.
    void pickerStartsInThePictures()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // The guard restores both variables even when a QVERIFY or QCOMPARE returns early from
        // this function.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        // The pictures location is derived from HOME and XDG_CONFIG_HOME, so pointing both at the
        // temporary directory controls where the chooser opens.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
        QMainWindow window;
        window.show();
        // The case without Pictures must run first, because the directory created for the second
        // case stays for the rest of the loop.
        for (const bool hasPictures : {false, true}) {
            if (hasPictures)
                QVERIFY(QDir(home.path()).mkdir("Pictures"));
            auto chosen = platform::pickImage(&window);
            QFileDialog *dialog = openPicker(&window);
            QVERIFY(dialog);
            QCOMPARE(dialog->directory().absolutePath(), hasPictures ? home.filePath("Pictures") : home.path());
            dialog->reject();
            QCOMPARE(testsupport::await(std::move(chosen)), std::optional<QString>());
        }
    }
};

// QTEST_MAIN creates the application and runs each private slot in order. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestPlatform)
#include "test_platform.moc"
