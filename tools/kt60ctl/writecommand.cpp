/*
 * Carries out the writing of one module setting, given as a name and a text. Name, text and
 * station are checked and the text is turned into a 16-bit register value before the line is
 * opened, so a refused command never reaches the module. putSetting() does the exchange, and its
 * result decides the exit status, the JSON object or text line, and the closing note.
 */
#include "ctlexit.h"
#include "ctlsession.h"
#include "modulevalues.h"
#include "settingwriter.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// The settings written as numbers; parity is written by name.
bool takesNumber(ValueKind kind)
{
    return kind == ValueKind::Offset || kind == ValueKind::Address || kind == ValueKind::Rate
           || kind == ValueKind::StopBits;
}

bool isDecimalNumber(const QString &text)
{
    static const QRegularExpression kDecimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    return kDecimal.match(text.trimmed()).hasMatch();
}

} // namespace

int runWrite(CtlSession &session)
{
    // Both arguments must be present, as at() does not tolerate a missing index.
    const QString name = session.options().arguments.at(0);
    const QString text = session.options().arguments.at(1);
    const ModuleValue *value = findModuleValue(name);
    if (!value || !value->writable) {
        return session.fail(kExitUsage,
                            QStringLiteral("write: no setting '%1' (offset1 offset2 address rate parity stop)").arg(name));
    }
    if (takesNumber(value->kind) && !isDecimalNumber(text)) {
        return session.fail(kExitUsage, QStringLiteral("write: '%1' is not a number; %2 takes %3")
                                            .arg(text, name, acceptedValues(value->kind)));
    }
    quint16 raw = 0;
    QString why;
    if (!parseValueText(*value, text, raw, &why))
        return session.fail(kExitValue, QStringLiteral("write: '%1' refused: %2").arg(text, why));
    // The module holds tenths: more digits are rounded, and the user hears of it.
    if (value->kind == ValueKind::Offset && std::abs(text.toDouble() * 10 - qint16(raw)) > 1e-6) {
        // 1.26 is 12.6 tenths; with raw at 13 the difference of 0.4 brings the note. The tolerance
        // of 1e-6 keeps floating-point noise from doing so. The cast to qint16 restores negative
        // offsets: -0.3 is held as 0xFFFD, which is -3.
        session.note(QStringLiteral("write: %1 %2 rounded to %3, the module's tenths")
                         .arg(name, text.trimmed(), valueText(value->kind, raw)));
    }

    const QString refused = refusedStation(session, QStringLiteral("write"));
    if (!refused.isEmpty())
        return session.fail(kExitUsage, refused);

    if (!session.openLine())
        return kExitPort;
    const SettingResult r = putSetting(session, *value, raw, false);
    const bool failed = r.kind == SettingResult::Kind::Failed || r.kind == SettingResult::Kind::NotFollowed;
    const int status = failed ? session.fail(r.exitCode, r.error) : kExitDone;
    if (session.options().json) {
        QJsonObject o;
        o.insert(QStringLiteral("setting"), name);
        // Left out when the old value was never read, so that no made-up value appears.
        if (r.readBefore)
            o.insert(QStringLiteral("before"), valueJson(value->kind, r.before));
        // The encoded value, not the typed text, so a rounded offset shows as rounded.
        o.insert(QStringLiteral("value"), valueJson(value->kind, raw));
        if (status == kExitDone)
            o.insert(QStringLiteral("read_back"), valueJson(value->kind, r.readBack));
        o.insert(QStringLiteral("result"), settingResultName(r.kind));
        // A failed write says what was read before it, beside the outcome.
        session.printJson(status == kExitDone ? o : session.withFailure(o));
    }
    // Counts as a failure for the exit status, yet still needs this note, so it comes before the
    // return below. A plain Failed gets none.
    if (r.kind == SettingResult::Kind::NotFollowed)
        noteModuleMoved(session, *value, r.before, raw);
    if (status != kExitDone)
        return status;
    if (!session.options().json) {
        session.out() << name << ' ' << valueText(value->kind, raw) << " written (was "
                      << valueText(value->kind, r.before) << ", reads back " << valueText(value->kind, r.readBack)
                      << ')' << Qt::endl;
    }
    // Reached only after success, so a run never gives the note twice.
    noteModuleMoved(session, *value, r.before, raw);
    return kExitDone;
}
