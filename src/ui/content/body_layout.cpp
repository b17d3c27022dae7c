#include "ui/content/body_document.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <optional>

namespace ui {

namespace {

const QColor kPaperLink(0x0F, 0x6C, 0xBD);

// The table `depth` tables deep on the path a cut went through: the last one at each level in
// the segment before the cut, the first one in the segment after it (which reopens them).
QTextTable *tableOnPath(QTextDocument *doc, int depth, bool last)
{
    QTextFrame *frame = doc->rootFrame();
    for (int i = 0; i < depth && frame; ++i) {
        const QList<QTextFrame *> children = frame->childFrames();
        frame = children.isEmpty() ? nullptr : last ? children.last() : children.first();
    }
    return depth > 0 ? qobject_cast<QTextTable *>(frame) : nullptr;
}

// How wide a cell's edge is drawn, as the layout reckons it into the cell's padding: a border
// the cell's own style gives, or the grid of a collapsed table with a border.
qreal cellEdge(QTextTable *table, const QTextTableCell &cell, QTextFormat::Property style,
               QTextFormat::Property width, bool outermost)
{
    if (!cell.isValid())
        return 0;
    const QTextTableCellFormat format = cell.format().toTableCellFormat();
    if (format.hasProperty(style))
        return format.hasProperty(width) ? format.doubleProperty(width) : 3;
    const QTextTableFormat tableFormat = table->format();
    if (tableFormat.borderCollapse() && tableFormat.border() >= 1)
        return outermost && tableFormat.border() > 1 ? tableFormat.border() : 1;
    return 0;
}

// A table's true extent and its rows' edges, as the layout places them: rows start below the
// table's margin, border, padding, spacing and the cells' border, and end as far above its
// bottom (the padding counts twice there); between two rows lie the cells' borders and the
// spacing, and a cut row meets the next in the middle of that. frameBoundingRect() puts a
// table's top at its first cell's content, so that cell's padding is taken off again. When the
// first cell may sit lower in its row (aligned to the middle or bottom) nothing is known.
struct TableEdges {
    qreal top = 0;
    qreal bottom = 0;
    qreal firstRowTop = 0;
    qreal lastRowBottom = 0;
    qreal halfGap = 0;
};
std::optional<TableEdges> tableEdges(QTextDocument *doc, QTextTable *table)
{
    const QTextTableFormat format = table->format();
    const QTextTableCell first = table->cellAt(0, 0);
    if (!first.isValid())
        return std::nullopt;
    const auto align = first.format().verticalAlignment();
    if ((align == QTextCharFormat::AlignMiddle || align == QTextCharFormat::AlignBottom) && table->columns() > 1)
        return std::nullopt;
    const bool collapse = format.borderCollapse();
    const qreal border = format.border();
    const qreal cellBorder = collapse ? 0 : border;
    const qreal spacing = collapse ? 0 : qRound(format.cellSpacing());
    const qreal padding = format.padding();
    const int rows = table->rows();
    const int columns = table->columns();
    qreal outerTop = border;
    qreal outerBottom = border;
    if (collapse) {
        qreal widest[2] = {0, 0};
        for (int c = 0; c < columns; ++c) {
            widest[0] = qMax(widest[0], cellEdge(table, table->cellAt(0, c), QTextFormat::TableCellTopBorderStyle,
                                                 QTextFormat::TableCellTopBorder, true));
            widest[1] = qMax(widest[1], cellEdge(table, table->cellAt(rows - 1, c), QTextFormat::TableCellBottomBorderStyle,
                                                 QTextFormat::TableCellBottomBorder, true));
        }
        outerTop = qRound(widest[0] / 2);
        outerBottom = qRound(widest[1] / 2);
    }
    QVariant cellPadding = first.format().property(QTextFormat::TableCellTopPadding);
    qreal firstEdge = cellEdge(table, first, QTextFormat::TableCellTopBorderStyle, QTextFormat::TableCellTopBorder, true);
    if (collapse)
        firstEdge /= 2;
    const qreal firstPadding = (cellPadding.isNull() ? format.cellPadding() : cellPadding.toReal()) + firstEdge;
    const QRectF rect = doc->documentLayout()->frameBoundingRect(table);
    TableEdges edges;
    edges.firstRowTop = rect.top() - firstPadding;
    edges.top = edges.firstRowTop - (format.topMargin() + padding + outerTop + spacing + border);
    edges.bottom = edges.top + rect.height();
    edges.lastRowBottom = edges.bottom - (padding + border + spacing + format.bottomMargin() + outerBottom + padding);
    edges.halfGap = cellBorder + spacing / 2;
    return edges;
}

// A block's extent without its margins. An empty block right before or after a table takes no
// room (the layout skips it), and its own geometry means nothing: it is where the table starts
// or ends.
struct BlockExtent {
    qreal top = 0;
    qreal bottom = 0;
    qreal topMargin = 0;
    qreal bottomMargin = 0;
};
BlockExtent blockExtent(const QTextBlock &block)
{
    auto *doc = const_cast<QTextDocument *>(block.document());
    if (block.length() == 1) {
        QTextFrame *around = doc->frameAt(block.position());
        QList<QTextFrame *> near = around ? around->childFrames() : QList<QTextFrame *>();
        if (around)
            near << around;
        for (QTextFrame *frame : std::as_const(near)) {
            auto *table = qobject_cast<QTextTable *>(frame);
            const bool before = frame->firstPosition() == block.position() + 1;
            const bool after = frame->lastPosition() == block.position() - 1;
            if (!table || !(before || after))
                continue;
            if (const auto edges = tableEdges(doc, table)) {
                const qreal y = before ? edges->top : edges->bottom;
                return {y, y, 0, 0};
            }
        }
    }
    const QRectF r = doc->documentLayout()->blockBoundingRect(block);
    const QTextBlockFormat format = block.blockFormat();
    return {r.top(), r.bottom(), format.topMargin(), format.bottomMargin()};
}

// Where the blocks before and after a cut meet. The segment before the cut ends with an empty
// block (see bodyhtml::Join): the room above it is what the last block keeps below itself, the
// elements closed at the cut adding none; the first block after the cut has only its own room
// above it (the elements reopened add none). The two collapse into the larger, as between any
// two blocks.
std::optional<std::pair<qreal, qreal>> blocksMeet(const QTextBlock &mark, const QTextBlock &lower)
{
    const QTextBlock upper = mark.previous();
    if (!upper.isValid() || !lower.isValid())
        return std::nullopt;
    const BlockExtent a = blockExtent(upper);
    const BlockExtent b = blockExtent(lower);
    const qreal below = qMax<qreal>(0, blockExtent(mark).top - a.bottom);
    return std::make_pair(a.bottom, b.top - qMax(below, b.topMargin));
}

}  // namespace

const QString BodyLayout::kCutNote =
    QStringLiteral("(El resto del mensaje es demasiado largo para mostrarlo aquí.)");

BodyLayout::BodyLayout(std::shared_ptr<const BodySource> source, BodyStyle style, int width)
    : _source(std::move(source)), _style(std::move(style)), _width(width)
{
}

BodyLayout::~BodyLayout()
{
    std::vector<std::unique_ptr<QTextDocument>> documents;
    documents.reserve(_pieces.size());
    for (BodyPiece &piece : _pieces)
        documents.push_back(std::move(piece.doc));
    // A short body goes at once; a long one over the next turns of the event loop.
    if (documents.size() > 8 && QCoreApplication::instance())
        disposeLater(std::move(documents));
}

void BodyLayout::setWidth(int width)
{
    if (width == _width)
        return;
    _width = width;
    _stale = 0;
}

bool BodyLayout::atEnd() const
{
    return _stale >= count() && (_cut || added() >= total());
}

std::unique_ptr<QTextDocument> BodyLayout::makeDocument(int segment) const
{
    auto doc = std::make_unique<SafeDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(_style.font);
    // HTML sits on its paper with room around it; plain text lines up with the header.
    doc->setDocumentMargin(_source->html ? kHtmlMargin : kPlainMargin);
    QTextOption option;
    // A long address or a run without blanks wraps instead of widening the column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    if (segment < 0) {
        QTextCursor cursor(doc.get());
        QTextCharFormat note;
        note.setForeground(_style.muted);
        note.setFontItalic(true);
        cursor.insertText(kCutNote, note);
    } else if (_source->html) {
        doc->setDefaultStyleSheet(QStringLiteral("a { color: %1; }\n").arg(kPaperLink.name()) + _source->styleSheet);
        doc->setHtml(_source->segments[segment]);
    } else {
        addPlain(doc.get(), _source->segments[segment], segment + 1 == total());
    }
    return doc;
}

