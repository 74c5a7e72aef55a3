/*
 * Turns the JSON text of a test plan into a TestPlan, or into the first field refused and the
 * reason. readTestPlanFile fetches the bytes and hands them to readTestPlan with the plan's own
 * folder, and one PlanReader goes over them. The root fields come first and then the steps in list
 * order, because a step may lean on what was read before it: the broadcast flag, or the settings
 * of an earlier profile step. A failed check goes through refuse() and ends the reading. The hash
 * grows along the way and is taken after the last step.
 */
#include "testplan.h"

#include "moduleregisters.h"
#include "userfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// A kind of step with the keys it may hold. A key outside its row refuses the plan, so a
// misspelled limit cannot pass unnoticed.
struct StepFields
{
    PlanStepKind kind;
    QStringList fields; // besides "step"
};

// Serves readStep twice: to find the kind by its name and to check the keys. A new kind needs a
// row here, a name in planStepName and a case in readStep; without the row its name is refused.
const QVector<StepFields> &stepFields()
{
    using K = PlanStepKind;
    static const QVector<StepFields> kTable = {
        {K::Find, {QStringLiteral("station"), QStringLiteral("auto"), QStringLiteral("rates")}},
        {K::Id, {QStringLiteral("expect"), QStringLiteral("low"), QStringLiteral("high")}},
        {K::Profile, {QStringLiteral("file"), QStringLiteral("settings")}},
        {K::ReadBack, {QStringLiteral("file"), QStringLiteral("settings")}},
        {K::Sensors, {QStringLiteral("type1"), QStringLiteral("type2")}},
        {K::Hold, {QStringLiteral("ch1"), QStringLiteral("ch2"), QStringLiteral("seconds"), QStringLiteral("interval")}},
        {K::Board, {QStringLiteral("reference"), QStringLiteral("tolerance"), QStringLiteral("low"), QStringLiteral("high")}},
        {K::Address, {QStringLiteral("first"), QStringLiteral("last")}},
    };
    return kTable;
}

// Good for one plan: the reading, the hash and the last profile build up in the members and are
// not reset, so each plan needs a reader of its own.
class PlanReader
{
public:
    PlanReader(const QString &folder) : m_folder(folder) {}

    PlanReading read(const QByteArray &json);

private:
    // Returns false so that a check can refuse and leave in one statement. With field
    // "steps[3].interval" and why "is longer than the hold" the error reads "steps[3].interval: is
    // longer than the hold"; with an empty field the reason stands alone.
    bool refuse(const QString &field, const QString &why)
    {
        m_reading.field = field;
        m_reading.error = field.isEmpty() ? why : field + QStringLiteral(": ") + why;
        return false;
    }
    // Here and in the readers below, at is the path put before a field's name, with its dot:
    // "steps[2]." for the third step.
    bool readStep(const QJsonObject &object, const QString &at, PlanStep *step);
    bool readWhole(const QJsonObject &o, const QString &at, const QString &name, int low, int high, int *out,
                   bool required = true);
    bool readSeconds(const QJsonObject &o, const QString &at, const QString &name, std::chrono::milliseconds *out);
    bool readSettings(const QJsonObject &o, const QString &at, PlanStep *step, bool required);
    bool readType(const QJsonObject &o, const QString &at, const QString &name, std::optional<int> *out);

    QString m_folder;
    PlanReading m_reading;
    // Takes the plan's bytes first, then each profile file in the order the steps name them.
    // Settings written in the plan itself are covered by the plan's bytes.
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    // Points at the settings of the latest profile step inside m_reading.plan.steps, null before
    // the first one. It holds only while that vector does not move its elements.
    const QVector<ProfileSetting> *m_lastProfile = nullptr;
};

