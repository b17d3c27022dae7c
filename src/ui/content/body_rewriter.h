#pragma once

#include "ui/content/body_html.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The inside of the body sanitiser, shared by its files: the rewriter that writes a body back
// bounded and in segments (body_html.cpp: tags; body_segments.cpp: where segments are cut),
// and the value and CSS clamps it applies (body_css.cpp).
namespace ui::bodyhtml::detail {

constexpr int kMaxListNumber = 100000;

const QSet<QString> &blockElements();
bool isTablePart(const QString &name);

QString decodeEntities(QStringView s);
QString escapeAttribute(const QString &value);
// A width or height attribute within [0, max] pixels or [0, 100] percent; empty to drop it.
QString clampSize(const QString &value, int max);
QString clampInt(const QString &value, int min, int max);
QString sanitizeStyleSheet(const QString &sheet);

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
    bool button = false;  // a link drawn as a button, in a one-cell table of its own (links only)
    QList<Attribute> attributes = {};  // as written back (blocks only: see reopenTag)
};

class Rewriter {
public:
    Rewriter(const std::function<bool()> &cancelled, Cutting cutting)
        : _cancelled(cancelled), _whole(cutting == Cutting::Whole)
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

    const std::function<bool()> &_cancelled;
    const bool _whole;
    QList<Open> _stack;
    QHash<QString, int> _droppedOpen;  // tags beyond the depth cap, by name
    QString _current;
    double _weight = 0;        // the current segment's estimated layout cost, in characters
    double _prefixWeight = 0;  // what reopening cost of it
    QStringList _segments;
    QList<Join> _joins;
    Join _join;  // how the current segment continues the one before it
    qsizetype _openedAt = -1;  // where the last element opened ends in _current
    QString _styleSheet;
    QString _bodyAttributes;
    QString _background;
};

}  // namespace ui::bodyhtml::detail
