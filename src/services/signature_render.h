#pragma once

// The signature of an account in its forms for an outgoing message. The signature data is
// the JSON object stored per account (MessageCache::getSignatureData / saveSignatureData),
// as a QVariantMap with the keys below; missing keys are allowed everywhere.
//
//   "template"  name of a SignatureTemplate        absent or null: "simple"
//   "nombre"    the person's name                  absent or null: empty
//   "cargo"     position and/or company            absent or null: empty
//   "telefono"  phone number, free text            absent or null: empty
//   "web"       web page address, free text        absent or null: empty
//   "logoPath"  absolute path of a local image:    absent or null: no image
//               the logo, or for soloImagen the whole signature
//
// The stored form holds all six keys in that order (the screen that saves writes them so),
// the four texts trimmed. A value that is not a string reads as absent.
//
// The renderings never touch the disk or the network; whether the image file exists is the
// caller's business (see buildSignatureHtml's logoCid).

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <array>
#include <optional>
#include <utility>

// The signature layouts, in the order the editor offers them.
enum class SignatureTemplate { simple, conLogo, conLogoYRedes, soloImagen };

inline constexpr std::array<SignatureTemplate, 4> kSignatureTemplates = {
    SignatureTemplate::simple, SignatureTemplate::conLogo, SignatureTemplate::conLogoYRedes,
    SignatureTemplate::soloImagen};

// The stored name of a template: "simple", "conLogo", "conLogoYRedes", "soloImagen".
QString signatureTemplateName(SignatureTemplate value);
// The template with exactly that name (case-sensitive), or none. The signature editor
// shows `simple` for none; the renderings read it as conLogo (see SignatureContent).
std::optional<SignatureTemplate> signatureTemplateFromName(const QString &name);

// The signature data as the renderings (and the preview) read it. Which elements a
// template shows, top to bottom, each also needing its field present or its image:
//
//   element                 simple  conLogo  conLogoYRedes  soloImagen
//   logo image              -       yes      yes            -
//   whole-signature image   -       -        -              yes
//   name, position          yes     yes      yes            -
//   phone                   -       yes      yes            -
//   web page                -       -        yes            -
struct SignatureContent {
    // "template" absent, null or not a string: simple. A name of no template (say, one
    // written by a later version) reads as conLogo.
    SignatureTemplate layout = SignatureTemplate::simple;
    // Trimmed (services/white_space.h); empty means the field is absent, so a field of
    // blanks only is absent too.
    QString nombre;
    QString cargo;
    QString telefono;
    QString web;
    std::optional<QString> logoPath;  // as stored, not checked on disk

    bool showsWholeImage() const { return layout == SignatureTemplate::soloImagen; }
    bool showsLogo() const { return layout == SignatureTemplate::conLogo || layout == SignatureTemplate::conLogoYRedes; }
    bool showsName() const { return !showsWholeImage() && !nombre.isEmpty(); }
    bool showsPosition() const { return !showsWholeImage() && !cargo.isEmpty(); }
    bool showsPhone() const { return showsLogo() && !telefono.isEmpty(); }
    bool showsWeb() const { return layout == SignatureTemplate::conLogoYRedes && !web.isEmpty(); }

    static SignatureContent fromData(const QVariantMap &data);
};

// The stored form of a signature, for MessageCache::saveSignatureData: the six keys in the
// order above, "template" by name, the four texts trimmed, "logoPath" as text or null.
QList<std::pair<QString, QJsonValue>> signatureStoredForm(SignatureTemplate layout, const QString &nombre,
                                                          const QString &cargo, const QString &telefono,
                                                          const QString &web, const std::optional<QString> &logoPath);

// The content id of the inline logo part that the compose screen attaches.
inline constexpr const char *kSignatureLogoCid = "firma_logo";

// The HTML fragment appended to a message's HTML part. logoCid: the content id under which
// the caller attaches the image as an inline part — pass it exactly when the part is
// attached, and nothing otherwise.
//
// soloImagen: `<img src="cid:ID" alt="firma" style="max-width:100%;display:block;">` with a
// logoCid, empty text without. Otherwise these pieces, joined without separators:
//   logo (not simple, logoCid given)
//       `<img src="cid:ID" alt="logo" style="max-height:50px;display:block;margin-bottom:8px;">`
//   name        "👤 <strong>" name "</strong><br>"
//   position    "💼 " position "<br>"
//   phone       "📞 " phone "<br>"
//   web page    "🌐 " address "<br>"   (plain text, not a link)
// The four texts are HTML-escaped ("&", "<", ">", '"'): a company "Pérez <Asesores>" reads the
// same in the HTML part as in the plain part. Empty data gives empty text.
QString buildSignatureHtml(const QVariantMap &data, const std::optional<QString> &logoCid = std::nullopt);

// The block appended to a message's plain-text part: one line each for "👤 " name,
// "💼 " position, "Tel: " phone, and the web address alone, as the template shows them,
// joined with "\n" without one at the end. soloImagen and empty data give empty text.
QString buildSignaturePlainText(const QVariantMap &data);
