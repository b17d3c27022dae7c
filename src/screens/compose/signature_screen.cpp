/*
 * Edits one account's signature: the screen shows a spinner until _load has read the stored map
 * from the message cache, then a form whose visible fields follow the chosen template, with a live
 * SignaturePreview fed by shownData on every redraw. redraw is the one place that turns the state
 * fields (_loaded, _saving, _template, _logoPath and the texts) into widget state, so each handler
 * changes state and then calls it. Picking an image copies it on a worker thread into the
 * documents directory under a fresh name and records the copy in _picks; a save keeps the copy it
 * stored, while closing deletes the copies no save claimed. Each coroutine checks after every
 * await that the screen still exists and is open before touching widgets.
 */
#include "screens/compose/signature_screen.h"

#include "platform/app_dirs.h"
#include "platform/image_picker.h"
#include "screens/compose/signature_preview.h"
#include "services/message_cache.h"
#include "services/sentences.h"
#include "theme/app_theme.h"
#include "ui/content/image_view.h"
#include "ui/content/scroll_column.h"
#include "ui/controls/buttons.h"
#include "ui/controls/chips.h"
#include "ui/controls/icons.h"
#include "ui/controls/spinner.h"
#include "ui/controls/text_field.h"
#include "ui/navigation/snack_bar.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

constexpr int kMaxFormWidth = 640;
constexpr int kImageThumbnail = 96;  // a ready-made signature image
constexpr int kLogoThumbnail = 56;

// Muted wrapping text at 85% of the inherited point size, in plain format so account names and
// hints are never read as markup.
QLabel *smallText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setProperty("tone", QStringLiteral("muted"));
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    label->setFont(f);
    return label;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

// Whether any pixel lets what lies behind show through.
bool hasTransparency(const QImage &image)
{
    // Without an alpha channel no pixel can be transparent, so the per-pixel scan is skipped.
    if (!image.hasAlphaChannel())
        return false;
    // Converting to ARGB32 gives one QRgb per pixel whatever the source format, so qAlpha can be
    // read straight from each scan line.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // A single partly transparent pixel is enough, and the scan stops at the first one
            // found.
            if (qAlpha(line[x]) != 255)
                return true;
        }
    }
    return false;
}

QString storedText(const QVariantMap &data, const char *key)
{
    const QVariant v = data.value(QLatin1String(key));
    // Only a real string is taken; a missing key, a null or a number yields an empty text rather
    // than a converted value.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

}  // namespace

