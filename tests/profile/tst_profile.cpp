/*
 * Runs the profile reader and writer and the value conversions on fixed inputs, with no module
 * attached. JSON text becomes a list of name and register word pairs, goes back to JSON, and is
 * read once more to show that nothing is lost. A table of bad documents then pins down how a
 * refusal is reported. The last two tables go in opposite directions: register word to text and
 * JSON, and typed text to register word. Each function ending in _data fills the rows for the test
 * of the same name, which Qt Test runs once per row.
 */
#include "modulevalues.h"
#include "profile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// A profile as a module with every setting away from its default saves it.
const QByteArray kGood = R"({"format": "kt60-profile", "version": 1, "id": 14972,
    "settings": {"address": 7, "rate": 19200, "parity": "even", "stop": 2,
                 "offset1": -1.5, "offset2": 12.7}})";

// Wraps a settings object in an otherwise valid head, so a refusal can only come from the
// settings. The argument is spliced in as it is and has to be a JSON object itself.
QByteArray withSettings(const QByteArray &settings)
{
    return R"({"format":"kt60-profile","version":1,"id":1,"settings":)" + settings + "}";
}

} // namespace

class tst_Profile : public QObject
{
    Q_OBJECT

private slots:
    void readsAndWritesBack();
    void refused_data();
    void refused();
    void valueText_data();
    void valueText();
    void parseValueText_data();
    void parseValueText();
};

void tst_Profile::readsAndWritesBack()
{
    const ProfileReading r = readProfile(kGood);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.profile.id, 14972);
    // In the order they go into a module, register values as the module holds them.
    const QVector<ProfileSetting> expected = {
        {QStringLiteral("offset1"), quint16(-15)}, {QStringLiteral("offset2"), 127},
        {QStringLiteral("parity"), 2},             {QStringLiteral("stop"), 2},
        {QStringLiteral("rate"), 6},               {QStringLiteral("address"), 7},
    };
    // The comparison covers order as well as content: kGood lists address and rate first, yet they
    // have to come out last. Offsets are held in tenths as two's complement, so -1.5 becomes -15
    // and then the word 0xFFF1; rate, parity and stop are held as list indexes, so 19200 becomes
    // 6.
    QCOMPARE(r.profile.settings, expected);

    const QByteArray written = writeProfile(r.profile);
    // Compared as parsed documents, so blanks and the order of keys in the written text do not
    // matter, while names, types and numbers do.
    QCOMPARE(QJsonDocument::fromJson(written), QJsonDocument::fromJson(kGood));
    const ProfileReading again = readProfile(written);
    QVERIFY(again.ok);
    QCOMPARE(again.profile.settings, expected);

    // Fewer settings are a profile too.
    const ProfileReading some = readProfile(withSettings(R"({"offset2": 0.5})"));
    QVERIFY2(some.ok, qPrintable(some.error));
    // The outer parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    QCOMPARE(some.profile.settings, (QVector<ProfileSetting>{{QStringLiteral("offset2"), 5}}));
}

