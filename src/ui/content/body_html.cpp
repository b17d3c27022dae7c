#include "ui/content/body_html.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace ui::bodyhtml {

namespace {

constexpr int kMaxTagLength = 2048;        // one tag as written back, attributes included
constexpr int kMaxStyleSheet = 16 * 1024;  // all of a message's style sheets together
constexpr int kMaxBorder = 20;
constexpr int kMaxCellGap = 100;  // cellpadding, cellspacing
constexpr int kMaxListNumber = 100000;

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c == u'.';
}

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

const QSet<QString> &voidElements()
{
    static const QSet<QString> set{"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                                   "meta", "param", "source", "track", "wbr", "basefont", "keygen"};
    return set;
}

// Elements whose start closes an open paragraph, and which a segment may end after.
const QSet<QString> &blockElements()
{
    static const QSet<QString> set{"address", "article", "aside", "blockquote", "center", "dd", "div", "dl",
                                   "dt", "fieldset", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
                                   "h6", "header", "hr", "li", "main", "nav", "ol", "p", "pre", "section",
                                   "table", "ul", "tr"};
    return set;
}

// Dropped with everything inside them.
const QSet<QString> &droppedWithContent()
{
    static const QSet<QString> set{"script", "style", "title", "xml", "template"};
    return set;
}

// Dropped, their content kept (or they have none).
const QSet<QString> &droppedTags()
{
    static const QSet<QString> set{"html", "head", "body", "meta", "link", "base", "col", "colgroup", "frameset",
                                   "frame", "basefont"};
    return set;
}

bool isTablePart(const QString &name)
{
    return name == u"tr" || name == u"td" || name == u"th" || name == u"tbody" || name == u"thead" ||
           name == u"tfoot" || name == u"caption";
}

// ---- values ----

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
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'"', QLatin1String("&quot;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    return out;
}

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
    return QString::number(v, 'f', v == std::floor(v) ? 0 : 2);
}

// A width or height attribute within [0, max] pixels or [0, 100] percent; empty to drop it.
QString clampSize(const QString &value, int max)
{
    const auto n = parseNumber(value);
    if (!n || n->value < 0)
        return {};
    if (n->percent)
        return formatNumber(std::min(n->value, 100.0)) + u'%';
    return formatNumber(std::min(n->value, double(max)));
}

QString clampInt(const QString &value, int min, int max)
{
    const auto n = parseNumber(value);
    if (!n)
        return {};
    return QString::number(qBound(min, int(std::clamp(n->value, double(min), double(max))), max));
}

// ---- CSS ----

double pixelsPer(QStringView unit)
{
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
    const bool fontSize = property == u"font-size" || property == u"font";
    const bool lineHeight = property == u"line-height";
    const bool weight = property == u"font-weight" || property.contains(u"color") || property == u"opacity" ||
                        property == u"z-index";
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
    if (v == u"nowrap")
        return QStringLiteral("normal");
    if (v == u"pre")
        return QStringLiteral("pre-wrap");
    return value;
}

}  // namespace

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
        if (lower.contains(u"expression(") || lower.contains(u"url(") || value.contains(u'<') ||
            value.contains(u'{') || value.contains(u'}'))
            continue;
        value = property == u"white-space" ? clampWhiteSpace(value) : clampCssValue(property, value);
        kept << property + QLatin1String(": ") + value;
    }
    return kept.join(QLatin1String("; "));
}

