#pragma once

#include <QVariantMap>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ui {
class ImageView;
}

// The on-screen form of a signature, under the compose form and live in the signature
// editor: a left-aligned column as tall as its content. Its rows, top to bottom, as the
// template shows them: the logo 36 px high with 6 px below it, the name in bold, the
// position, the phone and the web page, each behind its emoji. A soloImagen signature shows
// its image alone at its natural size, scaled down to the width, or "(elige una imagen)"
// while there is no file at its path. An image file that does not decode shows nothing.
// Whether the file exists is looked up again at every setData.
class SignaturePreview : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLogoHeight = 36;
    static constexpr int kLogoGap = 6;

    explicit SignaturePreview(QWidget *parent = nullptr);

    void setData(const QVariantMap &data);

    // What is shown now, for tests and screen readers: the text rows in order, and the
    // image view that is visible (null when none).
    QStringList shownTexts() const;
    ui::ImageView *shownImage() const;
    QLabel *nameLabel() const { return _name; }

private:
    QVBoxLayout *_column;
    ui::ImageView *_logo;
    ui::ImageView *_whole;
    QLabel *_placeholder;
    QLabel *_name;
    QLabel *_position;
    QLabel *_phone;
    QLabel *_web;
};

SignaturePreview *buildSignaturePreview(const QVariantMap &data, QWidget *parent = nullptr);