// Leaves *out untouched when an optional field is absent, so the default in PlanStep stands: an
// address step without "last" keeps 247. A required field that is absent goes on to the number
// check and is refused there.
bool PlanReader::readWhole(const QJsonObject &o, const QString &at, const QString &name, int low, int high, int *out,
                           bool required)
{
    const QJsonValue v = o.value(name);
    if (v.isUndefined() && !required)
        return true;
    if (!isJsonWholeNumber(v, low, high))
        return refuse(at + name, QStringLiteral("is %1; must be %2 to %3").arg(jsonShown(v)).arg(low).arg(high));
    *out = int(v.toDouble());
    return true;
}

// Takes seconds and gives milliseconds, rounded and not cut off: 1.005 * 1000 comes out just under
// 1005 in floating point, and cutting would give 1004.
bool PlanReader::readSeconds(const QJsonObject &o, const QString &at, const QString &name,
                             std::chrono::milliseconds *out)
{
    const QJsonValue v = o.value(name);
    const double s = v.toDouble(-1);
    // kLongestHold is kept in seconds, so its count compares directly with the JSON number; the
    // conversion to milliseconds comes after the check.
    const double longest = double(TestPlan::kLongestHold.count());
    // Milliseconds are the finest the line keeps to.
    if (!v.isDouble() || !std::isfinite(s) || s < 0.001 || s > longest)
        return refuse(at + name, QStringLiteral("is %1; must be seconds from 0.001 to %2").arg(jsonShown(v)).arg(longest));
    *out = std::chrono::milliseconds(std::llround(s * 1000));
    return true;
}

// Fills the step's settings from one of three sources: a profile file, settings in the plan, or
// the profile step before. The last is open only to a readback step, which calls with required
// false.
bool PlanReader::readSettings(const QJsonObject &o, const QString &at, PlanStep *step, bool required)
{
    const bool hasFile = o.contains(QStringLiteral("file"));
    const bool hasSettings = o.contains(QStringLiteral("settings"));
    if (hasFile && hasSettings)
        return refuse(at + QStringLiteral("file"), QStringLiteral("a file or settings, not both"));
    if (!hasFile && !hasSettings) {
        if (!required && m_lastProfile) {
            // A copy, so the readback step keeps its settings whatever happens to the profile step
            // they came from.
            step->settings = *m_lastProfile;
            return true;
        }
        return refuse(at + QStringLiteral("settings"),
                      required ? QStringLiteral("missing: the settings, or the file of a profile")
                               : QStringLiteral("missing: the settings, the file of a profile, or a profile step "
                                                "before"));
    }
    QByteArray profileText;
    QString where = at + QStringLiteral("settings");
    if (hasFile) {
        const QJsonValue file = o.value(QStringLiteral("file"));
        where = at + QStringLiteral("file");
        if (!file.isString() || file.toString().isEmpty())
            return refuse(where, QStringLiteral("is %1; must be the name of a profile file").arg(jsonShown(file)));
        // A relative name is taken from m_folder; an absolute one stays as it is.
        const QString path = QDir(m_folder).absoluteFilePath(file.toString());
        if (const UserFileError e = UserFile::read(path, &profileText); e.failed())
            return refuse(where, QStringLiteral("cannot read %1: %2").arg(path, e.englishReason()));
        // With the file's contents in the hash, an edited profile changes the plan's hash even
        // though the plan's own text is the same.
        m_hash.addData(profileText);
    } else {
        // The settings as a profile holds them, checked as a profile's are.
        QJsonObject profile;
        // Only the settings are taken from the profile read below, so the id 0 put in here reaches
        // no step.
        profile.insert(QStringLiteral("format"), Profile::kFormat);
        profile.insert(QStringLiteral("version"), Profile::kVersion);
        profile.insert(QStringLiteral("id"), 0);
        profile.insert(QStringLiteral("settings"), o.value(QStringLiteral("settings")));
        profileText = QJsonDocument(profile).toJson();
    }
    const ProfileReading reading = readProfile(profileText);
    // For settings in the plan, the reader's error carries its field in front, and the + 2 skips
    // the ": " after it. With field "settings.offset1", 16 characters long, the reason starts at
    // 18, and refuse() puts the full path "steps[2].settings.offset1" before it. For a file the
    // whole error is kept, since its field lies in the profile and not in the plan.
    if (!reading.ok) {
        if (hasFile)
            return refuse(where, QStringLiteral("the profile is refused: %1").arg(reading.error));
        // "settings.offset1: ..." is the plan's field under the step.
        return refuse(at + reading.field, reading.error.mid(reading.field.size() + 2));
    }
    step->settings = reading.profile.settings;
    // The record gets the values as they were read, turned from raw back to JSON: an offset held
    // as -5 tenths is entered as -0.5. For a profile file this adds the settings that the plan
    // only names. Each name must be one moduleValues() lists, as findModuleValue gives null for
    // others.
    QJsonObject limits;
    for (const ProfileSetting &s : std::as_const(step->settings))
        limits.insert(s.name, valueJson(findModuleValue(s.name)->kind, s.raw));
    step->limits.insert(QStringLiteral("settings"), limits);
    if (hasFile)
        step->limits.insert(QStringLiteral("file"), o.value(QStringLiteral("file")));
    return true;
}