namespace {

QString sanitizeStyleSheet(const QString &sheet)
{
    QString s = sheet;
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

// ---- the rewriter ----

struct Attribute {
    QString name;
    QString value;
};

struct Open {
    QString name;       // as written by the sender
    QString tag;        // as written back, to reopen it in the next segment
    QString closeName;  // the element written back (a flattened cell is a div)
    bool emitted = true;
    bool flat = false;  // a table beyond the nesting cap, or a part of one: blocks, not a grid
    int grid = 0;       // grid cells covered by this table's cells so far (tables only)
    int pendingRows = 0;  // rows a rowspan still reaches into (tables only)
    int cells = 0;      // cells opened in this row so far (rows only)
    bool firstCell = false;  // nothing precedes this cell in its row (cells only)
    int items = 0;      // items opened in this list so far (ordered lists only)
    QList<Attribute> attributes = {};  // as written back (blocks only: see reopenTag)
};

class Rewriter {
public:
    Rewriter(const std::function<bool()> &cancelled, Cutting cutting)
        : m_cancelled(cancelled), m_whole(cutting == Cutting::Whole)
    {
    }

    Parts run(const QString &html);

private:
    void text(QStringView t);
    void startTag(const QString &name, QList<Attribute> attributes, bool selfClosing);
    void endTag(const QString &name);
    void rawText(const QString &name, QStringView content);

    void push(Open open);
    void popTo(qsizetype index);  // pops every entry from the top down to index, inclusive
    qsizetype find(const QString &name, bool withinTable) const;
    qsizetype nearestTable() const;
    int tableDepth() const;
    double costFactor() const;  // what a character costs at the current table depth
    void closeParagraph();
    void offerCut(bool row);
    Join cleanJoin(bool row) const;
    void forceCut();
    void split(Join join);
    QString reopenTag(const Open &open) const;
    QString writeTag(const QString &name, const QList<Attribute> &attributes) const;
    QList<Attribute> cleanAttributes(const QString &name, const QList<Attribute> &attributes, Open *table);

    const std::function<bool()> &m_cancelled;
    const bool m_whole;
    QList<Open> m_stack;
    QHash<QString, int> m_droppedOpen;  // tags beyond the depth cap, by name
    QString m_current;
    double m_weight = 0;        // the current segment's estimated layout cost, in characters
    double m_prefixWeight = 0;  // what reopening cost of it
    QStringList m_segments;
    QList<Join> m_joins;
    Join m_join;  // how the current segment continues the one before it
    qsizetype m_openedAt = -1;  // where the last element opened ends in m_current
    QString m_styleSheet;
    QString m_bodyAttributes;
    QString m_background;
};

qsizetype Rewriter::nearestTable() const
{
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i)
        if (m_stack[i].name == u"table")
            return i;
    return -1;
}

int Rewriter::tableDepth() const
{
    return int(std::count_if(m_stack.cbegin(), m_stack.cend(),
                             [](const Open &o) { return o.name == u"table" && o.emitted; }));
}

double Rewriter::costFactor() const
{
    // Each level of tables lays its content out again, about twice.
    return double(1 << qMax(0, tableDepth() - 1));
}

qsizetype Rewriter::find(const QString &name, bool withinTable) const
{
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
        const QString &n = m_stack[i].name;
        if (n == name)
            return i;
        // An element is not closed from inside a cell or a table it contains.
        if (n == u"table" || (!withinTable && (n == u"td" || n == u"th" || n == u"caption")))
            return -1;
    }
    return -1;
}

void Rewriter::push(Open open)
{
    if (open.emitted) {
        m_current += open.tag;
        m_weight += open.tag.size() * costFactor();
        m_openedAt = m_current.size();
    }
    m_stack << std::move(open);
}

void Rewriter::popTo(qsizetype index)
{
    bool block = false;
    while (m_stack.size() > index) {
        const Open top = m_stack.takeLast();
        if (top.emitted)
            m_current += QLatin1String("</") + top.closeName + u'>';
        if (top.name == u"tr") {
            const qsizetype t = nearestTable();
            if (t >= 0 && m_stack[t].pendingRows > 0)
                --m_stack[t].pendingRows;
        }
        block = block || blockElements().contains(top.name);
    }
    if (block)
        forceCut();
}

void Rewriter::closeParagraph()
{
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
        const QString &n = m_stack[i].name;
        if (n == u"p") {
            popTo(i);
            return;
        }
        if (blockElements().contains(n) || isTablePart(n))
            return;
    }
}

// A cut offered before a row or a block starts, taken when the segment is long enough and the
// cut is clean: the next segment then continues exactly where this one stops, and the view can
// join their layouts without a seam (see Join).
void Rewriter::offerCut(bool row)
{
    // Right after an element opened, a cut would leave it empty where it ends.
    if (m_whole || m_weight - m_prefixWeight < kSegmentTarget || m_current.size() == m_openedAt)
        return;
    const Join join = cleanJoin(row);
    if (join.kind != Join::Forced)
        split(join);
}

