#pragma once

#include "ui/body_html.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>

#include <functional>
#include <memory>

namespace ui {

// A message body ready to be laid out: sanitised HTML or plain text, in segments (see
// ui/body_html.h). Only strings: it may be made on any thread and read on any other.
struct BodySource {
    bool html = false;
    QString styleSheet;
    QString background;
    QStringList segments;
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

// Fills a document with a body one segment at a time, laying each out as it goes, on the
// thread that owns the document (the window's): each step costs one segment, so a caller
// can stop between steps to let the window serve its events, and drop the rest at any time.
// Quoted plain-text lines keep their depth as the block's user state.
class BodyDocumentBuilder {
public:
    static constexpr int kQuoteIndent = 14;  // per level of a quoted plain-text line
    static constexpr int kHtmlMargin = 16;   // around HTML on its paper
    static constexpr int kPlainMargin = 2;   // around plain text
    // A document taller than this stops growing: past it the view's height and the layout's
    // fixed-point coordinates would overflow.
    static constexpr int kMaxHeight = 12'000'000;
    static const QString kCutNote;  // what ends a body cut at kMaxHeight

    // Prepares document (empty, owned by the caller) for source at width.
    BodyDocumentBuilder(QTextDocument *document, std::shared_ptr<const BodySource> source, int width,
                        BodyStyle style);

    bool atEnd() const;
    // Adds and lays out the next segment.
    void addNext();
    // Segments added so far, and in all.
    int added() const { return m_next; }
    int total() const { return int(m_source->segments.size()); }

private:
    void addHtml(const QString &segment);
    void addPlain(const QString &segment);

    QTextDocument *m_doc;
    std::shared_ptr<const BodySource> m_source;
    BodyStyle m_style;
    int m_next = 0;
    bool m_cut = false;
};

}  // namespace ui
