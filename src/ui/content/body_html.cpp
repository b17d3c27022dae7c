/*
 * Rewrites an HTML message body into restricted HTML cut into segments, and collects a sanitised
 * style sheet and a background colour for the whole message. run() scans the markup by hand:
 * comments, declarations and processing instructions are skipped, text runs go through text(),
 * tags and their attributes are parsed and handed to startTag() or endTag(), and script-like
 * elements have their content read raw up to their end tag. The Rewriter keeps a stack of open
 * elements with the tags it wrote for them, and popTo() writes the closing tags of what it pops,
 * which is how unclosed or misnested markup is mended. Text and tags add to a weight that grows
 * with table depth, and segment ends are chosen through offerCut(), forceCut() and split().
 * splitPlain() cuts plain text at line breaks near a target length.
 */
#include "ui/content/body_html.h"

#include "ui/content/body_rewriter.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace ui::bodyhtml {

namespace {

// writeTag() leaves out any attribute that would take a tag past this; it does not shorten values.
constexpr int kMaxTagLength = 2048;        // one tag as written back, attributes included
// rawText() checks it before each append, so the sheet grows while it is under the cap, by at most
// this much of each style element.
constexpr int kMaxStyleSheet = 16 * 1024;  // all of a message's style sheets together
constexpr int kMaxBorder = 20;
constexpr int kMaxCellGap = 100;  // cellpadding, cellspacing

// A tag name ends at the first character outside this set, so "<a/href>" gives the name "a".
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c == u'.';
}

