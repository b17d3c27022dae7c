/*
 * Cuts the byte stream from an IMAP server into complete responses and parses each one into a
 * Response. Parser::feed appends bytes. Parser::next looks for line ends. When a line of untagged
 * data ends with a literal announcement, next skips over the literal's bytes and keeps scanning,
 * so a response is handed out only once every line and literal byte has arrived. Reader, a
 * recursive descent over that slice, turns it into a continuation, untagged or tagged Response.
 * After a ProtocolError, next refuses every call until clear(). decodeFetch and decodeList pick
 * typed fields out of the parsed values.
 */
#include "mailproto/imap_parser.h"

#include <cstring>

#include "mailproto/errors.h"

namespace mailproto::imap {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isStatusName(const QByteArray &name)
{
    return name == "OK" || name == "NO" || name == "BAD" || name == "BYE" || name == "PREAUTH";
}

// If the line [begin, end) (line end excluded) ends with a literal announcement "{n}",
// "{n+}" or "~{n}", its length; -1 otherwise. Throws when the length is too large.
qint64 trailingLiteral(const char *begin, const char *end)
{
    // Example: a line ending "BODY[] {42}" gives 42. A '+' just before the '}' is stepped over.
    // Only the '{' before the digits is checked, so "~{n}" passes through the same path.
    if (end == begin || end[-1] != '}')
        return -1;
    const char *p = end - 1;
    if (p > begin && p[-1] == '+')
        --p;
    const char *digitsEnd = p;
    while (p > begin && isDigit(p[-1]))
        --p;
    // No digits, nothing before the digits, or no '{' before them means the line does not announce
    // a literal.
    if (p == digitsEnd || p == begin || p[-1] != '{')
        return -1;
    // Rejecting more than 10 digits before adding them up keeps n far inside qint64; 9999999999 is
    // the largest value that can reach the next check.
    if (digitsEnd - p > 10)
        throw ProtocolError("literal too large");
    qint64 n = 0;
    for (const char *d = p; d < digitsEnd; ++d)
        n = n * 10 + (*d - '0');
    if (n > Parser::kMaxLiteralLength)
        throw ProtocolError("literal too large");
    return n;
}

// Whether the first line of a response [begin, end) may announce a literal: only untagged
// data ("* LIST", "* 3 FETCH") may. Tagged answers, untagged status answers and continuation
// requests are text to the end of their line, so a "{2024}" closing that text is text too.
bool mayCarryLiterals(const char *begin, const char *end)
{
    // Status names are compared upper-cased, so "* ok [ALERT] {5}" is plain text as well.
    if (end - begin < 2 || begin[0] != '*' || begin[1] != ' ')
        return false;
    const char *name = begin + 2;
    const char *nameEnd = name;
    while (nameEnd < end && *nameEnd != ' ')
        ++nameEnd;
    return !isStatusName(QByteArray(name, nameEnd - name).toUpper());
}

// Recursive descent over one complete response.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : _p(bytes.data()), _end(bytes.data() + bytes.size()) {}

    Response parse()
    {
        Response r;
        if (_peekIs('+')) {
            ++_p;
            r.kind = Response::Kind::Continuation;
            if (_peekIs(' '))
                ++_p;
            _respText(r);
            return r;
        }
        if (_peekIs('*')) {
            ++_p;
            _expect(' ');
            r.kind = Response::Kind::Untagged;
            // A message number such as "* 3 FETCH" is a word of its own. "3x" fails toULongLong
            // and throws.
            if (_p < _end && isDigit(*_p)) {
                const QByteArray digits = _word();
                bool ok = false;
                r.number = digits.toULongLong(&ok);
                if (!ok)
                    throw ProtocolError("bad message number");
                _expect(' ');
            }
            r.name = _word().toUpper();
            if (r.name.isEmpty())
                throw ProtocolError("response without a name");
            // A numbered response is data even when its name matches a status name. Only an
            // unnumbered "* OK", "* BYE" and the like take resp-text with an optional code.
            if (!r.number && isStatusName(r.name)) {
                if (_peekIs(' '))
                    ++_p;
                _respText(r);
            } else {
                // The data must end exactly at the line end. A stray ')' at the top level stops
                // _values, and _endOfLine then throws.
                _values(r.data, 0);
                _endOfLine();
            }
            return r;
        }
        // Example: "A1 OK [READ-WRITE] done" gives tag A1, name OK, code READ-WRITE and text
        // "done".
        r.kind = Response::Kind::Tagged;
        r.tag = _word();
        if (r.tag.isEmpty())
            throw ProtocolError("response without a tag");
        _expect(' ');
        r.name = _word().toUpper();
        if (_peekIs(' '))
            ++_p;
        _respText(r);
        return r;
    }

private:
    bool _peekIs(char c) const { return _p < _end && *_p == c; }