void tst_Profile::refused_data()
{
    QTest::addColumn<QByteArray>("json");
    // Path of the field that the refusal has to name, with settings written as "settings.name". It
    // is empty where the text gives no JSON object to look into.
    QTest::addColumn<QString>("field");

    QTest::newRow("not JSON") << QByteArray("{\"format\": ") << QString();
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("an array") << QByteArray("[1, 2]") << QString();
    // The rows on version, format, id and the unknown field also have empty or absent settings,
    // which is a fault of its own. They expect the other field to be named, so those checks have
    // to come before the one on settings.
    QTest::newRow("version 2") << QByteArray(R"({"format":"kt60-profile","version":2,"id":1,"settings":{}})")
                               << QStringLiteral("version");
    QTest::newRow("version as text") << QByteArray(R"({"format":"kt60-profile","version":"1","id":1})")
                                     << QStringLiteral("version");
    QTest::newRow("no version") << QByteArray(R"({"format":"kt60-profile","id":1,"settings":{}})")
                                << QStringLiteral("version");
    QTest::newRow("another format") << QByteArray(R"({"format":"other","version":1,"id":1,"settings":{}})")
                                    << QStringLiteral("format");
    // 65536 is the first number that no longer fits a 16-bit register.
    QTest::newRow("id above 65535") << QByteArray(R"({"format":"kt60-profile","version":1,"id":65536,"settings":{}})")
                                    << QStringLiteral("id");
    QTest::newRow("unknown field") << QByteArray(R"({"format":"kt60-profile","version":1,"id":1,"x":0,"settings":{}})")
                                   << QStringLiteral("x");
    QTest::newRow("no settings") << QByteArray(R"({"format":"kt60-profile","version":1,"id":1})")
                                 << QStringLiteral("settings");
    QTest::newRow("empty settings") << withSettings("{}") << QStringLiteral("settings");
    // One step past each end: 12.8 is 128 tenths against a limit of 127, and -12.9 is -129 against
    // -128.
    QTest::newRow("offset1 above 12.7") << withSettings(R"({"offset1": 12.8})") << QStringLiteral("settings.offset1");
    QTest::newRow("offset2 below -12.8") << withSettings(R"({"offset2": -12.9})") << QStringLiteral("settings.offset2");
    QTest::newRow("offset as text") << withSettings(R"({"offset1": "1.5"})") << QStringLiteral("settings.offset1");
    QTest::newRow("address 0") << withSettings(R"({"address": 0})") << QStringLiteral("settings.address");
    QTest::newRow("address 248") << withSettings(R"({"address": 248})") << QStringLiteral("settings.address");
    QTest::newRow("address 7.5") << withSettings(R"({"address": 7.5})") << QStringLiteral("settings.address");
    QTest::newRow("rate not in the list") << withSettings(R"({"rate": 14400})") << QStringLiteral("settings.rate");
    // Index 8 of the rate list reads as 43000 in valueText_data, yet a profile may not set it.
    // Being readable from a module does not make a rate acceptable here.
    QTest::newRow("rate no port takes") << withSettings(R"({"rate": 43000})") << QStringLiteral("settings.rate");
    QTest::newRow("parity mark") << withSettings(R"({"parity": "mark"})") << QStringLiteral("settings.parity");
    QTest::newRow("stop 3") << withSettings(R"({"stop": 3})") << QStringLiteral("settings.stop");
    // A known name, unlike offset3 below, but one that cannot be written, so it is refused as
    // well.
    QTest::newRow("read-only ch1") << withSettings(R"({"ch1": 20})") << QStringLiteral("settings.ch1");
    QTest::newRow("unknown setting") << withSettings(R"({"offset3": 0})") << QStringLiteral("settings.offset3");
    // One bad setting refuses the whole profile, good ones around it too.
    QTest::newRow("good and bad") << withSettings(R"({"offset1": 1, "rate": 1, "offset2": 2})")
                                  << QStringLiteral("settings.rate");
}

void tst_Profile::refused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    const ProfileReading r = readProfile(json);
    QVERIFY(!r.ok);
    QCOMPARE(r.field, field);
    // A refused profile carries no settings at all, so a caller cannot apply the part that was
    // read before the fault.
    QVERIFY(r.profile.settings.isEmpty());
    // Messages stay on one line and, where a field is known, begin with its path and a colon, as
    // in "settings.rate: ".
    QVERIFY(!r.error.contains(QLatin1Char('\n')));
    if (!field.isEmpty())
        QVERIFY2(r.error.startsWith(field + QStringLiteral(": ")), qPrintable(r.error));
}

