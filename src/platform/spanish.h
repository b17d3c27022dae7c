#pragma once

#include <QLocale>

class QCoreApplication;

namespace platform {

// Spanish as the program writes it: "es", weeks from Monday, 24-hour times.
const QLocale &spanishLocale();

// Makes Spanish the default locale and puts Qt's own texts (the file chooser, the colour
// chooser, message boxes, standard buttons) into Spanish with Qt's translations from the
// installed Qt. Returns false when those translations are not installed: Qt's dialogs then
// stay in English and everything of the program's own is Spanish still.
bool useSpanish(QCoreApplication &app);

}  // namespace platform
