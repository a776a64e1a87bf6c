/*
 * Fixes one locale for the widgets and for Qt's own texts. UseScreenLocale and
 * InstallScreenTranslations both take it from ScreenLocale, so a change there reaches both.
 */
#include "widgets/screenlocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

QLocale ScreenLocale() {
    return QLocale(QLocale::German, QLocale::Germany);
}

void UseScreenLocale(QWidget* widget) {
    if (widget)
        widget->setLocale(ScreenLocale());
}

bool InstallScreenTranslations() {
    // The lambda runs at the first call and its result is kept for the process, so call this once
    // the application object exists.
    static const bool installed = [] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return false;
        // Owned by the application object: it lives as long as the translations are used.
        auto* translator = new QTranslator(app);
        if (!translator->load(ScreenLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            delete translator;
            return false;
        }
        return QCoreApplication::installTranslator(translator);
    }();
    return installed;
}