    void _expect(char c)
    {
        if (!_peekIs(c))
            throw ProtocolError(std::string("expected '") + c + "'");
        ++_p;
    }

    bool _atLineEnd() const { return _p >= _end || *_p == '\r' || *_p == '\n'; }

    void _endOfLine()
    {
        if (_peekIs('\r'))
            ++_p;
        if (!_peekIs('\n'))
            throw ProtocolError("expected end of line");
        ++_p;
    }

    // Characters up to a blank, a bracket of a list, a quote or the line end.
    QByteArray _word()
    {
        const char *b = _p;
        while (_p < _end && *_p != ' ' && *_p != '\r' && *_p != '\n')
            ++_p;
        return QByteArray(b, _p - b);
    }

    // resp-text: optional [CODE args] and the rest of the line.
    void _respText(Response &r)
    {
        // The line end is found first so that the search for ']' and the text never run past the
        // first line.
        const char *lineEnd = _p;
        while (lineEnd < _end && *lineEnd != '\r' && *lineEnd != '\n')
            ++lineEnd;
        if (_peekIs('[')) {
            // When no ']' is on the line, no code is taken and the '[' stays part of the text.
            const char *close = static_cast<const char *>(std::memchr(_p, ']', lineEnd - _p));
            if (close) {
                const char *b = _p + 1;
                const char *nameEnd = b;
                while (nameEnd < close && *nameEnd != ' ')
                    ++nameEnd;
                ResponseCode code;
                code.name = QByteArray(b, nameEnd - b).toUpper();
                if (nameEnd < close)
                    code.args = QByteArray(nameEnd + 1, close - nameEnd - 1);
                r.code = std::move(code);
                _p = close + 1;
                if (_peekIs(' '))
                    ++_p;
            }
        }
        r.text = QByteArray(_p, lineEnd - _p);
        // resp-text ends the parse: any bytes after this line are ignored.
        _p = _end;
    }

    // Values separated by blanks until the line end or, inside a list, the closing ')'.
    void _values(QList<Value> &out, int depth)
    {
        // A ')' is left for the caller, _value, to consume with _expect. At the top level it is
        // caught by _endOfLine.
        for (;;) {
            while (_peekIs(' '))
                ++_p;
            if (_atLineEnd())
                return;
            if (*_p == ')')
                return;
            out.append(_value(depth));
        }
    }

    Value _value(int depth)
    {
        Value v;
        const char c = *_p;
        if (c == '(') {
            // The depth limit bounds recursion on nested lists coming from the server.
            if (depth >= Parser::kMaxDepth)
                throw ProtocolError("lists nested too deeply");
            ++_p;
            v.type = Value::Type::List;
            _values(v.items, depth + 1);
            _expect(')');
            return v;
        }
        if (c == '"') {
            v.type = Value::Type::String;
            v.bytes = _quoted();
            return v;
        }
        // "~{" is the literal form that may carry binary data; both forms produce a String.
        if (c == '{' || (c == '~' && _p + 1 < _end && _p[1] == '{')) {
            v.type = Value::Type::String;
            v.bytes = _literal();
            return v;
        }
        v.bytes = _atom();
        if (v.bytes.isEmpty())
            throw ProtocolError("unexpected character");
        // NIL is matched in any case and gives a Nil with empty bytes.
        if (v.bytes.size() == 3 && v.bytes.compare("NIL", Qt::CaseInsensitive) == 0) {
            v.type = Value::Type::Nil;
            v.bytes.clear();
            return v;
        }
        // Up to 19 digits always fit in an unsigned 64-bit number. A longer run of digits, such as
        // 20 of them, stays an Atom.
        bool allDigits = v.bytes.size() <= 19;
        for (char d : v.bytes)
            allDigits = allDigits && isDigit(d);
        if (allDigits) {
            v.type = Value::Type::Number;
            v.number = v.bytes.toULongLong();
        } else {
            v.type = Value::Type::Atom;
        }
        return v;
    }