Join Rewriter::cleanJoin(bool row) const
{
    int depth = 0;
    bool inCell = false;
    for (const Open &o : m_stack) {
        // Inside an item a cut would start a new one (a second bullet); a caption is one line.
        if (o.name == u"li" || o.name == u"dd" || o.name == u"dt" || o.name == u"caption")
            return {};
        if (o.flat || !o.emitted)
            continue;
        if (o.name == u"table") {
            // A rowspan reaching past the cut would be cut short.
            if (o.pendingRows > 0)
                return {};
            ++depth;
            inCell = false;
        } else if (o.name == u"td" || o.name == u"th") {
            // Reopened, a cell becomes the first of its row: only a first cell keeps its column.
            if (!o.firstCell)
                return {};
            inCell = true;
        }
    }
    if (row)
        return depth > 0 && !inCell ? Join{Join::Rows, depth} : Join{};
    if (depth == 0)
        return {Join::Blocks, 0};
    return inCell ? Join{Join::CellBlocks, depth} : Join{};
}

// Past the hard cap a segment ends at the next block wherever it is.
void Rewriter::forceCut()
{
    if (!m_whole && m_weight - m_prefixWeight >= kSegmentHardCap)
        split({});
}

// An empty block at a cut between blocks: where the layout puts it tells how much room the
// last block before the cut keeps below itself, whatever the elements around it give.
const QLatin1String kCutMark("<div style=\"margin: 0\"></div>");

void Rewriter::split(Join join)
{
    if (join.kind == Join::Blocks || join.kind == Join::CellBlocks)
        m_current += kCutMark;
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i)
        if (m_stack[i].emitted)
            m_current += QLatin1String("</") + m_stack[i].closeName + u'>';
    m_segments << m_current;
    m_joins << m_join;
    m_join = join;
    m_current.clear();
    m_weight = 0;
    int depth = 0;
    for (Open &o : m_stack) {
        if (o.emitted) {
            const QString tag = reopenTag(o);
            m_current += tag;
            m_weight += tag.size() * double(1 << qMax(0, depth - 1));
            depth += o.name == u"table" ? 1 : 0;
        }
        o.grid = 0;
        o.pendingRows = 0;
    }
    m_prefixWeight = m_weight;
    m_openedAt = m_current.size();
}

// A block reopened after a cut goes on where it stopped: without the room above it that only
// its real start has, and a numbered list numbered on from the items already shown.
QString Rewriter::reopenTag(const Open &open) const
{
    const bool block = open.flat || (blockElements().contains(open.name) && open.name != u"table" &&
                                     open.name != u"tr" && open.name != u"hr");
    if (!block)
        return open.tag;
    QList<Attribute> attributes = open.attributes;
    if (open.name == u"ol" && open.items > 0) {
        int start = 1;
        for (qsizetype i = attributes.size() - 1; i >= 0; --i) {
            if (attributes[i].name == u"start") {
                start = attributes[i].value.toInt();
                attributes.removeAt(i);
            }
        }
        attributes << Attribute{QStringLiteral("start"), QString::number(qMin(start + open.items, kMaxListNumber))};
    }
    auto style = std::find_if(attributes.begin(), attributes.end(), [](const Attribute &a) { return a.name == u"style"; });
    if (style == attributes.end())
        attributes << Attribute{QStringLiteral("style"), QStringLiteral("margin-top: 0")};
    else
        style->value = (style->value.isEmpty() ? QString() : style->value + QLatin1String("; ")) + QLatin1String("margin-top: 0");
    return writeTag(open.closeName, attributes);
}

QString Rewriter::writeTag(const QString &name, const QList<Attribute> &attributes) const
{
    QString tag = u'<' + name;
    for (const Attribute &a : attributes) {
        const QString written = u' ' + a.name + QLatin1String("=\"") + escapeAttribute(a.value) + u'"';
        if (tag.size() + written.size() + 1 > kMaxTagLength)
            continue;
        tag += written;
    }
    return tag + u'>';
}