void tst_Profile::valueText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonValue>("json");

    // Temperatures and offsets are signed tenths: 0x00EB is 235, so 23.5, and 0xFFF1 is 65521 -
    // 65536 = -15, so -1.5.
    QTest::newRow("ch1 00EB") << "ch1" << 0x00EB << "23.5" << QJsonValue(23.5);
    QTest::newRow("ch2 FFF1") << "ch2" << 0xFFF1 << "-1.5" << QJsonValue(-1.5);
    // The fault marker is no temperature of -204.8.
    QTest::newRow("ch2 F800") << "ch2" << 0xF800 << "fault" << QJsonValue(QStringLiteral("fault"));
    QTest::newRow("board F800") << "board" << 0xF800 << "fault" << QJsonValue(QStringLiteral("fault"));
    // The same word that means a fault for ch2 and board is an ordinary number for an offset:
    // 0xF800 is -2048, so -204.8. The kind of the value decides, not the word alone.
    QTest::newRow("offset1 F800") << "offset1" << 0xF800 << "-204.8" << QJsonValue(-204.8);
    QTest::newRow("id 3A7C") << "id" << 0x3A7C << "14972" << QJsonValue(14972);
    QTest::newRow("rate 0005") << "rate" << 5 << "9600" << QJsonValue(9600);
    QTest::newRow("rate 0008") << "rate" << 8 << "43000" << QJsonValue(43000);
    // An index past the list keeps its number in the text, while the JSON value is null, so it
    // cannot be mistaken for a rate.
    QTest::newRow("rate 000C") << "rate" << 12 << "unknown (12)" << QJsonValue();
    QTest::newRow("parity 0001") << "parity" << 1 << "odd" << QJsonValue(QStringLiteral("odd"));
    QTest::newRow("stop 0001") << "stop" << 1 << "1.5" << QJsonValue(1.5);
    QTest::newRow("stop 0003") << "stop" << 3 << "unknown (3)" << QJsonValue();
}

void tst_Profile::valueText()
{
    QFETCH(QString, name);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QFETCH(QJsonValue, json);
    const ModuleValue *v = findModuleValue(name);
    // Ends the row here if the name is not found, before v is dereferenced below.
    QVERIFY(v);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class.
    QCOMPARE(::valueText(v->kind, quint16(raw)), text);
    QCOMPARE(valueJson(v->kind, quint16(raw)), json);
}

void tst_Profile::parseValueText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("raw"); // -1: refused

    QTest::newRow("offset1 -1.5") << "offset1" << "-1.5" << 0xFFF1;
    QTest::newRow("offset1 12.7") << "offset1" << "12.7" << 127;
    // The range is checked after rounding: 12.75 is 127.5 tenths, which rounds to 128 and so
    // exceeds 127.
    QTest::newRow("offset1 12.75 rounds to 12.8") << "offset1" << "12.75" << -1;
    QTest::newRow("offset2 -12.8") << "offset2" << "-12.8" << 0xFF80;
    QTest::newRow("offset2 abc") << "offset2" << "abc" << -1;
    QTest::newRow("address 247") << "address" << "247" << 247;
    QTest::newRow("address 0") << "address" << "0" << -1;
    QTest::newRow("address 0x10") << "address" << "0x10" << -1;
    QTest::newRow("rate 115200") << "rate" << "115200" << 11;
    // Also a rate that is refused when typed, like 43000 in a profile.
    QTest::newRow("rate 56000") << "rate" << "56000" << -1;
    // Words match in any case, but the register code itself, as in the next row, is not accepted
    // as text.
    QTest::newRow("parity EVEN") << "parity" << "EVEN" << 2;
    QTest::newRow("parity 1") << "parity" << "1" << -1;
    QTest::newRow("stop 1") << "stop" << "1" << 0;
    QTest::newRow("stop 1.5") << "stop" << "1.5" << 1;
    // Stop bits are matched by their numeric value, so "2.0" is as good as "2"; the register gets
    // the index 0, 1 or 2 for 1, 1.5 or 2.
    QTest::newRow("stop 2.0") << "stop" << "2.0" << 2;
    QTest::newRow("stop 1.2") << "stop" << "1.2" << -1;
    QTest::newRow("ch1 is read-only") << "ch1" << "20" << -1;
}

void tst_Profile::parseValueText()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, raw);
    const ModuleValue *v = findModuleValue(name);
    QVERIFY(v);
    // A marker that is no expected result in the table. After a refusal it must still be there,
    // which shows that the output is left untouched.
    quint16 out = 0xABCD;
    QString why;
    QCOMPARE(::parseValueText(*v, text, out, &why), raw >= 0);
    if (raw >= 0) {
        QCOMPARE(int(out), raw);
    } else {
        QCOMPARE(out, quint16(0xABCD));
        QVERIFY2(why.startsWith(name + QLatin1Char(' ')), qPrintable(why));
    }
}

QTEST_APPLESS_MAIN(tst_Profile)
#include "tst_profile.moc"
