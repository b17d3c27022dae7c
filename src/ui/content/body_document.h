#pragma once

#include "ui/content/body_html.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QTextBlock;

namespace ui {

// A message body ready to be laid out: sanitised HTML or plain text, in segments (see
// ui/content/body_html.h). Only strings: it may be made on any thread and read on any other.
struct BodySource {
    bool html = false;
    QString styleSheet;
    QString background;
    QStringList segments;
    QList<bodyhtml::Join> joins;  // one per segment (HTML only)
};

// Sanitises and cuts a body; may run on a worker thread. Returns what it has when cancelled.
BodySource prepareBody(const QString &text, bool html, const std::function<bool()> &cancelled = {});

// What a document is built with (theme colours for plain text).
struct BodyStyle {
    QFont font;
    QColor text;
    QColor muted;
    QColor link;
};

// A document that never fetches anything: every resource it asks for, whatever the URL, is
// a placeholder.
class SafeDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;
    static QVariant placeholderResource(int type);

protected:
    QVariant loadResource(int type, const QUrl &) override { return placeholderResource(type); }
};

// The web addresses of a line of plain text that become links: "http://", "https://" and
// "www." forms, without the sentence punctuation after them.
struct WebAddress {
    int start = 0;
    int length = 0;
    QUrl url;
};
QList<WebAddress> findWebAddresses(const QString &text);

// How deep a line of plain text quotes ("> ", ">> ", "> > "), and where its own text starts.
std::pair<int, int> quoteDepth(const QString &line);

// One segment of a body laid out in a document of its own, and the band of it that shows: its
// edges toward the segments around it (the tables and cells reopened or closed at a cut) are
// cut away, so that the bands one under the other look like one layout.
struct BodyPiece {
    std::unique_ptr<QTextDocument> doc;
    int width = -1;       // the text width it is laid out at
    qreal bandTop = 0;    // the band, in the document's coordinates
    qreal bandBottom = 0;
    qreal top = 0;        // where the band starts in the body
    int start = 0;        // its first text position in the body
    qreal bandHeight() const { return bandBottom - bandTop; }
};

// A body laid out a segment at a time on the thread that owns its documents (the window's):
// each step lays out one segment in its own document, or one laid out before at another width
// again, so a caller can stop between steps to let the window serve its events. A document
// never grows, so no step costs more than its segment, however long the body. The pieces read
// as one: positions run through them in order (each piece's text, then one separator), and
// points are in the body's coordinates (its column from y = 0).
// Quoted plain-text lines keep their depth as the block's user state.
class BodyLayout {
public:
    static constexpr int kQuoteIndent = 14;  // per level of a quoted plain-text line
    static constexpr int kHtmlMargin = 16;   // around HTML on its paper
    static constexpr int kPlainMargin = 2;   // around plain text
    // A body taller than this stops growing: past it the view's height would overflow.
    static constexpr int kMaxHeight = 12'000'000;
    static const QString kCutNote;  // what ends a body cut at kMaxHeight

    BodyLayout(std::shared_ptr<const BodySource> source, BodyStyle style, int width);
    ~BodyLayout();
    BodyLayout(const BodyLayout &) = delete;
    BodyLayout &operator=(const BodyLayout &) = delete;

    const BodySource &source() const { return *_source; }
    int width() const { return _width; }
    // Pieces laid out at another width are laid out again, one a step, beginning with the
    // first; until then they show as they were.
    void setWidth(int width);
    // Every segment is laid out, all at width().
    bool atEnd() const;
    // Lays out the next segment, or a piece again at width().
    void step();
    // Segments laid out so far, and in all.
    int added() const { return int(_pieces.size()) - (_cut ? 1 : 0); }
    int total() const { return int(_source->segments.size()); }

    int count() const { return int(_pieces.size()); }
    const BodyPiece &piece(int index) const { return _pieces[size_t(index)]; }
    // The piece shown at a height (the nearest one above or below when between or beyond).
    int pieceAt(qreal y) const;
    // The piece that holds a text position.
    int pieceOf(int position) const;
    // Height of all bands, and width of the widest piece laid out at width().
    QSizeF size() const;

    // Text positions run from 0 to length().
    int length() const;
    // The text position nearest to a point.
    int hitTest(const QPointF &point) const;
    QString anchorAt(const QPointF &point) const;
    // Plain text of a range; separators between pieces are line breaks.
    QString text(int from, int to) const;
    QString plainText() const { return text(0, length()); }
    // Where a text position is drawn, on its line (an empty rect when it is not laid out).
    QRectF cursorRect(int position) const;
    // Where a range is drawn: the part of it on its first line.
    QRectF rangeRect(int position, int length) const;
    // The word around a position, as [first, last).
    std::pair<int, int> wordAt(int position) const;
    // The link around a position (one link across fragments with the same target), as
    // [first, last), and its target; an empty range when there is none.
    struct Link {
        int first = 0;
        int last = 0;
        QString href;
    };
    Link linkAt(int position) const;
    // The next link starting after position (or the one before, ending before it).
    Link nextLink(int position, bool forward) const;
    // The first link to href.
    Link findLink(const QString &href) const;

    // A range drawn in other colours (a selection, the link that has the keyboard).
    struct Highlight {
        int first = 0;
        int last = 0;
        QTextCharFormat format;
    };
    // Draws the bands that meet clip (in the body's coordinates) with base's palette.
    void draw(QPainter *painter, const QRectF &clip, const QPalette &palette,
              const QList<Highlight> &highlights) const;
    // Calls visit for every block drawn in clip, with its rect in the body's coordinates.
    void forEachBlock(const QRectF &clip, const std::function<void(const QTextBlock &, const QRectF &)> &visit) const;

private:
    std::unique_ptr<QTextDocument> makeDocument(int segment) const;
    void addPlain(QTextDocument *doc, const QString &segment, bool last) const;
    void layOut(int index);
    void join(int upper);
    void place(int from);
    QPointF toPiece(int index, const QPointF &point) const;

    std::shared_ptr<const BodySource> _source;
    BodyStyle _style;
    int _width;
    std::vector<BodyPiece> _pieces;
    int _stale = 0;   // pieces before it are laid out at _width
    bool _cut = false;
};

// Drops documents a few at a time on the thread they belong to, later: a long body is
// thousands of them, and destroying them at once would stall the window.
void disposeLater(std::vector<std::unique_ptr<QTextDocument>> documents);
// Documents handed to disposeLater() and not destroyed yet.
int documentsAwaitingDisposal();

}  // namespace ui
