// The signature preview and the signature editor, over a real store file and real image
// files, with the image picker driven as a user drives it.

#include "async_test.h"
#include "ui_fixture.h"

#include "screens/compose/signature_preview.h"
#include "screens/compose/signature_screen.h"
#include "services/message_cache.h"
#include "ui/animations.h"
#include "ui/content/image_view.h"
#include "ui/controls/buttons.h"
#include "ui/controls/chips.h"
#include "ui/navigation/snack_bar.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

using namespace testsupport;

namespace {

// The account every editor test opens; its hash is the number in kCopyStem.
const QString kAna = QStringLiteral("ana@rurido.test");
// 32-bit FNV-1a of "ana@rurido.test": fixed, so a copy keeps its name from run to run.
const QString kCopyStem = QStringLiteral("firma_652345688");

// Builds signature data for `layout`. The name has blanks on both sides and the position has
// markup characters. "logoPath" is present only when given, so rows without it test the no-image
// case.
QVariantMap data(const QString &layout, const QVariant &logoPath = {})
{
    QVariantMap d{{"template", layout},  {"nombre", " Ana Pérez "}, {"cargo", "Pérez <Asesores>"},
                  {"telefono", "600 000 000"}, {"web", "www.perez.es"}};
    if (logoPath.isValid())
        d.insert("logoPath", logoPath);
    return d;
}

// Types one key event per character (keyClicks asserts on non-ASCII text).
void typeInto(QLineEdit *field, const QString &text)
{
    // Focus comes first, so the key events go to this field.
    field->setFocus();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

class TestSignatureScreen : public QObject {
    Q_OBJECT

    QTemporaryDir _home;
    QString _images;  // the user's pictures, outside the documents directory
    // Counts tests, so each one gets its own store directory: store1, store2 and so on.
    int _run = 0;
    // Rebuilt in init over _cacheDir and dropped in cleanup after the window, so screens go before
    // the cache they use.
    std::unique_ptr<MessageCache> _cache;
    QString _cacheDir;
    std::unique_ptr<uitest::Window> _window;

    // Writes an opaque, single-colour RGB32 image of `size` into _images in `format`, whatever the
    // name's extension says. A failed write aborts the whole run, since every later check would
    // rest on the file.
    QString writeImage(const QString &name, QSize size, const char *format = "png")
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(15, 108, 189));
        const QString path = _images + u'/' + name;
        QImageWriter writer(path, format);
        if (!writer.write(image))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // Derived from HOME, which initTestCase points at the private temporary directory.
    QString documents() const { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

    // Reads the raw JSON stored for `email` straight from the SQLite file, without MessageCache,
    // so tests see exactly what was written. Gives an empty string when there is no row.
    QString storedText(const QString &email)
    {
        SQLite::Database db((_cacheDir + "/correo_ovrin_cache.db").toStdString());
        SQLite::Statement st(db, "SELECT signature FROM signatures WHERE account_email = ?");
        st.bind(1, email.toStdString());
        return st.executeStep() ? QString::fromStdString(st.getColumn(0).getString()) : QString();
    }
    void storeRaw(const QString &email, const QString &json)
    {
        // The lookup is for a different address, so it reads no row of the one about to be
        // written.
        await(_cache->getSignatureData(QStringLiteral("abre@rurido.test")));  // makes the file
        SQLite::Database db((_cacheDir + "/correo_ovrin_cache.db").toStdString(), SQLite::OPEN_READWRITE);
        // INSERT OR REPLACE writes the text exactly as given, even malformed JSON, so tests can
        // plant rows the editor would not save.
        SQLite::Statement st(db, "INSERT OR REPLACE INTO signatures (account_email, signature) VALUES (?, ?)");
        st.bind(1, email.toStdString());
        st.bind(2, json.toStdString());
        st.exec();
    }

    QPointer<SignatureScreen> _opened;  // deleted soon after it closes
    // Also true once the QPointer has been nulled by deletion, so either stage counts as closed.
    bool closed() const { return !_opened || _opened->isClosed(); }

    SignatureScreen *open(const QString &email = kAna)
    {
        // The new screen is tracked in _opened for closed(). open() waits up to 5 s for loading
        // and gives nullptr on timeout, for the caller's QVERIFY to catch.
        auto *screen = new SignatureScreen(*_cache, email);
        _opened = screen;
        _window->stack->push(screen);
        if (!QTest::qWaitFor([screen] { return screen->isLoaded(); }, 5000))
            return nullptr;
        return screen;
    }

    // Picks a file in the image picker that the screen's button opens.
    bool pick(SignatureScreen *screen, const std::optional<QString> &path)
    {
        // The spy exists before the click, so a pickFinished emitted quickly is not missed.
        QSignalSpy finished(screen, &SignatureScreen::pickFinished);
        QTest::mouseClick(screen->imageButton(), Qt::LeftButton);
        QFileDialog *dialog = nullptr;
        if (!QTest::qWaitFor([&] {
                // An earlier picker may still wait for its deletion, hidden.
                for (QFileDialog *d : _window->window->findChildren<QFileDialog *>("ruridoImagePicker"))
                    dialog = d->isVisible() ? d : dialog;
                // `dialog` ends as the last visible picker found; hidden ones left from earlier
                // picks never replace it.
                return dialog != nullptr;
            }))
            return false;
        if (path) {
            // As a user does for a file whose name has no image extension.
            if (!QFileInfo(*path).fileName().contains(u'.'))
                dialog->selectNameFilter(QStringLiteral("Todos los archivos (*)"));
            dialog->selectFile(*path);
            // accept is invoked through the meta-object, so the dialog's own accept path runs as a
            // user's OK would.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        // True when the screen reports the pick finished within 5 s, which also happens on cancel
        // or on a refused file.
        return finished.wait(5000);
    }

    QString snackText() const
    {
        // Gives an empty string when no snack bar is showing, so a message check fails instead of
        // reading stale text.
        auto *snack = ui::SnackBar::forWindow(_window->window.get());
        return snack->isShowing() ? snack->text() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_home.isValid());
        // The documents directory lies under HOME: a private one for the copies.
        qputenv("HOME", _home.path().toUtf8());
        // With the XDG variables set or removed, QStandardPaths derives the documents location
        // from HOME alone; the check below confirms it.
        qputenv("XDG_CONFIG_HOME", (_home.path() + "/.config").toUtf8());
        qunsetenv("XDG_DOCUMENTS_DIR");
        QVERIFY(documents().startsWith(_home.path()));
        _images = _home.path() + "/Imágenes";
        QVERIFY(QDir().mkpath(_images));
        ui::setAnimationsEnabled(false);
        // The app theme is applied once, before any widget is built.
        theme::applyAppTheme(*qApp, theme::buildAppTheme());
    }
    void init()
    {
        ++_run;
        // A new directory per test, so no signature row carries over.
        _cacheDir = _home.path() + QStringLiteral("/store%1").arg(_run);
        const QString dir = _cacheDir;
        _cache = std::make_unique<MessageCache>([dir] { return dir; });
        // The documents path is removed both as a directory and as a file, since
        // copyThatFailsSaysSoAndKeepsTheImage leaves a file there. Each test starts without
        // copies.
        QDir(documents()).removeRecursively();
        QFile::remove(documents());
        _window = std::make_unique<uitest::Window>();
        // A page below the editor, so popping the editor has somewhere to return.
        _window->stack->push(uitest::makePage("Buzón"));
    }
    void cleanup()
    {
        // The window goes first and deferred deletes run, so screens are gone before their cache.
        _window.reset();
        uitest::flushDeletes();
        _cache.reset();
    }

    // --- the preview -----------------------------------------------------------------------

    void preview_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("image");  // "logo", "whole" or ""
        QTest::addColumn<QSize>("imageSize");

        const QString logo = QStringLiteral("@logo");  // replaced by a 300 x 120 image file
        const QString wide = QStringLiteral("@wide");  // 1000 x 200
        const QString broken = QStringLiteral("@broken");
        const QString missing = QStringLiteral("@missing");
        const QStringList namePosition{"👤 Ana Pérez", "💼 Pérez <Asesores>"};
        const QStringList withPhone = namePosition + QStringList{"📞 600 000 000"};

        // Each row gives the input data, the texts the preview shows in order, which image widget
        // shows, and that image's drawn size.
        QTest::newRow("empty data") << QVariantMap() << QStringList() << "" << QSize();
        QTest::newRow("simple: no logo, no phone") << data("simple", logo) << namePosition << "" << QSize();
        // The 300 x 120 logo is scaled to height 36, so its width is 300 * 36 / 120 = 90.
        QTest::newRow("conLogo: logo 36 high") << data("conLogo", logo) << withPhone << "logo" << QSize(90, 36);
        QTest::newRow("conLogo, file gone") << data("conLogo", missing) << withPhone << "" << QSize();
        QTest::newRow("conLogo, file not an image") << data("conLogo", broken) << withPhone << "" << QSize();
        QTest::newRow("conLogoYRedes") << data("conLogoYRedes", logo) << withPhone + QStringList{"🌐 www.perez.es"}
                                       << "logo" << QSize(90, 36);
        // An unknown template name previews as conLogo, with phone and logo.
        QTest::newRow("unknown template reads as conLogo") << data("conQR", logo) << withPhone << "logo" << QSize(90, 36);
        // A phone of blanks is dropped and the web text trimmed. There is no logo path, so no
        // image.
        QTest::newRow("conLogoYRedes, web only")
            << QVariantMap{{"template", "conLogoYRedes"}, {"web", " www.perez.es "}, {"telefono", "  "}}
            << QStringList{"🌐 www.perez.es"} << "" << QSize();
        QTest::newRow("soloImagen without image") << data("soloImagen") << QStringList{"(elige una imagen)"} << ""
                                                  << QSize();
        QTest::newRow("soloImagen, file gone") << data("soloImagen", missing) << QStringList{"(elige una imagen)"}
                                               << "" << QSize();
        // At 300 px the image fits the 500 px wide host, so it keeps its size.
        QTest::newRow("soloImagen at its natural size") << data("soloImagen", logo) << QStringList() << "whole"
                                                        << QSize(300, 120);
        // At 1000 x 200 the image is wider than the 500 px host: 500 wide, so 200 * 500 / 1000 =
        // 100 high.
        QTest::newRow("soloImagen scaled to the width") << data("soloImagen", wide) << QStringList() << "whole"
                                                        << QSize(500, 100);
        // An unreadable file shows neither text nor image, whereas a missing file shows the hint.
        QTest::newRow("soloImagen, file not an image") << data("soloImagen", broken) << QStringList() << "" << QSize();
    }
    void preview()
    {
        QFETCH(QVariantMap, data);
        QFETCH(QStringList, texts);
        QFETCH(QString, image);
        QFETCH(QSize, imageSize);
        // A .png name holding text, so only the content tells that it is no image.
        QFile broken(_images + "/roto.png");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("no es una imagen");
        broken.close();
        const QHash<QString, QString> files{{"@logo", writeImage("logo.png", {300, 120})},
                                            {"@wide", writeImage("ancho.png", {1000, 200})},
                                            {"@broken", broken.fileName()},
                                            {"@missing", _images + "/no-existe.png"}};
        // The "@" key is swapped for the real file path from `files`.
        if (data.contains("logoPath"))
            data["logoPath"] = files.value(data["logoPath"].toString());

        QWidget host;
        // With zero margins and a stretch below, the preview starts at the host's top-left, and
        // spare height goes to the stretch, which the last check relies on.
        auto *column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        SignaturePreview *preview = buildSignaturePreview(data, &host);
        column->addWidget(preview);
        column->addStretch();
        // 500 is the width the soloImagen rows scale to.
        host.resize(500, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QCOMPARE(preview->shownTexts(), texts);
        ui::ImageView *shown = preview->shownImage();
        // The image widget's object name tells the logo ("signatureLogo") from a whole-signature
        // image.
        QCOMPARE(shown ? QString(shown->objectName() == "signatureLogo" ? "logo" : "whole") : QString(), image);
        if (shown) {
            QCOMPARE(shown->imageRect().size(), imageSize);
            QCOMPARE(shown->imageRect().topLeft(), QPoint(0, 0));
        }
        if (image == "logo") {
            // 6 px between the logo and the name below it.
            QCOMPARE(preview->nameLabel()->geometry().top() - shown->geometry().top(), 36 + 6);
        }
        if (!preview->nameLabel()->isHidden())
            QCOMPARE(preview->nameLabel()->font().weight(), QFont::Bold);
        // With nothing to show, the preview asks for no height at all.
        if (texts.isEmpty() && image.isEmpty())
            QCOMPARE(preview->sizeHint().height(), 0);
        // Only the content's height, in a taller column.
        QCOMPARE(preview->height(), preview->hasHeightForWidth() ? preview->heightForWidth(preview->width())
                                                                 : preview->sizeHint().height());
    }

    // --- the editor ------------------------------------------------------------------------

    void showsASpinnerUntilLoadedThenTheStoredSignature()
    {
        const QString logo = writeImage("logo.png", {300, 120});
        // A stored name with blanks, and a conLogo logo path pointing at the image just written.
        storeRaw(kAna, QString(R"({"template":"conLogo","nombre":" Ana ","cargo":"Ventas","telefono":"600",)"
                               R"("web":"www.perez.es","logoPath":"%1"})").arg(logo));
        auto *screen = new SignatureScreen(*_cache, kAna);
        _window->stack->push(screen);
        // A worker that answers before the await resumes at once, so the spinner may be gone
        // already; while it is not, the form and its title bar must not show.
        if (!screen->isLoaded())
            QVERIFY(!screen->hasTitleBar());
        QVERIFY(QTest::qWaitFor([screen] { return screen->isLoaded(); }, 5000));
        QVERIFY(screen->hasTitleBar());
        QCOMPARE(screen->title(), QString("Firma"));
        QCOMPARE(screen->saveButton()->accessibleName(), QString("Guardar (Ctrl+S)"));
        QVERIFY(screen->loadError()->isHidden());
        QCOMPARE(screen->findChild<QLabel *>("signatureAccount")->text(), kAna);

        // Stored texts come back as stored (not trimmed again).
        QCOMPARE(screen->nameField()->text(), QString(" Ana "));
        QCOMPARE(screen->phoneField()->text(), QString("600"));
        QCOMPARE(screen->currentTemplate(), SignatureTemplate::conLogo);
        // Chip order in these tests: simple 0, conLogo 1, conLogoYRedes 2, soloImagen 3.
        QCOMPARE(screen->templateChips()->currentIndex(), 1);
        QCOMPARE(screen->logoPath(), std::optional<QString>(logo));
        QVERIFY(screen->thumbnail()->isVisible());
        QCOMPARE(screen->thumbnail()->size(), QSize(56, 56));
        QCOMPARE(screen->imageButton()->text(), QString("Cambiar logo"));
        QVERIFY(screen->removeImageButton()->isVisible());
        QVERIFY(screen->phoneField()->isVisible());
        QVERIFY(!screen->webField()->isVisible());  // stored, but conLogo does not show it
        // The preview trims " Ana " to "Ana" while the field keeps the blanks; the stored web is
        // not shown by conLogo.
        QCOMPARE(screen->preview()->shownTexts(), QStringList({"👤 Ana", "💼 Ventas", "📞 600"}));
        QVERIFY(screen->preview()->shownImage());
    }

    void unknownStoredTemplateShowsSimpleAndSavesIt()
    {
        // "conQR" is not a template the editor knows. Its chips show Simple, while the preview of
        // the same data reads it as conLogo.
        storeRaw(kAna, R"({"template":"conQR","nombre":"Ana"})");
        SignatureScreen *screen = open();
        QVERIFY(screen);
        QCOMPARE(screen->templateChips()->currentIndex(), 0);
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(closed());
        // Every key is written: empty strings for absent texts, a null logoPath, and the template
        // rewritten as "simple".
        QCOMPARE(storedText(kAna),
                 QString(R"({"template":"simple","nombre":"Ana","cargo":"","telefono":"","web":"","logoPath":null})"));
    }

    // Typing follows in the preview; switching layouts hides fields but keeps their text,
    // and saving writes every field, trimmed, in the fixed key order.
    void switchingTemplatesKeepsHiddenFieldsAndSavesThem()
    {
        SignatureScreen *screen = open();
        QVERIFY(screen);
        QCOMPARE(screen->currentTemplate(), SignatureTemplate::simple);  // nothing stored
        QVERIFY(!screen->imageButton()->isVisible());
        QCOMPARE(screen->preview()->shownTexts(), QStringList());

        QTest::mouseClick(screen->templateChips()->chip(2), Qt::LeftButton);  // "Con logo y redes"
        QCOMPARE(screen->currentTemplate(), SignatureTemplate::conLogoYRedes);
        typeInto(screen->nameField(), "  Ñandú Pérez ");
        QCOMPARE(screen->preview()->shownTexts(), QStringList({"👤 Ñandú Pérez"}));
        // Quotes, an ampersand and angle brackets, which must come out JSON-escaped in the stored
        // text.
        typeInto(screen->positionField(), "Pérez \"&\" <Asesores>");
        typeInto(screen->phoneField(), " +34 600 ");
        // A trailing tab, which saving trims off.
        typeInto(screen->webField(), "www.perez.es\t");
        QCOMPARE(screen->nameField()->text(), QString("  Ñandú Pérez "));  // shown as typed
        QCOMPARE(screen->preview()->shownTexts().size(), 4);

        QTest::mouseClick(screen->templateChips()->chip(3), Qt::LeftButton);  // "Solo imagen"
        // Either way of hiding the name field counts.
        QVERIFY(screen->nameField()->isHidden() || !screen->nameField()->isVisible());
        QVERIFY(!screen->phoneField()->isVisible());
        QCOMPARE(screen->imageButton()->text(), QString("Elegir imagen de firma"));
        QVERIFY(!screen->removeImageButton()->isVisible());
        QCOMPARE(screen->preview()->shownTexts(), QStringList({"(elige una imagen)"}));

        QTest::mouseClick(screen->templateChips()->chip(0), Qt::LeftButton);  // "Simple"
        QVERIFY(screen->nameField()->isVisible());
        QCOMPARE(screen->nameField()->text(), QString("  Ñandú Pérez "));
        QVERIFY(!screen->phoneField()->isVisible());
        QVERIFY(!screen->imageButton()->isVisible());

        // Ctrl+S saves as the button does.
        QTest::keyClick(screen->nameField(), Qt::Key_S, Qt::ControlModifier);
        // Checked synchronously after the shortcut: the save is running and the button busy before
        // the store answers.
        QVERIFY(screen->isSaving());
        QVERIFY(screen->saveButton()->isBusy());
        QTRY_VERIFY(closed());
        QCOMPARE(snackText(), QString("Firma guardada"));
        // Name, phone and web are trimmed, the quotes escaped, and logoPath null since nothing was
        // picked.
        const QString expected = QStringLiteral("{\"template\":\"simple\",\"nombre\":\"Ñandú Pérez\","
                                                "\"cargo\":\"Pérez \\\"&\\\" <Asesores>\",\"telefono\":\"+34 600\","
                                                "\"web\":\"www.perez.es\",\"logoPath\":null}");
        QCOMPARE(storedText(kAna), expected);
    }

    // The picked image is copied under the account's stable name with the picked extension,
    // scaled to 800 px wide; the × takes it out of the signature but leaves the copy.
    // Each pick is stored as a new file in the documents directory, made at most 800 pixels
    // wide, as JPEG unless it has transparency; the cross clears the choice and saving then
    // stores no image; the pick the signature was saved with stays on disk.
    void pickingStoresTheImageAndTheCrossRemovesIt()
    {
        SignatureScreen *screen = open();
        QVERIFY(screen);
        QTest::mouseClick(screen->templateChips()->chip(1), Qt::LeftButton);
        QCOMPARE(screen->imageButton()->text(), QString("Elegir logo"));
        typeInto(screen->nameField(), "Ana");

        // An upper-case name and a 1600 x 400 image. Scaled to 800 wide at 4:1 it becomes 800 x
        // 200, stored as JPEG since it is opaque.
        const QString big = writeImage("LOGO.PNG", {1600, 400});
        QVERIFY(pick(screen, big));
        QVERIFY(screen->logoPath());
        const QString first = *screen->logoPath();
        QCOMPARE(QFileInfo(first).absolutePath(), documents());
        QVERIFY2(QFileInfo(first).fileName().startsWith(kCopyStem + "_"), qPrintable(first));
        QVERIFY(first.endsWith(".jpg"));
        QCOMPARE(QImageReader(first).size(), QSize(800, 200));
        QCOMPARE(QImageReader(first).format(), QByteArray("jpeg"));
        QCOMPARE(QImageReader(big).size(), QSize(1600, 400));  // the picked file is left alone
        QCOMPARE(screen->imageButton()->text(), QString("Cambiar logo"));
        QVERIFY(screen->thumbnail()->isVisible());
        // In the preview the copy shows at logo height 36, so 800 * 36 / 200 = 144 wide.
        QCOMPARE(screen->preview()->shownImage()->imageRect().size(), QSize(144, 36));

        // Cancelling the picker changes nothing.
        QVERIFY(pick(screen, std::nullopt));
        QCOMPARE(screen->logoPath(), std::optional<QString>(first));

        // A name without extension is no obstacle; the next pick is a file of its own.
        const QString bare = writeImage("firma", {300, 120}, "jpg");
        // pick() switches the filter to all files for this dotless name.
        QVERIFY(pick(screen, bare));
        const QString second = screen->logoPath().value_or(QString());
        QVERIFY(second != first);
        // At 300 px wide, under 800, the image keeps its size.
        QCOMPARE(QImageReader(second).size(), QSize(300, 120));
        // The earlier pick's file is still on disk while the editor is open.
        QVERIFY(QFile::exists(first));

        // Solo imagen uses the same image.
        QTest::mouseClick(screen->templateChips()->chip(3), Qt::LeftButton);
        QCOMPARE(screen->imageButton()->text(), QString("Cambiar imagen"));
        // The thumbnail grows from 56 to 96 in Solo imagen; QTRY allows for the resize landing
        // after layout.
        QTRY_COMPARE(screen->thumbnail()->size(), QSize(96, 96));
        QCOMPARE(screen->preview()->shownImage()->objectName(), QString("signatureImage"));

        QTest::mouseClick(screen->removeImageButton(), Qt::LeftButton);
        // The cross clears the path and the thumbnail, and the button goes back to its choose
        // text.
        QCOMPARE(screen->logoPath(), std::nullopt);
        QVERIFY(!screen->thumbnail()->isVisible());
        QCOMPARE(screen->imageButton()->text(), QString("Elegir imagen de firma"));

        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(closed());
        QCOMPARE(storedText(kAna), QString(R"({"template":"soloImagen","nombre":"Ana","cargo":"","telefono":"",)"
                                           R"("web":"","logoPath":null})"));
        // Neither pick is used by a saved signature: neither stays.
        QVERIFY(!QFile::exists(first));
        QVERIFY(!QFile::exists(second));
    }

    // The stored form of a pick follows what the image is, not what its name says.
    void picksAreStoredAsPngOnlyWithTransparency_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");  // written as
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<QByteArray>("stored");
        // Each row gives the file name, the format actually written, whether one pixel is
        // transparent, and the format expected in storage. A JPEG named .png is stored as jpeg.
        QTest::newRow("opaque PNG") << "logo.png" << "png" << false << QByteArray("jpeg");
        QTest::newRow("PNG with transparency") << "logo.png" << "png" << true << QByteArray("png");
        QTest::newRow("JPEG named .png") << "foto.png" << "jpg" << false << QByteArray("jpeg");
        QTest::newRow("BMP") << "logo.bmp" << "bmp" << false << QByteArray("jpeg");
    }
    void picksAreStoredAsPngOnlyWithTransparency()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(bool, transparent);
        QFETCH(QByteArray, stored);
        // ARGB32, so a single pixel can be made fully transparent; the other rows are opaque
        // everywhere.
        QImage image(120, 60, QImage::Format_ARGB32);
        image.fill(QColor(15, 108, 189));
        if (transparent)
            image.setPixelColor(0, 0, QColor(0, 0, 0, 0));
        const QString path = _images + u'/' + name;
        QVERIFY(QImageWriter(path, format.toLatin1()).write(image));

        SignatureScreen *screen = open();
        QVERIFY(screen);
        QTest::mouseClick(screen->templateChips()->chip(1), Qt::LeftButton);
        QVERIFY(pick(screen, path));
        QVERIFY(screen->logoPath());
        QCOMPARE(QImageReader(*screen->logoPath()).format(), stored);
        QVERIFY(screen->logoPath()->endsWith(stored == "png" ? ".png" : ".jpg"));
        const QImage back(*screen->logoPath());
        // At 120 px wide, under 800, the image is not scaled.
        QCOMPARE(back.size(), QSize(120, 60));
        // JPEG keeps no alpha, so an opaque copy reads back 255 at (0, 0), and a PNG copy reads
        // back 0.
        QCOMPARE(qAlpha(back.pixel(0, 0)), transparent ? 0 : 255);
    }

