#include "ui/content/body_rewriter.h"

#include <algorithm>

namespace ui::bodyhtml::detail {

// A cut offered before a row or a block starts, taken when the segment is long enough and the
// cut is clean: the next segment then continues exactly where this one stops, and the view can
// join their layouts without a seam (see Join).
void Rewriter::offerCut(bool row)
{
    // Right after an element opened, a cut would leave it empty where it ends.
    if (_whole || _weight - _prefixWeight < kSegmentTarget || _current.size() == _openedAt)
        return;
    const Join join = cleanJoin(row);
    if (join.kind != Join::Forced)
        split(join);
}

Join Rewriter::cleanJoin(bool row) const
{
    int depth = 0;
    bool inCell = false;
    for (const Open &o : _stack) {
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
    if (!_whole && _weight - _prefixWeight >= kSegmentHardCap)
        split({});
}

// An empty block at a cut between blocks: where the layout puts it tells how much room the
// last block before the cut keeps below itself, whatever the elements around it give.
const QLatin1String kCutMark("<div style=\"margin: 0\"></div>");

void Rewriter::split(Join join)
{
    if (join.kind == Join::Blocks || join.kind == Join::CellBlocks)
        _current += kCutMark;
    for (qsizetype i = _stack.size() - 1; i >= 0; --i)
        if (_stack[i].emitted)
            _current += QLatin1String("</") + _stack[i].closeName + u'>';
    _segments << _current;
    _joins << _join;
    _join = join;
    _current.clear();
    _weight = 0;
    int depth = 0;
    for (Open &o : _stack) {
        if (o.emitted) {
            const QString tag = reopenTag(o);
            _current += tag;
            _weight += tag.size() * double(1 << qMax(0, depth - 1));
            depth += o.name == u"table" ? 1 : 0;
        }
        o.grid = 0;
        o.pendingRows = 0;
    }
    _prefixWeight = _weight;
    _openedAt = _current.size();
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

}  // namespace ui::bodyhtml::detail
