#pragma once

// Incremental parser of IMAP4rev1 server responses. Bytes are fed as they arrive; next()
// returns each complete response. Framing (lines and {n} literals) is found by one linear
// scan that resumes where it stopped, so a large FETCH arriving in small pieces costs no
// re-parsing; the grammar is then applied to the complete response.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace mailproto::imap {

// One value of a data response: atom, number, string (quoted or literal), NIL or list.
struct Value {
    enum class Type { Atom, Number, String, Nil, List };
    Type type = Type::Nil;
    QByteArray bytes;      // atom text, string contents, number digits
    quint64 number = 0;    // Number only
    QList<Value> items;    // List only

    bool isList() const { return type == Type::List; }
    bool isNil() const { return type == Type::Nil; }
    bool isNumber() const { return type == Type::Number; }
    // Atom, string or number: its bytes.
    bool isText() const { return type == Type::Atom || type == Type::String || type == Type::Number; }
};

// "[NAME args]" in a status response, e.g. [UIDNEXT 12], [COPYUID 7 1:3 10:12].
struct ResponseCode {
    QByteArray name;   // upper-cased
    QByteArray args;   // raw text after the name, "" when none
    // args split at blanks, parentheses dropped: "(\Seen \*)" gives "\Seen", "\*".
    QList<QByteArray> arguments() const;
};

struct Response {
    enum class Kind { Untagged, Tagged, Continuation };
    Kind kind = Kind::Untagged;
    QByteArray tag;                      // tagged responses
    std::optional<quint64> number;       // "* 12 EXISTS", "* 3 FETCH ..."
    QByteArray name;                     // upper-cased: OK NO BAD BYE PREAUTH EXISTS FETCH LIST ...
    std::optional<ResponseCode> code;    // status responses and continuations
    QByteArray text;                     // human-readable text of status responses and continuations
    QList<Value> data;                   // values after the name of data responses

    bool isStatus() const;               // OK, NO, BAD, BYE or PREAUTH
};

class Parser {
public:
    static constexpr qsizetype kMaxLineLength = 1 << 20;          // outside literals
    static constexpr qint64 kMaxLiteralLength = qint64(256) << 20;
    static constexpr qint64 kMaxResponseLength = qint64(512) << 20;
    static constexpr int kMaxDepth = 64;                            // nested lists

    void feed(QByteArrayView bytes);
    // The next complete response, or nothing when more bytes are needed.
    // Throws ProtocolError on malformed or oversized input; the parser is unusable after.
    std::optional<Response> next();
    // Bytes buffered but not yet returned as a response.
    qsizetype pending() const { return _buffer.size() - _start; }
    void clear();

private:
    QByteArray _buffer;
    qsizetype _start = 0;        // first byte of the response being framed
    qsizetype _lineStart = 0;    // first byte of the line being scanned
    qsizetype _scan = 0;         // where the line-end search resumes
    qint64 _literalEnd = -1;     // end of a literal the frame is waiting for
    bool _failed = false;
};

// Parses one complete response (with its line end). Throws ProtocolError.
Response parseResponse(QByteArrayView bytes);

// "* n FETCH (...)", decoded.
struct FetchData {
    quint64 seq = 0;
    std::optional<quint64> uid;
    std::optional<QList<QByteArray>> flags;
    std::optional<quint64> size;
    std::optional<QByteArray> body;      // BODY[] / RFC822 (NIL gives an empty body)
};
std::optional<FetchData> decodeFetch(const Response &response);

// "* LIST (attributes) delimiter name", decoded.
struct ListData {
    QList<QByteArray> attributes;
    QByteArray delimiter;                // empty when NIL (flat namespace)
    QByteArray name;                     // raw (modified UTF-7) mailbox name
};
std::optional<ListData> decodeList(const Response &response);

}  // namespace mailproto::imap