void BodyLayout::step()
{
    if (_stale < count()) {
        layOut(_stale++);
        return;
    }
    if (_cut || added() >= total())
        return;
    const int segment = added();
    _pieces.push_back(BodyPiece{makeDocument(segment)});
    layOut(count() - 1);
    _stale = count();
    if (segment + 1 < total() && size().height() > kMaxHeight) {
        _cut = true;
        _pieces.push_back(BodyPiece{makeDocument(-1)});
        layOut(count() - 1);
        _stale = count();
    }
}

void BodyLayout::layOut(int index)
{
    BodyPiece &piece = _pieces[size_t(index)];
    if (piece.width != _width) {
        piece.doc->setTextWidth(_width);
        piece.width = _width;
    }
    // Laid out here, within this step, not at the next paint.
    const qreal height = piece.doc->size().height();
    piece.bandTop = 0;
    piece.bandBottom = height;
    if (index > 0)
        join(index - 1);
    if (index + 1 < count())
        join(index);
    place(qMax(0, index - 1));
}

// Sets the band edges where piece upper meets the one below it.
void BodyLayout::join(int upper)
{
    BodyPiece &a = _pieces[size_t(upper)];
    BodyPiece &b = _pieces[size_t(upper) + 1];
    QTextDocument *da = a.doc.get();
    QTextDocument *db = b.doc.get();
    const bool note = _cut && upper + 2 == count();
    bodyhtml::Join how{bodyhtml::Join::Blocks, 0};
    if (note)
        how = {};
    else if (_source->html)
        how = _source->joins.value(upper + 1);
    std::optional<std::pair<qreal, qreal>> meet;
    if (!_source->html && !note) {
        // Lines of plain text: the last one before the cut, the first one after it.
        const QRectF a = da->documentLayout()->blockBoundingRect(da->lastBlock());
        const QRectF b = db->documentLayout()->blockBoundingRect(db->firstBlock());
        meet = {a.bottom(), b.top()};
    } else if (how.kind == bodyhtml::Join::Blocks) {
        meet = blocksMeet(da->lastBlock(), db->firstBlock());
    } else if (how.kind != bodyhtml::Join::Forced) {
        QTextTable *ta = tableOnPath(da, how.depth, true);
        QTextTable *tb = tableOnPath(db, how.depth, false);
        if (ta && tb && how.kind == bodyhtml::Join::Rows) {
            const auto ea = tableEdges(da, ta);
            const auto eb = tableEdges(db, tb);
            if (ea && eb)
                meet = {ea->lastRowBottom + ea->halfGap, eb->firstRowTop - eb->halfGap};
        } else if (ta && tb) {
            const QTextTableCell ca = ta->cellAt(ta->lastPosition());
            const QTextTableCell cb = tb->cellAt(tb->firstPosition());
            if (ca.isValid() && cb.isValid())
                meet = blocksMeet(ca.lastCursorPosition().block(), cb.firstCursorPosition().block());
        }
    }
    if (!meet) {
        // One under the other, without the margins between them.
        meet = {da->size().height() - da->documentMargin(), db->documentMargin()};
    }
    // Whole pixels, so that neighbouring bands share no row of pixels.
    a.bandBottom = qBound<qreal>(a.bandTop, qRound(meet->first), da->size().height());
    b.bandTop = qMin<qreal>(qRound(meet->second), b.bandBottom);
}

