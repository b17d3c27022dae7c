/*
 * Cleans text and CSS taken from message HTML. decodeEntities turns named and numeric character
 * references into characters, and escapeAttribute escapes the characters it handles for use inside
 * an attribute value. clampSize and clampInt bound numeric attributes. sanitizeDeclarations drops
 * declarations with unwanted properties or values and caps the numbers in the rest, using
 * kMaxFontPixels and kMaxLength converted into each unit by pixelsPer. sanitizeStyleSheet strips
 * comments and @import rules, then passes every innermost brace block through
 * sanitizeDeclarations.
 */
#include "ui/content/body_rewriter.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace ui::bodyhtml {

namespace detail {

// For example, "&lt;b&gt;" becomes "<b>" and "&#x41;" becomes "A". Names are matched without
// regard to case, and a missing ';' is accepted. The scan reads at most 11 characters after '&'.
// An unknown name, a code of 0, a surrogate or a value past U+10FFFF keeps the '&', and the rest
// is copied as plain text.
QString decodeEntities(QStringView s)
{
    if (!s.contains(u'&'))
        return s.toString();
    static const QHash<QString, QChar> named{{"amp", u'&'},  {"lt", u'<'},   {"gt", u'>'},
                                             {"quot", u'"'}, {"apos", u'\''}, {"nbsp", QChar(0xA0)}};
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'&') {
            out += s[i];
            continue;
        }
        qsizetype end = i + 1;
        while (end < s.size() && end - i < 12 && (s[end].isLetterOrNumber() || s[end] == u'#'))
            ++end;
        const QStringView body = s.sliced(i + 1, end - i - 1);
        char32_t code = 0;
        bool ok = false;
        if (body.startsWith(u"#x") || body.startsWith(u"#X")) {
            code = body.sliced(2).toUInt(&ok, 16);
        } else if (body.startsWith(u'#')) {
            code = body.sliced(1).toUInt(&ok, 10);
        } else if (const auto it = named.constFind(body.toString().toLower()); it != named.cend()) {
            out += *it;
            // The index lands on the ';' when there is one, or on the name's last character, so
            // the loop's ++i continues after the reference.
            i = end < s.size() && s[end] == u';' ? end : end - 1;
            continue;
        }
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            out += QString::fromUcs4(&code, 1);
            i = end < s.size() && s[end] == u';' ? end : end - 1;
            continue;
        }
        out += u'&';
    }
    return out;
}

