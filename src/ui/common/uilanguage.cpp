/*
 * Switches the window between two languages and remembers the choice. saved and save pass a code
 * through the settings file, with Chinese standing in for one that is absent or not known. install
 * swaps the translators and sets the code that current returns; the two holders are never both
 * filled, because both are emptied first. Saving a code does not install it.
 */
#include "uilanguage.h"

#include "settingsfile.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

#include <memory>

namespace UiLanguage {

namespace {

QString g_current = QLatin1String(kChinese);
// Held for the program's life; QCoreApplication only borrows them.
std::unique_ptr<QTranslator> g_own;
std::unique_ptr<QTranslator> g_qt;

// Unregisters before destroying, since the application keeps only a bare pointer. An empty holder,
// as before the first install, is passed over.
void drop(std::unique_ptr<QTranslator> &translator)
{
    if (translator)
        QCoreApplication::removeTranslator(translator.get());
    translator.reset();
}

} // namespace

bool isKnown(const QString &code)
{
    return code == QLatin1String(kChinese) || code == QLatin1String(kEnglish);
}

QString saved()
{
    const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Read);
    if (!settings)
        return QLatin1String(kChinese);
    const QString code = settings->value(QStringLiteral("Config/") + QLatin1String(kKeyLanguage))
                             .toString()
                             .trimmed();
    return isKnown(code) ? code : QLatin1String(kChinese);
}

bool save(const QString &code)
{
    if (!isKnown(code))
        return false;
    const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write);
    if (!settings)
        return false;
    settings->setValue(QStringLiteral("Config/") + QLatin1String(kKeyLanguage), code);
    // setValue alone may leave the change in memory; sync writes it now, so that status can tell
    // of a failed write.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool install(const QString &code)
{
    drop(g_own);
    drop(g_qt);
    // Set before anything is loaded, so current gives "en" even when the English file is missing
    // and install returns false.
    g_current = isKnown(code) ? code : QLatin1String(kChinese);
    if (g_current == QLatin1String(kChinese)) {
        // The tool's texts are Chinese already; Qt's buttons and dialogs are not.
        g_qt = std::make_unique<QTranslator>();
        if (g_qt->load(QStringLiteral("qtbase_zh_CN"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(g_qt.get());
        else
            g_qt.reset();
        return true;
    }
    g_own = std::make_unique<QTranslator>();
    if (!g_own->load(QStringLiteral(":/i18n/kt60tool_%1.qm").arg(g_current))) {
        g_own.reset();
        return false;
    }
    QCoreApplication::installTranslator(g_own.get());
    return true;
}

QString current()
{
    return g_current;
}

} // namespace UiLanguage
