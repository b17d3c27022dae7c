#pragma once

namespace ui {

// Registers the accessible interfaces of the toolkit's custom-painted pieces: the glow
// button, the swipe list and its rows, list rows, the message body (a document with its
// text), and the dialogs and sheets (announced as dialogs). Idempotent; the pieces call it
// when they are made.
void installAccessibleFactories();

}  // namespace ui
