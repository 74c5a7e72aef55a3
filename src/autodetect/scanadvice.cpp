/*
 * Looks the checklist up in the given translator first, then through the application, and puts the
 * caller's hint in place of %1.
 */
#include "scanadvice.h"

#include <QCoreApplication>
#include <QTranslator>

namespace ScanAdvice {

namespace {
const char *const kChecklist = QT_TRANSLATE_NOOP("ScanAdvice",
                                                 "请检查: 接线; RS-485 的 A/B 线是否接反; 模块是否上电; "
                                                 "线上是否还有其他主站; 模块的校验位和停止位 (%1)。");
} // namespace

QString checklist(const QString &howToTryParity, const QTranslator *translator)
{
    QString text;
    if (translator)
        text = translator->translate(kContext, kChecklist);
    // A translator without this entry gives an empty string, so the application's lookup covers
    // that case too.
    if (text.isEmpty())
        text = QCoreApplication::translate(kContext, kChecklist);
    return text.arg(howToTryParity);
}

} // namespace ScanAdvice