    QByteArray _quoted()
    {
        ++_p;  // opening quote
        QByteArray out;
        for (;;) {
            if (_atLineEnd())
                throw ProtocolError("unterminated quoted string");
            const char *b = _p;
            while (_p < _end && *_p != '"' && *_p != '\\' && *_p != '\r' && *_p != '\n')
                ++_p;
            out.append(b, _p - b);
            if (_atLineEnd())
                throw ProtocolError("unterminated quoted string");
            if (*_p == '"') {
                ++_p;
                return out;
            }
            // Example: the quoted text a\"b gives a"b.
            ++_p;  // backslash: the next character stands for itself
            if (_atLineEnd())
                throw ProtocolError("unterminated quoted string");
            out.append(*_p++);
        }
    }

    QByteArray _literal()
    {
        if (*_p == '~')
            ++_p;
        ++_p;  // '{'
        const char *b = _p;
        while (_p < _end && isDigit(*_p))
            ++_p;
        if (_p == b || _p - b > 10)
            throw ProtocolError("bad literal length");
        const qint64 n = QByteArray(b, _p - b).toLongLong();
        if (_peekIs('+'))
            ++_p;
        _expect('}');
        _endOfLine();
        // The literal's bytes must lie wholly inside this response's slice. next has already
        // waited for them, so a shortfall here means the slice is inconsistent.
        if (n > Parser::kMaxLiteralLength || n > _end - _p)
            throw ProtocolError("truncated literal");
        QByteArray out(_p, n);
        _p += n;
        return out;
    }

    // Atom characters; a "[...]" section (BODY[HEADER.FIELDS (A B)]) is taken whole.
    QByteArray _atom()
    {
        const char *b = _p;
        while (_p < _end) {
            const char c = *_p;
            if (c == ' ' || c == '(' || c == ')' || c == '"' || c == '\r' || c == '\n')
                break;
            // Inside brackets, blanks and parentheses do not end the atom. The ']' is consumed by
            // the ++_p below, and the atom continues after it, as in "BODY[]<0>".
            if (c == '[') {
                while (_p < _end && *_p != ']' && *_p != '\r' && *_p != '\n')
                    ++_p;
                if (!_peekIs(']'))
                    throw ProtocolError("unterminated section");
            }
            ++_p;
        }
        return QByteArray(b, _p - b);
    }

    const char *_p;
    const char *_end;
};

}  // namespace

QList<QByteArray> ResponseCode::arguments() const
{
    // Parentheses become blanks, so "38505 (4 5) 7" gives "38505", "4", "5", "7". Nesting is lost.
    QByteArray flat = args;
    flat.replace('(', ' ').replace(')', ' ');
    QList<QByteArray> out;
    for (const QByteArray &part : flat.split(' '))
        if (!part.isEmpty())
            out.append(part);
    return out;
}

bool Response::isStatus() const
{
    // A continuation whose text starts like a status name is not counted as a status.
    return kind != Kind::Continuation && isStatusName(name);
}

Response parseResponse(QByteArrayView bytes)
{
    return Reader(bytes).parse();
}

void Parser::feed(QByteArrayView bytes)
{
    // The consumed prefix is dropped only when it is at least half the buffer, and every offset
    // moves with it. Example: a 100-byte buffer with _start 60 drops 60 bytes, so an offset of 80
    // becomes 20.
    if (_start > 0 && _start * 2 >= _buffer.size()) {
        _buffer.remove(0, _start);
        _lineStart -= _start;
        _scan -= _start;
        if (_literalEnd >= 0)
            _literalEnd -= _start;
        _start = 0;
    }
    _buffer.append(bytes.data(), bytes.size());
}

void Parser::clear()
{
    _buffer.clear();
    _start = _lineStart = _scan = 0;
    _literalEnd = -1;
    _failed = false;
}