    // A file that is no image is refused with a sentence; the logo stays as it was and
    // nothing is written.
    void aFileThatIsNoImageIsRefused()
    {
        storeRaw(kAna, QString(R"({"template":"conLogo","nombre":"Ana","cargo":"","telefono":"","web":"",)"
                               R"("logoPath":"%1"})").arg(writeImage("logo.png", {300, 120})));
        SignatureScreen *screen = open();
        QVERIFY(screen);
        const std::optional<QString> before = screen->logoPath();
        QVERIFY(before);
        QFile pdf(_images + "/presupuesto.png");
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        // A PDF header in a file named .png: the name says image, the content does not.
        pdf.write("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
        pdf.close();
        QVERIFY(pick(screen, pdf.fileName()));
        QCOMPARE(snackText(), QString("Ese archivo no es una imagen."));
        QCOMPARE(screen->logoPath(), before);
        // An empty documents directory shows that the refused pick wrote no copy.
        QCOMPARE(QDir(documents()).entryList(QDir::Files), QStringList());
    }

    // A pick never touches the file the saved signature uses: leaving without saving keeps
    // the saved logo as it was (and drops the pick); only "Guardar" makes the pick the logo.
    void pickChangesTheSavedLogoOnlyOnSave()
    {
        QVERIFY(QDir().mkpath(documents()));
        // A saved logo under the account's stem, in the same directory the picks go to.
        const QString saved = documents() + u'/' + kCopyStem + ".png";
        QImage logo(300, 120, QImage::Format_RGB32);
        logo.fill(Qt::red);
        QVERIFY(logo.save(saved, "PNG"));
        storeRaw(kAna, QString(R"({"template":"conLogo","nombre":"Ana","cargo":"","telefono":"","web":"",)"
                               R"("logoPath":"%1"})").arg(saved));
        // The raw row before opening, to compare with after leaving without saving.
        const QString storedBefore = storedText(kAna);

        SignatureScreen *screen = open();
        QVERIFY(screen);
        QVERIFY(pick(screen, writeImage("nuevo.png", {200, 100})));
        const QString picked = screen->logoPath().value_or(QString());
        // The pick is a new file, so the saved red 300 x 120 logo is untouched.
        QVERIFY(picked != saved);
        QCOMPARE(QImage(saved).size(), QSize(300, 120));
        QCOMPARE(QImage(saved).pixelColor(0, 0), QColor(Qt::red));
        // pop returns true when it removed a page.
        QVERIFY(_window->stack->pop());  // back, without saving
        QTRY_VERIFY(closed());
        QCOMPARE(storedText(kAna), storedBefore);
        QCOMPARE(QImage(saved).size(), QSize(300, 120));
        // Leaving without saving deletes the unsaved pick's copy.
        QVERIFY(!QFile::exists(picked));

        screen = open();
        QVERIFY(screen);
        QCOMPARE(screen->logoPath(), std::optional<QString>(saved));
        QVERIFY(pick(screen, writeImage("nuevo.png", {200, 100})));
        const QString chosen = screen->logoPath().value_or(QString());
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(closed());
        // After saving, the stored logo path is the pick's copy; at 200 x 100, under 800 wide, it
        // is not scaled.
        QCOMPARE(SignatureContent::fromData(*await(_cache->getSignatureData(kAna))).logoPath,
                 std::optional<QString>(chosen));
        QCOMPARE(QImage(chosen).size(), QSize(200, 100));
        QVERIFY(QFile::exists(saved));  // a file a signature was saved with is never removed
    }

    void hashOfTheAddressIsFixed()
    {
        QCOMPARE(SignatureScreen::addressHash(kAna), 652345688u);
        // The name is the stem, an underscore, the given number, and ".png" when the flag is true
        // or ".jpg" otherwise.
        QCOMPARE(SignatureScreen::imageFileName(kAna, 1765000000123, true), kCopyStem + "_1765000000123.png");
        QCOMPARE(SignatureScreen::imageFileName(kAna, 7, false), kCopyStem + "_7.jpg");
        // Here a second address gets a different hash, so the two accounts' copies get different
        // names.
        QVERIFY(SignatureScreen::addressHash("bob@rurido.test") != SignatureScreen::addressHash(kAna));
    }

    // --- failures --------------------------------------------------------------------------

    void unreadableSignatureOpensTheFormAndCanBeSavedAgain()
    {
        // Not valid JSON.
        storeRaw(kAna, "{roto");
        SignatureScreen *screen = open();
        QVERIFY(screen);
        QVERIFY(screen->loadError()->isVisible());
        QCOMPARE(screen->loadError()->text(), QString("No se pudo leer la firma guardada."));
        // An unreadable row falls back to Simple with the error shown; saving then replaces the
        // row.
        QCOMPARE(screen->currentTemplate(), SignatureTemplate::simple);
        typeInto(screen->nameField(), "Ana");
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(closed());
        // The optional is present only when a row could be read back.
        QVERIFY(await(_cache->getSignatureData(kAna)));
    }

    void copyThatFailsSaysSoAndKeepsTheImage()
    {
        SignatureScreen *screen = open();
        QVERIFY(screen);
        QTest::mouseClick(screen->templateChips()->chip(1), Qt::LeftButton);
        // A file where the documents directory should be: no copy can go there.
        QFile blocker(documents());
        // Opening for writing creates an empty file at the documents path.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(pick(screen, writeImage("logo.png", {300, 120})));
        QCOMPARE(snackText(), QString("No se pudo copiar la imagen."));
        // With no earlier logo, the path stays empty and the button keeps "Elegir logo".
        QCOMPARE(screen->logoPath(), std::nullopt);
        QCOMPARE(screen->imageButton()->text(), QString("Elegir logo"));
    }

    void saveThatFailsSaysSoAndCanBeRetried()
    {
        SignatureScreen *screen = open();
        QVERIFY(screen);
        typeInto(screen->nameField(), "Ana");
        {
            SQLite::Database db((_cacheDir + "/correo_ovrin_cache.db").toStdString(), SQLite::OPEN_READWRITE);
            // With the table renamed, the save's statement fails while the file still opens. The
            // scope closes this connection before the click.
            db.exec("ALTER TABLE signatures RENAME TO apartada");
        }
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(), QString("No se pudo guardar la firma."));
        // The failed save leaves the screen open and not saving, with its button enabled and the
        // typed name kept.
        QVERIFY(!screen->isClosed());
        QVERIFY(!screen->isSaving());
        QVERIFY(screen->saveButton()->isEnabled());
        QCOMPARE(screen->nameField()->text(), QString("Ana"));
        {
            SQLite::Database db((_cacheDir + "/correo_ovrin_cache.db").toStdString(), SQLite::OPEN_READWRITE);
            // With the table back under its name, the same button saves and closes the screen.
            db.exec("ALTER TABLE apartada RENAME TO signatures");
        }
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(closed());
        QCOMPARE(SignatureContent::fromData(*await(_cache->getSignatureData(kAna))).nombre, QString("Ana"));
    }

    // Leaving while the save runs: the row is still written, the closed screen untouched.
    void backDuringSaveStillSaves()
    {
        SignatureScreen *screen = open();
        QVERIFY(screen);
        typeInto(screen->nameField(), "Ana");
        // Nulled when the screen is deleted after the pop.
        QPointer<SignatureScreen> alive(screen);
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        // Popped right after the click, while the save is still running.
        QVERIFY(_window->stack->pop());
        QTRY_VERIFY(!alive);
        // QTRY allows for the row being written after the screen is already gone.
        QTRY_VERIFY(await(_cache->getSignatureData(kAna)).has_value());
    }
};

QTEST_MAIN(TestSignatureScreen)
#include "test_signature_screen.moc"