QList<Attribute> Rewriter::cleanAttributes(const QString &name, const QList<Attribute> &attributes, Open *table)
{
    QList<Attribute> out;
    int rowspan = 1;
    int colspan = 1;
    for (const Attribute &a : attributes) {
        const QString &n = a.name;
        QString v = a.value;
        if (n.startsWith(u"on") || n == u"nowrap" || n == u"background")
            continue;
        if (n == u"style") {
            v = sanitizeDeclarations(v);
        } else if (n == u"width" || n == u"height") {
            v = clampSize(v, name == u"img" ? kMaxImageSide : kMaxLength);
        } else if (n == u"border") {
            v = clampInt(v, 0, kMaxBorder);
        } else if (n == u"cellpadding" || n == u"cellspacing" || n == u"hspace" || n == u"vspace") {
            v = clampInt(v, 0, kMaxCellGap);
        } else if (n == u"rowspan") {
            rowspan = v.isEmpty() ? 1 : qMax(1, clampInt(v, 1, kMaxSpan).toInt());
            continue;
        } else if (n == u"colspan") {
            colspan = v.isEmpty() ? 1 : qMax(1, clampInt(v, 1, kMaxSpan).toInt());
            continue;
        } else if (n == u"size") {
            if (name == u"font") {
                const QString t = v.trimmed();
                const bool relative = t.startsWith(u'+') || t.startsWith(u'-');
                v = relative ? (t.startsWith(u'-') ? QString() : QStringLiteral("+")) + clampInt(t, -3, 4)
                             : clampInt(t, 1, 7);
                if (v == u"+")
                    v.clear();
            } else {
                v = clampInt(v, 0, kMaxLength);
            }
        } else if (n == u"start" || n == u"value") {
            if (name == u"ol" || name == u"li")
                v = clampInt(v, -kMaxListNumber, kMaxListNumber);
        } else if (n == u"span") {
            v = clampInt(v, 1, kMaxSpan);
        }
        if (v.isEmpty() && (n != u"alt" && n != u"href" && n != u"name" && n != u"id"))
            continue;
        out << Attribute{n, v};
    }
    if ((name == u"td" || name == u"th") && table) {
        // Deeper tables get a smaller grid: their layout is repeated by every level around.
        const double factor = costFactor();
        if (table->grid + rowspan * colspan > kMaxGridCells / factor)
            rowspan = colspan = 1;
        table->grid += rowspan * colspan;
        m_weight += rowspan * colspan * 8 * factor;
        table->pendingRows = qMax(table->pendingRows, rowspan - 1);
        if (rowspan > 1)
            out << Attribute{QStringLiteral("rowspan"), QString::number(rowspan)};
        if (colspan > 1)
            out << Attribute{QStringLiteral("colspan"), QString::number(colspan)};
    }
    if (name == u"pre") {
        // Long lines wrap rather than widen the column without end.
        QString style = QStringLiteral("white-space: pre-wrap");
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (out[i].name == u"style") {
                style = out[i].value + QLatin1String("; ") + style;
                out.removeAt(i);
                break;
            }
        }
        out << Attribute{QStringLiteral("style"), style};
    }
    return out;
}

void Rewriter::text(QStringView t)
{
    const double factor = costFactor();
    while (!t.isEmpty()) {
        const qsizetype room = qsizetype((kSegmentHardCap - (m_weight - m_prefixWeight)) / factor);
        if (m_whole || t.size() <= room) {
            m_current += t;
            m_weight += t.size() * factor;
            return;
        }
        // Too long for one segment: cut at a blank near the limit (never inside an entity or
        // a surrogate pair), or at the limit.
        qsizetype cut = qMax<qsizetype>(room, 1);
        const qsizetype blank = t.first(cut).lastIndexOf(u' ');
        if (blank > cut / 2)
            cut = blank + 1;
        const qsizetype amp = t.first(cut).lastIndexOf(u'&');
        if (amp >= 0 && amp > cut - 12 && !t.sliced(amp, cut - amp).contains(u';'))
            cut = qMax<qsizetype>(amp, 1);
        if (cut < t.size() && t[cut - 1].isHighSurrogate())
            --cut;
        if (cut <= 0)
            cut = 1;
        m_current += t.first(cut);
        m_weight += cut * factor;
        t = t.sliced(cut);
        split({});
    }
}

