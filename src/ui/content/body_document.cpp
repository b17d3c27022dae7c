#include "ui/content/body_document.h"

#include "platform/url_opener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace ui {

BodySource prepareBody(const QString &text, bool html, const std::function<bool()> &cancelled)
{
    BodySource source;
    source.html = html;
    // Only the HTML path uses cancelled.
    if (html) {
        bodyhtml::Parts parts = bodyhtml::sanitize(text, cancelled);
        source.styleSheet = std::move(parts.styleSheet);
        source.background = std::move(parts.background);
        source.segments = std::move(parts.segments);
        source.joins = std::move(parts.joins);
    } else {
        source.segments = bodyhtml::splitPlain(text);
    }
    return source;
}

QVariant SafeDocument::placeholderResource(int type)
{
    // Images resolve to one shared 1×1 transparent image, stylesheets to an empty string, and
    // other types to an empty byte array.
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

// Returns the depth and the index where the quoted text begins. In "> > hi" both markers count and
// the result is {2, 4}. At most three blanks may precede the first marker, so four give {0, 0}.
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

namespace {

// On each timeout it deletes documents from the back until 8 ms have passed, then restarts a
// zero-delay timer if any remain, so a large batch is spread over turns of the event loop.
struct Disposal : QObject {
    std::vector<std::unique_ptr<QTextDocument>> documents;
    QTimer timer;
    Disposal()
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            QElapsedTimer clock;
            clock.start();
            while (!documents.empty() && clock.elapsed() < 8)
                documents.pop_back();
            if (!documents.empty())
                timer.start(0);
        });
    }
};

QPointer<Disposal> &disposal()
{
    // Through QPointer the instance reads as null once it has been deleted.
    static QPointer<Disposal> instance;
    return instance;
}

}  // namespace

int documentsAwaitingDisposal()
{
    return disposal() ? int(disposal()->documents.size()) : 0;
}

// The Disposal is made on first use and parented to the application instance. The timer is started
// only when it is not already running, so repeated calls share one run.
void disposeLater(std::vector<std::unique_ptr<QTextDocument>> documents)
{
    QPointer<Disposal> &disposal = ui::disposal();
    if (!disposal) {
        disposal = new Disposal;
        disposal->setParent(QCoreApplication::instance());
    }
    for (auto &doc : documents)
        disposal->documents.push_back(std::move(doc));
    if (!disposal->documents.empty() && !disposal->timer.isActive())
        disposal->timer.start(0);
}

}  // namespace ui