void BodyLayout::place(int from)
{
    for (int i = qMax(0, from); i < count(); ++i) {
        BodyPiece &piece = _pieces[size_t(i)];
        if (i == 0) {
            piece.top = 0;
            piece.start = 0;
        } else {
            const BodyPiece &before = _pieces[size_t(i) - 1];
            piece.top = before.top + before.bandHeight();
            piece.start = before.start + before.doc->characterCount();
        }
    }
}

int BodyLayout::pieceAt(qreal y) const
{
    const auto it = std::upper_bound(_pieces.begin(), _pieces.end(), y,
                                     [](qreal value, const BodyPiece &piece) { return value < piece.top; });
    return qBound(0, int(it - _pieces.begin()) - 1, qMax(0, count() - 1));
}

int BodyLayout::pieceOf(int position) const
{
    const auto it = std::upper_bound(_pieces.begin(), _pieces.end(), position,
                                     [](int value, const BodyPiece &piece) { return value < piece.start; });
    return qBound(0, int(it - _pieces.begin()) - 1, qMax(0, count() - 1));
}

QSizeF BodyLayout::size() const
{
    if (_pieces.empty())
        return {};
    qreal width = 0;
    for (const BodyPiece &piece : _pieces)
        if (piece.width == _width)
            width = qMax(width, piece.doc->size().width());
    const BodyPiece &last = _pieces.back();
    return {width, last.top + last.bandHeight()};
}