void Rewriter::rawText(const QString &name, QStringView content)
{
    if (name == u"style" && m_styleSheet.size() < kMaxStyleSheet)
        m_styleSheet += sanitizeStyleSheet(content.first(qMin<qsizetype>(content.size(), kMaxStyleSheet)).toString()) + u'\n';
}

void Rewriter::startTag(const QString &name, QList<Attribute> attributes, bool selfClosing)
{
    if (name == u"body") {
        // Its colours go on the paper and on every segment.
        QList<Attribute> kept;
        static const QRegularExpression background(QStringLiteral(R"((?:^|;)\s*background(?:-color)?\s*:\s*([#\w(),.\s]+))"),
                                                   QRegularExpression::CaseInsensitiveOption);
        for (const Attribute &a : cleanAttributes(name, attributes, nullptr)) {
            if (a.name == u"bgcolor")
                m_background = a.value.trimmed();
            else if (a.name == u"style")
                if (const auto m = background.match(a.value); m.hasMatch())
                    m_background = m.captured(1).trimmed();
            if (a.name == u"text" || a.name == u"style")
                kept << a;
        }
        m_bodyAttributes = writeTag(QString(), kept).mid(1).chopped(1);
        return;
    }
    if (droppedTags().contains(name))
        return;
    if (name == u"br" || (selfClosing && voidElements().contains(name)) || voidElements().contains(name)) {
        if (name == u"hr") {
            closeParagraph();
            offerCut(false);
        }
        const QString tag = writeTag(name, cleanAttributes(name, attributes, nullptr));
        m_current += tag;
        m_weight += tag.size() * costFactor();
        return;
    }
    if (blockElements().contains(name))
        closeParagraph();

    // Table structure, mended where the sender left it open.
    if (name == u"td" || name == u"th") {
        const qsizetype t = nearestTable();
        if (t < 0)
            return;
        const qsizetype cell = std::max(find(QStringLiteral("td"), true), find(QStringLiteral("th"), true));
        if (cell > t)
            popTo(cell);
        if (find(QStringLiteral("tr"), true) < 0) {
            const bool flat = m_stack[t].flat;
            offerCut(!flat);
            push(Open{QStringLiteral("tr"), QStringLiteral("<tr>"), QStringLiteral("tr"), !flat});
        }
    } else if (name == u"tr" || name == u"tbody" || name == u"thead" || name == u"tfoot" || name == u"caption") {
        const qsizetype t = nearestTable();
        if (t < 0)
            return;
        qsizetype keep = t + 1;
        if (name == u"tr") {
            for (const char16_t *group : {u"tbody", u"thead", u"tfoot"})
                if (const qsizetype g = find(QString::fromUtf16(group), true); g > t)
                    keep = g + 1;
        }
        popTo(keep);
        if (name == u"tr")
            offerCut(!m_stack[t].flat);
    } else if (name == u"li") {
        const qsizetype li = find(QStringLiteral("li"), false);
        const qsizetype list = std::max(find(QStringLiteral("ul"), false), find(QStringLiteral("ol"), false));
        if (li > list && li >= 0)
            popTo(li);
    } else if (name == u"dt" || name == u"dd") {
        const qsizetype item = std::max(find(QStringLiteral("dt"), false), find(QStringLiteral("dd"), false));
        if (item > find(QStringLiteral("dl"), false) && item >= 0)
            popTo(item);
    }
    if (blockElements().contains(name) && name != u"tr")
        offerCut(false);

    if (m_stack.size() >= kMaxDepth) {
        ++m_droppedOpen[name];
        return;
    }

    if (name == u"table") {
        if (tableDepth() >= kMaxTableDepth) {
            push(Open{name, QString(), QString(), false, true});
            return;
        }
        const QString tag = writeTag(name, cleanAttributes(name, attributes, nullptr));
        push(Open{name, tag, name});
        return;
    }
    if (isTablePart(name)) {
        const qsizetype t = nearestTable();
        if (m_stack[t].flat) {
            // Beyond the nesting cap a cell is a block, keeping its colours.
            if (name == u"td" || name == u"th") {
                QList<Attribute> kept;
                QString style;
                for (const Attribute &a : cleanAttributes(name, attributes, nullptr)) {
                    if (a.name == u"bgcolor")
                        style += QLatin1String("background-color: ") + a.value + QLatin1String("; ");
                    else if (a.name == u"style")
                        style += a.value;
                }
                if (!style.isEmpty())
                    kept << Attribute{QStringLiteral("style"), sanitizeDeclarations(style)};
                Open cell{name, writeTag(QStringLiteral("div"), kept), QStringLiteral("div")};
                cell.flat = true;
                cell.attributes = kept;
                push(std::move(cell));
            } else {
                push(Open{name, QString(), QString(), false});
            }
            return;
        }
        const QString tag = writeTag(name, cleanAttributes(name, attributes, &m_stack[t]));
        Open part{name, tag, name};
        if (name == u"td" || name == u"th") {
            if (const qsizetype row = find(QStringLiteral("tr"), true); row > t)
                part.firstCell = m_stack[row].cells++ == 0;
        }
        push(std::move(part));
        return;
    }
    if (name == u"li") {
        const qsizetype list = std::max(find(QStringLiteral("ul"), false), find(QStringLiteral("ol"), false));
        if (list >= 0)
            ++m_stack[list].items;
    }
    Open element{name, QString(), name};
    element.attributes = cleanAttributes(name, attributes, nullptr);
    element.tag = writeTag(name, element.attributes);
    if (!blockElements().contains(name))
        element.attributes.clear();
    push(std::move(element));
}

