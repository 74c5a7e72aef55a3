#pragma once

#include <QString>

class QTranslator;

// What to check when a scan found no module. The window's monitor and kt60ctl
// give the same list, each in its own language; only the way to try the other
// parities differs between them.
namespace ScanAdvice {

// The context of the list in the translations.
inline constexpr char kContext[] = "ScanAdvice";

// "请检查: 接线; ...; 模块的校验位和停止位 (%1)。", with %1 the way to try the
// other parities, translated by translator when one is given, else by the
// application's.
QString checklist(const QString &howToTryParity, const QTranslator *translator = nullptr);

} // namespace ScanAdvice
