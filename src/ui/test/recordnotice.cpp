/*
 * Turns the one-line notices of the records' store into a RecordNotice and words it for the user,
 * and holds two helpers for the password file that the record windows share. read() tries the two
 * known patterns in turn; a line that fits neither stays Other, and text() then shows it as it
 * came.
 */
#include "recordnotice.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>

RecordNotice RecordNotice::read(const QString &line)
{
    static const QRegularExpression kHeld(
        QStringLiteral("^records: database unreachable \\((.*)\\); held locally, (\\d+) waiting$"));
    // The waiting number may be negative here. It is kept as read, and text() shows it as 0.
    static const QRegularExpression kSent(
        QStringLiteral("^records: (\\d+) held records sent to (.*), (-?\\d+) waiting$"));
    RecordNotice n;
    n.line = line;
    if (const QRegularExpressionMatch m = kHeld.match(line); m.hasMatch()) {
        n.kind = Held;
        n.reason = m.captured(1);
        n.waiting = m.captured(2).toInt();
    } else if (const QRegularExpressionMatch m = kSent.match(line); m.hasMatch()) {
        n.kind = Sent;
        n.sent = m.captured(1).toInt();
        n.where = m.captured(2);
        n.waiting = m.captured(3).toInt();
    }
    return n;
}

QString RecordNotice::text() const
{
    switch (kind) {
    case Held:
        return tr("数据库无法连接 (%1): 记录暂存在本机, %2 条等待发送").arg(reason).arg(waiting);
    case Sent:
        return tr("%1 条暂存的记录已发送到 %2, %3 条等待发送").arg(sent).arg(where).arg(qMax(waiting, 0));
    case Other:
        break;
    }
    QString rest = line;
    // Cuts the nine characters of the prefix, since the translated text brings its own.
    if (rest.startsWith(QLatin1String("records: ")))
        rest = rest.mid(9);
    return tr("记录: %1").arg(rest);
}

bool namesDatabase(const QString &url)
{
    // Lower case for the comparison only, so the scheme may be typed in either case.
    const QString u = url.trimmed().toLower();
    return u.startsWith(QLatin1String("postgresql://")) || u.startsWith(QLatin1String("postgres://"));
}

void choosePasswordFile(QWidget *parent, QLineEdit *box, const std::function<QString()> &hook)
{
    const QString path =
        hook ? hook()
             : QFileDialog::getOpenFileName(parent, QCoreApplication::translate("RecordNotice", "密码文件"),
                                            box->text(), QCoreApplication::translate("RecordNotice", "所有文件 (*)"));
    if (!path.isEmpty())
        box->setText(path);
}
