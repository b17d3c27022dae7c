/*
 * Builds and fills the signature preview: the constructor stacks two image views and five hidden
 * text labels in one column, and setData turns a stored signature map into a SignatureContent,
 * then shows or hides each row by what that content says the template shows. Both image views are
 * given the same decoded file, so the logo and the whole image always come from one source.
 * shownTexts and shownImage read back visibility, which is why every row is toggled with
 * setVisible rather than only emptied.
 */
#include "screens/compose/signature_preview.h"

#include "services/signature_render.h"
#include "ui/content/image_view.h"

#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Every text row starts hidden and in plain text; setData decides which ones appear.
QLabel *line(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // typed by the user: never markup
    label->setWordWrap(true);
    label->hide();
    return label;
}

void showLine(QLabel *label, bool visible, const QString &text)
{
    // A hidden row's text is cleared as well, so no earlier value lingers behind it.
    label->setText(visible ? text : QString());
    label->setVisible(visible);
}

}  // namespace

SignaturePreview::SignaturePreview(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("signaturePreview"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // The 2 px spacing set here is subtracted from the logo's bottom margin below: 6 − 2 leaves 4,
    // and the spacing brings the gap back to 6 px, so changing one means checking the other.
    _column->setSpacing(2);

    _logo = new ui::ImageView(ui::ImageView::Fit::Height, kLogoHeight, this);
    _logo->setObjectName(QStringLiteral("signatureLogo"));
    // The column's own spacing is part of the gap under the logo.
    _logo->setContentsMargins(0, 0, 0, kLogoGap - _column->spacing());
    _logo->setAccessibleName(QStringLiteral("Logo de la firma"));
    _whole = new ui::ImageView(ui::ImageView::Fit::Width, 0, this);
    _whole->setObjectName(QStringLiteral("signatureImage"));
    _whole->setAccessibleName(QStringLiteral("Imagen de la firma"));
    _placeholder = line(this);
    _placeholder->setObjectName(QStringLiteral("signaturePlaceholder"));
    _placeholder->setProperty("tone", QStringLiteral("muted"));
    _name = line(this);
    _name->setObjectName(QStringLiteral("signatureName"));
    QFont bold = _name->font();
    bold.setWeight(QFont::Bold);
    _name->setFont(bold);
    _position = line(this);
    _phone = line(this);
    _web = line(this);

    // Images at the start of the line; text lines take the whole width, so they wrap there.
    _column->addWidget(_logo, 0, Qt::AlignLeft);
    _column->addWidget(_whole, 0, Qt::AlignLeft);
    for (QLabel *label : {_placeholder, _name, _position, _phone, _web})
        _column->addWidget(label);
}

void SignaturePreview::setData(const QVariantMap &data)
{
    const SignatureContent c = SignatureContent::fromData(data);
    // The path must be present and name an existing file; otherwise the image stays null, and for
    // a whole-image template the placeholder appears instead.
    const bool hasFile = c.logoPath && QFileInfo::exists(*c.logoPath);
    const QImage image = hasFile ? ui::imageFromFile(*c.logoPath) : QImage();

    _whole->setImage(c.showsWholeImage() ? image : QImage());
    // The placeholder appears only for the whole-image template with no file at the path; a file
    // that exists but does not decode gives no placeholder.
    showLine(_placeholder, c.showsWholeImage() && !hasFile, QStringLiteral("(elige una imagen)"));
    _logo->setImage(c.showsLogo() ? image : QImage());
    showLine(_name, c.showsName(), QStringLiteral("\U0001F464 ") + c.nombre);
    showLine(_position, c.showsPosition(), QStringLiteral("\U0001F4BC ") + c.cargo);
    showLine(_phone, c.showsPhone(), QStringLiteral("\U0001F4DE ") + c.telefono);
    showLine(_web, c.showsWeb(), QStringLiteral("\U0001F310 ") + c.web);
    // Rows may have appeared or vanished and the size policy is Maximum, so the layout must
    // recompute the preferred height.
    updateGeometry();
}

QStringList SignaturePreview::shownTexts() const
{
    QStringList out;
    for (const QLabel *label : {_placeholder, _name, _position, _phone, _web}) {
        if (!label->isHidden())
            out << label->text();
    }
    return out;
}

ui::ImageView *SignaturePreview::shownImage() const
{
    // The logo view is reported first when both happen to be visible.
    if (!_logo->isHidden())
        return _logo;
    if (!_whole->isHidden())
        return _whole;
    return nullptr;
}

// Constructs and fills in one step; the given parent owns the result.
SignaturePreview *buildSignaturePreview(const QVariantMap &data, QWidget *parent)
{
    auto *preview = new SignaturePreview(parent);
    preview->setData(data);
    return preview;
}
