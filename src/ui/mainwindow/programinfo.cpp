/*
 * Supplies the version string, the window icon in two sizes and the rich text of the about box.
 */
#include "programinfo.h"

#include "makerinfo.h"

#include <QCoreApplication>

QString programVersion()
{
    return QStringLiteral(KT60_VERSION);
}

QIcon programIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/kt60tool-48.png"), QSize(48, 48));
    icon.addFile(QStringLiteral(":/icons/kt60tool-256.png"), QSize(256, 256));
    return icon;
}

QString aboutText()
{
    const QString url = QString::fromLatin1(kMakerUrl);
    // One arg() call with all four values fills both places of %4 and does not search the inserted
    // values for markers, so a percent escape in the link would stay as it is.
    return QCoreApplication::translate("About", "<p><b>KT60 温度变送模块调试软件</b><br>版本 %1</p>"
                                                "<p>构建所用 Qt %2, 运行于 Qt %3</p>"
                                                "<p><a href=\"%4\">%4</a></p>")
        .arg(programVersion(), QString::fromLatin1(QT_VERSION_STR), QString::fromLatin1(qVersion()),
             url);
}
