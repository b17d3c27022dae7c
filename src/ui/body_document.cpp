#include "ui/body_document.h"

#include "platform/url_opener.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace ui {

namespace {
const QColor kPaperLink(0x0F, 0x6C, 0xBD);
}  // namespace

const QString BodyDocumentBuilder::kCutNote =
    QStringLiteral("(El resto del mensaje es demasiado largo para mostrarlo aquí.)");

BodySource prepareBody(const QString &text, bool html, const std::function<bool()> &cancelled)
{
    BodySource source;
    source.html = html;
    if (html) {
        bodyhtml::Parts parts = bodyhtml::sanitize(text, cancelled);
        source.styleSheet = std::move(parts.styleSheet);
        source.background = std::move(parts.background);
        source.segments = std::move(parts.segments);
    } else {
        source.segments = bodyhtml::splitPlain(text);
    }
    return source;
}

QVariant SafeDocument::placeholderResource(int type)
{
    if (type == QTextDocument::ImageResource) {
        static const QImage transparent = [] {
            QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            return image;
        }();
        return transparent;
    }
    if (type == QTextDocument::StyleSheetResource)
        return QString(QLatin1String(""));
    return QByteArray("");
}

QList<WebAddress> findWebAddresses(const QString &text)
{
    static const QRegularExpression address(QStringLiteral(R"((?<![\w@.])(?:https?://|www\.)[^\s<>"]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QList<WebAddress> out;
    auto it = address.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        QString found = match.captured();
        // Sentence punctuation after an address is not part of it; a closing bracket is
        // when the address opened one ("…/Foo_(bar)").
        while (!found.isEmpty()) {
            const QChar last = found.back();
            if (QStringLiteral(".,;:!?'").contains(last)) {
                found.chop(1);
                continue;
            }
            const QChar open = last == QLatin1Char(')') ? QLatin1Char('(')
                               : last == QLatin1Char(']') ? QLatin1Char('[')
                               : last == QLatin1Char('}') ? QLatin1Char('{')
                                                          : QChar();
            if (!open.isNull() && found.count(open) < found.count(last)) {
                found.chop(1);
                continue;
            }
            break;
        }
        const bool bare = found.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
        const QUrl url(bare ? QStringLiteral("http://") + found : found, QUrl::TolerantMode);
        if (!platform::isExternalScheme(url) || url.host().isEmpty())
            continue;
        out.append({int(match.capturedStart()), int(found.size()), url});
    }
    return out;
}

std::pair<int, int> quoteDepth(const QString &line)
{
    int depth = 0;
    int at = 0;
    int textStart = 0;
    while (at < line.size()) {
        if (line[at] == QLatin1Char('>')) {
            ++depth;
            textStart = ++at;
        } else if (line[at] == QLatin1Char(' ') && (depth > 0 || at < 4)) {
            ++at;
        } else {
            break;
        }
    }
    if (depth == 0)
        return {0, 0};
    // One blank after the last marker belongs to the marker.
    if (textStart < line.size() && line[textStart] == QLatin1Char(' '))
        ++textStart;
    return {depth, textStart};
}

BodyDocumentBuilder::BodyDocumentBuilder(QTextDocument *document, std::shared_ptr<const BodySource> source,
                                         int width, BodyStyle style)
    : m_doc(document), m_source(std::move(source)), m_style(std::move(style))
{
    m_doc->setUndoRedoEnabled(false);
    m_doc->setDefaultFont(m_style.font);
    // HTML sits on its paper with room around it; plain text lines up with the header.
    m_doc->setDocumentMargin(m_source->html ? kHtmlMargin : kPlainMargin);
    QTextOption option;
    // A long address or a run without blanks wraps instead of widening the column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_doc->setDefaultTextOption(option);
    if (m_source->html)
        m_doc->setDefaultStyleSheet(QStringLiteral("a { color: %1; }\n").arg(kPaperLink.name()) + m_source->styleSheet);
    m_doc->setTextWidth(width);
}

bool BodyDocumentBuilder::atEnd() const
{
    return m_cut || m_next >= m_source->segments.size();
}

void BodyDocumentBuilder::addNext()
{
    if (atEnd())
        return;
    const QString &segment = m_source->segments[m_next++];
    if (m_source->html)
        addHtml(segment);
    else
        addPlain(segment);
    // Laid out here, within this step, not at the next paint.
    QAbstractTextDocumentLayout *layout = m_doc->documentLayout();
    const QRectF last = layout->blockBoundingRect(m_doc->lastBlock());
    if (!atEnd() && last.bottom() > kMaxHeight) {
        m_cut = true;
        QTextCursor cursor(m_doc);
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        QTextCharFormat note;
        note.setForeground(m_style.muted);
        note.setFontItalic(true);
        cursor.insertText(kCutNote, note);
    }
}

void BodyDocumentBuilder::addHtml(const QString &segment)
{
    // Parsed on its own (no layout there), then copied in: a fragment inserted as HTML would
    // take the format of the block it lands in instead of its own first block's.
    SafeDocument part;
    part.setUndoRedoEnabled(false);
    part.setDefaultFont(m_doc->defaultFont());
    part.setDefaultStyleSheet(m_doc->defaultStyleSheet());
    part.setHtml(segment);
    const QTextBlockFormat first = part.begin().blockFormat();
    QTextCursor all(&part);
    all.select(QTextCursor::Document);
    const QTextDocumentFragment fragment(all);

    QTextCursor cursor(m_doc);
    cursor.movePosition(QTextCursor::End);
    // A segment starts a block of its own, as the one before it ended one.
    if (cursor.block().length() > 1)
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    const int start = cursor.position();
    cursor.insertFragment(fragment);
    QTextCursor head(m_doc);
    head.setPosition(start);
    head.setBlockFormat(first);
}

void BodyDocumentBuilder::addPlain(const QString &segment)
{
    QTextCursor cursor(m_doc);
    cursor.movePosition(QTextCursor::End);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = segment.split(lineBreak);
    for (int i = 0; i < lines.size(); ++i) {
        // Quoted lines of a reply ("> ...") are drawn as mail programs draw them: indented,
        // muted, with a bar per level (painted by the view) instead of the markers.
        const auto [depth, start] = quoteDepth(lines[i]);
        const QString line = lines[i].mid(start);
        QTextBlockFormat block;
        block.setLeftMargin(depth * kQuoteIndent);
        // The first line goes on in the block the segment before left open (empty, after its
        // line break; the document's first block otherwise).
        if (i == 0)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        cursor.block().setUserState(depth);
        QTextCharFormat base;
        base.setForeground(depth > 0 ? m_style.muted : m_style.text);
        int at = 0;
        for (const auto &address : findWebAddresses(line)) {
            cursor.insertText(line.mid(at, address.start - at), base);
            QTextCharFormat link = base;
            link.setAnchor(true);
            link.setAnchorHref(address.url.toString(QUrl::FullyEncoded));
            link.setForeground(m_style.link);
            link.setFontUnderline(true);
            cursor.insertText(line.mid(address.start, address.length), link);
            at = address.start + address.length;
        }
        cursor.insertText(line.mid(at), base);
    }
}

}  // namespace ui
