#pragma once

#include <QAccessible>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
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
// Large bodies (from kAsyncThreshold characters) are parsed and laid out on a worker thread,
// so a 2 MB newsletter never freezes the window; the previous layout stays on screen while
// a new width is laid out. Smaller ones are laid out at once, except the first, which waits a
// turn of the event loop for the view's own layout to give it its width (bodyShown() says
// when a body is on screen).
//
// HTML is shown on white paper with dark text in both themes (mail is written for white);
// plain text follows the theme. Text can be selected with the mouse (double click selects a
// word), copied with Ctrl+C, selected whole with Ctrl+A; Tab and Shift+Tab move through the
// links and Enter opens the focused one. Keys it does not use go to the scroll area around it.
class MessageBodyView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kAsyncThreshold = 100'000;
    static constexpr int kPadding = 16;      // around HTML on its paper
    static constexpr int kPlainMargin = 2;   // around plain text
    static constexpr int kQuoteIndent = 14;  // per level of a quoted line
    static constexpr int kPaperRadius = 12;

    explicit MessageBodyView(QWidget *parent = nullptr);
    ~MessageBodyView() override;

    void setHtml(const QString &html);
    void setPlainText(const QString &text);

    bool isHtml() const { return m_html; }
    // A body is on its way: its first layout waits for the view's own layout to settle, and a
    // large one is laid out on the worker thread.
    bool isPreparing() const { return m_preparing; }
    // The document on screen (null until the first body is laid out). It belongs to the view.
    QTextDocument *document() const { return m_doc.get(); }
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

    // What the view answers for every resource a document asks for.
    static QVariant placeholderResource(int type);

    // The web addresses of a line of plain text that become links: "http://", "https://"
    // and "www." forms, without the sentence punctuation after them.
    struct WebAddress {
        int start = 0;
        int length = 0;
        QUrl url;
    };
    static QList<WebAddress> findWebAddresses(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A body was laid out and is on screen (after setHtml/setPlainText, and after a relayout).
    void bodyShown();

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
    QCoro::Task<> buildAsync(Source source, int width, int generation);
    void install(std::unique_ptr<QTextDocument> doc, int width);
    void relayout();
    void relayoutNow();
    void updateGeometryFromDocument();
    int textWidth() const;
    QPointF toDocument(const QPoint &pos) const;
    int hitPosition(const QPoint &pos) const;
    QString anchorAtDocument(const QPointF &point) const;
    QRect rectOfRange(int position, int length) const;
    void paintQuoteBars(QPainter &p, const QRectF &clip) const;
    void activate(const QUrl &url);
    void copySelection(bool toSelectionClipboard = false) const;
    bool moveLinkFocus(bool next);
    void scrollIntoView(const QRect &rect);

    Source m_source;
    bool m_html = false;
    bool m_preparing = false;
    std::unique_ptr<QTextDocument> m_doc;
    int m_docWidth = -1;  // the text width the document was laid out for
    QTextCursor m_selection;
    QTextCursor m_linkFocus;
    QString m_pressAnchor;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_dragging = false;
    QScrollBar *m_hbar;
    QTimer *m_relayout;
    std::shared_ptr<std::atomic<int>> m_generation = std::make_shared<std::atomic<int>>(0);
};

// Factory for the body's accessible interface (see installAccessibleFactories()).
QAccessibleInterface *messageBodyAccessibleFactory(const QString &className, QObject *object);

}  // namespace ui
