// The message body view with hostile mail: nothing is fetched or read from outside the
// message, nothing runs, only web and mail links leave the program (offscreen).

#include "platform/url_opener.h"
#include "theme/app_theme.h"
#include "ui/animations.h"
#include "ui/content/body_html.h"
#include "ui/content/message_body_view.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QClipboard>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace uitest;

namespace {

// A body view in a scroll area, as the message view holds it.
struct Host {
    // The scroll area owns its content widget, and the view is reparented into that content
    // through the column layout, so both go when the Host does.
    QScrollArea area;
    ui::MessageBodyView *view = new ui::MessageBodyView;

    // The content column puts a stretch below the view, so the view keeps its own height and the
    // area scrolls when that is taller than 480. NoFocus keeps the area out of the Tab chain.
    // Making the area the active window lets key clicks and focus reach the view.
    explicit Host(int width = 640)
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view);
        column->addStretch(1);
        area.setWidgetResizable(true);
        area.setFocusPolicy(Qt::NoFocus);
        area.setWidget(content);
        area.resize(width, 480);
        area.show();
        QApplication::setActiveWindow(&area);
        (void)QTest::qWaitForWindowExposed(&area);
    }

    // Sets the body and waits until it is on screen.
    bool html(const QString &text)
    {
        // The spy exists before setHtml, so a bodyShown emitted inside the call is caught. That is
        // the isEmpty case. Otherwise the spy waits up to 30 s, and false means nothing showed.
        QSignalSpy shown(view, &ui::MessageBodyView::bodyShown);
        view->setHtml(text);
        return !shown.isEmpty() || shown.wait(30000);
    }
    // Same as html(), but the body is given as plain text.
    bool plain(const QString &text)
    {
        QSignalSpy shown(view, &ui::MessageBodyView::bodyShown);
        view->setPlainText(text);
        return !shown.isEmpty() || shown.wait(30000);
    }
};

// Records the URLs handed to the system instead of opening them.
struct UrlRecorder {
    // `opened` collects each URL in the order it is passed. `answer` is what the handler returns.
    QList<QUrl> opened;
    bool answer = true;
    UrlRecorder()
    {
        // The lambda captures `this`, so the recorder must outlive any click or key in the test.
        // Each test declares it before its Host for that reason.
        platform::setUrlHandler([this](const QUrl &url) {
            opened << url;
            return answer;
        });
    }
    // An empty handler is installed on destruction, so later tests do not call into a destroyed
    // recorder.
    ~UrlRecorder() { platform::setUrlHandler({}); }
};

// Adds numbered rows until the length reaches `bytes`. The result is therefore `bytes` plus at
// most one row and the closing tail. Each row holds a nested table, a remote image and a link,
// like a real newsletter.
QString newsletter(int bytes)
{
    QString html = QStringLiteral("<html><head><style>td { padding: 8px; } .x { color: #333; }</style></head><body>"
                                  "<table width=\"600\" align=\"center\"><tr><td><h1>Boletín</h1></td></tr>");
    int i = 0;
    while (html.size() < bytes) {
        html += QStringLiteral("<tr><td><table><tr><td><img src=\"https://t.example/%1.png\" width=\"120\" "
                               "height=\"80\"></td><td class=\"x\"><h2>Titular %1</h2><p>Lorem ipsum dolor sit "
                               "amet, <a href=\"https://x.example/%1\">leer más</a> consectetur adipiscing elit, sed "
                               "do eiusmod tempor incididunt ut labore et dolore magna aliqua.</p></td></tr></table>"
                               "</td></tr>")
                    .arg(i++);
    }
    return html + QStringLiteral("<tr><td><p>Fin del boletín</p></td></tr></table></body></html>");
}

// Looks for any strongly red pixel: red above 200, with green and blue below 60. The test image is
// pure red, while black text, white paper and the default blue do not pass these thresholds.
bool hasReddish(const QImage &image)
{
    // Converting first means pixelColor reads one known format whatever the grab produced.
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                return true;
        }
    return false;
}

// What a laid-out document holds, to tell whether its structure was bounded.
struct Structure {
    int tableDepth = 0;  // tables inside tables, deepest
    // For example, a table of 16 rows by 7 columns counts 112.
    int largestGrid = 0;  // rows x columns of the largest table
    qreal tallestImage = 0;
};

// Depth rises only when a child frame is a QTextTable. Other frames pass the current depth
// through, so tableDepth counts nested tables and nothing else.
void walk(QTextFrame *frame, int depth, Structure &out)
{
    for (QTextFrame *child : frame->childFrames()) {
        int inner = depth;
        if (auto *table = qobject_cast<QTextTable *>(child)) {
            inner = depth + 1;
            out.tableDepth = qMax(out.tableDepth, inner);
            out.largestGrid = qMax(out.largestGrid, table->rows() * table->columns());
        }
        walk(child, inner, out);
    }
}

// Walks the frame tree of every piece and scans every fragment for image formats. A fragment with
// no height set reads as 0 and leaves tallestImage unchanged.
Structure structureOf(const ui::BodyLayout *layout)
{
    Structure s;
    for (int i = 0; i < layout->count(); ++i) {
        QTextDocument *doc = layout->piece(i).doc.get();
        walk(doc->rootFrame(), 0, s);
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    s.tallestImage = qMax(s.tallestImage, it.fragment().charFormat().toImageFormat().height());
    }
    return s;
}

// Long bodies of the shapes mail comes in, each cut into segments where they go on cleanly.
QString repeated(const QString &head, const QString &row, int count, const QString &tail)
{
    QString html = head;
    for (int i = 0; i < count; ++i)
        html += row.arg(i);
    return html + tail;
}

// Builds a source from sanitize with Cutting::Whole. segmentsJoinWithoutSeams asserts that this
// lays out as a single piece and uses it as the reference for the cut body.
ui::BodySource wholeSource(const QString &html)
{
    const ui::bodyhtml::Parts parts = ui::bodyhtml::sanitize(html, {}, ui::bodyhtml::Cutting::Whole);
    return {true, parts.styleSheet, parts.background, parts.segments, parts.joins};
}