int BodyLayout::length() const
{
    if (_pieces.empty())
        return 0;
    return _pieces.back().start + _pieces.back().doc->characterCount() - 1;
}

QPointF BodyLayout::toPiece(int index, const QPointF &point) const
{
    const BodyPiece &piece = _pieces[size_t(index)];
    return point + QPointF(0, piece.bandTop - piece.top);
}

int BodyLayout::hitTest(const QPointF &point) const
{
    if (_pieces.empty())
        return 0;
    const int index = pieceAt(point.y());
    const BodyPiece &piece = _pieces[size_t(index)];
    QPointF local = toPiece(index, point);
    local.setY(qBound(piece.bandTop, local.y(), qMax(piece.bandTop, piece.bandBottom - 0.5)));
    const int hit = piece.doc->documentLayout()->hitTest(local, Qt::FuzzyHit);
    return piece.start + qMax(0, hit);
}

QString BodyLayout::anchorAt(const QPointF &point) const
{
    if (_pieces.empty())
        return {};
    const int index = pieceAt(point.y());
    const BodyPiece &piece = _pieces[size_t(index)];
    const QPointF local = toPiece(index, point);
    if (local.y() < piece.bandTop || local.y() >= piece.bandBottom)
        return {};
    return piece.doc->documentLayout()->anchorAt(local);
}

QString BodyLayout::text(int from, int to) const
{
    if (_pieces.empty() || from >= to)
        return {};
    QStringList parts;
    for (int i = pieceOf(from); i < count() && _pieces[size_t(i)].start <= to; ++i) {
        const BodyPiece &piece = _pieces[size_t(i)];
        const int last = piece.doc->characterCount() - 1;
        const int a = qBound(0, from - piece.start, last);
        const int b = qBound(0, to - piece.start, last);
        QString part;
        if (a == 0 && b == last) {
            part = piece.doc->toPlainText();
        } else {
            QTextCursor cursor(piece.doc.get());
            cursor.setPosition(a);
            cursor.setPosition(b, QTextCursor::KeepAnchor);
            part = QTextDocumentFragment(cursor).toPlainText();
        }
        // HTML cut between blocks or rows ends in an empty block (the mark, or the one after a
        // table): the separator to the next piece is that line break.
        if (_source->html && i + 1 < count() && _pieces[size_t(i) + 1].start <= to) {
            while (part.endsWith(u'\n'))
                part.chop(1);
        }
        parts << part;
    }
    return parts.join(u'\n');
}

QRectF BodyLayout::cursorRect(int position) const
{
    return rangeRect(position, 0);
}

