#pragma once

// The text of a chat bubble: what the sender wrote in this one message, without the quoted
// earlier messages, the reply header that introduces them, or a signature. Pure functions
// without state; cheap enough to run for every bubble (linear in the text), but a list of
// bubbles should still compute each message's text once and keep it.

#include <QRegularExpression>
#include <QString>

#include <optional>

// The bubble text of a message from its bodies as CachedMessage holds them. May be empty
// (the chat view then shows its own placeholder).
//
// 1. Source: plainText when it is given, even when empty; only when it is absent,
//    _stripHtml(htmlText) (empty text when both are absent).
// 2. "\r\n" becomes "\n"; the text is split into lines at "\n" (a lone "\r" stays).
// 3. The first line whose left-trimmed form starts with ">", starts with a reply header
//    ("El … escribió:" / "El … escribio:" / "On … wrote:", any letter case, on one line), or
//    is exactly "--", is dropped with every line after it. Earlier lines stay as they are,
//    their indentation included.
// 4. At each blank line, the next lines up to six (stopping at the end) are joined with
//    "\n"; when that block is not blank and holds a match of _contactInfoPattern(), the
//    blank line and everything after it are taken for a signature and dropped.
// 5. The lines left are joined with "\n" and trimmed.
//
// "Trim" and "blank" use the white space of services/white_space.h.
QString cleanForChatBubble(const std::optional<QString> &plainText, const std::optional<QString> &htmlText);

// The same text bounded to maxChars characters (never splitting a surrogate pair), and
// whether it was longer. Reads a long body only as far as needed to decide those characters,
// so its cost does not grow with the body: a 2 MB newsletter is cleaned in the time of its
// first few kilobytes.
struct BubbleText {
    QString text;
    bool cut = false;
};
BubbleText cleanForChatBubble(const std::optional<QString> &plainText, const std::optional<QString> &htmlText,
                              qsizetype maxChars);

// Rough plain text of an HTML body, in this order: every <br>, <BR/>, <br /> becomes "\n";
// every closing </div>, </p>, </tr>, </li>, </h1>…</h6>, </blockquote> (any letter case)
// becomes "\n"; every other "<…>" is removed (also across lines); the text is trimmed; runs
// of three or more "\n" become "\n\n". Entities stay as written, and the contents of
// <style> and <script> elements stay in the text. A <br> with attributes is removed like
// any other tag, without a line break.
QString _stripHtml(const QString &html);

// The signature clues, case-insensitive, compiled once and shared: "http://", "https://",
// "www.", "WhatsApp" with an optional ":" or "." and white space before a digit, or a run of
// at least eight digits, white space (line breaks included) and hyphens that begins and
// ends with a digit, optionally led by "+".
const QRegularExpression &_contactInfoPattern();
