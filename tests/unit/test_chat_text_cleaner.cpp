// The text of a chat bubble: cuts at quotes, reply headers and signatures; HTML to text;
// and the points where the ECMAScript patterns and PCRE2 differ.

#include "services/chat_text_cleaner.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// An invalid QVariant becomes nullopt, so a table row can tell an absent part from an empty one:
// QVariant(QString("")) is valid and gives an empty string.
std::optional<QString> optionalText(const QVariant &v)
{
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// A default-constructed QVariant is invalid, and optionalText turns it into an absent part.
const QVariant kAbsent;

}  // namespace

class TestChatTextCleaner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clean_data()
    {
        QTest::addColumn<QVariant>("plain");  // invalid: absent
        QTest::addColumn<QVariant>("html");
        QTest::addColumn<QString>("expected");

        // Most rows test only the plain part, so this helper fills the HTML column with an absent
        // value.
        const auto row = [](const char *name, const QString &plain, const QString &expected) {
            QTest::newRow(name) << QVariant(plain) << kAbsent << expected;
        };

        // Sources.
        QTest::newRow("both absent") << kAbsent << kAbsent << "";
        // An empty plain part still counts as present, so the HTML is ignored and the result is
        // empty.
        QTest::newRow("plain empty: the HTML is not looked at") << QVariant(QString("")) << QVariant("<p>Hola</p>") << "";
        QTest::newRow("plain absent: the HTML stripped") << kAbsent << QVariant("<p>Hola</p><p>Adiós</p>") << "Hola\nAdiós";

        // Quotes.
        row("quote after a blank line", "Hola Ana\n\n> ¿Vienes mañana?\n> Juan", "Hola Ana");
        // A quote line ends the text even when ordinary lines follow it.
        row("quote mid-text drops everything after it", "Sí\n> ¿Vienes?\nNos vemos allí", "Sí");
        // Spaces, tabs and a byte-order mark before '>' still make the line a quote.
        row("indented quote marker", "Perfecto\n   \t> citado", "Perfecto");
        row("quote marker after a byte-order mark", "Perfecto\n\uFEFF> citado", "Perfecto");
        // Only LF breaks lines. A CRLF ending is treated as a line end, but a lone CR is not, so
        // the '>' after it does not start a line.
        row("CRLF line ends", "Hola\r\n\r\n> cita\r\n", "Hola");
        row("a lone CR stays inside its line", "Hola\r> no es cita", "Hola\r> no es cita");
        // Only the ends of the whole text are trimmed: the first line loses its indent, and inner
        // lines keep theirs.
        row("indentation of kept lines stays", "  Hola\n    sangría\nfin", "Hola\n    sangría\nfin");

        // Reply headers.
        row("Spanish header", "Vale\nEl lun, 3 mar 2025, Juan <juan@x.es> escribió:\nviejo", "Vale");
        row("Spanish header in capitals with accent", "Vale\nEL LUNES, JUAN ESCRIBIÓ:\nviejo", "Vale");
        row("Spanish header without accent", "Vale\nel lunes, Juan escribio:\nviejo", "Vale");
        row("English header", "Ok\nOn Mon, Mar 3, 2025 Bob <b@x.com> wrote:\nold", "Ok");
        row("indented header", "Ok\n  On Monday Bob wrote:\nold", "Ok");
        // A header wrapped over two lines, or one that starts mid-line, is not recognised and
        // nothing is cut.
        row("wrapped header not recognised", "Vale\nEl lun, 3 mar 2025, Juan Pérez <juan@x.es>\nescribió:\nviejo",
            "Vale\nEl lun, 3 mar 2025, Juan Pérez <juan@x.es>\nescribió:\nviejo");
        row("header must start the line", "Vale, y él dijo: El jefe escribió: nada", "Vale, y él dijo: El jefe escribió: nada");

        // Separators.
        row("-- ends the text", "Hola\n--\nAna Pérez", "Hola");
        row("-- with a blank after does not", "Hola\n-- \nAna Pérez", "Hola\n-- \nAna Pérez");
        row("--- does not", "Hola\n---\nAna Pérez", "Hola\n---\nAna Pérez");

        // Signature blocks.
        row("ten-digit phone after a blank line", "¡Gracias!\n\nAna López\n600-123-4567", "¡Gracias!");
        row("web address after a blank line", "Primer párrafo\n\nMira www.ejemplo.es si quieres", "Primer párrafo");
        row("https address after a blank line", "Uno\n\nhttps://ejemplo.es\nDos", "Uno");
        // When the text opens with a blank line, the cut leaves nothing.
        row("text that starts with a blank line", "\nhttps://ejemplo.es", "");
        row("text that starts with a blank line and a number", "  \nLlámame al 600 123 456", "");
        row("WhatsApp with a digit", "Hola\n\nWhatsApp: 600", "Hola");
        row("WhatsApp without a digit", "Hola\n\nWhatsApp me", "Hola\n\nWhatsApp me");
        // A run of seven digits is too short and eight is enough. The line break between "600 123"
        // and "456" still joins the run.
        row("seven digits are not a phone", "Hola\n\nSala 1234567", "Hola\n\nSala 1234567");
        row("eight digits are", "Hola\n\nSala 12345678", "Hola");
        row("a number run across lines of the block", "Hola\n\nTel 600 123\n456 o 7", "Hola");
        // The clue must fall within six lines after the blank line. Here the first row reaches it
        // at the sixth line and the second misses it at the seventh.
        row("clue in the sixth line after the blank", "Hola\n\na\nb\nc\nd\ne\nwww.x.es", "Hola");
        row("clue in the seventh line is out of reach", "Hola\n\na\nb\nc\nd\ne\nf\nwww.x.es",
            "Hola\n\na\nb\nc\nd\ne\nf\nwww.x.es");
        // Even though the clue lies more than six lines after the first blank line, the text is
        // still cut, because every line in between is blank.
        row("blank lines only after a blank line: the search goes on",
            "Hola\n\n\n\n\n\n\n\n\nwww.x.es", "Hola");
        row("trailing blank lines", "Hola\n\n\n", "Hola");
        // A clue before the first blank line never triggers a cut, even when a blank line follows
        // it.
        row("clue before any blank line stays", "Mira https://x.es\n\nAdiós", "Mira https://x.es\n\nAdiós");
        // A line holding only a no-break space counts as blank.
        row("a no-break space line is blank", "Hola\n\u00A0\nwww.x.es", "Hola");

        // ECMAScript meaning where PCRE2 differs.
        row("'.' stops at CR", "Vale\nEl lunes\rJuan escribió:\nviejo", "Vale\nEl lunes\rJuan escribió:\nviejo");
        row("'.' stops at U+2028", "Vale\nEl lunes\u2028Juan escribió:\nviejo",
            "Vale\nEl lunes\u2028Juan escribió:\nviejo");
        row("long s is not s", "Vale\nEl lunes Juan e\u017Fcribió:\nviejo", "Vale\nEl lunes Juan e\u017Fcribió:\nviejo");
        row("no-break spaces inside a number run", "Hola\n\n600\u00A0123\u00A0456", "Hola");
        row("byte-order marks inside a number run", "Hola\n\n600\uFEFF123\uFEFF456", "Hola");
        row("NEL is no white space of the pattern", "Hola\n\n600\u0085123\u0085456",
            "Hola\n\n600\u0085123\u0085456");
        row("digits are ASCII only", "Hola\n\n\u0666\u0660\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667",
            "Hola\n\n\u0666\u0660\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667");

        // Trimming.
        row("no-break space and byte-order mark at the ends", "\uFEFF Hola \u00A0\n", "Hola");
    }
    void clean()
    {
        QFETCH(QVariant, plain);
        QFETCH(QVariant, html);
        QFETCH(QString, expected);
        // Both parts go through optionalText, so the absent and present cases reach the cleaner as
        // nullopt or as a value.
        QCOMPARE(cleanForChatBubble(optionalText(plain), optionalText(html)), expected);
    }

    // A <br> becomes a line break only when it has no attributes. Case does not matter, and an
    // optional slash may follow white space, including a no-break space. A <br> with attributes is
    // removed like any other tag.
    void stripHtml_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("paragraphs") << "<p>Uno</p><p>Dos</p>" << "Uno\nDos";
        QTest::newRow("br variants") << "a<br>b<BR>c<br/>d<br />e<Br\t/>f<bR\u00A0>g" << "a\nb\nc\nd\ne\nf\ng";
        QTest::newRow("br with attributes: no line break") << "a<br class=\"x\">b" << "ab";
        QTest::newRow("block ends in any case")
            << "<DIV>a</DIV><ul><li>b</li></ul><table><tr><td>c</td></TR></table><h3>d</H3><blockquote>e</BlockQuote>f"
            << "a\nb\nc\nd\ne\nf";
        // The Kelvin sign does not fold to 'k', so this closing tag is not a block end. It is
        // dropped as an ordinary tag without a line break.
        QTest::newRow("Kelvin sign is not k") << "a</bloc\u212Aquote>b" << "ab";
        // Entities are not decoded, and the text inside style and script elements is kept.
        QTest::newRow("entities stay as written") << "<p>a &amp; b&nbsp;c &#233;</p>" << "a &amp; b&nbsp;c &#233;";
        QTest::newRow("style and script text stays") << "<style>p{color:red}</style><script>x=1</script>Hola"
                                                     << "p{color:red}x=1Hola";
        QTest::newRow("a tag across lines") << "<a\nhref=\"x\">enlace</a>" << "enlace";
        // Everything from a '<' up to the next '>' is removed, even across plain text. Here "< 2 y
        // 3 >" goes, leaving "1  2 pero 4 < 5", and the last '<' stays because no '>' follows it.
        QTest::newRow("'<' without a '>' after it stays") << "1 < 2 y 3 > 2 pero 4 < 5" << "1  2 pero 4 < 5";
        // Empty blocks and runs of line ends collapse to one blank line at most.
        QTest::newRow("three or more line ends become two")
            << "<div>a</div><div></div><div></div><div>b</div>\n\n\n\n\nc" << "a\n\nb\n\nc";
        QTest::newRow("trimmed") << "\uFEFF<p> Hola </p>\n" << "Hola";
    }
    void stripHtml()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(_stripHtml(html), expected);
    }

    // Both calls return the same address, so the compiled pattern is one shared object rather than
    // a new one per call.
    void contactPatternIsShared()
    {
        QCOMPARE(&_contactInfoPattern(), &_contactInfoPattern());
        QVERIFY(_contactInfoPattern().isValid());
        QVERIFY(_contactInfoPattern().patternOptions().testFlag(QRegularExpression::CaseInsensitiveOption));
        QVERIFY(_contactInfoPattern().match(QStringLiteral("Visítanos en WWW.EJEMPLO.ES")).hasMatch());
        QVERIFY(_contactInfoPattern().match(QStringLiteral("HTTP://x")).hasMatch());
        // The first number, with a plus prefix, is long enough to match; the second, one digit
        // shorter in each group, is not.
        QVERIFY(_contactInfoPattern().match(QStringLiteral("+34 600-12")).hasMatch());
        QVERIFY(!_contactInfoPattern().match(QStringLiteral("+34 60-1")).hasMatch());
    }

    // The bounded text reads only the start of a long body, and is always the full text's
    // first characters: random bodies built from the pieces the rules react to, long and
    // short, plain and HTML, each cut at several bounds.
    void boundedIsTheStartOfTheFullText()
    {
        // These pieces are the inputs the rules react to: quotes, reply headers, "--", phone
        // numbers, web addresses, HTML tags, a lone CR and a 900-character line.
        const QStringList pieces{
            "Una línea corriente de texto con palabras.", "", "   ", "> una cita", "El lunes, Ana escribió:",
            "--", "Tel. 910 555 123", "www.ejemplo.test", "Gracias,", "Ana", QString(900, u'x'),
            "<p>párrafo</p>", "<br>", "</div>", "<b>negrita</b> y <a href=\"x\">enlace</a>", "\r"};
        // A fixed seed makes every run build the same 400 bodies, so a failure can be reproduced.
        QRandomGenerator rng(28);
        for (int round = 0; round < 400; ++round) {
            QStringList lines;
            // Every fourth round allows up to 4000 lines, long enough to pass the largest bound;
            // the other rounds stay under 200 lines.
            const int count = 1 + int(rng.bounded(round % 4 == 0 ? 4000 : 200));
            for (int i = 0; i < count; ++i) {
                // Mostly ordinary text, so that long bodies reach past every bound.
                const bool rare = rng.bounded(10) == 0;
                lines << (rare ? pieces[rng.bounded(int(pieces.size()))] : pieces[0]);
            }
            // Line ends are chosen per body as LF or CRLF, and about one body in three is treated
            // as HTML with the plain part absent.
            const QString body = lines.join(rng.bounded(2) ? "\n" : "\r\n");
            const bool html = rng.bounded(3) == 0;
            const std::optional<QString> plain = html ? std::nullopt : std::optional<QString>(body);
            const std::optional<QString> markup = html ? std::optional<QString>(body) : std::nullopt;
            const QString full = cleanForChatBubble(plain, markup);
            for (const int bound : {1, 40, 300, 4000}) {
                const BubbleText bounded = cleanForChatBubble(plain, markup, bound);
                // The bounded result must equal the full result's prefix. Its cut flag must be set
                // exactly when the full text is longer than the bound.
                QCOMPARE(bounded.text, full.left(bound));
                QCOMPARE(bounded.cut, full.size() > bound);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestChatTextCleaner)
#include "test_chat_text_cleaner.moc"