// An absent type leaves *out empty, which is no refusal here; readStep has already made sure that
// one of the two is given. The value stored is the index into kModuleSensorTypes.
bool PlanReader::readType(const QJsonObject &o, const QString &at, const QString &name, std::optional<int> *out)
{
    const QJsonValue v = o.value(name);
    if (v.isUndefined())
        return true;
    QStringList names;
    for (const char *type : kModuleSensorTypes)
        names << QLatin1String(type);
    // The text is put in upper case before the lookup, so the plan may write "pt100", while the
    // table's names have to be in upper case to match. Text that is not in the list and a value
    // that is no string both end as -1.
    const int index = v.isString() ? int(names.indexOf(v.toString().toUpper())) : -1;
    if (index < 0)
        return refuse(at + name, QStringLiteral("is %1; must be %2").arg(jsonShown(v), names.join(QStringLiteral(" or "))));
    *out = index;
    return true;
}

// Settles the kind first, then turns away foreign keys, then copies the limits, and only then
// checks the values of that kind. The step is already in the plan and is filled in place.
bool PlanReader::readStep(const QJsonObject &o, const QString &at, PlanStep *step)
{
    const QJsonValue kindValue = o.value(QStringLiteral("step"));
    const StepFields *fields = nullptr;
    QStringList kinds;
    // Runs through the whole table even after a match, as kinds must hold every name for the
    // refusal below.
    for (const StepFields &f : stepFields()) {
        kinds << planStepName(f.kind);
        if (kindValue.isString() && kindValue.toString() == planStepName(f.kind))
            fields = &f;
    }
    if (!fields)
        return refuse(at + QStringLiteral("step"),
                      QStringLiteral("is %1; must be one of %2").arg(jsonShown(kindValue), kinds.join(QLatin1Char(' '))));
    step->kind = fields->kind;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() != QLatin1String("step") && !fields->fields.contains(it.key()))
            return refuse(at + it.key(), QStringLiteral("is no field of a %1 step").arg(planStepName(step->kind)));
    }
    // The limits as given, less what names the step.
    QJsonObject limits = o;
    limits.remove(QStringLiteral("step"));
    // Has to be set before the switch: readSettings adds to step->limits, and a later assignment
    // would wipe that out.
    step->limits = limits;

    switch (step->kind) {
    case PlanStepKind::Find: {
        const QJsonValue autoValue = o.value(QStringLiteral("auto"));
        if (!autoValue.isUndefined() && !autoValue.isBool())
            return refuse(at + QStringLiteral("auto"), QStringLiteral("is %1; must be true or false").arg(jsonShown(autoValue)));
        step->autoDetect = autoValue.toBool(false);
        // Auto-detect and a fixed station shut each other out: with "auto" true a station is
        // refused, without it the rates are.
        if (step->autoDetect) {
            if (o.contains(QStringLiteral("station")))
                return refuse(at + QStringLiteral("station"), QStringLiteral("auto-detect finds the station"));
            const QJsonValue rates = o.value(QStringLiteral("rates"));
            // Absent rates leave step->rates empty, which stands for the scan's own. A list given
            // as empty is refused, so the two cannot be confused.
            if (!rates.isUndefined()) {
                if (!rates.isArray() || rates.toArray().isEmpty())
                    return refuse(at + QStringLiteral("rates"), QStringLiteral("must be a list of rates"));
                for (const QJsonValue &r : rates.toArray()) {
                    // The upper bound keeps the conversion to int in range before the rate is
                    // looked up. 56000 is refused here although the module lists it, as
                    // isWritableRate leaves it out.
                    if (!isJsonWholeNumber(r, 1, 1 << 30) || !isWritableRate(int(r.toDouble())))
                        return refuse(at + QStringLiteral("rates"),
                                      QStringLiteral("%1 is no rate of the module the tool's ports take").arg(jsonShown(r)));
                    step->rates << int(r.toDouble());
                }
            }
            return true;
        }
        if (o.contains(QStringLiteral("rates")))
            return refuse(at + QStringLiteral("rates"), QStringLiteral("only with \"auto\": true"));
        if (!readWhole(o, at, QStringLiteral("station"), 0, 247, &step->station))
            return false;
        // Relies on read() having set plan.broadcast before the first step; where the key stands
        // in the JSON does not matter.
        if (step->station == 0 && !m_reading.plan.broadcast)
            return refuse(at + QStringLiteral("station"), QStringLiteral("0 reaches every module on the line, and "
                                                                         "each takes the plan's writes; only in a "
                                                                         "plan with \"broadcast\": true"));
        return true;
    }
    case PlanStepKind::Id:
        // "expect" alone gives expectId; otherwise the range is used and expectId stays empty.
        if (o.contains(QStringLiteral("expect"))) {
            if (o.contains(QStringLiteral("low")) || o.contains(QStringLiteral("high")))
                return refuse(at + QStringLiteral("expect"), QStringLiteral("one id, or low and high, not both"));
            int id = 0;
            if (!readWhole(o, at, QStringLiteral("expect"), 0, Profile::kIdMax, &id))
                return false;
            step->expectId = id;
            return true;
        }
        if (!o.contains(QStringLiteral("low")) && !o.contains(QStringLiteral("high")))
            return refuse(at + QStringLiteral("expect"), QStringLiteral("missing: the id, or low and high"));
        // Both ends are required, so a plan that gives only "low" is refused at "high" and does
        // not fall back on the default.
        if (!readWhole(o, at, QStringLiteral("low"), 0, Profile::kIdMax, &step->idLow)
            || !readWhole(o, at, QStringLiteral("high"), 0, Profile::kIdMax, &step->idHigh))
            return false;
        // Equal ends pass: low 7 and high 7 is a range of one id.
        if (step->idLow > step->idHigh)
            return refuse(at + QStringLiteral("high"), QStringLiteral("is below low (%1)").arg(step->idLow));
        return true;
    case PlanStepKind::Profile:
        if (!readSettings(o, at, step, true))
            return false;
        // A later profile step replaces the pointer, so a bare readback checks against the nearest
        // profile step before it.
        m_lastProfile = &step->settings;
        return true;
    case PlanStepKind::ReadBack:
        return readSettings(o, at, step, false);
    case PlanStepKind::Sensors:
        if (!o.contains(QStringLiteral("type1")) && !o.contains(QStringLiteral("type2")))
            return refuse(at + QStringLiteral("type1"), QStringLiteral("missing: type1, type2 or both"));
        // The && stops at the first refusal, so a bad type2 cannot overwrite the error recorded
        // for type1.
        return readType(o, at, QStringLiteral("type1"), &step->type1)
               && readType(o, at, QStringLiteral("type2"), &step->type2);
    case PlanStepKind::Hold: {
        if (!o.contains(QStringLiteral("ch1")) && !o.contains(QStringLiteral("ch2")))
            return refuse(at + QStringLiteral("ch1"), QStringLiteral("missing: the band of ch1, ch2 or both"));
        // A channel without a band keeps its optional empty. The path handed to the band reader
        // has the channel in it, as in "steps[5].ch1.", so its refusal can name the exact field.
        for (const QString &ch : {QStringLiteral("ch1"), QStringLiteral("ch2")}) {
            const QJsonValue v = o.value(ch);
            if (v.isUndefined())
                continue;
            if (!v.isObject())
                return refuse(at + ch, QStringLiteral("is %1; must be a band").arg(jsonShown(v)));
            PlanBand band;
            QString field, why;
            if (!PlanBand::read(v.toObject(), at + ch + QLatin1Char('.'), {}, &band, &field, &why))
                return refuse(field, why);
            (ch == QLatin1String("ch1") ? step->ch1 : step->ch2) = band;
        }
        if (!readSeconds(o, at, QStringLiteral("seconds"), &step->duration)
            || !readSeconds(o, at, QStringLiteral("interval"), &step->interval))
            return false;
        // Compared in milliseconds after both were converted. An interval as long as the hold
        // passes, such as 10 and 10 seconds.
        if (step->interval > step->duration)
            return refuse(at + QStringLiteral("interval"), QStringLiteral("is longer than the hold"));
        return true;
    }
    case PlanStepKind::Board: {
        QString field, why;
        // The band's fields stand in the step itself, not in an object of their own, so the band
        // is read from the local limits, where "step" is already taken out.
        if (!PlanBand::read(limits, at, {}, &step->board, &field, &why))
            return refuse(field, why);
        return true;
    }
    case PlanStepKind::Address:
        if (!readWhole(o, at, QStringLiteral("first"), 1, 247, &step->first)
            || !readWhole(o, at, QStringLiteral("last"), 1, 247, &step->last, false))
            return false;
        // First and last may be the same, which leaves one address; first 10 and last 40 give 31.
        if (step->last < step->first)
            return refuse(at + QStringLiteral("last"), QStringLiteral("is below first (%1)").arg(step->first));
        return true;
    }
    return true;
}

