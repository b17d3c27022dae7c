#pragma once

#include "services/signature_render.h"
#include "ui/navigation/page.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

class MessageCache;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class SignaturePreview;

namespace ui {
class ChipGroup;
class IconButton;
class ImageView;
class TextField;
}  // namespace ui

// The signature editor of one account: a template, the fields it uses, a logo or a
// ready-made signature image, a live preview, and saving into the store. Fields the chosen
// template hides keep their text and are saved with the rest.
//
// A picked file must be an image ("Ese archivo no es una imagen." otherwise). It is stored
// re-encoded in the documents directory, as PNG when it has transparency and as JPEG
// otherwise, in a file of its own (imageFileName()): the logo a saved signature uses changes
// only when "Guardar" stores the new path, and leaving without saving keeps it. Picks that
// were not saved are removed when the screen closes; a file a signature was saved with is
// never removed.
class SignatureScreen : public ui::Page {
    Q_OBJECT
public:
    SignatureScreen(MessageCache &cache, QString accountEmail, QWidget *parent = nullptr);

    // "firma_" + addressHash(accountEmail) in decimal + "_" + stamp + ".png" or ".jpg": one
    // name per pick (stamp: the time of the pick in milliseconds, counted up past a name
    // already taken).
    static QString imageFileName(const QString &accountEmail, qint64 stamp, bool png);
    // The picked file as a stored image in directory: decoded (an error when it is no
    // image), made at most maxWidth wide, written as PNG or JPEG under a new name. The path
    // written, or the sentence that says why there is none. Runs on any thread.
    struct StoredImage {
        std::optional<QString> path;
        QString error;
    };
    static StoredImage storeImage(const QString &picked, const QString &directory, const QString &accountEmail,
                                  int maxWidth = 800, int quality = 85);
    // 32-bit FNV-1a of the address's UTF-8 bytes: the same in every run (qHash is seeded
    // per process).
    static quint32 addressHash(const QString &address);

    // State and widgets, for tests and screen readers.
    const QString &accountEmail() const { return _accountEmail; }
    bool isLoaded() const { return _loaded; }
    bool isSaving() const { return _saving; }
    SignatureTemplate currentTemplate() const { return _template; }
    const std::optional<QString> &logoPath() const { return _logoPath; }
    ui::ChipGroup *templateChips() const { return _chips; }
    QLineEdit *nameField() const;
    QLineEdit *positionField() const;
    QLineEdit *phoneField() const;
    QLineEdit *webField() const;
    QPushButton *imageButton() const { return _imageButton; }
    ui::IconButton *removeImageButton() const { return _removeImage; }
    ui::ImageView *thumbnail() const { return _thumbnail; }
    SignaturePreview *preview() const { return _preview; }
    ui::IconButton *saveButton() const { return _saveButton; }
    QLabel *loadError() const { return _loadError; }

Q_SIGNALS:
    void loaded();
    // A pick has ended: copied, cancelled or failed.
    void pickFinished();

private:
    QCoro::Task<> _load();
    QCoro::Task<> _pickLogo();
    QCoro::Task<> _save();
    void redraw();
    QWidget *buildForm();
    QWidget *buildImageRow(QWidget *parent);
    QVariantMap shownData() const;
    // Removes the picks that no saved signature uses.
    void dropUnsavedPicks();

    MessageCache &_cache;
    const QString _accountEmail;

    SignatureTemplate _template = SignatureTemplate::simple;
    std::optional<QString> _logoPath;
    bool _loaded = false;
    bool _saving = false;
    // The files picked here; the one a save stores leaves this list.
    QStringList _picks;

    QStackedWidget *_pages;
    ui::IconButton *_saveButton;
    QLabel *_loadError;
    ui::ChipGroup *_chips;
    QLabel *_imageExplanation;
    ui::TextField *_name;
    ui::TextField *_position;
    ui::TextField *_phone;
    QWidget *_imageRow;
    ui::ImageView *_thumbnail;
    QPushButton *_imageButton;
    ui::IconButton *_removeImage;
    QLabel *_logoHint;
    ui::TextField *_web;
    SignaturePreview *_preview;
};
