#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// A message body made safe to lay out, before any document exists: plain strings, so that it
// can be prepared on any thread and handed to the window's thread.
//
// Layout cost in QTextDocument grows with a body's structure, not its length: each level of
// nested tables costs two to three times the one around it, a span of 60,000 rows or columns
// makes a grid of that size, an image or a margin of two billion pixels overflows the layout's
// fixed-point arithmetic, and a table is laid out as one piece however long it is. So HTML
// is rewritten before layout:
//  - tables nested deeper than kMaxTableDepth lose their table tags (their cells become
//    blocks), and any element nested deeper than kMaxDepth loses its tags (its text stays);
//  - rowspan and colspan are at most kMaxSpan, and a table's cells cover at most
//    kMaxGridCells grid cells (later spans become 1);
//  - sizes in attributes (width, height, border, cellpadding, cellspacing, font size, list
//    numbers) and lengths in CSS (style attributes and style sheets) are clamped; text that
//    must not wrap (pre, nowrap) wraps;
//  - scripts, titles and comments go; style sheets are gathered into styleSheet;
//  - every tag is written back well-formed (attribute values quoted, every element closed),
//    so the layout sees exactly the structure that was bounded here.
// The result comes in segments of about kSegmentTarget characters' worth of layout (a
// character inside n tables counts 2^(n-1), as does each grid cell a span covers, and a deeper
// table's grid is smaller by as much). Each segment is complete HTML that reopens the elements
// it was cut inside (a long table becomes several tables with the same attributes), so that it
// can be laid out on its own without any step costing more than a segment. A segment is cut
// where the next one can go on seamlessly: before a row of a table, or before a block outside
// tables or inside a cell that is the first of its row (and no item, caption or rowspan open);
// only a segment that reaches kSegmentHardCap without such a place is cut at the next block, or
// inside its text. Each segment says how it goes on from the one before (Join), so that the
// view can join their layouts without the reopened edges between them.
namespace ui::bodyhtml {

constexpr int kMaxTableDepth = 4;
constexpr int kMaxDepth = 48;
constexpr int kMaxSpan = 16;
constexpr int kMaxGridCells = 512;
constexpr int kMaxImageSide = 2000;  // pixels, for width and height
constexpr int kMaxLength = 2000;     // pixels, for any other length
constexpr int kMaxFontPixels = 96;
constexpr int kSegmentTarget = 4096;
constexpr int kSegmentHardCap = 4 * kSegmentTarget;

// How a segment goes on from the one before it.
struct Join {
    enum Kind {
        Forced,      // the first segment, or one cut at the hard cap: no seam to close
        Blocks,      // between blocks outside tables
        Rows,        // between rows of the table `depth` tables deep (the tables around reopened)
        CellBlocks,  // between blocks in a cell of the table `depth` tables deep (the cell reopened)
    };
    Kind kind = Forced;
    int depth = 0;
    bool operator==(const Join &) const = default;
};

struct Parts {
    QString styleSheet;    // the message's own style sheets, sanitised, to apply to every segment
    QString background;    // the body's background colour as the sender wrote it (empty: none)
    QStringList segments;  // HTML, in order; never empty
    QList<Join> joins;     // one per segment
};

enum class Cutting {
    Segments,
    Whole,  // one segment, however long (to compare a layout with)
};

// Stops early (returning what it has) when cancelled() says so; checked now and then.
Parts sanitize(const QString &html, const std::function<bool()> &cancelled = {},
               Cutting cutting = Cutting::Segments);

// Plain text in pieces of about kSegmentTarget characters, cut at line breaks ("\r\n", "\r"
// or "\n", which are kept at the end of each piece); a line longer than kSegmentHardCap is
// cut too.
QStringList splitPlain(const QString &text);

// A CSS declaration list ("a: b; c: d") with its lengths clamped (see above).
QString sanitizeDeclarations(QStringView css);

}  // namespace ui::bodyhtml
