#pragma once

#include "services/signature_render.h"
#include "ui/page.h"

#include <QCoroTask>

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
// template hides keep their text and are saved with the rest. A picked image is copied
// into the documents directory under imageFileName(); copies are never deleted.
class SignatureScreen : public ui::Page {
    Q_OBJECT
public:
    SignatureScreen(MessageCache &cache, QString accountEmail, QWidget *parent = nullptr);

    // "firma_" + addressHash(accountEmail) in decimal + the picked file's extension with its
    // dot, as written (".jpg" when the name has none). The same address and extension always
    // give the same name, so a later pick replaces the earlier copy.
    static QString imageFileName(const QString &accountEmail, const QString &pickedPath);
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

    MessageCache &_cache;
    const QString _accountEmail;

    SignatureTemplate _template = SignatureTemplate::simple;
    std::optional<QString> _logoPath;
    bool _loaded = false;
    bool _saving = false;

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
