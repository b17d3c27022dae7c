#include "services/chat_text_cleaner.h"

#include "services/white_space.h"

#include <QList>
#include <QStringView>

#include <algorithm>
#include <vector>

// The patterns are ECMAScript expressions run by PCRE2, so the constructs whose meaning
// differs are spelt out:
// - ECMAScript's "." stops at \n, \r, U+2028 and U+2029; PCRE2's stops at \n only.
// - ECMAScript's \s is its white space and line terminators (U+FEFF and U+00A0 included);
//   PCRE2's \s is ASCII only without UCP, and a different set with it.
// - ECMAScript's \d is [0-9]; so is PCRE2's without UCP, written out so that it stays so.
// - Case-insensitive ECMAScript never matches an ASCII letter with a non-ASCII character,
//   while PCRE2 folds U+017F (long s) to "s" and U+212A (Kelvin sign) to "k"; those letters
//   are matched case-sensitively as [sS] / [kK]. "ó" and "Ó" fold alike in both.
// - "^" without the multi-line flag is the start of the subject in both.
namespace {

#define JS_SPACE_SET R"(\t\n\x0B\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF})"
#define JS_SPACE "[" JS_SPACE_SET "]"
#define JS_DOT R"([^\n\r\x{2028}\x{2029}])"
#define JS_S "(?-i:[sS])"
#define JS_K "(?-i:[kK])"

QRegularExpression compiled(const char *pattern, QRegularExpression::PatternOptions options)
{
    QRegularExpression re(QString::fromLatin1(pattern), options);
    re.optimize();
    return re;
}

constexpr auto kCaseless = QRegularExpression::CaseInsensitiveOption;

// "^(El .*escribi[oó]:|On .*wrote:)"
const QRegularExpression &replyHeaderPattern()
{
    static const QRegularExpression re =
        compiled("^(El " JS_DOT "*e" JS_S R"(cribi[o\x{F3}]:|On )" JS_DOT "*wrote:)", kCaseless);
    return re;
}

// "<br\s*/?>"
const QRegularExpression &lineBreakTagPattern()
{
    static const QRegularExpression re = compiled("<br" JS_SPACE "*/?>", kCaseless);
    return re;
}

// "</(div|p|tr|li|h[1-6]|blockquote)>"
const QRegularExpression &blockEndTagPattern()
{
    static const QRegularExpression re =
        compiled("</(div|p|tr|li|h[1-6]|bloc" JS_K "quote)>", kCaseless);
    return re;
}

// "\n{3,}"
const QRegularExpression &manyLineFeedsPattern()
{
    static const QRegularExpression re = compiled(R"(\n{3,})", QRegularExpression::NoPatternOption);
    return re;
}

// Removes every match of "<[^>]*>". By hand, because a regular expression rescans to the
// end of the text from every "<" that has no ">" after it (quadratic on such texts): once
// no ">" follows, no later "<" can start a tag either.
QString withoutTags(const QString &s)
{
    QString out;
    out.reserve(s.size());
    qsizetype pos = 0;
    while (pos < s.size()) {
        const qsizetype open = s.indexOf(u'<', pos);
        if (open < 0)
            break;
        const qsizetype close = s.indexOf(u'>', open + 1);
        if (close < 0)
            break;
        out.append(QStringView(s).sliced(pos, open - pos));
        pos = close + 1;
    }
    out.append(QStringView(s).sliced(pos));
    return out;
}

// Whether a line can open a reply header at all: "El " or "On " in any letter case (none of
// these letters has a non-ASCII case partner). Most lines fail here, without a regex match.
bool mayOpenReplyHeader(QStringView t)
{
    if (t.size() < 3 || t[2] != u' ')
        return false;
    const char16_t a = t[0].unicode() | 0x20;
    const char16_t b = t[1].unicode() | 0x20;
    return (a == u'e' && b == u'l') || (a == u'o' && b == u'n');
}

bool endsText(QStringView line)
{
    const QStringView t = text::leftTrimmed(line);
    return t.startsWith(u'>') || t == u"--"
        || (mayOpenReplyHeader(t) && replyHeaderPattern().match(t).hasMatch());
}

}  // namespace

const QRegularExpression &_contactInfoPattern()
{
    // "(https?://|www\.|WhatsApp[:.]?\s*\d|\+?\d[\d\s-]{6,}\d)"
    static const QRegularExpression re = compiled(
        R"((http)" JS_S R"(?://|www\.|What)" JS_S R"(App[:.]?)" JS_SPACE R"(*[0-9]|\+?[0-9][0-9)" JS_SPACE_SET
        R"(-]{6,}[0-9]))",
        kCaseless);
    return re;
}