QString escapeAttribute(const QString &value)
{
    QString out = value;
    // '&' goes first so the ampersands that the later replacements add are not escaped a second
    // time.
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'"', QLatin1String("&quot;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    return out;
}

namespace {

// A number as an attribute gives it ("600", " 80px", "50%"): its value and whether it is a
// percentage; nullopt when it does not start with a number.
struct Number {
    double value = 0;
    bool percent = false;
};
std::optional<Number> parseNumber(QStringView text)
{
    text = text.trimmed();
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype digits = i;
    while (i < text.size() && (text[i].isDigit() || text[i] == u'.'))
        ++i;
    if (i == digits)
        return std::nullopt;
    bool ok = false;
    const double v = text.first(i).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return Number{v, i < text.size() && text[i] == u'%'};
}

QString formatNumber(double v)
{
    // Whole numbers print without decimals, and others with two: 600 gives "600" and 2.5 gives
    // "2.50".
    return QString::number(v, 'f', v == std::floor(v) ? 0 : 2);
}

}  // namespace

// A width or height attribute within [0, max] pixels or [0, 100] percent; empty to drop it.
QString clampSize(const QString &value, int max)
{
    // With max 800, "1200px" gives "800" with the unit dropped, "150%" gives "100%", and a
    // negative value drops the attribute.
    const auto n = parseNumber(value);
    if (!n || n->value < 0)
        return {};
    if (n->percent)
        return formatNumber(std::min(n->value, 100.0)) + u'%';
    return formatNumber(std::min(n->value, double(max)));
}

QString clampInt(const QString &value, int min, int max)
{
    // Text that does not start with a number drops the attribute. Otherwise the value is clamped
    // and truncated toward zero: "2.7" gives "2", and "99999" with max 1000 gives "1000".
    const auto n = parseNumber(value);
    if (!n)
        return {};
    return QString::number(qBound(min, int(std::clamp(n->value, double(min), double(max))), max));
}

namespace {

double pixelsPer(QStringView unit)
{
    // No unit, px and unknown units count as pixels. Lookup ignores case. A pixel cap is divided
    // by this factor, so a cap of L px becomes L / 96 for inches.
    if (unit.isEmpty() || unit.compare(u"px", Qt::CaseInsensitive) == 0)
        return 1;
    static const QHash<QString, double> factors{{"pt", 4.0 / 3}, {"pc", 16}, {"em", 16}, {"rem", 16},
                                                {"ex", 8},       {"ch", 8},  {"cm", 37.8}, {"mm", 3.78},
                                                {"in", 96},      {"q", 0.945}, {"vh", 8}, {"vw", 12},
                                                {"vmin", 8},     {"vmax", 12}};
    return factors.value(unit.toString().toLower(), 1);
}

QString clampCssValue(const QString &property, const QString &value)
{
    // A number not inside a word, a colour ("#333") or a name: "12px", "-3.5em", ".5", "120%",
    // "1e9" (the layout reads exponents too).
    static const QRegularExpression number(
        QStringLiteral(R"((?<![\w#.\-])([+-]?)((?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)([a-zA-Z]+|%)?)"));
    // The lookbehind skips numbers glued to a letter, digit, '#', '.' or '-', so "#333" and "h1"
    // stay as they are. The sign is captured apart from the magnitude, so only the magnitude is
    // capped: "-99999px" becomes "-" plus the cap.
    const bool fontSize = property == u"font-size" || property == u"font";
    const bool lineHeight = property == u"line-height";
    const bool weight = property == u"font-weight" || property.contains(u"color") || property == u"opacity" ||
                        property == u"z-index";
    // Weights, colours, opacity and z-index are kept unchanged because their numbers are not
    // lengths.
    if (weight)
        return value;
    QString out;
    qsizetype at = 0;
    auto it = number.globalMatch(value);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(value).sliced(at, m.capturedStart() - at);
        at = m.capturedEnd();
        const QString unit = m.captured(3);
        double v = m.captured(2).toDouble();
        if (!std::isfinite(v))
            v = 0;
        double limit;
        // Percentages are capped at 600 for font sizes, 1000 for line-height and 100 otherwise. A
        // unitless line-height is capped at 10.
        if (unit == u"%") {
            limit = fontSize ? 600 : lineHeight ? 1000 : 100;
        } else if (unit.isEmpty() && lineHeight) {
            limit = 10;  // a multiple of the font size
        } else {
            limit = (fontSize ? kMaxFontPixels : kMaxLength) / pixelsPer(unit);
        }
        out += m.captured(1) + formatNumber(std::min(v, limit)) + unit;
    }
    out += QStringView(value).sliced(at);
    return out;
}

QString clampWhiteSpace(const QString &value)
{
    const QString v = value.trimmed().toLower();
    // Lines that may not wrap would widen the body, so nowrap becomes normal and pre becomes
    // pre-wrap. Any other value is kept as written, untrimmed.
    if (v == u"nowrap")
        return QStringLiteral("normal");
    if (v == u"pre")
        return QStringLiteral("pre-wrap");
    return value;
}

}  // namespace

}  // namespace detail

using namespace detail;

// Splits on ';' and keeps a declaration only when its lowercased property has letters and hyphens
// only and does not start with "-qt-". Example: "COLOR: red; -qt-foo: x" yields "color: red".
QString sanitizeDeclarations(QStringView css)
{
    QStringList kept;
    for (QStringView declaration : css.split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString property = declaration.first(colon).trimmed().toString().toLower();
        QString value = declaration.sliced(colon + 1).trimmed().toString();
        if (property.isEmpty() || property.startsWith(u"-qt-") ||
            !std::all_of(property.cbegin(), property.cend(), [](QChar c) { return c.isLetter() || c == u'-'; }))
            continue;
        // Nothing that reaches outside the message or runs.
        const QString lower = value.toLower();
        // A declaration whose value has expression(, url(, '<' or a brace is dropped whole.
        if (lower.contains(u"expression(") || lower.contains(u"url(") || value.contains(u'<') ||
            value.contains(u'{') || value.contains(u'}'))
            continue;
        value = property == u"white-space" ? clampWhiteSpace(value) : clampCssValue(property, value);
        kept << property + QLatin1String(": ") + value;
    }
    return kept.join(QLatin1String("; "));
}

QString detail::sanitizeStyleSheet(const QString &sheet)
{
    QString s = sheet;
    // An unterminated comment is removed up to the end of the sheet, and comments go before the
    // other passes so their text never reaches them.
    static const QRegularExpression comments(QStringLiteral(R"(/\*.*?(\*/|$))"),
                                             QRegularExpression::DotMatchesEverythingOption);
    s.remove(comments);
    static const QRegularExpression imports(QStringLiteral(R"(@import[^;]*;?)"),
                                            QRegularExpression::CaseInsensitiveOption);
    s.remove(imports);
    // Every innermost block is a declaration list (also inside @media).
    static const QRegularExpression block(QStringLiteral(R"(\{([^{}]*)\})"));
    QString out;
    qsizetype at = 0;
    auto it = block.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(s).sliced(at, m.capturedStart() - at);
        out += u'{' + sanitizeDeclarations(m.capturedView(1)) + u'}';
        at = m.capturedEnd();
    }
    out += QStringView(s).sliced(at);
    out.remove(u'<');
    return out;
}

}  // namespace ui::bodyhtml