void Rewriter::endTag(const QString &name)
{
    if (name == u"br") {
        m_current += QLatin1String("<br>");
        return;
    }
    if (droppedTags().contains(name) || voidElements().contains(name))
        return;
    if (auto it = m_droppedOpen.find(name); it != m_droppedOpen.end() && *it > 0) {
        --*it;
        return;
    }
    qsizetype at = -1;
    if (name == u"table") {
        at = nearestTable();
    } else {
        at = find(name, isTablePart(name));
    }
    if (at >= 0)
        popTo(at);
}

Parts Rewriter::run(const QString &html)
{
    const QStringView s(html);
    qsizetype i = 0;
    qsizetype textStart = 0;
    int steps = 0;
    const auto flushText = [&](qsizetype end) {
        if (end > textStart)
            text(s.sliced(textStart, end - textStart));
    };
    while (i < s.size()) {
        if (++steps % 4096 == 0 && m_cancelled && m_cancelled())
            break;
        const qsizetype lt = s.indexOf(u'<', i);
        if (lt < 0) {
            i = s.size();
            break;
        }
        i = lt;
        const QStringView rest = s.sliced(lt);
        if (rest.startsWith(u"<!--")) {
            flushText(lt);
            const qsizetype end = s.indexOf(u"-->", lt + 4);
            i = end < 0 ? s.size() : end + 3;
            textStart = i;
            continue;
        }
        const bool closing = rest.size() > 1 && rest[1] == u'/';
        const qsizetype nameStart = lt + (closing ? 2 : 1);
        if (rest.size() > 1 && (rest[1] == u'!' || rest[1] == u'?')) {
            flushText(lt);
            const qsizetype end = s.indexOf(u'>', lt);
            i = end < 0 ? s.size() : end + 1;
            textStart = i;
            continue;
        }
        if (nameStart >= s.size() || !s[nameStart].isLetter()) {
            // A "<" that opens no tag is text.
            flushText(lt);
            m_current += QLatin1String("&lt;");
            i = lt + 1;
            textStart = i;
            continue;
        }
        flushText(lt);
        qsizetype p = nameStart;
        while (p < s.size() && isNameChar(s[p]))
            ++p;
        const QString name = s.sliced(nameStart, p - nameStart).toString().toLower();
        QList<Attribute> attributes;
        bool selfClosing = false;
        while (p < s.size() && s[p] != u'>') {
            if (isSpace(s[p])) {
                ++p;
                continue;
            }
            if (s[p] == u'/') {
                selfClosing = p + 1 < s.size() && s[p + 1] == u'>';
                ++p;
                continue;
            }
            const qsizetype an = p;
            while (p < s.size() && !isSpace(s[p]) && s[p] != u'>' && s[p] != u'=' && s[p] != u'/')
                ++p;
            if (p == an)
                ++p;  // a lone "=": skipped
            const QString attrName = s.sliced(an, p - an).toString().toLower();
            while (p < s.size() && isSpace(s[p]))
                ++p;
            QString value;
            if (p < s.size() && s[p] == u'=') {
                ++p;
                while (p < s.size() && isSpace(s[p]))
                    ++p;
                if (p < s.size() && (s[p] == u'"' || s[p] == u'\'')) {
                    const QChar quote = s[p];
                    const qsizetype close = s.indexOf(quote, p + 1);
                    const qsizetype end = close < 0 ? s.size() : close;
                    value = decodeEntities(s.sliced(p + 1, end - p - 1));
                    p = close < 0 ? s.size() : close + 1;
                } else {
                    const qsizetype vs = p;
                    while (p < s.size() && !isSpace(s[p]) && s[p] != u'>')
                        ++p;
                    value = decodeEntities(s.sliced(vs, p - vs));
                }
            }
            const bool plainName = !attrName.isEmpty() &&
                std::all_of(attrName.cbegin(), attrName.cend(),
                            [](QChar c) { return (c >= u'a' && c <= u'z') || c.isDigit() || c == u'-' || c == u'_'; });
            if (plainName && attributes.size() < 64)
                attributes << Attribute{attrName, value};
        }
        i = p < s.size() ? p + 1 : s.size();
        textStart = i;
        if (closing) {
            endTag(name);
            continue;
        }
        if (droppedWithContent().contains(name)) {
            // Raw text up to its end tag, whatever it holds.
            const QString endTagText = QLatin1String("</") + name;
            const qsizetype end = s.indexOf(endTagText, i, Qt::CaseInsensitive);
            rawText(name, s.sliced(i, (end < 0 ? s.size() : end) - i));
            if (end < 0) {
                i = s.size();
            } else {
                const qsizetype gt = s.indexOf(u'>', end);
                i = gt < 0 ? s.size() : gt + 1;
            }
            textStart = i;
            continue;
        }
        startTag(name, std::move(attributes), selfClosing);
    }
    flushText(qMin(i, s.size()));
    popTo(0);
    if ((!m_current.isEmpty() && m_weight > m_prefixWeight) || m_segments.isEmpty()) {
        m_segments << m_current;
        m_joins << m_join;
    }
    if (!m_bodyAttributes.isEmpty()) {
        for (QString &segment : m_segments)
            segment = QLatin1String("<body") + m_bodyAttributes + u'>' + segment + QLatin1String("</body>");
    }
    return {m_styleSheet.trimmed(), m_background, m_segments, m_joins};
}

}  // namespace

Parts sanitize(const QString &html, const std::function<bool()> &cancelled, Cutting cutting)
{
    return Rewriter(cancelled, cutting).run(html);
}

QStringList splitPlain(const QString &text)
{
    QStringList out;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = qMin(text.size(), start + kSegmentTarget);
        if (end < text.size()) {
            const qsizetype nl = text.indexOf(u'\n', end - 1);
            const qsizetype cr = text.indexOf(u'\r', end - 1);
            qsizetype brk = nl < 0 ? cr : (cr < 0 ? nl : qMin(nl, cr));
            if (brk < 0 || brk - start >= kSegmentHardCap) {
                end = qMin(text.size(), start + kSegmentHardCap);
                if (end < text.size() && text[end - 1].isHighSurrogate())
                    --end;
            } else {
                end = brk + 1;
                if (text[brk] == u'\r' && end < text.size() && text[end] == u'\n')
                    ++end;
            }
        }
        out << text.mid(start, end - start);
        start = end;
    }
    if (out.isEmpty())
        out << QString();
    return out;
}

}  // namespace ui::bodyhtml
