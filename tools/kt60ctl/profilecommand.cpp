/*
 * Saves a module's settings to a profile file, or applies such a file to a module. Both ways deal
 * with what can be refused without the module first, and open the line after that. Saving gathers
 * all settings in memory and writes the file at the end. Applying hands the settings to a
 * ProfileRun, whose step callback reports each outcome and keeps the exit status, and then lists
 * the steps that were not tried.
 */
#include "ctlexit.h"
#include "ctlsession.h"
#include "modulevalues.h"
#include "profile.h"
#include "profilerun.h"
#include "settingwriter.h"
#include "userfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Used for the check before the module is read and for the write after it, so both failures read
// alike.
QString cannotWrite(const QString &path, const UserFileError &e)
{
    return QStringLiteral("profile save: cannot write %1: %2").arg(path, e.englishReason());
}

// UserFile::write is reached only when every setting has been read and accepted; a failed read or
// a value no profile holds returns before it.
int saveProfile(CtlSession &session, const QString &path)
{
    // A file that cannot be is refused before the module is asked anything.
    if (const UserFileError e = UserFile::checkForWriting(path); e.failed())
        return session.fail(kExitUsage, cannotWrite(path, e));
    if (!session.openLine())
        return kExitPort;
    Profile profile;
    int status = kExitDone;
    quint16 id = 0;
    // When readValue returns false, status holds the exit code to hand on.
    if (!session.readValue(*findModuleValue(QStringLiteral("id")), id, &status))
        return status;
    profile.id = id;
    for (const QString &name : Profile::settingNames()) {
        // Each name in Profile::settingNames() must also be known to findModuleValue, as the
        // result is used unchecked.
        const ModuleValue *value = findModuleValue(name);
        ProfileSetting s;
        s.name = name;
        if (!session.readValue(*value, s.raw, &status))
            return status;
        // Only what apply takes back goes into a profile.
        if (!profileHolds(*value, s.raw)) {
            return session.fail(kExitValue, QStringLiteral("profile save: the module's %1 is %2, which a profile "
                                                           "does not hold (%3); nothing saved")
                                                .arg(name, valueText(value->kind, s.raw), acceptedValues(value->kind)));
        }
        profile.settings.append(s);
    }

    // The write can still fail after the early check, for instance when the disk has filled up, so
    // it is tested on its own.
    if (const UserFileError e = UserFile::write(path, writeProfile(profile)); e.failed())
        return session.fail(kExitUsage, cannotWrite(path, e));

    if (session.options().json) {
        QJsonObject o;
        o.insert(QStringLiteral("file"), path);
        // The object is parsed back from the text writeProfile makes, the same call that made the
        // file's content, so the format is defined in one place.
        o.insert(QStringLiteral("profile"), QJsonDocument::fromJson(writeProfile(profile)).object());
        session.printJson(o);
    } else {
        session.out() << "saved " << path << " (module " << profile.id << ')' << Qt::endl;
        for (const ProfileSetting &s : std::as_const(profile.settings))
            session.out() << s.name << ' ' << valueText(findModuleValue(s.name)->kind, s.raw) << Qt::endl;
    }
    return kExitDone;
}

// A failure up to the reading of the id returns with no list of results; once the run has started,
// the settings are reported one by one and JSON is printed even on failure.
int applyProfile(CtlSession &session, const QString &path)
{
    // The whole profile is checked before the port is opened: a refused one
    // sends nothing.
    QByteArray bytes;
    if (const UserFileError e = UserFile::read(path, &bytes); e.failed())
        return session.fail(kExitUsage, QStringLiteral("profile apply: cannot read %1: %2").arg(path, e.englishReason()));
    const ProfileReading reading = readProfile(bytes);
    if (!reading.ok)
        return session.fail(kExitValue, QStringLiteral("profile apply: %1 refused: %2").arg(path, reading.error));
    const Profile &profile = reading.profile;
    // An empty text means the station is accepted. The test stands before openLine, so a refusal
    // here sends nothing either.
    const QString refused = refusedStation(session, QStringLiteral("profile apply"));
    if (!refused.isEmpty())
        return session.fail(kExitUsage, refused);

    if (!session.openLine())
        return kExitPort;
    int status = kExitDone;
    quint16 id = 0;
    if (!session.readValue(*findModuleValue(QStringLiteral("id")), id, &status))
        return status;
    // A different module is only noted, and the profile is applied to it all the same.
    if (id != profile.id)
        session.note(QStringLiteral("the profile was saved from module %1; this is module %2").arg(profile.id).arg(id));

    QJsonArray results;
    QString error;
    // Text goes out as each step ends, while JSON rows wait in results for the one object printed
    // at the end.
    const auto report = [&](const ProfileSetting &s, const QString &outcome) {
        const ModuleValue *value = findModuleValue(s.name);
        if (session.options().json) {
            QJsonObject o;
            o.insert(QStringLiteral("setting"), s.name);
            o.insert(QStringLiteral("value"), valueJson(value->kind, s.raw));
            o.insert(QStringLiteral("result"), outcome);
            results.append(o);
        } else {
            session.out() << s.name << ' ' << valueText(value->kind, s.raw) << ' ' << outcome << Qt::endl;
        }
    };
    CtlSettingWrites writes(session);
    // The run works through hooks taken from writes, so writes is declared first and outlives it.
    ProfileRun run(writes.hooks());
    run.start(
        quint8(session.station()), profile.settings, true,
        [&](int index) {
            const ProfileRun::Step &step = run.steps().at(index);
            const ModuleValue *value = findModuleValue(step.setting.name);
            const SettingResult r = writes.resultOf(*value, step.setting.raw, step.outcome);
            if (r.kind == SettingResult::Kind::Written)
                noteModuleMoved(session, *value, r.before, step.setting.raw);
            // Only these two kinds change the exit status; any other result is reported and leaves
            // it as it was.
            if (r.kind == SettingResult::Kind::Failed || r.kind == SettingResult::Kind::NotFollowed) {
                status = r.exitCode;
                error = r.error;
            }
            report(step.setting, settingResultName(r.kind));
        },
        [](bool) {});
    // The callbacks hold references to locals of this function, so the run must be over before the
    // steps are gone through and the function returns.
    run.wait();
    // Completes the list: if a run of four settings ends after the second, the third and fourth
    // are reported here.
    for (const ProfileRun::Step &step : run.steps()) {
        if (!step.tried)
            report(step.setting, QStringLiteral("not tried"));
    }
    // status already holds the exit code, so what fail() returns is not needed.
    if (status != kExitDone)
        session.fail(status, QStringLiteral("profile apply: %1").arg(error));
    if (session.options().json) {
        QJsonObject o;
        o.insert(QStringLiteral("file"), path);
        o.insert(QStringLiteral("id"), int(id));
        o.insert(QStringLiteral("results"), results);
        session.printJson(status == kExitDone ? o : session.withFailure(o));
    }
    return status;
}

} // namespace

// Two arguments must be there, as both are taken by index unchecked. Any action other than save is
// treated as apply.
int runProfile(CtlSession &session)
{
    const QString action = session.options().arguments.at(0);
    const QString path = session.options().arguments.at(1);
    if (action == QLatin1String("save"))
        return saveProfile(session, path);
    return applyProfile(session, path);
}
