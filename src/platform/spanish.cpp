/*
 * Holds the single Spanish locale the program uses and makes it the default. It also installs Qt's
 * own Spanish translations from the installed Qt. The translator is found again by its object
 * name, so repeated calls install it only once.
 */
#include "platform/spanish.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {

const QLocale &spanishLocale()
{
    static const QLocale locale(QLocale::Spanish, QLocale::Spain);
    return locale;
}

bool useSpanish(QCoreApplication &app)
{
    QLocale::setDefault(spanishLocale());
    // Once per application, however often asked.
    if (app.findChild<QTranslator *>(QStringLiteral("ruridoQtSpanish")))
        return true;
    auto *translator = new QTranslator(&app);
    translator->setObjectName(QStringLiteral("ruridoQtSpanish"));
    if (!translator->load(spanishLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The load failed, so the translator is freed here rather than kept as an empty child of
        // the application.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace platform
