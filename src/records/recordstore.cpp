#include "recordstore.h"

#include "sqliterecordstore.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

std::unique_ptr<RecordStore> RecordStore::open(const QString &url, QString *why)
{
    static const QRegularExpression kScheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    QString path = url;
    const QRegularExpressionMatch m = kScheme.match(url);
    if (m.hasMatch()) {
        const QString scheme = m.captured(1).toLower();
        if (scheme == QLatin1String("postgres") || scheme == QLatin1String("postgresql")) {
            *why = QStringLiteral("%1: this version keeps records in SQLite only (sqlite:///PATH or a path)").arg(url);
            return nullptr;
        }
        if (scheme != QLatin1String("sqlite")) {
            *why = QStringLiteral("%1: no store of records has the scheme %2: (sqlite:///PATH or a path)").arg(url, scheme);
            return nullptr;
        }
        path = url.mid(m.capturedLength());
    }
    if (path.isEmpty()) {
        *why = QStringLiteral("%1: no file named").arg(url);
        return nullptr;
    }
    return SqliteRecordStore::open(QDir::cleanPath(path), why);
}

QString RecordStore::defaultUrl()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QStringLiteral("sqlite://") + QDir(data).filePath(QStringLiteral("kt60tool/records.sqlite"));
}

QDateTime RecordFilter::parseTime(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime time = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(t, Qt::ISODate);
        if (date.isValid())
            time = date.startOfDay();
    }
    return time;
}
