#include "settingsfile.h"

#include "userfile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

QString SettingsFile::applicationName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString SettingsFile::path()
{
    // QSettings names the place of its per-user store only through a store it
    // has opened, and opening reads the files. A store under a name that no
    // file has reads nothing; its file lies at <place>/<name>/<name>.ini.
    static const QString kProbeName = QStringLiteral("kt60tool-settings-place");
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope, kProbeName, kProbeName);
    const QString place = QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath();
    const QString app = applicationName();
    return place + QLatin1Char('/') + app + QLatin1Char('/') + app + QStringLiteral(".ini");
}

bool SettingsFile::isUsable(const QString &path)
{
    return !UserFile::standing(path).failed();
}

std::unique_ptr<QSettings> SettingsFile::open(Use use)
{
    const QString file = path();
    if (!isUsable(file))
        return nullptr;
    // Writing takes QSettings' lock file beside the store, which it reads when
    // it is already there.
    if (use == Use::Write && !isUsable(file + QStringLiteral(".lock")))
        return nullptr;
    // Under its file name the store reads that one file and no other.
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}