// Returns m_reading at each refusal with ok still false and the plan filled as far as it got;
// readTestPlan clears that part.
PlanReading PlanReader::read(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        refuse(QString(), QStringLiteral("not valid JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset));
        return m_reading;
    }
    if (!doc.isObject()) {
        refuse(QString(), QStringLiteral("not a plan: the JSON is not an object"));
        return m_reading;
    }
    const QJsonObject root = doc.object();
    // The bytes go in as they came, so a change of spacing alone gives another hash.
    m_hash.addData(json);
    TestPlan &plan = m_reading.plan;
    const QJsonValue version = root.value(QStringLiteral("version"));
    // The version is judged before the format and the unknown keys, so a plan of another version
    // is refused for its version and not for a field this one lacks. The bound of 1e9 keeps the
    // conversion to int in range.
    if (!isJsonWholeNumber(version, 0, 1e9) || int(version.toDouble()) != TestPlan::kVersion) {
        refuse(QStringLiteral("version"),
               QStringLiteral("is %1; this tool reads version %2").arg(jsonShown(version)).arg(TestPlan::kVersion));
        return m_reading;
    }
    const QJsonValue format = root.value(QStringLiteral("format"));
    if (!format.isString() || format.toString() != TestPlan::kFormat) {
        refuse(QStringLiteral("format"), QStringLiteral("is %1, not \"%2\"").arg(jsonShown(format), TestPlan::kFormat));
        return m_reading;
    }
    for (auto it = root.begin(); it != root.end(); ++it) {
        static const QStringList kKnown = {QStringLiteral("format"), QStringLiteral("version"),
                                           QStringLiteral("name"), QStringLiteral("broadcast"),
                                           QStringLiteral("steps")};
        if (!kKnown.contains(it.key())) {
            refuse(it.key(), QStringLiteral("is no field of a plan"));
            return m_reading;
        }
    }
    const QJsonValue name = root.value(QStringLiteral("name"));
    if (!name.isString() || name.toString().trimmed().isEmpty()) {
        refuse(QStringLiteral("name"), QStringLiteral("is %1; must be the plan's name").arg(jsonShown(name)));
        return m_reading;
    }
    plan.name = name.toString().trimmed();
    const QJsonValue broadcast = root.value(QStringLiteral("broadcast"));
    if (!broadcast.isUndefined() && !broadcast.isBool()) {
        refuse(QStringLiteral("broadcast"), QStringLiteral("is %1; must be true or false").arg(jsonShown(broadcast)));
        return m_reading;
    }
    // Must come before the steps are read, as a find step with station 0 asks for it.
    plan.broadcast = broadcast.toBool(false);
    const QJsonValue steps = root.value(QStringLiteral("steps"));
    if (!steps.isArray() || steps.toArray().isEmpty()) {
        refuse(QStringLiteral("steps"), QStringLiteral("is %1; must be a list of steps").arg(jsonShown(steps)));
        return m_reading;
    }
    const QJsonArray list = steps.toArray();
    plan.steps.reserve(list.size());
    for (int i = 0; i < list.size(); ++i) {
        const QString at = QStringLiteral("steps[%1]").arg(i);
        if (!list.at(i).isObject()) {
            refuse(at, QStringLiteral("is %1; must be a step").arg(jsonShown(list.at(i))));
            return m_reading;
        }
        // Appended before it is read, so that m_lastProfile points at the step's final place and
        // not at a temporary.
        plan.steps.append(PlanStep());
        // reserve() above keeps the steps in place for m_lastProfile.
        if (!readStep(list.at(i).toObject(), at + QLatin1Char('.'), &plan.steps.last()))
            return m_reading;
    }
    // Taken only after the last step, since readSettings may add a profile file at any of them.
    plan.hash = QString::fromLatin1(m_hash.result().toHex());
    m_reading.ok = true;
    return m_reading;
}

} // namespace