std::optional<Response> Parser::next()
{
    // A failure is sticky, because the buffer's position is unknown after an error.
    if (_failed)
        throw ProtocolError("parser stopped after an error");
    try {
        const char *data = _buffer.constData();
        const qsizetype size = _buffer.size();
        for (;;) {
            // The literal's bytes are not scanned for line ends. Scanning resumes on the line that
            // follows the literal once all of its bytes are present.
            if (_literalEnd >= 0) {
                if (size < _literalEnd)
                    return std::nullopt;
                _lineStart = _scan = _literalEnd;
                _literalEnd = -1;
            }
            // _scan keeps where the last search stopped, so bytes are not searched twice while a
            // line is still arriving.
            const void *hit = _scan < size ? std::memchr(data + _scan, '\n', size - _scan) : nullptr;
            if (!hit) {
                _scan = size;
                // The limit also applies to an unfinished line, so a line that never ends throws
                // once it passes kMaxLineLength.
                if (size - _lineStart > kMaxLineLength)
                    throw ProtocolError("line too long");
                return std::nullopt;
            }
            const qsizetype nl = static_cast<const char *>(hit) - data;
            if (nl - _lineStart > kMaxLineLength)
                throw ProtocolError("line too long");
            const qsizetype lineEnd = (nl > _lineStart && data[nl - 1] == '\r') ? nl - 1 : nl;
            // Only the first line of a response is screened by mayCarryLiterals. A line that
            // follows a literal is always checked for another literal.
            const bool firstLine = _lineStart == _start;
            const qint64 literal = (!firstLine || mayCarryLiterals(data + _lineStart, data + lineEnd))
                ? trailingLiteral(data + _lineStart, data + lineEnd)
                : -1;
            if (literal >= 0) {
                // Example: "* 1 FETCH (BODY[] {5}" with its '\n' at index 22 gives _literalEnd 23
                // + 5 = 28.
                _literalEnd = nl + 1 + literal;
                if (_literalEnd - _start > kMaxResponseLength)
                    throw ProtocolError("response too large");
                continue;
            }
            const qsizetype begin = _start;
            // The slice runs from the response's start through the final '\n'. The next response
            // begins right after it.
            _start = _lineStart = _scan = nl + 1;
            return parseResponse(QByteArrayView(data + begin, nl + 1 - begin));
        }
    } catch (const ProtocolError &) {
        _failed = true;
        throw;
    }
}

std::optional<FetchData> decodeFetch(const Response &r)
{
    if (r.kind != Response::Kind::Untagged || r.name != "FETCH" || !r.number || r.data.isEmpty()
        || !r.data.first().isList())
        return std::nullopt;
    FetchData f;
    f.seq = *r.number;
    const QList<Value> &items = r.data.first().items;
    // Items are read in key/value pairs. A lone last item is ignored, keys that are not atoms are
    // skipped, and a repeated key overwrites the earlier one.
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        const Value &key = items[i];
        const Value &val = items[i + 1];
        if (key.type != Value::Type::Atom)
            continue;
        const QByteArray name = key.bytes.toUpper();
        if (name == "UID" && val.isNumber()) {
            f.uid = val.number;
        } else if (name == "RFC822.SIZE" && val.isNumber()) {
            f.size = val.number;
        } else if (name == "FLAGS" && val.isList()) {
            QList<QByteArray> flags;
            for (const Value &flag : val.items)
                if (flag.isText())
                    flags.append(flag.bytes);
            f.flags = flags;
        } else if (name == "BODY[]" || name.startsWith("BODY[]<") || name == "RFC822") {
            if (val.isNil())
                f.body = QByteArray();
            else if (val.isText())
                f.body = val.bytes;
        }
    }
    return f;
}

std::optional<ListData> decodeList(const Response &r)
{
    // LIST needs an attribute list, a delimiter that is NIL or text, and a text name. A NIL
    // delimiter gives empty bytes.
    if (r.kind != Response::Kind::Untagged || (r.name != "LIST" && r.name != "LSUB") || r.data.size() < 3
        || !r.data[0].isList() || !(r.data[1].isNil() || r.data[1].isText()) || !r.data[2].isText())
        return std::nullopt;
    ListData l;
    for (const Value &a : r.data[0].items)
        if (a.isText())
            l.attributes.append(a.bytes);
    l.delimiter = r.data[1].bytes;
    l.name = r.data[2].bytes;
    return l;
}

}  // namespace mailproto::imap