QRectF BodyLayout::rangeRect(int position, int length) const
{
    if (_pieces.empty())
        return {};
    const int index = pieceOf(position);
    const BodyPiece &piece = _pieces[size_t(index)];
    const int local = position - piece.start;
    const QTextBlock block = piece.doc->findBlock(local);
    if (!block.isValid() || !block.layout())
        return {};
    const QTextLayout *layout = block.layout();
    const int offset = local - block.position();
    const QTextLine line = layout->lineForTextPosition(offset);
    if (!line.isValid())
        return {};
    // Only the part on the first line: enough to point at it or scroll to it.
    const int end = qMin(offset + length, line.textStart() + line.textLength());
    const QPointF origin = piece.doc->documentLayout()->blockBoundingRect(block).topLeft() - layout->boundingRect().topLeft();
    const qreal x1 = line.cursorToX(offset);
    const qreal x2 = line.cursorToX(qMax(offset, end));
    return QRectF(origin.x() + x1, origin.y() + line.y() + piece.top - piece.bandTop, qMax<qreal>(1, x2 - x1),
                  line.height());
}

std::pair<int, int> BodyLayout::wordAt(int position) const
{
    if (_pieces.empty())
        return {0, 0};
    const BodyPiece &piece = _pieces[size_t(pieceOf(position))];
    QTextCursor cursor(piece.doc.get());
    cursor.setPosition(qBound(0, position - piece.start, piece.doc->characterCount() - 1));
    cursor.select(QTextCursor::WordUnderCursor);
    return {piece.start + cursor.selectionStart(), piece.start + cursor.selectionEnd()};
}

namespace {

// The whole link that fragment belongs to: neighbouring fragments with the same target are
// one link (a bold word inside it).
std::pair<int, int> linkAround(const QTextBlock &block, const QTextFragment &fragment)
{
    const QString href = fragment.charFormat().anchorHref();
    QList<QTextFragment> all;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        all << it.fragment();
    qsizetype first = 0;
    while (first < all.size() && all[first].position() != fragment.position())
        ++first;
    qsizetype last = first;
    while (first > 0 && all[first - 1].charFormat().anchorHref() == href)
        --first;
    while (last + 1 < all.size() && all[last + 1].charFormat().anchorHref() == href)
        ++last;
    return {all[first].position(), all[last].position() + all[last].length()};
}

}  // namespace

BodyLayout::Link BodyLayout::linkAt(int position) const
{
    if (_pieces.empty())
        return {};
    const BodyPiece &piece = _pieces[size_t(pieceOf(position))];
    const int local = position - piece.start;
    const QTextBlock block = piece.doc->findBlock(local);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.isValid() && f.position() <= local && local < f.position() + f.length()) {
            const QString href = f.charFormat().anchorHref();
            if (href.isEmpty())
                return {};
            const auto [first, last] = linkAround(block, f);
            return {piece.start + first, piece.start + last, href};
        }
    }
    return {};
}

BodyLayout::Link BodyLayout::nextLink(int position, bool forward) const
{
    if (_pieces.empty())
        return {};
    for (int i = pieceOf(position); i >= 0 && i < count(); i += forward ? 1 : -1) {
        const BodyPiece &piece = _pieces[size_t(i)];
        const int local = position - piece.start;
        QTextBlock block = piece.start <= position && position - piece.start < piece.doc->characterCount()
                               ? piece.doc->findBlock(local)
                               : (forward ? piece.doc->begin() : piece.doc->lastBlock());
        for (; block.isValid(); block = forward ? block.next() : block.previous()) {
            QList<QTextFragment> fragments;
            for (auto it = block.begin(); !it.atEnd(); ++it)
                fragments << it.fragment();
            if (!forward)
                std::reverse(fragments.begin(), fragments.end());
            for (const QTextFragment &f : std::as_const(fragments)) {
                if (!f.isValid() || f.charFormat().anchorHref().isEmpty())
                    continue;
                if (forward ? piece.start + f.position() < position
                            : piece.start + f.position() + f.length() > position)
                    continue;
                const auto [first, last] = linkAround(block, f);
                return {piece.start + first, piece.start + last, f.charFormat().anchorHref()};
            }
        }
    }
    return {};
}

