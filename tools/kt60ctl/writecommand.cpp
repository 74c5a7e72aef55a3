#include "ctlexit.h"
#include "ctlsession.h"
#include "modulevalues.h"
#include "settingwriter.h"

#include <QJsonObject>

int runWrite(CtlSession &session)
{
    const QString name = session.options().arguments.at(0);
    const QString text = session.options().arguments.at(1);
    const ModuleValue *value = findModuleValue(name);
    if (!value || !value->writable) {
        return session.fail(kExitUsage,
                            QStringLiteral("write: no setting '%1' (offset1 offset2 address rate parity stop)").arg(name));
    }
    quint16 raw = 0;
    QString why;
    if (!parseValueText(*value, text, raw, &why))
        return session.fail(kExitValue, QStringLiteral("write: '%1' refused: %2").arg(text, why));

    const QString refused = refusedStation(session, QStringLiteral("write"));
    if (!refused.isEmpty())
        return session.fail(kExitUsage, refused);

    if (!session.openLine())
        return kExitPort;
    const SettingResult r = putSetting(session, *value, raw, false);
    if (r.kind == SettingResult::Kind::Failed)
        return session.fail(r.exitCode, r.error);

    if (session.options().json) {
        QJsonObject o;
        o.insert(QStringLiteral("setting"), name);
        o.insert(QStringLiteral("before"), valueJson(value->kind, r.before));
        o.insert(QStringLiteral("value"), valueJson(value->kind, raw));
        o.insert(QStringLiteral("read_back"), valueJson(value->kind, r.readBack));
        o.insert(QStringLiteral("result"), settingResultName(r.kind));
        session.printJson(o);
    } else {
        session.out() << name << ' ' << valueText(value->kind, raw) << " written (was "
                      << valueText(value->kind, r.before) << ", reads back " << valueText(value->kind, r.readBack)
                      << ')' << Qt::endl;
    }
    noteModuleMoved(session, *value, r.before, raw);
    return kExitDone;
}