// Only these ASCII spaces separate attributes; any other space character is read as part of a name
// or value.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Written where they stand with no content, and endTag() ignores their closing tags.
const QSet<QString> &voidElements()
{
    static const QSet<QString> set{"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                                   "meta", "param", "source", "track", "wbr", "basefont", "keygen"};
    return set;
}

// Dropped with everything inside them.
const QSet<QString> &droppedWithContent()
{
    // run() reads their content as raw text up to the matching end tag; only style content is
    // kept, through rawText(), in the style sheet.
    static const QSet<QString> set{"script", "style", "title", "xml", "template"};
    return set;
}

// Dropped, their content kept (or they have none).
const QSet<QString> &droppedTags()
{
    // The tags vanish along with their end tags, and their content flows into whatever encloses
    // them. body is handled in startTag() before this set is checked, so its attributes are kept.
    static const QSet<QString> set{"html", "head", "body", "meta", "link", "base", "col", "colgroup", "frameset",
                                   "frame", "basefont"};
    return set;
}

// A link its sender styled as a button: a background colour and padding. Laid out inline,
// such a background hugs the text and reads as selected text; the padding is lost.
struct ButtonLook {
    // The first token of the declared background that is a valid colour name other than
    // "transparent".
    QString background;
    // Pixels, bounded to 4..20 when found.
    int padding = 0;
};

// Only the last style attribute counts, since the loop keeps overwriting. Both a background and a
// numeric padding are needed: "background: red; padding: 12.6px" gives {"red", 13}, "padding:
// 30px" is bounded to 20, and a style with no background gives nothing.
std::optional<ButtonLook> buttonLook(const QList<detail::Attribute> &attributes)
{
    QString style;
    for (const detail::Attribute &a : attributes) {
        if (a.name == u"style")
            style = a.value;
    }
    static const QRegularExpression background(QStringLiteral(R"((?:^|;)\s*background(?:-color)?\s*:\s*([^;]+))"),
                                               QRegularExpression::CaseInsensitiveOption);
    // Only "padding" or "padding-top" with a single leading number matches; "padding: 0 12px"
    // reads as 0 and is rejected below.
    static const QRegularExpression padding(QStringLiteral(R"((?:^|;)\s*padding(?:-top)?\s*:\s*(\d+(?:\.\d+)?)(?:px)?\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch fill = background.match(style);
    const QRegularExpressionMatch room = padding.match(style);
    if (!fill.hasMatch() || !room.hasMatch())
        return std::nullopt;
    const int pad = qRound(room.captured(1).toDouble());
    if (pad <= 0)
        return std::nullopt;
    // Tokens that are not colours, such as an image or "no-repeat", are passed over, so "url(x)
    // red no-repeat" yields red.
    for (const QString &token : fill.captured(1).split(u' ', Qt::SkipEmptyParts)) {
        if (token.compare(u"transparent", Qt::CaseInsensitive) != 0 && QColor::isValidColorName(token))
            return ButtonLook{token, qBound(4, pad, 20)};
    }
    return std::nullopt;
}

}  // namespace

namespace detail {

// Elements whose start closes an open paragraph, and which a segment may end after.
const QSet<QString> &blockElements()
{
    // Besides closing paragraphs, popping one of these forces a cut (popTo), opening one offers a
    // cut (startTag), and only these keep their attributes on the stack.
    static const QSet<QString> set{"address", "article", "aside", "blockquote", "center", "dd", "div", "dl",
                                   "dt", "fieldset", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
                                   "h6", "header", "hr", "li", "main", "nav", "ol", "p", "pre", "section",
                                   "table", "ul", "tr"};
    return set;
}

bool isTablePart(const QString &name)
{
    // The table element itself is not a part; find() lets closing a part reach across open cells.
    return name == u"tr" || name == u"td" || name == u"th" || name == u"tbody" || name == u"thead" ||
           name == u"tfoot" || name == u"caption";
}

// The innermost table on the stack, written or not; -1 when there is none.
qsizetype Rewriter::nearestTable() const
{
    for (qsizetype i = _stack.size() - 1; i >= 0; --i)
        if (_stack[i].name == u"table")
            return i;
    return -1;
}

// Only tables that were written count, so unwritten ones past the nesting cap add no cost.
int Rewriter::tableDepth() const
{
    return int(std::count_if(_stack.cbegin(), _stack.cend(),
                             [](const Open &o) { return o.name == u"table" && o.emitted; }));
}

// One level of table, or none, gives 1; three nested levels give 4.
double Rewriter::costFactor() const
{
    // Each level of tables lays its content out again, about twice.
    return double(1 << qMax(0, tableDepth() - 1));
}

// The search never passes a table and, unless withinTable, never passes a cell or caption. An end
// tag whose element was opened outside the current cell therefore finds nothing and is ignored.
qsizetype Rewriter::find(const QString &name, bool withinTable) const
{
    for (qsizetype i = _stack.size() - 1; i >= 0; --i) {
        const QString &n = _stack[i].name;
        if (n == name)
            return i;
        // An element is not closed from inside a cell or a table it contains.
        if (n == u"table" || (!withinTable && (n == u"td" || n == u"th" || n == u"caption")))
            return -1;
    }
    return -1;
}

// _openedAt marks where the newest written element's content begins in _current. Unwritten
// elements add nothing to the output but still take a stack slot, so their end tags find a match.
void Rewriter::push(Open open)
{
    if (open.emitted) {
        _current += open.tag;
        _weight += open.tag.size() * costFactor();
        _openedAt = _current.size();
    }
    _stack << std::move(open);
}

// Leaves index elements on the stack, writing each popped element's closeName (a flattened cell
// closes as div). A popped row lowers its table's pendingRows, the rows a rowspan still reaches
// into. The cut is forced once, after all pops, so it falls after the outermost closed block.
void Rewriter::popTo(qsizetype index)
{
    bool block = false;
    while (_stack.size() > index) {
        const Open top = _stack.takeLast();
        if (top.emitted)
            _current += QLatin1String("</") + top.closeName + u'>';
        if (top.name == u"tr") {
            const qsizetype t = nearestTable();
            if (t >= 0 && _stack[t].pendingRows > 0)
                --_stack[t].pendingRows;
        }
        block = block || blockElements().contains(top.name);
    }
    if (block)
        forceCut();
}

// The innermost p is closed together with the inline elements above it, but not through a block or
// table part: with [p, b] both are closed, while with [p, td] nothing is.
void Rewriter::closeParagraph()
{
    for (qsizetype i = _stack.size() - 1; i >= 0; --i) {
        const QString &n = _stack[i].name;
        if (n == u"p") {
            popTo(i);
            return;
        }
        if (blockElements().contains(n) || isTablePart(n))
            return;
    }
}

// Values are escaped, names written as given. Each attribute is checked alone, so a long one is
// skipped and a shorter one after it may still fit. An empty name gives "< a=…>", which startTag()
// trims for body.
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

// Event handlers ("on…"), nowrap and background are dropped and numeric values are bounded. Values
// left empty are dropped except alt, href, name and id. rowspan and colspan are taken out and
// written back only for cells of a written table, after the grid budget check.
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
            // An empty span means 1; a bounded value below 1 is raised to 1.
            rowspan = v.isEmpty() ? 1 : qMax(1, clampInt(v, 1, kMaxSpan).toInt());
            continue;
        } else if (n == u"colspan") {
            colspan = v.isEmpty() ? 1 : qMax(1, clampInt(v, 1, kMaxSpan).toInt());
            continue;
        } else if (n == u"size") {
            // A relative size keeps its sign: "+" is put back since the bounded number loses it,
            // while "-" stays in the number. An absolute size is bounded to 1..7.
            if (name == u"font") {
                const QString t = v.trimmed();
                const bool relative = t.startsWith(u'+') || t.startsWith(u'-');
                v = relative ? (t.startsWith(u'-') ? QString() : QStringLiteral("+")) + clampInt(t, -3, 4)
                             : clampInt(t, 1, 7);
                // Nothing usable after the sign leaves "+", cleared so the attribute is dropped
                // below.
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
    // The budget of cells per table is divided by the cost factor: two table levels halve it. A
    // cell past the budget loses its spans but still counts as one cell.
    if ((name == u"td" || name == u"th") && table) {
        // Deeper tables get a smaller grid: their layout is repeated by every level around.
        const double factor = costFactor();
        if (table->grid + rowspan * colspan > kMaxGridCells / factor)
            rowspan = colspan = 1;
        table->grid += rowspan * colspan;
        _weight += rowspan * colspan * 8 * factor;
        // Kept as the largest rowspan still to be covered; popped rows count it down.
        table->pendingRows = qMax(table->pendingRows, rowspan - 1);
        if (rowspan > 1)
            out << Attribute{QStringLiteral("rowspan"), QString::number(rowspan)};
        if (colspan > 1)
            out << Attribute{QStringLiteral("colspan"), QString::number(colspan)};
    }
    // The sender's own style comes first, so pre-wrap, declared after it, is the one that applies.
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

// room is what this segment's budget has left, excluding the weight of tags reopened at its start,
// in characters at this depth. With room 100 and the last blank at 80, the cut is after the blank
// at 81. With no blank and "&amp;" starting at 97, the cut moves to 97 so the entity is not split.
// After each cut, split() ends the segment.
void Rewriter::text(QStringView t)
{
    const double factor = costFactor();
    while (!t.isEmpty()) {
        const qsizetype room = qsizetype((kSegmentHardCap - (_weight - _prefixWeight)) / factor);
        // _whole keeps text in one segment whatever its size.
        if (_whole || t.size() <= room) {
            _current += t;
            _weight += t.size() * factor;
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
        // A high surrogate at the cut would be separated from its low half, so it moves to the
        // next segment.
        if (cut < t.size() && t[cut - 1].isHighSurrogate())
            --cut;
        if (cut <= 0)
            cut = 1;
        _current += t.first(cut);
        _weight += cut * factor;
        t = t.sliced(cut);
        split({});
    }
}

// Only style content is kept; script, title and the rest are discarded.
void Rewriter::rawText(const QString &name, QStringView content)
{
    if (name == u"style" && _styleSheet.size() < kMaxStyleSheet)
        _styleSheet += sanitizeStyleSheet(content.first(qMin<qsizetype>(content.size(), kMaxStyleSheet)).toString()) + u'\n';
}

// The order of the checks matters: body, dropped tags, void elements, paragraph closing, table and
// list mending, the cut offer, the depth cap, and then tables, table parts, list items, button
// links and other elements.
void Rewriter::startTag(const QString &name, QList<Attribute> attributes, bool selfClosing)
{
    if (name == u"body") {
        // Its colours go on the paper and on every segment.
        QList<Attribute> kept;
        static const QRegularExpression background(QStringLiteral(R"((?:^|;)\s*background(?:-color)?\s*:\s*([#\w(),.\s]+))"),
                                                   QRegularExpression::CaseInsensitiveOption);
        for (const Attribute &a : cleanAttributes(name, attributes, nullptr)) {
            if (a.name == u"bgcolor")
                _background = a.value.trimmed();
            else if (a.name == u"style")
                if (const auto m = background.match(a.value); m.hasMatch())
                    _background = m.captured(1).trimmed();
            if (a.name == u"text" || a.name == u"style")
                kept << a;
        }
        // Trimming "<" and ">" leaves " text=… style=…", which run() puts on a body element around
        // every segment.
        _bodyAttributes = writeTag(QString(), kept).mid(1).chopped(1);
        return;
    }
    if (droppedTags().contains(name))
        return;
    if (name == u"br" || (selfClosing && voidElements().contains(name)) || voidElements().contains(name)) {
        // A rule closes the open paragraph and may start a new segment before it.
        if (name == u"hr") {
            closeParagraph();
            offerCut(false);
        }
        const QString tag = writeTag(name, cleanAttributes(name, attributes, nullptr));
        _current += tag;
        _weight += tag.size() * costFactor();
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
            const bool flat = _stack[t].flat;
            offerCut(!flat);
            push(Open{QStringLiteral("tr"), QStringLiteral("<tr>"), QStringLiteral("tr"), !flat});
        }
    } else if (name == u"tr" || name == u"tbody" || name == u"thead" || name == u"tfoot" || name == u"caption") {
        const qsizetype t = nearestTable();
        if (t < 0)
            return;
        // Everything above the table, or above its row group for a row, is closed, which ends an
        // open row or cell.
        qsizetype keep = t + 1;
        if (name == u"tr") {
            for (const char16_t *group : {u"tbody", u"thead", u"tfoot"})
                if (const qsizetype g = find(QString::fromUtf16(group), true); g > t)
                    keep = g + 1;
        }
        popTo(keep);
        if (name == u"tr")
            offerCut(!_stack[t].flat);
    } else if (name == u"li") {
        // A new item closes the previous one only when it lies inside the nearest list:
        // "<ul><li>a<li>b" closes the first item.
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

    // Not opened; the count lets endTag() swallow one matching end tag for each start dropped
    // here.
    if (_stack.size() >= kMaxDepth) {
        ++_droppedOpen[name];
        return;
    }

    if (name == u"table") {
        // Past the nesting cap the table is kept on the stack unwritten, and its rows and cells
        // take the flattened path below.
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
        // A flattened cell is written as a div that keeps its bgcolor and style as background and
        // style; other flattened parts are not written.
        if (_stack[t].flat) {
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
        const QString tag = writeTag(name, cleanAttributes(name, attributes, &_stack[t]));
        Open part{name, tag, name};
        if (name == u"td" || name == u"th") {
            // firstCell is true for the first cell opened in its row, counted on the row.
            if (const qsizetype row = find(QStringLiteral("tr"), true); row > t)
                part.firstCell = _stack[row].cells++ == 0;
        }
        push(std::move(part));
        return;
    }
    if (name == u"li") {
        const qsizetype list = std::max(find(QStringLiteral("ul"), false), find(QStringLiteral("ol"), false));
        if (list >= 0)
            ++_stack[list].items;
    }
    // The limits leave room on the stack for the table, row, cell and link. The recursive calls
    // build a one-cell table with the padding and colour, and the link is marked so its end tag
    // closes that table too.
    if (name == u"a" && tableDepth() < kMaxTableDepth && _stack.size() + 4 < kMaxDepth) {
        // A button-like link gets a cell of its colour, which keeps its padding.
        const QList<Attribute> cleaned = cleanAttributes(name, attributes, nullptr);
        if (const std::optional<ButtonLook> look = buttonLook(cleaned)) {
            startTag(QStringLiteral("table"),
                     {{QStringLiteral("cellspacing"), QStringLiteral("0")},
                      {QStringLiteral("cellpadding"), QString::number(look->padding)}},
                     false);
            startTag(QStringLiteral("tr"), {}, false);
            startTag(QStringLiteral("td"), {{QStringLiteral("bgcolor"), look->background}}, false);
            Open link{name, writeTag(name, cleaned), name};
            link.button = true;
            push(std::move(link));
            return;
        }
    }
    Open element{name, QString(), name};
    element.attributes = cleanAttributes(name, attributes, nullptr);
    element.tag = writeTag(name, element.attributes);
    // Inline elements keep only their written tag; only block elements keep their attribute list.
    if (!blockElements().contains(name))
        element.attributes.clear();
    push(std::move(element));
}

void Rewriter::endTag(const QString &name)
{
    // Both "<br>" and "</br>" give a line break.
    if (name == u"br") {
        _current += QLatin1String("<br>");
        return;
    }
    if (droppedTags().contains(name) || voidElements().contains(name))
        return;
    // Swallows end tags of starts dropped at the depth cap, one per start.
    if (auto it = _droppedOpen.find(name); it != _droppedOpen.end() && *it > 0) {
        --*it;
        return;
    }
    qsizetype at = -1;
    if (name == u"a") {
        at = find(name, false);
        if (at >= 0 && _stack[at].button) {
            // The link and the cell made for it end together.
            popTo(at);
            if (const qsizetype table = nearestTable(); table >= 0)
                popTo(table);
            return;
        }
    }
    // "</table>" closes the innermost table with everything open inside it; other table parts may
    // be found across cells.
    if (name == u"table") {
        at = nearestTable();
    } else {
        at = find(name, isTablePart(name));
    }
    if (at >= 0)
        popTo(at);
}

// Cancellation is checked every 4096 tags and text runs; on cancel, the text and segments gathered
// so far are finished and returned.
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
        if (++steps % 4096 == 0 && _cancelled && _cancelled())
            break;
        const qsizetype lt = s.indexOf(u'<', i);
        if (lt < 0) {
            i = s.size();
            break;
        }
        i = lt;
        const QStringView rest = s.sliced(lt);
        // An unterminated comment swallows the rest of the input.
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
        // "a < b" keeps its "<" as an escaped character rather than starting a tag.
        if (nameStart >= s.size() || !s[nameStart].isLetter()) {
            // A "<" that opens no tag is text.
            flushText(lt);
            _current += QLatin1String("&lt;");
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
                // A "/" makes the tag self-closing only when it comes right before ">".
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
                // A quoted value with no closing quote runs to the end of the input.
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
            // Only names of lower-case letters, digits, "-" and "_" are kept, at most 64 per tag,
            // so "xml:lang" is dropped.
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
            // The end tag is found whatever its case; when there is none, the rest of the input is
            // raw content.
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
    // Text after the last tag is flushed, then everything still open is closed.
    flushText(qMin(i, s.size()));
    popTo(0);
    // The last segment is kept only when it holds more than its reopened prefix, or when it is the
    // only one, so the list is never empty.
    if ((!_current.isEmpty() && _weight > _prefixWeight) || _segments.isEmpty()) {
        _segments << _current;
        _joins << _join;
    }
    if (!_bodyAttributes.isEmpty()) {
        for (QString &segment : _segments)
            segment = QLatin1String("<body") + _bodyAttributes + u'>' + segment + QLatin1String("</body>");
    }
    return {_styleSheet.trimmed(), _background, _segments, _joins};
}

}  // namespace detail

// Each call uses a new Rewriter, so no state is shared between bodies.
Parts sanitize(const QString &html, const std::function<bool()> &cancelled, Cutting cutting)
{
    return detail::Rewriter(cancelled, cutting).run(html);
}

// Each segment ends after the first line break at or after the target length, with a CR LF pair
// kept together. When there is no break, or it lies at or past the hard cap, the cut is at the
// hard cap, moved back before a high surrogate. Empty text gives one empty segment.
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
