#pragma once

// The white space that user-facing texts are trimmed of: U+0009 to U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
// QString::trimmed() does not count U+FEFF (a byte-order mark left at the start of a
// body or pasted into a field), so texts shown and stored go through these instead.

#include <QString>
#include <QStringView>

namespace text {

bool isWhiteSpace(char16_t c);

// Without white space at both ends / at the start only. The views point into `s`.
QStringView trimmed(QStringView s);
QStringView leftTrimmed(QStringView s);

inline QString trimmedString(QStringView s) { return trimmed(s).toString(); }

// True when `s` holds nothing but white space (or nothing at all).
inline bool isBlank(QStringView s) { return trimmed(s).isEmpty(); }

}  // namespace text
