// Fuzzes the IMAP response parser: any bytes, fed whole and in pieces, must give the same
// responses (or the same protocol error), and never crash or grow without bound.
// Mailbox names: decoding never fails, and encoding then decoding gives the text back.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "mailproto/errors.h"
#include "mailproto/imap_parser.h"
#include "mailproto/utf7.h"

using namespace mailproto;
using namespace mailproto::imap;

namespace {

void render(const Value &v, QByteArray &out)
{
    out += char('0' + int(v.type));
    out += QByteArray::number(v.bytes.size()) + ':' + v.bytes;
    out += QByteArray::number(v.number);
    out += '(';
    for (const Value &item : v.items)
        render(item, out);
    out += ')';
}

QByteArray render(const Response &r)
{
    QByteArray out = QByteArray::number(int(r.kind)) + '|' + r.tag + '|' + r.name + '|';
    if (r.number)
        out += QByteArray::number(*r.number);
    if (r.code)
        out += '[' + r.code->name + ' ' + r.code->args + ']';
    out += '|' + r.text + '|';
    for (const Value &v : r.data)
        render(v, out);
    // The decoders must cope with whatever the grammar let through.
    if (const auto f = decodeFetch(r))
        out += "F" + QByteArray::number(f->seq) + (f->body ? *f->body : QByteArray());
    if (const auto l = decodeList(r))
        out += "L" + l->name + decodeModifiedUtf7(l->name).toUtf8();
    return out;
}

// Every response until the input runs out or the parser fails; "!" marks a failure.
QByteArrayList parseInPieces(const QByteArray &input, qsizetype piece)
{
    Parser parser;
    QByteArrayList out;
    try {
        for (qsizetype i = 0; i < input.size(); i += piece) {
            parser.feed(QByteArrayView(input).sliced(i, std::min(piece, input.size() - i)));
            while (auto r = parser.next())
                out << render(*r);
        }
    } catch (const ProtocolError &) {
        out << "!";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 17;
    const QByteArray input(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    if (parseInPieces(input, input.size() + 1) != parseInPieces(input, piece))
        std::abort();

    (void)decodeModifiedUtf7(input);
    const QString text = QString::fromUtf8(input);
    if (decodeModifiedUtf7(encodeModifiedUtf7(text)) != text)
        std::abort();
    return 0;
}