// Time spent talking to the module is not in it. Holds of 10 s and 5 s and one address step with a
// silence of 200 ms give 15200 ms.
std::chrono::milliseconds TestPlan::waits(std::chrono::milliseconds silence) const
{
    std::chrono::milliseconds total{0};
    for (const PlanStep &s : steps) {
        if (s.kind == PlanStepKind::Hold)
            total += s.duration;
        else if (s.kind == PlanStepKind::Address)
            total += silence;
    }
    return total;
}

// These names are part of the plan format: readStep compares the JSON against them, so changing
// one here changes which plans are accepted.
QString planStepName(PlanStepKind kind)
{
    switch (kind) {
    case PlanStepKind::Find: return QStringLiteral("find");
    case PlanStepKind::Id: return QStringLiteral("id");
    case PlanStepKind::Profile: return QStringLiteral("profile");
    case PlanStepKind::ReadBack: return QStringLiteral("readback");
    case PlanStepKind::Sensors: return QStringLiteral("sensors");
    case PlanStepKind::Hold: return QStringLiteral("hold");
    case PlanStepKind::Board: return QStringLiteral("board");
    case PlanStepKind::Address: return QStringLiteral("address");
    }
    return QString();
}

PlanReading readTestPlan(const QByteArray &json, const QString &folder)
{
    PlanReader reader(folder);
    PlanReading r = reader.read(json);
    // A refused reading hands out an empty plan, so a caller cannot run the steps that were read
    // before the refusal. The field and the error stay.
    if (!r.ok)
        r.plan = TestPlan();
    return r;
}

PlanReading readTestPlanFile(const QString &path)
{
    QByteArray bytes;
    // Here ok stays false and field empty; unreadable tells this case apart from a plan that was
    // read and refused.
    if (const UserFileError e = UserFile::read(path, &bytes); e.failed()) {
        PlanReading r;
        r.unreadable = true;
        r.error = QStringLiteral("cannot read %1: %2").arg(path, e.englishReason());
        return r;
    }
    // Profile names in the plan are resolved beside the plan file, not in the directory the tool
    // was started from.
    return readTestPlan(bytes, QFileInfo(path).absolutePath());
}
