/*
 * Trims by the set in isWhiteSpace instead of Qt's own and returns views into the caller's text;
 * trimmed() reuses leftTrimmed() and then scans back from the end.
 */
#include "services/white_space.h"

namespace text {

bool isWhiteSpace(char16_t c)
{
    // Everything up to 0x20 is decided here and 0x21 to 0x84 fail at once, so ordinary text never
    // reaches the switch.
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85)
        return false;
    switch (c) {
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QStringView leftTrimmed(QStringView s)
{
    qsizetype start = 0;
    while (start < s.size() && isWhiteSpace(s[start].unicode()))
        ++start;
    return s.mid(start);
}

QStringView trimmed(QStringView s)
{
    const QStringView left = leftTrimmed(s);
    qsizetype end = left.size();
    while (end > 0 && isWhiteSpace(left[end - 1].unicode()))
        --end;
    return left.first(end);
}

}  // namespace text