std::unique_ptr<ui::BodyLayout> laidOut(const ui::BodySource &source, int width)
{
    // Both layouts in a comparison get the same fixed font, colours and width, so any difference
    // between them comes from the cutting.
    auto layout = std::make_unique<ui::BodyLayout>(std::make_shared<const ui::BodySource>(source),
                                                   ui::BodyStyle{QFont(), Qt::black, Qt::gray, Qt::blue}, width);
    // Steps until done in this call, so the layout is complete when returned, not spread over
    // event loop turns.
    while (!layout->atEnd())
        layout->step();
    return layout;
}

// Where a text's line starts in a layout (-1 when it is not there).
qreal topOf(const ui::BodyLayout &layout, const QString &text)
{
    for (int i = 0; i < layout.count(); ++i) {
        const QTextCursor found = layout.piece(i).doc->find(text);
        if (!found.isNull())
            return layout.cursorRect(layout.piece(i).start + found.selectionStart()).top();
    }
    return -1;
}

// Draws the strip from `top` to `top + height` into an image of that height. The translation puts
// `top` at y = 0, and the white fill makes strips from two layouts comparable pixel for pixel.
QImage rendered(const ui::BodyLayout &layout, int width, qreal top, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, -top);
    layout.draw(&painter, QRectF(0, top, width, height), QPalette(), {});
    return image;
}

// Puts `inside` in `levels` one-cell tables. For example, (2, "x") gives two opening
// "<table><tr><td>" runs, then x, then two closing runs.
QString nestedTables(int levels, const QString &inside)
{
    return QStringLiteral("<table><tr><td>").repeated(levels) + inside +
           QStringLiteral("</td></tr></table>").repeated(levels);
}

// One row of `cells` cells, each spanning 60,000 rows and 60,000 columns, so the grid as written
// is far beyond what sanitising allows.
QString hugeSpans(int cells)
{
    QString html = QStringLiteral("<table><tr>");
    for (int i = 0; i < cells; ++i)
        html += QStringLiteral("<td rowspan=\"60000\" colspan=\"60000\">c%1</td>").arg(i);
    return html + QStringLiteral("</tr></table>");
}

}  // namespace

