#include "portmap.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>

namespace {

constexpr qint64 kListingLifeMs = 1000;

struct DeviceKey {
    int group;        // 0 ttyUSB, 1 ttyACM, 2 others
    QString stem;     // the name without its trailing number
    qint64 number;    // the trailing number, -1 when there is none
};

DeviceKey keyOf(const QString &path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    static const QRegularExpression tail(QStringLiteral("^(.*?)(\\d+)$"));
    DeviceKey key{2, name, -1};
    const QRegularExpressionMatch m = tail.match(name);
    if (m.hasMatch()) {
        key.stem = m.captured(1);
        key.number = m.captured(2).toLongLong();
    }
    if (key.stem == QLatin1String("ttyUSB"))
        key.group = 0;
    else if (key.stem == QLatin1String("ttyACM"))
        key.group = 1;
    return key;
}

} // namespace

QStringList PortMap::orderedDevices(QStringList names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const DeviceKey ka = keyOf(a);
        const DeviceKey kb = keyOf(b);
        if (ka.group != kb.group)
            return ka.group < kb.group;
        if (ka.stem != kb.stem)
            return ka.stem < kb.stem;
        if (ka.number != kb.number)
            return ka.number < kb.number;
        return a < b;
    });
    return names;
}

QStringList PortMap::devicePaths()
{
    if (qEnvironmentVariableIsSet("KT60_PORTS")) {
        QStringList paths = qEnvironmentVariable("KT60_PORTS").split(QLatin1Char(','));
        for (QString &p : paths)
            p = p.trimmed();
        return paths;
    }
    QStringList paths;
#ifdef Q_OS_WIN
    // The system's own numbering; COM1 to COM100 is all the program asks for.
    for (int n = 1; n <= 100; ++n)
        paths << QStringLiteral("COM%1").arg(n);
#else
    // Listing the system's devices takes milliseconds, and the port list asks
    // for a hundred numbers in a row: one listing serves for a second.
    static QStringList listed;
    static QElapsedTimer listedAge;
    if (!listedAge.isValid() || listedAge.hasExpired(kListingLifeMs)) {
        QStringList found;
        const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : infos)
            found << info.systemLocation();
        listed = orderedDevices(found);
        listedAge.start();
    }
    paths = listed;
#endif
    return paths;
}

QString PortMap::devicePath(int port)
{
    if (port < 1)
        return {};
    const QStringList paths = devicePaths();
    return port <= paths.size() ? paths.at(port - 1) : QString();
}