QString _stripHtml(const QString &html)
{
    QString s = html;
    s.replace(lineBreakTagPattern(), QStringLiteral("\n"));
    s.replace(blockEndTagPattern(), QStringLiteral("\n"));
    s = text::trimmedString(withoutTags(s));
    s.replace(manyLineFeedsPattern(), QStringLiteral("\n\n"));
    return s;
}

namespace {

// Where steps 3 and 4 cut a source ("\r\n" already "\n"): the end of the text kept. With
// partial, the source is the start of a longer one, its last line perhaps cut short: the
// outcome is then known only as far as no rule looks at that line (final false past that).
struct Cut {
    qsizetype end = 0;
    bool final = true;
};

Cut cutSource(QStringView all, bool partial)
{
    // Lines are views into the source: consecutive lines are one "\n" apart, so any run of
    // them joined with "\n" is a slice of the source and needs no copy.
    QList<QStringView> lines;
    lines.reserve(all.count(u'\n') + 1);
    for (qsizetype start = 0;;) {
        const qsizetype nl = all.indexOf(u'\n', start);
        if (nl < 0) {
            lines.append(all.sliced(start));
            break;
        }
        lines.append(all.sliced(start, nl - start));
        start = nl + 1;
    }
    const auto offsetOf = [&](qsizetype line) { return lines[line].data() - all.data(); };
    const auto endOf = [&](qsizetype line) { return offsetOf(line) + lines[line].size(); };

    const qsizetype known = partial ? lines.size() - 1 : lines.size();
    Cut cut;
    qsizetype kept = known;
    bool cutFound = false;
    for (qsizetype i = 0; i < known; ++i) {
        if (endsText(lines[i])) {
            kept = i;
            cutFound = true;
            break;
        }
    }
    cut.final = cutFound || !partial;

    std::vector<char> blank(static_cast<size_t>(kept));
    for (qsizetype i = 0; i < kept; ++i)
        blank[static_cast<size_t>(i)] = text::isBlank(lines[i]);
    for (qsizetype i = 0; i < kept; ++i) {
        if (!blank[static_cast<size_t>(i)])
            continue;
        if (!cut.final && i + 7 > kept) {
            // The six lines after this blank one reach past what is known.
            kept = i;
            break;
        }
        const qsizetype first = i + 1;
        const qsizetype end = std::min(i + 7, kept);
        // Blank lines joined by "\n" trim to nothing: the block is blank unless a line is not.
        const bool hasText = std::any_of(blank.begin() + first, blank.begin() + end,
                                         [](char b) { return !b; });
        if (!hasText)
            continue;
        const QStringView block = all.sliced(offsetOf(first), endOf(end - 1) - offsetOf(first));
        if (_contactInfoPattern().match(block).hasMatch()) {
            kept = i;
            cut.final = true;
            break;
        }
    }
    cut.end = kept == 0 ? 0 : endOf(kept - 1);
    return cut;
}

}  // namespace

QString cleanForChatBubble(const std::optional<QString> &plainText, const std::optional<QString> &htmlText)
{
    QString source = plainText ? *plainText : _stripHtml(htmlText.value_or(QString()));
    if (source.contains(u"\r\n"))
        source.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const Cut cut = cutSource(source, false);
    return text::trimmedString(QStringView(source).first(cut.end));
}

BubbleText cleanForChatBubble(const std::optional<QString> &plainText, const std::optional<QString> &htmlText,
                              qsizetype maxChars)
{
    const auto bounded = [maxChars](QString text) {
        if (text.size() <= maxChars)
            return BubbleText{std::move(text), false};
        qsizetype end = maxChars;
        if (text[end - 1].isHighSurrogate())
            --end;
        return BubbleText{text.first(end), true};
    };
    const QString &raw = plainText ? *plainText : htmlText ? *htmlText : QString();
    // The start of a long body is cleaned alone, and read further only while the rules have
    // not yet decided the first maxChars characters.
    for (qsizetype take = 2 * maxChars + 1024; take < raw.size(); take *= 4) {
        qsizetype end = take;
        if (!plainText) {
            const qsizetype gt = raw.indexOf(u'>', take);  // no tag cut in two
            if (gt < 0)
                break;
            end = gt + 1;
        }
        QString source = plainText ? raw.first(end) : _stripHtml(raw.first(end));
        if (source.contains(u"\r\n"))
            source.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const Cut cut = cutSource(source, true);
        const QStringView kept = text::trimmed(QStringView(source).first(cut.end));
        if (cut.final)
            return bounded(kept.toString());
        if (kept.size() > maxChars)
            return bounded(kept.toString());
    }
    return bounded(cleanForChatBubble(plainText, htmlText));
}