class TestMessageBody : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Animations stay off for every test, so layout and scrolling settle without animated steps.
    void initTestCase() { ui::setAnimationsEnabled(false); }

    // Remote images, style sheets and backgrounds: the listener never hears from the view.
    void remoteResourcesAreNeverRequested()
    {
        QTcpServer listener;
        // Listens on an ephemeral local port, and every remote reference below points at it.
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(listener.serverPort());
        Host host;
        // Covers each way a body can name a remote resource: a linked style sheet, @import, a CSS
        // background image, a body background, an img, a scheme-relative img and a table
        // background.
        QVERIFY(host.html(QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1style.css\">"
                                          "<style>@import url(%1import.css); p { background-image: url(%1bg.png); }"
                                          "</style></head><body background=\"%1body.png\"><p>Hola</p>"
                                          "<img src=\"%1pixel.png\"><img src=\"//127.0.0.1:%2/scheme-relative.png\">"
                                          "<table background=\"%1table.png\"><tr><td>celda</td></tr></table>"
                                          "</body></html>")
                               .arg(base)
                               .arg(listener.serverPort())));
        QVERIFY(host.view->bodyLayout());
        QVERIFY(host.view->toPlainText().contains("Hola"));
        (void)host.area.grab();
        QCoreApplication::processEvents();
        // A connection of our own as a marker: anything the view sent came before it.
        QTcpSocket marker;
        marker.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        QVERIFY(listener.waitForNewConnection(5000));
        QTcpSocket *first = listener.nextPendingConnection();
        QVERIFY(marker.waitForConnected(5000));
        // Pending connections are accepted in arrival order. If the view had connected, its socket
        // would come first and its peer port would differ from the marker's local port.
        QCOMPARE(first->peerPort(), marker.localPort());
        // No connection may follow the marker either.
        QVERIFY(!listener.hasPendingConnections());
    }

    // Local files by every spelling: an image file on disk is never drawn.
    void localFilesAreNeverRead_data()
    {
        // Each row gives a spelling of a local reference. Where it contains %1, the absolute path
        // of the red image is substituted.
        QTest::addColumn<QString>("reference");
        QTest::newRow("file: URL") << "file://%1";
        QTest::newRow("absolute path") << "%1";
        QTest::newRow("relative path") << "red.png";
        QTest::newRow("qrc") << "qrc:/fonts/MaterialIcons-Regular.ttf";
    }
    void localFilesAreNeverRead()
    {
        QFETCH(QString, reference);
        QTemporaryDir dir;
        QImage red(64, 64, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString file = dir.filePath("red.png");
        QVERIFY(red.save(file));
        // The temporary directory becomes the current one, and the end of the test resets the
        // current directory to the system temp path.
        QVERIFY(QDir::setCurrent(dir.path()));  // so a relative path would find it
        Host host;
        const QString src = reference.contains("%1") ? reference.arg(file) : reference;
        // The same reference is used as an img source and as a table background, between two
        // paragraphs.
        QVERIFY(host.html(QStringLiteral("<p>Antes</p><img src=\"%1\" width=\"64\" height=\"64\">"
                                          "<table background=\"%1\" width=\"100\"><tr><td>x</td></tr></table>"
                                          "<p>Después</p>")
                               .arg(src)));
        // "Después" comes after both references, so the body was shown past them.
        QVERIFY(host.view->toPlainText().contains("Después"));
        // The image file is solid red, so if it were drawn anywhere, hasReddish would find it in
        // the view's grab.
        QVERIFY(!hasReddish(host.view->grab().toImage()));
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
    }

    // A FIFO never hangs the window: nothing even opens it. A watchdog thread would see a
    // reader waiting on it (and release it, so that the test ends and fails).
    void fifoPathNeverOpened()
    {
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
        // Opening a FIFO for reading blocks until a writer appears. That is the hang this test
        // guards against.
        QVERIFY(mkfifo(fifo.constData(), 0600) == 0);
        std::atomic<bool> done{false};
        std::atomic<bool> readerSeen{false};
        std::thread watchdog([&] {
            while (!done) {
                // By POSIX, a non-blocking write-only open of a FIFO fails while no reader has it
                // open. Success therefore means a reader exists, and it also releases that reader,
                // whose read then ends when the descriptor closes.
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {  // someone has it open for reading
                    readerSeen = true;
                    ::close(fd);
                }
                // Polls every 20 ms until the test signals that it is done.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        bool shown = false;
        {
            // The Host lives in an inner scope, so its teardown also happens while the watchdog is
            // still watching.
            Host host;
            const QString path = QString::fromUtf8(fifo);
            // The `&&` runs the plain-text case only if the HTML body showed, and `shown` holds
            // both results.
            shown = host.html(QStringLiteral("<link rel=\"stylesheet\" href=\"%1\"><p>Texto</p>"
                                             "<img src=\"%1\"><img src=\"file://%1\"><body background=\"%1\">")
                                  .arg(path)) &&
                    host.plain(QStringLiteral("file://%1").arg(path));
            (void)host.area.grab();
        }
        // The thread is joined before any QVERIFY. A QVERIFY failure returns early, and a
        // std::thread destroyed while joinable ends the program.
        done = true;
        watchdog.join();
        QVERIFY(shown);
        QVERIFY(!readerSeen);
    }

    // Scripts do not run or show; forms are text at most; nothing opens by itself.
    void scriptsAndFormsAreInert()
    {
        // The recorder catches any URL the body tries to open, such as the refresh target or the
        // onload target.
        UrlRecorder urls;
        Host host;
        QVERIFY(host.html(QStringLiteral(
            "<html><head><meta http-equiv=\"refresh\" content=\"0; url=https://evil.example/\">"
            "<script>document.write('inyectado')</script></head>"
            "<body onload=\"location='https://evil.example/'\"><p>Visible</p>"
            "<script type=\"text/javascript\">alert('inyectado')</script>"
            "<form action=\"https://evil.example/post\"><input type=\"text\" value=\"campo\">"
            "<button>Enviar</button></form><iframe src=\"https://evil.example/frame\"></iframe></body></html>")));
        // processEvents lets anything the body queued run before the checks.
        QCoreApplication::processEvents();
        const QString text = host.view->toPlainText();
        QVERIFY(text.contains("Visible"));
        // Neither the written nor the alerted word may appear, so no script's output or source
        // reaches the text.
        QVERIFY(!text.contains("inyectado"));
        QVERIFY(!text.contains("alert"));
        QVERIFY(urls.opened.isEmpty());
    }

    // Pressing a link hands only http, https and mailto to the system.
    void linksOpenOnlyWebAndMail_data()
    {
        // `opens` tells whether a click should hand the URL to the system. The mixed-case row
        // checks that the scheme is matched regardless of case.
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://rurido.test/a?b=1" << true;
        QTest::newRow("http") << "http://rurido.test/" << true;
        QTest::newRow("mailto") << "mailto:ana@rurido.test" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("JavaScript capitals") << "JaVaScRiPt:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("relative") << "pagina.html" << false;
        QTest::newRow("custom handler") << "ms-settings:privacy" << false;
        QTest::newRow("data") << "data:text/html,<script>alert(1)</script>" << false;
    }
    void linksOpenOnlyWebAndMail()
    {
        QFETCH(QString, href);
        QFETCH(bool, opens);
        UrlRecorder urls;
        Host host;
        // The href is HTML-escaped so it stays inside the attribute. For example, "<script>" in
        // the data row becomes "&lt;script&gt;".
        QVERIFY(host.html(QStringLiteral("<p>Pulsa <a href=\"%1\">aquí mismo</a> para seguir.</p>").arg(href.toHtmlEscaped())));
        QRect link;
        // A one-sentence body is a single piece. The loops stop at the first fragment that has an
        // anchor and take its rectangle from the href as the layout holds it.
        QCOMPARE(host.view->bodyLayout()->count(), 1);
        for (QTextBlock b = host.view->bodyLayout()->piece(0).doc->begin(); b.isValid() && link.isEmpty(); b = b.next())
            for (auto it = b.begin(); !it.atEnd() && link.isEmpty(); ++it)
                if (!it.fragment().charFormat().anchorHref().isEmpty())
                    link = host.view->linkRect(it.fragment().charFormat().anchorHref());
        // Even for rows that must not open, the anchor must still be there and under the click
        // point. The outcome then depends only on which scheme is handed on.
        QVERIFY(!link.isEmpty());
        QVERIFY(!host.view->linkAt(link.center()).isEmpty());
        QTest::mouseClick(host.view, Qt::LeftButton, Qt::NoModifier, link.center());
        // Only 0 or 1 opened URLs are accepted. When one opened, it must equal the href as
        // written.
        QCOMPARE(urls.opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(urls.opened.first(), QUrl(href));
    }

    // The keyboard reaches every link: Tab moves through them, Enter opens the one focused.
    void tabAndEnterOpenLinks()
    {
        UrlRecorder urls;
        Host host;
        // The button is added after the stretch, so it is the next control after the view in the
        // Tab order.
        auto *after = new QPushButton("Después", host.area.widget());
        host.area.widget()->layout()->addWidget(after);
        // The layout shows the new button asynchronously, so the test waits for it.
        QTRY_VERIFY(after->isVisible());
        QVERIFY(host.html(QStringLiteral("<p><a href=\"https://uno.test/\">uno</a> y "
                                          "<a href=\"https://dos.test/\">dos <b>en negrita</b></a></p>")));
        // Focus arriving with a Tab reason must not yet select a link. The first Tab below is what
        // moves to the first link.
        host.view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(host.view, Qt::Key_Tab);
        QCOMPARE(host.view->focusedLink(), QUrl("https://uno.test/"));
        QTest::keyClick(host.view, Qt::Key_Tab);
        QCOMPARE(host.view->focusedLink(), QUrl("https://dos.test/"));
        // Return opens only the focused link, which is the second one.
        QTest::keyClick(host.view, Qt::Key_Return);
        QCOMPARE(urls.opened, QList<QUrl>{QUrl("https://dos.test/")});
        QTest::keyClick(host.view, Qt::Key_Backtab);
        QCOMPARE(host.view->focusedLink(), QUrl("https://uno.test/"));
        QTest::keyClick(host.view, Qt::Key_Tab);
        // From the last link, two Tabs leave the view: one goes back to the second link, and the
        // next passes focus to the button.
        QTest::keyClick(host.view, Qt::Key_Tab);  // past the last link: on to the next control
        QVERIFY(after->hasFocus());
    }

    // A body of several segments reads as one: a link in a later segment opens with a click
    // and Tab goes through the links across the cuts; a selection runs across them too.
    void segmentsReadAsOne()
    {
        UrlRecorder urls;
        Host host;
        QString html;
        // One hundred paragraphs, each with a numbered link, are enough for the layout to hold
        // more than two pieces, which is asserted below.
        for (int i = 0; i < 100; ++i)
            html += QStringLiteral("<p>Párrafo %1 con <a href=\"https://rurido.test/%1\">un enlace</a> y texto de "
                                   "relleno para que el cuerpo ocupe más de un segmento.</p>")
                        .arg(i);
        QVERIFY(host.html(html));
        // Waits until every segment is laid out, so the links of the last piece exist.
        QTRY_VERIFY(!host.view->isPreparing());
        const ui::BodyLayout *layout = host.view->bodyLayout();
        QVERIFY(layout->count() > 2);

        const QRect last = host.view->linkRect("https://rurido.test/99");
        // The link's top lies below the top of the last piece, so the click really targets a later
        // segment.
        QVERIFY(last.top() > layout->piece(layout->count() - 1).top);
        QTest::mouseClick(host.view, Qt::LeftButton, Qt::NoModifier, last.center());
        QCOMPARE(urls.opened, QList<QUrl>{QUrl("https://rurido.test/99")});

        host.view->setFocus(Qt::TabFocusReason);
        // Each Tab must step to the next link in order across the cuts. After the hundredth, focus
        // is on link 99, and Backtab must go to 98.
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(host.view, Qt::Key_Tab);
            QCOMPARE(host.view->focusedLink(), QUrl(QStringLiteral("https://rurido.test/%1").arg(i)));
        }
        QTest::keyClick(host.view, Qt::Key_Backtab);
        QCOMPARE(host.view->focusedLink(), QUrl("https://rurido.test/98"));

        // Dragged from the last paragraph of the first segment into the first of the second.
        const QString first = layout->text(0, layout->piece(1).start - 1);
        const int k = first.mid(first.lastIndexOf("Párrafo ")).section(u' ', 1, 1).toInt();
        // k must be greater than 0 so the cut is not at the first paragraph, and less than 98 so
        // that link k+1 exists and the cut is not at the end.
        QVERIFY(k > 0 && k < 98);
        // The drag starts inside link k's text and ends inside link k+1's. The selection must
        // leave out "Párrafo k", include the filler after it, then the line break and the start of
        // paragraph k+1 across the cut.
        const QPoint from = host.view->linkRect(QStringLiteral("https://rurido.test/%1").arg(k)).center();
        const QPoint to = host.view->linkRect(QStringLiteral("https://rurido.test/%1").arg(k + 1)).center();
        QTest::mousePress(host.view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(host.view, to);
        QTest::mouseRelease(host.view, Qt::LeftButton, Qt::NoModifier, to);
        const QString selected = host.view->selectedText();
        QVERIFY2(!selected.contains(QStringLiteral("Párrafo %1 ").arg(k)) && selected.contains("relleno") &&
                     selected.contains(QStringLiteral("un segmento.\nPárrafo %1 con un").arg(k + 1)),
                 qPrintable(selected));
        // Select-all must cover all 100 paragraphs and end at the last sentence, with no trailing
        // separator.
        host.view->selectAll();
        QCOMPARE(host.view->selectedText().count("Párrafo"), 100);
        QVERIFY(host.view->selectedText().endsWith("más de un segmento."));
    }

    // Plain text is text: markup shows as typed; web addresses become links by the same rule;
    // quoted lines lose their markers to a level each.
    void plainTextIsNeverMarkup()
    {
        UrlRecorder urls;
        Host host;
        // The markup string includes tags, an image reference and an entity. The first block must
        // keep every character of it unchanged.
        const QString markup = QStringLiteral("<b>hola</b> <img src=\"http://127.0.0.1:9/x.png\"> &amp;");
        // After the markup come one line with one quote marker, one with three markers, and a last
        // line with addresses. That makes 4 blocks.
        QVERIFY(host.plain(markup + QStringLiteral("\n> cita de antes\n>> > más atrás\n"
                                                        "Ver https://rurido.test/a_(b). o www.rurido.test, "
                                                        "javascript:alert(1)")));
        QCOMPARE(host.view->bodyLayout()->count(), 1);
        QTextDocument *doc = host.view->bodyLayout()->piece(0).doc.get();
        QCOMPARE(doc->blockCount(), 4);
        QCOMPARE(doc->findBlockByNumber(0).text(), markup);
        QCOMPARE(doc->findBlockByNumber(1).text(), QString("cita de antes"));
        // The quote level is kept in the block's userState: 1 for ">", 3 for ">> >", and 0 for an
        // unquoted line.
        QCOMPARE(doc->findBlockByNumber(1).userState(), 1);
        QCOMPARE(doc->findBlockByNumber(2).text(), QString("más atrás"));
        QCOMPARE(doc->findBlockByNumber(2).userState(), 3);
        QCOMPARE(doc->findBlockByNumber(3).userState(), 0);
        // Deeper quotes indent further.
        QVERIFY(doc->findBlockByNumber(2).blockFormat().leftMargin() > doc->findBlockByNumber(1).blockFormat().leftMargin());
        // The trailing period is left out of the address, but the bracketed part is kept.
        const QRect link = host.view->linkRect("https://rurido.test/a_(b)");
        QVERIFY(!link.isEmpty());
        QTest::mouseClick(host.view, Qt::LeftButton, Qt::NoModifier, link.center());
        QVERIFY(!host.view->linkRect("http://www.rurido.test").isEmpty());
        QCOMPARE(urls.opened, QList<QUrl>{QUrl("https://rurido.test/a_(b)")});
    }

    // Each row gives a line and the exact URLs expected, in order. Trailing punctuation and
    // brackets that close around the address are left out, and schemes other than http and https,
    // or an address with no host, give nothing.
    void webAddressesInPlainText_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("none") << "sin enlaces aquí" << QStringList{};
        QTest::newRow("end of sentence") << "Mira https://a.test/x." << QStringList{"https://a.test/x"};
        QTest::newRow("in brackets") << "(ver https://a.test/y)" << QStringList{"https://a.test/y"};
        QTest::newRow("bracket of its own") << "https://a.test/F_(b)" << QStringList{"https://a.test/F_(b)"};
        QTest::newRow("www") << "en www.a.test, gracias" << QStringList{"http://www.a.test"};
        QTest::newRow("two") << "http://a.test y HTTPS://b.test/?q=1&r=2!"
                             << QStringList{"http://a.test", "https://b.test/?q=1&r=2"};
        QTest::newRow("other schemes stay text") << "ftp://a.test javascript:x file:///etc" << QStringList{};
        QTest::newRow("address part") << "ana.www.test@x.test" << QStringList{};
        QTest::newRow("no host") << "https:// nada" << QStringList{};
    }
    void webAddressesInPlainText()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, urls);
        QStringList found;
        // The rule is called directly, with no view, on one line of text.
        for (const auto &a : ui::findWebAddresses(line))
            found << a.url.toString();
        QCOMPARE(found, urls);
    }

    // A long newsletter stays on screen after the worker thread that prepared it has ended
    // (with its thread's fonts): painting and scrolling it later touch nothing of that thread.
    void largeBodyOutlivesTheWorkerThread()
    {
        // A short expiry lets the worker's thread end during the 400 ms wait below. The last line
        // of the test sets it back to 30000.
        ui::MessageBodyView::setWorkerExpiry(20);
        const QString html = newsletter(160 * 1000);
        // The body must be at least kAsyncThreshold long, so it is prepared on the worker.
        QVERIFY(html.size() >= ui::MessageBodyView::kAsyncThreshold);
        Host host;
        QVERIFY(host.html(html));
        QTRY_VERIFY_WITH_TIMEOUT(!host.view->isPreparing(), 120000);
        QTest::qWait(400);  // the worker's idle thread ends
        QScrollBar *bar = host.area.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 1000);
        // Scrolls to the top, the middle and the bottom, grabbing at each, so painting reaches the
        // whole document after the worker's thread has ended.
        for (const int at : {0, bar->maximum() / 2, bar->maximum()}) {
            bar->setValue(at);
            QVERIFY(!host.area.grab().isNull());
        }
        // Narrowing the view prompts a new layout, and the test waits for that to finish too.
        host.view->resize(host.view->width() - 40, host.view->height());
        QTRY_VERIFY_WITH_TIMEOUT(!host.view->isPreparing(), 120000);
        QVERIFY(!host.area.grab().isNull());
        QVERIFY(host.view->toPlainText().contains("Fin del boletín"));
        ui::MessageBodyView::setWorkerExpiry(30000);
    }

    // Structure that costs layout time out of proportion to its length is bounded before
    // layout, and the body still shows.
    void hostileStructureIsBounded_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("40 nested one-cell tables") << nestedTables(40, "fondo") << "fondo";
        // Two hundred tables are opened and none is closed.
        QTest::newRow("nested tables, unclosed") << QStringLiteral("<table><tr><td>").repeated(200) + "fondo" << "fondo";
        QTest::newRow("spans of 60,000") << hugeSpans(50) + "<p>después</p>" << "después";
        // Adding 3500 plain paragraphs pushes the same spans past the worker's threshold, so the
        // bounds are also checked on that path.
        QTest::newRow("spans of 60,000 past the worker's threshold")
            << hugeSpans(50) + QStringLiteral("<p>relleno de texto corriente</p>").repeated(3500) + "<p>después</p>"
            << "después";
        QTest::newRow("image two billion pixels tall") << "<p>antes</p><img height=\"2000000000\" width=\"2000000000\">"
                                                          "<p>después</p>" << "después";
        QTest::newRow("margin of two billion pixels")
            << QStringLiteral("<p style=\"margin-top: 2000000000px\">párrafo</p>").repeated(30) + "<p>después</p>"
            << "después";
        QTest::newRow("style sheet lengths")
            << "<style>p { padding: 9999999px; font-size: 90000px; line-height: 1e9 } td { width: 99999999px }</style>"
               "<p>texto</p><table><tr><td>celda</td></tr></table>"
            << "texto";
        // The layout fuzzer's seeds and findings, whatever they hold.
        const QDir corpus(QStringLiteral(RURIDO_BODY_CORPUS));
        for (const QString &name : corpus.entryList({"*.html"}, QDir::Files)) {
            QFile file(corpus.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QTest::newRow(qPrintable("seed " + name)) << QString::fromUtf8(file.readAll()) << QString();
        }
    }
    void hostileStructureIsBounded()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        Host host;
        QVERIFY(host.html(html));
        QTRY_VERIFY_WITH_TIMEOUT(!host.view->isPreparing(), 60000);
        const ui::BodyLayout *layout = host.view->bodyLayout();
        // For corpus rows the expected text is empty, so only the next check, that some text was
        // laid out, constrains them.
        QVERIFY(layout->plainText().contains(text));
        QVERIFY(!layout->plainText().isEmpty());
        const Structure s = structureOf(layout);
        // Each limit comes from bodyhtml's constants. On failure, the message shows the value that
        // was found.
        QVERIFY2(s.tableDepth <= ui::bodyhtml::kMaxTableDepth, qPrintable(QString::number(s.tableDepth)));
        QVERIFY2(s.largestGrid <= ui::bodyhtml::kMaxGridCells, qPrintable(QString::number(s.largestGrid)));
        QVERIFY(s.tallestImage <= ui::bodyhtml::kMaxImageSide);
        // Shown whole: as tall as its layout (and its scroll bar when wider), and that a sane height.
        const qreal height = layout->size().height();
        // The 1000 px above kMaxHeight is slack, allowing for the layout's own margins.
        QVERIFY(height > 0 && height < ui::BodyLayout::kMaxHeight + 1000);
        const QScrollBar *across = host.view->findChild<QScrollBar *>();
        // For example, a layout 812.4 px tall with a 12 px horizontal bar showing gives a view 813
        // + 12 = 825 px tall.
        QCOMPARE(host.view->height(), qCeil(height) + (across->isVisible() ? across->height() : 0));
        const QImage shot = host.view->grab().toImage();
        QVERIFY(!shot.isNull());
    }

    // What the rewriting keeps and what it changes, as the layout receives it.
    void sanitisedHtml_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        // A span of 60000 becomes 16, unquoted values gain quotes, and the open cell, row and
        // table are closed.
        QTest::newRow("spans capped")
            << "<table><tr><td rowspan=60000 colspan='7'>a<td>b</table>"
            << "<table><tr><td rowspan=\"16\" colspan=\"7\">a</td><td>b</td></tr></table>";
        // The link is moved into a one-cell table with its background as bgcolor and its first
        // padding value as cellpadding. The paragraph it sat in is split around that table.
        QTest::newRow("a link styled as a button gets a cell of its colour")
            << "<p><a href=\"https://x.example\" style=\"background:#003366;color:#fff;padding:10px 18px\">Verificar</a> y más</p>"
            << "<p></p><table cellspacing=\"0\" cellpadding=\"10\"><tr><td bgcolor=\"#003366\">"
               "<a href=\"https://x.example\" style=\"background: #003366; color: #fff; padding: 10px 18px\">Verificar</a>"
               "</td></tr></table> y más";
        QTest::newRow("a link with a background and no padding stays inline")
            << "<a href=\"https://x.example\" style=\"background-color:yellow\">marcado</a>"
            << "<a href=\"https://x.example\" style=\"background-color: yellow\">marcado</a>";
        QTest::newRow("open cells and rows closed")
            << "<table><tr><td>a<td>b<tr><td>c</table>"
            << "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>";
        // A height of two billion becomes 2000, the negative width is dropped, and a percentage is
        // left as it is.
        QTest::newRow("image sizes") << "<img src=x height=2000000000 width='-5'><img height=\"30%\">"
                                     << "<img src=\"x\" height=\"2000\"><img height=\"30%\">";
        // The &#58; entity is decoded to a colon first, so the capped margin of 2000px, 72pt and
        // line-height 10 also apply to lengths spelled that way.
        QTest::newRow("css lengths, entities too")
            << "<p style='margin-top&#58;2000000px; font-size: 300pt; line-height: 1e9; color: #123456'>t</p>"
            << "<p style=\"margin-top: 2000px; font-size: 72pt; line-height: 10; color: #123456\">t</p>";
        QTest::newRow("scripts, comments and titles go") << "<title>T</title>a<!-- b --><script>c</script>d"
                                                        << "ad";
        QTest::newRow("markup-looking text stays text") << "a < b & c" << "a &lt; b & c";
        QTest::newRow("pre wraps") << "<pre>x</pre>" << "<pre style=\"white-space: pre-wrap\">x</pre>";
        // A font size of +99 becomes +4, and a list start of 99999999 becomes 100000.
        QTest::newRow("font size and list numbers") << "<font size=+99>a</font><ol start=99999999><li>b</ol>"
                                                   << "<font size=\"+4\">a</font><ol start=\"100000\"><li>b</li></ol>";
        // Eight nested tables become four tables, with the inner four replaced by divs.
        QTest::newRow("deep nesting flattened")
            << nestedTables(8, "x")
            << nestedTables(4, "<div><div><div><div>x</div></div></div></div>");
        QTest::newRow("event handlers dropped") << "<a href=\"https://a.test/\" onclick=\"x()\">a</a>"
                                               << "<a href=\"https://a.test/\">a</a>";
    }
    void sanitisedHtml()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        // The segments are joined before comparing, so each expectation holds however the
        // rewriting cuts the result.
        const ui::bodyhtml::Parts parts = ui::bodyhtml::sanitize(html);
        QCOMPARE(parts.segments.join(QString()), expected);
    }

    // A long body comes in segments of bounded size, each complete HTML: a long table is cut
    // between rows and reopened with its attributes, and the document built from them holds
    // the whole text in order.
    void longBodiesComeInSegments()
    {
        // An outer table with attributes holds an inner table of 400 rows, followed by one
        // paragraph.
        QString html = "<table width=\"600\" bgcolor=\"#eeeeee\"><tr><td><table width=\"100%\">";
        for (int i = 0; i < 400; ++i)
            html += QStringLiteral("<tr><td>fila %1 con algo de texto para que ocupe</td></tr>").arg(i);
        html += "</table></td></tr></table><p>fin</p>";
        const ui::bodyhtml::Parts parts = ui::bodyhtml::sanitize(html);
        QVERIFY(parts.segments.size() > 3);
        for (const QString &segment : parts.segments) {
            // Each segment stays within kSegmentHardCap plus 512 characters of slack. Every
            // segment except the final paragraph reopens the outer table with its attributes, and
            // each closes every table it opens.
            QVERIFY(segment.size() <= ui::bodyhtml::kSegmentHardCap + 512);
            QVERIFY(segment.startsWith("<table width=\"600\" bgcolor=\"#eeeeee\"><tr><td>") || segment == "<p>fin</p>");
            QCOMPARE(segment.count("<table"), segment.count("</table>"));
        }
        Host host;
        QVERIFY(host.html(html));
        QTRY_VERIFY_WITH_TIMEOUT(!host.view->isPreparing(), 60000);
        const QString text = host.view->toPlainText();
        // The text in the view keeps the rows in order, with the closing paragraph after the last
        // row.
        QVERIFY(text.indexOf("fila 399") > text.indexOf("fila 0 "));
        QVERIFY(text.indexOf("fin") > text.indexOf("fila 399"));
    }

    // Laid out a segment at a time, a long body looks as it would laid out whole: as tall, its
    // text at the same heights, and the strip around each cut drawn the same.
    void segmentsJoinWithoutSeams_data()
    {
        // Each row gives a body and the text of its last line, whose height is compared between
        // the two layouts.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("last");
        QTest::newRow("newsletter, spaced cells") << newsletter(60 * 1000) << "Fin del boletín";
        QTest::newRow("newsletter, cells without spacing, bordered rows")
            << repeated("<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" style=\"background:#f3f4f6\"><tr>"
                        "<td align=\"center\"><table width=\"600\" cellpadding=\"0\" cellspacing=\"0\">",
                        "<tr><td style=\"padding:20px 24px;border-bottom:1px solid #e5e7eb\"><table width=\"100%\" "
                        "cellpadding=\"0\" cellspacing=\"0\"><tr><td width=\"140\" valign=\"top\"><img width=\"124\" "
                        "height=\"84\"></td><td valign=\"top\"><h2 style=\"font-size:18px\">Artículo %1</h2><p style=\"margin:"
                        "0 0 8px 0\">Un resumen de las novedades, con los detalles que importan.</p></td></tr></table>"
                        "</td></tr>",
                        120, "<tr><td>Fin del boletín</td></tr></table></td></tr></table>")
            << "Fin del boletín";
        QTest::newRow("table with borders and spacing")
            << repeated("<table border=\"2\" cellpadding=\"4\" cellspacing=\"3\" width=\"100%\">",
                        "<tr><td width=\"30%\">Fila %1</td><td width=\"70%\">un texto algo más largo que ocupa la "
                        "segunda columna de la fila</td></tr>",
                        300, "<tr><td>Última</td><td>fila</td></tr></table>")
            << "Última";
        QTest::newRow("collapsed borders")
            << repeated("<table style=\"border-collapse: collapse\" width=\"100%\">",
                        "<tr><td style=\"border: 1px solid #999999; padding: 6px\" width=\"50%\">Fila %1</td>"
                        "<td style=\"border: 3px solid #333333; padding: 6px\" width=\"50%\">texto</td></tr>",
                        300, "<tr><td>Última</td><td>fila</td></tr></table>")
            << "Última";
        QTest::newRow("one cell of paragraphs")
            << repeated("<table width=\"600\" cellpadding=\"20\" bgcolor=\"#eeeeee\"><tr><td>",
                        "<p style=\"margin: 6px 0 14px\">Párrafo %1, con texto suficiente para ocupar más de una línea "
                        "cuando la columna no es muy ancha, como en tantos boletines.</p>",
                        250, "<p>Último párrafo</p></td></tr></table>")
            << "Último párrafo";
        QTest::newRow("headings, paragraphs and lists")
            << repeated("", "<h2>Sección %1</h2><p style=\"margin: 10px 0 18px\">Texto de la sección, que se parte en "
                            "varias líneas si hace falta.</p><ul><li>uno</li><li>dos</li></ul>",
                        200, "<p>Fin</p>")
            << "Fin";
    }
    void segmentsJoinWithoutSeams()
    {
        QFETCH(QString, html);
        QFETCH(QString, last);
        const int width = 640;
        const ui::BodySource source = ui::prepareBody(html, true);
        QVERIFY(source.segments.size() > 4);
        // Joins after the first are checked so that none of them is Forced. Each cut must fall
        // where the body goes on cleanly.
        for (qsizetype i = 1; i < source.joins.size(); ++i)
            QVERIFY2(source.joins[i].kind != ui::bodyhtml::Join::Forced, qPrintable(QString::number(i)));
        const auto pieces = laidOut(source, width);
        const auto whole = laidOut(wholeSource(html), width);
        // The reference is one piece, and the cut layout has one piece per segment.
        QCOMPARE(whole->count(), 1);
        QCOMPARE(pieces->count(), source.segments.size());
        // Equal total height and an equal top for the last line mean no cut added or lost space.
        QCOMPARE(pieces->size().height(), whole->size().height());
        QVERIFY(topOf(*whole, last) > 0);
        QCOMPARE(topOf(*pieces, last), topOf(*whole, last));
        // Around the cuts at pieces 1 to 3, a strip from 60 px above to 60 px below each cut must
        // render the same in both layouts.
        for (int i = 1; i < 4; ++i) {
            const qreal cut = pieces->piece(i).top;
            QCOMPARE(rendered(*pieces, width, cut - 60, 120), rendered(*whole, width, cut - 60, 120));
        }
        // Again at another width, laid out in place.
        pieces->setWidth(width - 150);
        while (!pieces->atEnd())
            pieces->step();
        const auto narrow = laidOut(wholeSource(html), width - 150);
        QCOMPARE(pieces->size().height(), narrow->size().height());
        QCOMPARE(topOf(*pieces, last), topOf(*narrow, last));
    }

    // A long numbered list goes on counting in the next segment.
    void longListsNumberOn()
    {
        // A list starts at 5 and holds 800 items, enough for several segments.
        const QString html = repeated("<ol start=\"5\">", "<li>Elemento %1 de una lista larga de elementos numerados</li>",
                                      800, "</ol>");
        const ui::bodyhtml::Parts parts = ui::bodyhtml::sanitize(html);
        QVERIFY(parts.segments.size() > 2);
        int items = 0;
        for (const QString &segment : parts.segments) {
            // Each segment must reopen the list numbered after the items before it. For example,
            // after 300 items it starts with start="305".
            QVERIFY2(segment.startsWith(QStringLiteral("<ol start=\"%1\"").arg(5 + items)), qPrintable(segment.left(40)));
            items += int(segment.count(QStringLiteral("<li>")));
        }
        QCOMPARE(items, 800);
    }

    // A body under way is dropped for the next one, and a view closed meanwhile leaves
    // nothing running.
    void newBodyOrClosingDropsTheOneUnderWay()
    {
        // At 400 kB the body is shown while it is still being prepared, which is the window these
        // checks need.
        const QString big = newsletter(400 * 1000);
        {
            Host host;
            QSignalSpy shown(host.view, &ui::MessageBodyView::bodyShown);
            host.view->setHtml(big);
            QVERIFY(shown.wait(60000));
            // bodyShown came while preparation continues, so a body is under way when the plain
            // one arrives.
            QVERIFY(host.view->isPreparing());
            QVERIFY(host.plain("otro mensaje"));
            QVERIFY(!host.view->isPreparing());
            // The wait lets any late result for the dropped body arrive, and the view must still
            // show only the plain text.
            QTest::qWait(100);
            QCOMPARE(host.view->toPlainText(), QString("otro mensaje"));
            // The Host is destroyed right after this call, while the worker is preparing this
            // body.
            host.view->setHtml(big);  // closed while it is prepared on the worker
        }
        {
            Host host;
            QSignalSpy shown(host.view, &ui::MessageBodyView::bodyShown);
            host.view->setHtml(big);
            // Here the Host is destroyed after the body showed, while its later segments are still
            // being added.
            QVERIFY(shown.wait(60000));
        }  // closed while it grows
        // Gives anything left queued by either destroyed view a chance to run while the test
        // watches.
        QTest::qWait(50);
    }

    // A 2 MB newsletter: laid out a segment per turn of the event loop, which keeps serving
    // events meanwhile; its beginning is on screen long before its end.
    void largeNewsletterKeepsTheWindowResponsive()
    {
        // Two MiB gives enough segments to spread the layout over many event loop turns.
        const QString html = newsletter(2 * 1024 * 1024);
        Host host;
        QSignalSpy shown(host.view, &ui::MessageBodyView::bodyShown);
        QSignalSpy complete(host.view, &ui::MessageBodyView::bodyComplete);
        // A timer that ticks while the newsletter is laid out: with one long layout it could
        // tick once before and once after; laid out in steps it keeps ticking throughout.
        int ticks = 0;
        QTimer ticker;
        // A tick counts only while bodyComplete has not been emitted, that is, during the layout.
        QObject::connect(&ticker, &QTimer::timeout, [&] { ticks += complete.isEmpty() ? 1 : 0; });
        ticker.start(5);
        host.view->setHtml(html);
        // Right after setHtml the view is still preparing, so the body is not laid out within the
        // call.
        QVERIFY(host.view->isPreparing());
        QVERIFY(shown.wait(60000));
        // The first part shows before completion, with the heading present and the closing text
        // not yet.
        QVERIFY(complete.isEmpty());
        QVERIFY(host.view->toPlainText().contains("Boletín"));
        QVERIFY(!host.view->toPlainText().contains("Fin del boletín"));
        QVERIFY(complete.wait(240000));
        // At least 10 ticks during the layout show that the event loop kept running between steps.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(!host.view->isPreparing());
        QVERIFY(host.view->toPlainText().contains("Fin del boletín"));
        // The whole document is in the column: as tall as its layout (and its own scroll bar
        // when the newsletter is wider than the column).
        const QScrollBar *across = host.view->findChild<QScrollBar *>();
        QCOMPARE(host.view->height(), qCeil(host.view->bodyLayout()->size().height()) +
                                          (across->isVisible() ? across->height() : 0));
        // The outer page must become tall enough to scroll through the whole newsletter.
        QTRY_VERIFY(host.area.verticalScrollBar()->maximum() > 10000);
        // The keyboard scrolls the page from inside the body.
        host.view->setFocus();
        // A PageDown sent to the body must move the outer area's scroll bar.
        QTest::keyClick(host.view, Qt::Key_PageDown);
        QVERIFY(host.area.verticalScrollBar()->value() > 0);
    }

    // The text is laid out to the column's width: narrower is taller, and the page scrolls.
    void layoutFollowsTheWidth()
    {
        // The area starts 900 px wide, and the text of about 2500 characters wraps into several
        // lines.
        Host host(900);
        QString text;
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("Una línea bastante larga de texto para que se parta en varias. ");
        QVERIFY(host.plain(text));
        // The first piece's width must follow the view's width.
        QTRY_COMPARE(host.view->bodyLayout()->piece(0).width, host.view->width());
        const int wide = host.view->height();
        host.area.resize(400, 480);
        // After narrowing the area to 400, the width follows again, the view grows taller, and the
        // page gains a scroll range.
        QTRY_COMPARE(host.view->bodyLayout()->piece(0).width, host.view->width());
        QVERIFY(host.view->height() > wide);
        QTRY_VERIFY(host.area.verticalScrollBar()->maximum() > 0);
    }

    // HTML keeps its white paper in the dark theme; plain text takes the theme's ink.
    void htmlOnPaperPlainTextInTheTheme()
    {
        // The darkest (or lightest) pixel of the text: its ink.
        const auto inkOfPlain = [](QWidget *view) {
            const QImage look = view->grab().toImage();
            // The search covers the whole grab, measured from the current theme's screen
            // background, so the result follows each theme switch.
            return farthestFrom(look, QRect(QPoint(0, 0), look.size()), theme::currentTheme().components.screenBackground);
        };
        Host plainHost;
        QVERIFY(plainHost.plain("tinta del tema"));
        // The ink of plain text must be within 60 of the theme's text colour.
        QVERIFY(near(inkOfPlain(plainHost.view), theme::currentTheme().components.text, 60));

        // A live switch to the dark theme: plain text takes the new ink, HTML keeps its paper.
        const ThemeScope dark(true);
        // QTRY waits for the already-shown view to repaint with the new theme.
        QTRY_VERIFY(near(inkOfPlain(plainHost.view), theme::currentTheme().components.text, 60));
        Host host;
        QVERIFY(host.html("<p>papel</p>"));
        const QImage paper = host.view->grab().toImage();
        // Near the bottom centre, the HTML view shows white paper even in the dark theme.
        QCOMPARE(paper.pixelColor(paper.width() / 2, paper.height() - 4), QColor(Qt::white));
    }

    // Selection by mouse, Ctrl+A and Ctrl+C; screen readers read the text.
    void selectCopyAndReadAloud()
    {
        Host host;
        QVERIFY(host.plain("Primera línea\nSegunda línea"));
        // kPlainMargin plus a few pixels lands inside the first word, and a double-click selects
        // just that word.
        const QPoint firstWord(ui::MessageBodyView::kPlainMargin + 8, ui::MessageBodyView::kPlainMargin + 6);
        QTest::mouseDClick(host.view, Qt::LeftButton, Qt::NoModifier, firstWord);
        QCOMPARE(host.view->selectedText(), QString("Primera"));
        host.view->setFocus();
        // Ctrl+A selects both lines, with the newline between them, and Ctrl+C puts exactly that
        // text on the clipboard.
        QTest::keyClick(host.view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(host.view->selectedText(), QString("Primera línea\nSegunda línea"));
        QTest::keyClick(host.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("Primera línea\nSegunda línea"));

        // The accessible interface must name the view and expose its whole text through the text
        // interface, along with the one selection made by Ctrl+A.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(host.view);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QString("Contenido del correo"));
        QAccessibleTextInterface *text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), QString("Primera línea\nSegunda línea"));
        QCOMPARE(text->selectionCount(), 1);
    }
};

// QTEST_MAIN supplies main() and the application that the widgets and clipboard need.
QTEST_MAIN(TestMessageBody)
#include "test_message_body.moc"