// Mixes each UTF-8 byte into a 32-bit value by xor then multiply, wrapping on overflow; the same
// address always gives the same number, so file names group by account without holding the address
// itself.
quint32 SignatureScreen::addressHash(const QString &address)
{
    quint32 hash = 2166136261u;
    for (const char byte : address.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

// For example, hash 42, stamp 123 and png give "firma_42_123.png"; a JPEG gets ".jpg" instead.
QString SignatureScreen::imageFileName(const QString &accountEmail, qint64 stamp, bool png)
{
    return QStringLiteral("firma_") + QString::number(addressHash(accountEmail)) + QLatin1Char('_') +
           QString::number(stamp) + (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
}

SignatureScreen::StoredImage SignatureScreen::storeImage(const QString &picked, const QString &directory,
                                                         const QString &accountEmail, int maxWidth, int quality)
{
    // setAutoTransform applies the file's stored orientation, so a rotated photo is scaled and
    // saved upright.
    QImageReader reader(picked);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return {std::nullopt, sentences::kNotAnImage};
    // Only wider images shrink, keeping their proportions: 1600 × 600 with maxWidth 800 becomes
    // 800 × 300; narrower ones keep their size.
    if (image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    // PNG is chosen only when some pixel is transparent; otherwise RGB32 drops the alpha and the
    // image is saved as JPEG at the given quality.
    const bool png = hasTransparency(image);
    if (!png)
        image = image.convertToFormat(QImage::Format_RGB32);

    // An empty directory, or one that cannot be created, fails before any file is written.
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return {std::nullopt, sentences::kSignatureImageNotCopied};
    // A name of its own: the file a saved signature uses is never written over.
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    QString target;
    // If the millisecond name is taken, the stamp goes up by one until a free name is found, so
    // two picks in the same millisecond still get separate files.
    do {
        target = QDir(directory).filePath(imageFileName(accountEmail, stamp++, png));
    } while (QFileInfo::exists(target));
    // QSaveFile writes to a temporary file and renames only on commit, so a failed write leaves no
    // partial image under the target name.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return {std::nullopt, sentences::kSignatureImageNotCopied};
    QImageWriter writer(&out, png ? "png" : "jpeg");
    if (!png)
        writer.setQuality(quality);
    if (!writer.write(image) || !out.commit())
        return {std::nullopt, sentences::kSignatureImageNotCopied};
    // On success the error is empty; callers test the path, not the error.
    return {target, {}};
}

SignatureScreen::SignatureScreen(MessageCache &cache, QString accountEmail, QWidget *parent)
    : ui::Page(parent), _cache(cache), _accountEmail(std::move(accountEmail))
{
    setObjectName(QStringLiteral("SignatureScreen"));
    setTitle(QStringLiteral("Firma"));
    _saveButton = addTitleAction(ui::glyphIcon(ui::Glyph::Check, theme::liveColor(&theme::Components::onTitleBar)),
                                 QStringLiteral("Guardar (Ctrl+S)"));
    _saveButton->setObjectName(QStringLiteral("saveButton"));
    // Only a spinner until the stored signature has been read.
    setTitleBarVisible(false);

    // Page 0 is the spinner and page 1 the form; redraw picks the page by _loaded, so the order of
    // these addWidget calls matters.
    _pages = new QStackedWidget(this);
    auto *spinner = new ui::Spinner(40, _pages);
    spinner->setAccessibleName(QStringLiteral("Cargando"));
    auto *waiting = new QWidget(_pages);
    auto *waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _pages->addWidget(waiting);
    _pages->addWidget(buildForm());
    setContent(_pages);

    // A click goes straight to _save, which ignores calls while a save runs; before loading the
    // button cannot be reached because the title bar is hidden.
    connect(_saveButton, &QToolButton::clicked, this, [this] { _save(); });
    // Closing the screen deletes copied images that no save has claimed.
    connect(this, &ui::Page::closed, this, &SignatureScreen::dropUnsavedPicks);
    auto *saveKeys = new QShortcut(QKeySequence::Save, this);
    // The shortcut fires only while focus is inside this screen, and it is ignored before loading
    // and during a save.
    saveKeys->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKeys, &QShortcut::activated, this, [this] {
        if (_loaded && !_saving)
            _save();
    });

    // redraw first shows the spinner; _load is not awaited and calls redraw itself once the read
    // has ended.
    redraw();
    _load();
}

QWidget *SignatureScreen::buildForm()
{
    auto *scroll = new ui::ScrollColumn(kMaxFormWidth, _pages);
    QWidget *form = scroll->column();
    QVBoxLayout *column = scroll->columnLayout();

    auto *account = smallText(_accountEmail, form);
    account->setObjectName(QStringLiteral("signatureAccount"));
    column->addWidget(account);

    // Shown only when reading the stored signature threw; its text is set once here.
    _loadError = new QLabel(sentences::kSignatureUnreadable, form);
    _loadError->setObjectName(QStringLiteral("signatureLoadError"));
    _loadError->setProperty("box", QStringLiteral("error"));
    _loadError->setWordWrap(true);
    _loadError->hide();
    column->addWidget(_loadError);

    column->addWidget(caption(QStringLiteral("Modelo"), form));
    _chips = new ui::ChipGroup(form);
    _chips->setObjectName(QStringLiteral("templateChips"));
    _chips->setAccessibleName(QStringLiteral("Modelo"));
    // The chip order must match kSignatureTemplates, since the index chipActivated reports is
    // looked up there with at().
    for (const char *label : {"Simple", "Con logo", "Con logo y redes", "Solo imagen"})
        _chips->addChip(QString::fromUtf8(label));
    column->addWidget(_chips);

    _imageExplanation = smallText(QStringLiteral("Sube una imagen ya diseñada con todo tu texto adentro (nombre, "
                                                 "cargo, redes, etc.) — se usa tal cual, sin agregar nada más."),
                                  form);
    column->addWidget(_imageExplanation);

    _name = new ui::TextField(QStringLiteral("Nombre"), form);
    _position = new ui::TextField(QStringLiteral("Cargo / empresa"), form);
    _phone = new ui::TextField(QStringLiteral("Teléfono"), form);
    _phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    column->addWidget(_name);
    column->addWidget(_position);
    column->addWidget(_phone);

    _imageRow = buildImageRow(form);
    column->addWidget(_imageRow);
    _logoHint = smallText(
        QStringLiteral("Tamaño sugerido: 300 × 120 px (o esa proporción). Se muestra a 50 px de alto en el correo."), form);
    column->addWidget(_logoHint);

    _web = new ui::TextField(QStringLiteral("Página web"), form);
    _web->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(_web);

    column->addSpacing(4);
    column->addWidget(caption(QStringLiteral("Vista previa"), form));
    auto *box = new QFrame(form);
    box->setObjectName(QStringLiteral("signaturePreviewBox"));
    box->setProperty("outlinedBox", true);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(16, 16, 16, 16);
    // Starts empty; the first redraw fills it from shownData.
    _preview = buildSignaturePreview({}, box);
    boxLayout->addWidget(_preview);
    column->addWidget(box);
    column->addStretch();

    // Every keystroke in any of the four fields redraws, which keeps the preview live.
    for (ui::TextField *field : {_name, _position, _phone, _web})
        connect(field, &ui::TextField::textChanged, this, &SignatureScreen::redraw);
    connect(_chips, &ui::ChipGroup::chipActivated, this, [this](int index) {
        _template = kSignatureTemplates.at(size_t(index));
        redraw();
    });

    return scroll;
}

QWidget *SignatureScreen::buildImageRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    _thumbnail = new ui::ImageView(ui::ImageView::Fit::Square, kLogoThumbnail, row);
    _thumbnail->setObjectName(QStringLiteral("signatureThumbnail"));
    layout->addWidget(_thumbnail);
    _imageButton = ui::makeButton(QString(), ui::ButtonStyle::Outlined, row,
                                  ui::glyphIcon(ui::Glyph::Image, theme::liveColor(&theme::ColorScheme::primary)));
    _imageButton->setObjectName(QStringLiteral("imageButton"));
    layout->addWidget(_imageButton);
    _removeImage = new ui::IconButton(
        ui::glyphIcon(ui::Glyph::Close, theme::liveColor(&theme::ColorScheme::onSurfaceVariant)),
        QStringLiteral("Quitar imagen"), row);
    _removeImage->setObjectName(QStringLiteral("removeImageButton"));
    layout->addWidget(_removeImage);
    layout->addStretch();

    // Not awaited: the pick runs on and reports its end through pickFinished.
    connect(_imageButton, &QPushButton::clicked, this, [this] { _pickLogo(); });
    connect(_removeImage, &QToolButton::clicked, this, [this] {
        // The copy stays on disk: it may be what a saved signature still uses.
        _logoPath.reset();
        redraw();
    });
    return row;
}

QLineEdit *SignatureScreen::nameField() const
{
    return _name->lineEdit();
}

QLineEdit *SignatureScreen::positionField() const
{
    return _position->lineEdit();
}

QLineEdit *SignatureScreen::phoneField() const
{
    return _phone->lineEdit();
}

QLineEdit *SignatureScreen::webField() const
{
    return _web->lineEdit();
}

QVariantMap SignatureScreen::shownData() const
{
    // Uses the stored keys; logoPath is a null QVariant, not an empty string, when no image is
    // chosen, matching _load, which takes it only when it is a string.
    return {{QStringLiteral("template"), signatureTemplateName(_template)},
            {QStringLiteral("nombre"), _name->text()},
            {QStringLiteral("cargo"), _position->text()},
            {QStringLiteral("telefono"), _phone->text()},
            {QStringLiteral("web"), _web->text()},
            {QStringLiteral("logoPath"), _logoPath ? QVariant(*_logoPath) : QVariant::fromValue(nullptr)}};
}

void SignatureScreen::redraw()
{
    // Nothing of the form shows until _loaded; _saving only turns the save button busy.
    setTitleBarVisible(_loaded);
    _pages->setCurrentIndex(_loaded ? 1 : 0);
    _saveButton->setBusy(_saving);

    // Visible fields by template: soloImagen shows the explanation and the image row only; conLogo
    // shows name, position, phone, image row and size hint; conLogoYRedes adds the web field; any
    // other template shows name and position only. Hidden fields keep their text and still go into
    // shownData.
    const bool wholeImage = _template == SignatureTemplate::soloImagen;
    const bool logo = _template == SignatureTemplate::conLogo || _template == SignatureTemplate::conLogoYRedes;
    _chips->setCurrentIndex(int(std::find(kSignatureTemplates.begin(), kSignatureTemplates.end(), _template)
                                - kSignatureTemplates.begin()));
    _imageExplanation->setVisible(wholeImage);
    _name->setVisible(!wholeImage);
    _position->setVisible(!wholeImage);
    _phone->setVisible(logo);
    _imageRow->setVisible(wholeImage || logo);
    _logoHint->setVisible(logo);
    _web->setVisible(_template == SignatureTemplate::conLogoYRedes);

    // One thumbnail view serves both uses: square at 96 px for a whole image and 56 px for a logo.
    _thumbnail->setFit(ui::ImageView::Fit::Square, wholeImage ? kImageThumbnail : kLogoThumbnail);
    _thumbnail->setImage(_logoPath ? ui::imageFromFile(*_logoPath) : QImage());
    if (wholeImage)
        _imageButton->setText(_logoPath ? QStringLiteral("Cambiar imagen") : QStringLiteral("Elegir imagen de firma"));
    else
        _imageButton->setText(_logoPath ? QStringLiteral("Cambiar logo") : QStringLiteral("Elegir logo"));
    _removeImage->setVisible(_logoPath.has_value());

    // The preview gets the same values a save would write, so it follows every edit.
    _preview->setData(shownData());
}

QCoro::Task<> SignatureScreen::_load()
{
    // The screen may be destroyed or closed while the cache is read; self and isClosed are checked
    // after the await before any widget is touched.
    QPointer<SignatureScreen> self(this);
    std::optional<QVariantMap> data;
    bool failed = false;
    try {
        QCoro::Task<std::optional<QVariantMap>> reading = _cache.getSignatureData(_accountEmail);
        data = co_await std::move(reading);
    } catch (...) {
        // The form still opens, empty, and saving writes a sound row again.
        failed = true;
    }
    if (!self || isClosed())
        co_return;
    // No data (nothing stored) leaves the empty form with the simple template; stored values of
    // the wrong type become empty fields, and an unknown template name falls back to simple.
    if (data) {
        _name->setText(storedText(*data, "nombre"));
        _position->setText(storedText(*data, "cargo"));
        _phone->setText(storedText(*data, "telefono"));
        _web->setText(storedText(*data, "web"));
        const QVariant logo = data->value(QStringLiteral("logoPath"));
        if (logo.typeId() == QMetaType::QString)
            _logoPath = logo.toString();
        _template = signatureTemplateFromName(storedText(*data, "template")).value_or(SignatureTemplate::simple);
    }
    // A failed read still counts as loaded, so the form opens and saving stays possible.
    _loadError->setVisible(failed);
    _loaded = true;
    redraw();
    // Focus goes to the chip of the current template once the form is visible.
    setFocusProxy(_chips->chip(_chips->currentIndex()));
    // loaded is emitted only when the screen outlived the read and is still open.
    Q_EMIT loaded();
}

QCoro::Task<> SignatureScreen::_pickLogo()
{
    QPointer<SignatureScreen> self(this);
    // The same 800 px width and quality 85 are passed to storeImage below, so picker and copy
    // agree.
    QCoro::Task<std::optional<QString>> picking = platform::pickImage(this, 800, 85);
    const std::optional<QString> picked = co_await std::move(picking);
    if (!self || isClosed())
        co_return;
    if (!picked) {
        // A cancelled pick still signals that picking has ended.
        Q_EMIT pickFinished();
        co_return;
    }
    // Decoding, scaling and writing run on a worker thread; storeImage is static and touches no
    // widget.
    QFuture<StoredImage> storing =
        QtConcurrent::run(storeImage, *picked, platform::appDocumentsDirectory(), _accountEmail, 800, 85);
    const StoredImage stored = co_await storing;
    if (!self)
        co_return;
    // The copy is recorded before the closed check, so a screen closed during the copy still
    // deletes it just below.
    if (stored.path)
        _picks << *stored.path;
    if (isClosed()) {
        dropUnsavedPicks();
        co_return;
    }
    if (stored.path) {
        _logoPath = stored.path;
        redraw();
    } else {
        // A failed copy keeps the previous logo and shows why.
        ui::showSnackBar(this, stored.error);
    }
    Q_EMIT pickFinished();
}

void SignatureScreen::dropUnsavedPicks()
{
    // A save still under way may be storing one of them.
    if (_saving)
        return;
    // Each recorded copy is removed; a file already gone only makes QFile::remove return false.
    for (const QString &path : std::as_const(_picks))
        QFile::remove(path);
    _picks.clear();
}

QCoro::Task<> SignatureScreen::_save()
{
    // A second save while one runs is ignored.
    if (_saving)
        co_return;
    _saving = true;
    redraw();
    // The logo and texts are captured before the await, so edits made while saving change neither
    // what is written nor which copy is kept.
    const std::optional<QString> logo = _logoPath;
    const JsonMembers data =
        signatureStoredForm(_template, _name->text(), _position->text(), _phone->text(), _web->text(), logo);
    QPointer<SignatureScreen> self(this);
    bool saved = false;
    try {
        QCoro::Task<> saving = _cache.saveSignatureData(_accountEmail, data);
        co_await std::move(saving);
        saved = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    _saving = false;
    // Only the image just saved leaves _picks; any other picked copy is still deleted on close.
    if (saved && logo)
        _picks.removeAll(*logo);  // the signature uses it now
    // Closed during the save: the cleanup at closing was skipped because _saving was true, so it
    // runs now.
    if (isClosed()) {
        dropUnsavedPicks();
        co_return;
    }
    // On failure the form keeps its edits, and redraw clears the busy button.
    if (!saved) {
        redraw();
        ui::showSnackBar(this, sentences::kSignatureNotSaved);
        co_return;
    }
    ui::showSnackBar(this, sentences::kSignatureSaved);
    // On success the screen closes; the saved image already left _picks, so cleanup on close
    // spares it.
    closePage();
}
