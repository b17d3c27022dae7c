#pragma once

#include "ui/content/body_document.h"

#include <QAccessible>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <atomic>
#include <memory>

class QScrollBar;
class QTimer;

namespace ui {

// The body of a message, from outside and never trusted, as one column of text that is as
// tall as its content: the page around it scrolls, so header and body scroll as one.
//
// Safety:
//  - HTML is laid out by QTextDocument, but no resource is ever loaded: every image,
//    style sheet or background the mail names (http:, file:, a bare path, a FIFO) gets a
//    transparent placeholder without anything being opened. No network request leaves
//    the view and no file is read.
//  - Scripts, forms and frames are inert (QTextDocument has no engine for them).
//  - A pressed link goes to the system only for http, https and mailto
//    (platform::openExternalUrl); every other scheme, relative links included, does nothing.
//  - Plain text is never parsed as markup: it is inserted as text, and its web addresses
//    become links by the same rule. Quoted lines ("> ") are indented and muted, with a bar
//    per level in place of their markers.
//
// A body is laid out on the window's thread only, a segment at a time (ui/body_document.h):
// the layout's fonts and shaped text belong to the thread that made them, and a document
// laid out on a worker would keep them after that thread ended. What may run elsewhere is
// preparing the text: from kAsyncThreshold characters, a worker sanitises and cuts the body
// into segments (strings only). A new body shows as soon as its first segments are laid out
// and grows a step per turn of the event loop, each step within kStepBudgetMs or one
// segment, so a 2 MB newsletter never freezes the window. At another width the segments are
// laid out again in place the same way, from the first. A new body, or the view's end, drops
// whatever was under way, and the documents of a long body are destroyed a few per turn
// later: nothing ever waits for a layout.
//
// HTML is shown on white paper (or the body's own background) with dark text in both themes
// (mail is written for white); plain text follows the theme. Text can be selected with the
// mouse (double click selects a word), copied with Ctrl+C, selected whole with Ctrl+A; Tab and
// Shift+Tab move through the links and Enter opens the focused one. Keys it does not use go to
// the scroll area around it.
class MessageBodyView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kAsyncThreshold = 100'000;
    static constexpr int kStepBudgetMs = 12;
    static constexpr int kPadding = BodyLayout::kHtmlMargin;
    static constexpr int kPlainMargin = BodyLayout::kPlainMargin;
    static constexpr int kQuoteIndent = BodyLayout::kQuoteIndent;
    static constexpr int kPaperRadius = 12;

    explicit MessageBodyView(QWidget *parent = nullptr);
    ~MessageBodyView() override;

    void setHtml(const QString &html);
    void setPlainText(const QString &text);

    bool isHtml() const { return _html; }
    // A body is on its way: its first layout waits for the view's own layout to settle, a
    // large one is sanitised on the worker thread, and a body of several segments is laid out
    // over several turns of the event loop (also again at another width).
    bool isPreparing() const { return _preparing; }

    // How long the worker thread stays once idle (tests shorten it).
    static void setWorkerExpiry(int milliseconds);
    // The layout on screen (null until the first body is laid out). It belongs to the view.
    const BodyLayout *bodyLayout() const { return _layout.get(); }
    QString toPlainText() const;

    QString selectedText() const;
    void selectAll();
    void clearSelection();

    // The link at a point of the widget, empty when there is none.
    QUrl linkAt(const QPoint &pos) const;
    // Where the first link to href is drawn, in widget coordinates (empty when absent).
    QRect linkRect(const QString &href) const;
    // The link that has the keyboard (empty when none).
    QUrl focusedLink() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A body is on screen: its first part after setHtml/setPlainText.
    void bodyShown();
    // The whole body is laid out at the view's width (after bodyShown, or with it).
    void bodyComplete();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent *event) override;

private:
    friend class MessageBodyAccessible;

    struct Source {
        QString text;
        bool html = false;
    };

    void setSource(Source source);
    void rebuild();
    void build();
    QCoro::Task<> prepareAsync(Source source, int generation);
    BodyStyle buildStyle() const;
    void step();
    void stepLater();
    void install(std::unique_ptr<BodyLayout> layout);
    void relayout();
    void relayoutNow();
    void updateGeometryFromDocument();
    int textWidth() const;
    QPointF toDocument(const QPoint &pos) const;
    int hitPosition(const QPoint &pos) const;
    QString anchorAtDocument(const QPointF &point) const;
    QRect rectOfRange(int position, int length) const;
    bool hasSelection() const { return _selectionAnchor != _selectionPosition; }
    void setSelection(int anchor, int position);
    void paintQuoteBars(QPainter &p, const QRectF &clip) const;
    void activate(const QUrl &url);
    void copySelection(bool toSelectionClipboard = false) const;
    bool moveLinkFocus(bool next);
    void scrollIntoView(const QRect &rect);

    Source _source;
    std::shared_ptr<const BodySource> _prepared;  // null while the worker prepares it
    bool _html = false;
    bool _preparing = false;
    // The body on screen, whole or growing (until a new one shows its first part: then the
    // old one goes).
    std::unique_ptr<BodyLayout> _layout;
    QColor _paper = Qt::white;
    int _selectionAnchor = 0;  // text positions in _layout
    int _selectionPosition = 0;
    BodyLayout::Link _linkFocus;  // the link that has the keyboard (an empty range: none)
    QString _pressAnchor;
    QPoint _pressPos;
    bool _pressed = false;
    bool _dragging = false;
    QScrollBar *_hbar;
    QTimer *_relayout;
    QTimer *_step;
    std::shared_ptr<std::atomic<int>> _generation = std::make_shared<std::atomic<int>>(0);
};

// Factory for the body's accessible interface (see installAccessibleFactories()).
QAccessibleInterface *messageBodyAccessibleFactory(const QString &className, QObject *object);

}  // namespace ui
