// cleanForChatBubble over large bodies: the time per byte must not grow with the size.
// Run: build/bench/rurido_bench --benchmark_filter=Clean
// Each input is built so that nothing is cut early and the whole text is examined.

#include "services/chat_text_cleaner.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <optional>

namespace {

QString repeatedTo(const QString &piece, qsizetype chars)
{
    return piece.repeated(chars / piece.size() + 1);
}

// Paragraphs of ordinary mail text with blank lines between them (each blank line makes the
// signature search look at the next six lines), short numbers, no clues.
QString plainMail(qsizetype chars)
{
    return repeatedTo(QStringLiteral(
        "Hola Ana, te escribo por lo de la reunión del martes 14 a las 10:30 en la sala 2.\n"
        "Traeré el informe con las cifras del trimestre (unos 35 folios) y el presupuesto.\n"
        "Si te viene mejor otro día, dímelo y lo cambiamos sin problema.\n\n"), chars);
}

QString htmlMail(qsizetype chars)
{
    return repeatedTo(QStringLiteral(
        "<div class=\"p\"><p style=\"margin:0\">Hola Ana, te escribo por lo de la <b>reunión</b> del martes"
        "&nbsp;14.<br>Traeré el informe con las cifras del trimestre.<BR/>Un saludo</p></div>\n"
        "<table><tr><td>Concepto</td><td>Importe</td></tr><tr><td>Sala</td><td>120&nbsp;€</td></tr></table>\n"), chars);
}

// Hard cases for the patterns: "<" without a closing ">" (each would rescan the rest), one
// huge line that opens like a reply header, long hyphen runs after a digit, only blank lines.
QString lessThanSigns(qsizetype chars) { return repeatedTo(QStringLiteral("si a < b entonces "), chars); }
QString headerLikeLine(qsizetype chars) { return QStringLiteral("El ") + repeatedTo(QStringLiteral("palabra "), chars); }
QString digitThenHyphens(qsizetype chars)
{
    return QStringLiteral("Hola\n\n1234567") + QString(chars, QLatin1Char('-')) + QStringLiteral("\nx");
}
QString blankLines(qsizetype chars) { return QStringLiteral("Hola") + QString(chars, QLatin1Char('\n')); }

using Make = QString (*)(qsizetype);

void run(benchmark::State &state, Make make, bool asHtml)
{
    const QString input = make(state.range(0));
    const std::optional<QString> text = input;
    for (auto _ : state) {
        QString out = asHtml ? cleanForChatBubble(std::nullopt, text) : cleanForChatBubble(text, std::nullopt);
        benchmark::DoNotOptimize(out);
    }
    const qsizetype bytes = input.toUtf8().size();  // as the body arrived
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["input_bytes"] = double(bytes);
}

void BM_CleanPlain(benchmark::State &state) { run(state, plainMail, false); }
void BM_CleanHtml(benchmark::State &state) { run(state, htmlMail, true); }
void BM_CleanHtmlLessThanSigns(benchmark::State &state) { run(state, lessThanSigns, true); }
void BM_CleanPlainHeaderLikeLine(benchmark::State &state) { run(state, headerLikeLine, false); }
void BM_CleanPlainDigitThenHyphens(benchmark::State &state) { run(state, digitThenHyphens, false); }
void BM_CleanPlainBlankLines(benchmark::State &state) { run(state, blankLines, false); }

// About 0.25, 0.5 and 1 MB of text (the sizes are in characters, nearly all ASCII).
void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(256 << 10)->Arg(512 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_CleanPlain)->Apply(sizes);
BENCHMARK(BM_CleanHtml)->Apply(sizes);
BENCHMARK(BM_CleanHtmlLessThanSigns)->Apply(sizes);
BENCHMARK(BM_CleanPlainHeaderLikeLine)->Apply(sizes);
BENCHMARK(BM_CleanPlainDigitThenHyphens)->Apply(sizes);
BENCHMARK(BM_CleanPlainBlankLines)->Apply(sizes);
