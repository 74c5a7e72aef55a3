#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A profile file in dir with these settings (a JSON object), as the window
// and kt60ctl save them; its path, empty when it cannot be written.
inline QString writeTestProfile(const QTemporaryDir &dir, const QByteArray &settings)
{
    const QString path = dir.filePath(QStringLiteral("profile.json"));
    QFile file(path);
    const QByteArray json =
        R"({"format": "kt60-profile", "version": 1, "id": 14972, "settings": )" + settings + "}";
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        return QString();
    return path;
}
