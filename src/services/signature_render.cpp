/*
 * Turns the per-account signature data map into the HTML and plain-text blocks appended to
 * outgoing mail, and builds the ordered form that gets stored. Both renderings read the data
 * through SignatureContent::fromData, so the template and trimming rules are applied in one place.
 * The show* predicates then pick each element. Template names map both ways through
 * signatureTemplateName, which signatureTemplateFromName checks against each entry of
 * kSignatureTemplates.
 */
#include "services/signature_render.h"

#include "services/white_space.h"

#include <QStringList>

namespace {

// A value that is not a string (null included) reads as absent.
std::optional<QString> stringAt(const QVariantMap &data, const char *key)
{
    const auto it = data.constFind(QLatin1String(key));
    // Because of the typeId check, a number or a bool under a key reads as absent instead of being
    // converted to text.
    if (it == data.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

QString fieldAt(const QVariantMap &data, const char *key)
{
    // An absent field becomes empty after trimming, the same as a field of blanks only, so the
    // show* checks need only isEmpty.
    return text::trimmedString(stringAt(data, key).value_or(QString()));
}

QString imageTag(const QString &cid, const char *rest)
{
    // The content id is escaped because it sits inside a quoted attribute; `rest` closes that
    // attribute and the tag.
    return QStringLiteral("<img src=\"cid:") + cid.toHtmlEscaped() + QLatin1String(rest);
}

}  // namespace

QString signatureTemplateName(SignatureTemplate value)
{
    switch (value) {
    case SignatureTemplate::simple: return QStringLiteral("simple");
    case SignatureTemplate::conLogo: return QStringLiteral("conLogo");
    case SignatureTemplate::conLogoYRedes: return QStringLiteral("conLogoYRedes");
    case SignatureTemplate::soloImagen: return QStringLiteral("soloImagen");
    }
    // Reached only for a value outside the four enumerators, and it falls back to the simple name.
    return QStringLiteral("simple");
}

std::optional<SignatureTemplate> signatureTemplateFromName(const QString &name)
{
    for (const SignatureTemplate t : kSignatureTemplates) {
        if (signatureTemplateName(t) == name)
            return t;
    }
    return std::nullopt;
}

SignatureContent SignatureContent::fromData(const QVariantMap &data)
{
    SignatureContent c;
    // A string that names no template reads as conLogo; a missing or non-string value keeps the
    // simple default.
    if (const std::optional<QString> name = stringAt(data, "template"))
        c.layout = signatureTemplateFromName(*name).value_or(SignatureTemplate::conLogo);
    c.nombre = fieldAt(data, "nombre");
    c.cargo = fieldAt(data, "cargo");
    c.telefono = fieldAt(data, "telefono");
    c.web = fieldAt(data, "web");
    c.logoPath = stringAt(data, "logoPath");
    return c;
}

QString buildSignatureHtml(const QVariantMap &data, const std::optional<QString> &logoCid)
{
    const SignatureContent c = SignatureContent::fromData(data);
    if (c.showsWholeImage())
        return logoCid ? imageTag(*logoCid, "\" alt=\"firma\" style=\"max-width:100%;display:block;\">") : QString();

    QString html;
    if (c.showsLogo() && logoCid)
        html += imageTag(*logoCid, "\" alt=\"logo\" style=\"max-height:50px;display:block;margin-bottom:8px;\">");
    if (c.showsName())
        html += QStringLiteral("\U0001F464 <strong>") + c.nombre.toHtmlEscaped() + QStringLiteral("</strong><br>");
    if (c.showsPosition())
        html += QStringLiteral("\U0001F4BC ") + c.cargo.toHtmlEscaped() + QStringLiteral("<br>");
    if (c.showsPhone())
        html += QStringLiteral("\U0001F4DE ") + c.telefono.toHtmlEscaped() + QStringLiteral("<br>");
    if (c.showsWeb())
        html += QStringLiteral("\U0001F310 ") + c.web.toHtmlEscaped() + QStringLiteral("<br>");
    return html;
}

QString buildSignaturePlainText(const QVariantMap &data)
{
    const SignatureContent c = SignatureContent::fromData(data);
    QStringList lines;
    if (c.showsName())
        lines << QStringLiteral("\U0001F464 ") + c.nombre;
    if (c.showsPosition())
        lines << QStringLiteral("\U0001F4BC ") + c.cargo;
    // Unlike the HTML, these lines are not escaped, and the phone gets a "Tel: " label in place of
    // an icon.
    if (c.showsPhone())
        lines << QStringLiteral("Tel: ") + c.telefono;
    if (c.showsWeb())
        lines << c.web;
    return lines.join(u'\n');
}

QList<std::pair<QString, QJsonValue>> signatureStoredForm(SignatureTemplate layout, const QString &nombre,
                                                          const QString &cargo, const QString &telefono,
                                                          const QString &web, const std::optional<QString> &logoPath)
{
    // Every key is written, logoPath as JSON null when absent, so a saved row always holds all six
    // keys in this order.
    return {{QStringLiteral("template"), signatureTemplateName(layout)},
            {QStringLiteral("nombre"), text::trimmedString(nombre)},
            {QStringLiteral("cargo"), text::trimmedString(cargo)},
            {QStringLiteral("telefono"), text::trimmedString(telefono)},
            {QStringLiteral("web"), text::trimmedString(web)},
            {QStringLiteral("logoPath"), logoPath ? QJsonValue(*logoPath) : QJsonValue(QJsonValue::Null)}};
}