BodyLayout::Link BodyLayout::findLink(const QString &href) const
{
    for (const BodyPiece &piece : _pieces) {
        for (QTextBlock block = piece.doc->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (f.isValid() && f.charFormat().anchorHref() == href)
                    return {piece.start + f.position(), piece.start + f.position() + f.length(), href};
            }
        }
    }
    return {};
}

void BodyLayout::draw(QPainter *painter, const QRectF &clip, const QPalette &palette,
                      const QList<Highlight> &highlights) const
{
    for (int i = pieceAt(clip.top()); i < count(); ++i) {
        const BodyPiece &piece = _pieces[size_t(i)];
        if (piece.top > clip.bottom())
            break;
        const qreal dy = piece.top - piece.bandTop;
        const QRectF local = clip.translated(0, -dy) &
                             QRectF(clip.left(), piece.bandTop, clip.width(), piece.bandHeight());
        if (local.isEmpty())
            continue;
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = local;
        context.palette = palette;
        const int last = piece.doc->characterCount() - 1;
        for (const Highlight &h : highlights) {
            const int a = qBound(0, h.first - piece.start, last);
            const int b = qBound(0, h.last - piece.start, last);
            if (a >= b)
                continue;
            QAbstractTextDocumentLayout::Selection selection;
            selection.cursor = QTextCursor(piece.doc.get());
            selection.cursor.setPosition(a);
            selection.cursor.setPosition(b, QTextCursor::KeepAnchor);
            selection.format = h.format;
            context.selections << selection;
        }
        painter->save();
        painter->translate(0, dy);
        painter->setClipRect(local, Qt::IntersectClip);
        piece.doc->documentLayout()->draw(painter, context);
        painter->restore();
    }
}

void BodyLayout::forEachBlock(const QRectF &clip,
                              const std::function<void(const QTextBlock &, const QRectF &)> &visit) const
{
    for (int i = pieceAt(clip.top()); i < count(); ++i) {
        const BodyPiece &piece = _pieces[size_t(i)];
        if (piece.top > clip.bottom())
            break;
        const qreal dy = piece.top - piece.bandTop;
        QAbstractTextDocumentLayout *layout = piece.doc->documentLayout();
        const int first = layout->hitTest(QPointF(0, qMax(piece.bandTop, clip.top() - dy)), Qt::FuzzyHit);
        for (QTextBlock block = piece.doc->findBlock(qMax(0, first)); block.isValid(); block = block.next()) {
            const QRectF r = layout->blockBoundingRect(block);
            if (r.top() > piece.bandBottom || r.top() + dy > clip.bottom())
                break;
            if (r.bottom() > piece.bandTop)
                visit(block, r.translated(0, dy));
        }
    }
}

void BodyLayout::addPlain(QTextDocument *doc, const QString &segment, bool last) const
{
    QTextCursor cursor(doc);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = segment.split(lineBreak);
    // A piece ends with its last line; the break after it is the separator to the next piece.
    if (!last && lines.size() > 1 && lines.back().isEmpty())
        lines.removeLast();
    for (int i = 0; i < lines.size(); ++i) {
        // Quoted lines of a reply ("> ...") are drawn as mail programs draw them: indented,
        // muted, with a bar per level (painted by the view) instead of the markers.
        const auto [depth, start] = quoteDepth(lines[i]);
        const QString line = lines[i].mid(start);
        QTextBlockFormat block;
        block.setLeftMargin(depth * kQuoteIndent);
        if (i == 0)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        cursor.block().setUserState(depth);
        QTextCharFormat base;
        base.setForeground(depth > 0 ? _style.muted : _style.text);
        int at = 0;
        for (const auto &address : findWebAddresses(line)) {
            cursor.insertText(line.mid(at, address.start - at), base);
            QTextCharFormat link = base;
            link.setAnchor(true);
            link.setAnchorHref(address.url.toString(QUrl::FullyEncoded));
            link.setForeground(_style.link);
            link.setFontUnderline(true);
            cursor.insertText(line.mid(address.start, address.length), link);
            at = address.start + address.length;
        }
        cursor.insertText(line.mid(at), base);
    }
}

}  // namespace ui
