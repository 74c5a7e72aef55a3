/*
 * Checks the MQTT messages that one poll of a module turns into: values and states per channel,
 * the availability, the poll's JSON and the discovery configs. The tests build a PublishedPoll
 * with poll(), hand it to ReadingMessages::poll() and look the result up by topic with find(); no
 * broker is involved. A ReadingMessages object remembers what it last sent for a module, so the
 * tests of changes feed one object several polls in a row, and there the order of the calls
 * matters.
 */
#include "readingmessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// A poll of module 3f2a at station 7; tests override single fields afterwards. The outcome decides
// the response time alone: "timeout" gives -1, for no reply, anything else 12 ms. The channels are
// not derived from it, so the caller passes ones that fit.
PublishedPoll poll(quint64 sequence, PublishedChannel ch1, PublishedChannel ch2, const QString &outcome = "ok")
{
    PublishedPoll p;
    p.sequence = sequence;
    // The milliseconds and the offset have to show in the text: 45 ms must be padded to .045, and
    // 3600 s become +01:00.
    p.time = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7, 45), Qt::OffsetFromUTC, 3600);
    p.station = 7;
    p.moduleId = QStringLiteral("3f2a");
    p.channel[0] = ch1;
    p.channel[1] = ch2;
    p.outcome = outcome;
    p.responseMs = outcome == QLatin1String("timeout") ? -1 : 12;
    return p;
}

// The first message on that topic, or nullptr. The pointer leads into the list, so the list must
// stay alive and unchanged while it is used; callers therefore keep the result of poll() in a
// variable.
const MqttMessage *find(const QList<MqttMessage> &messages, const QString &topic)
{
    for (const MqttMessage &message : messages) {
        if (message.topic == topic)
            return &message;
    }
    return nullptr;
}

// Text that does not parse gives an empty object, so the checks on its values fail instead of
// reading half a document.
QJsonObject json(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

} // namespace

// Lets a PublishedChannel be a data column, for columns travel as QVariant. It has to stand
// outside the unnamed namespace and before the first use of the type in addColumn().
Q_DECLARE_METATYPE(PublishedChannel)

class tst_ReadingMessages : public QObject
{
    Q_OBJECT

private slots:
    void degrees_data();
    void degrees();
    void channels_data();
    void channels();
    void pollJson();
    void pollJsonAsQtWritesIt_data();
    void pollJsonAsQtWritesIt();
    void availabilityOnChange();
    void stateOnChange();
    void discovery();
    void badModuleId();
};

void tst_ReadingMessages::degrees_data()
{
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("zero") << 0 << QByteArray("0.0");
    // 0xFFD6 is 65494; as a signed 16-bit number that is 65494 - 65536 = -42, in tenths -4.2.
    QTest::newRow("-4.2 (register FFD6)") << -42 << QByteArray("-4.2");
    // -5 / 10 is 0 in integer arithmetic, and 0 has no sign, so the minus cannot come from the
    // whole part.
    QTest::newRow("-0.5 keeps its sign") << -5 << QByteArray("-0.5");
    QTest::newRow("-200.0") << -2000 << QByteArray("-200.0");
    QTest::newRow("850.0") << 8500 << QByteArray("850.0");
    QTest::newRow("21.7") << 217 << QByteArray("21.7");
}

void tst_ReadingMessages::degrees()
{
    QFETCH(int, tenths);
    QTEST(ReadingMessages::degrees(tenths), "text");
}

void tst_ReadingMessages::channels_data()
{
    QTest::addColumn<PublishedChannel>("ch1");
    QTest::addColumn<QByteArray>("value");    // on PREFIX/3f2a/ch1; empty: none
    QTest::addColumn<QByteArray>("state");    // on PREFIX/3f2a/ch1/state; empty: none
    QTest::addColumn<QJsonValue>("jsonValue");

    QTest::newRow("sub-zero value") << PublishedChannel::value(-42) << QByteArray("-4.2") << QByteArray("ok")
                                    << QJsonValue(-4.2);
    // A fault is a state of its own and goes out as one; a missing reading says nothing about the
    // sensor, so neither topic gets a message. In the poll's JSON, both are null.
    QTest::newRow("sensor fault: no value, state fault") << PublishedChannel::sensorFault() << QByteArray()
                                                         << QByteArray("fault") << QJsonValue(QJsonValue::Null);
    QTest::newRow("no reading: neither") << PublishedChannel::missing() << QByteArray() << QByteArray()
                                         << QJsonValue(QJsonValue::Null);
}

void tst_ReadingMessages::channels()
{
    QFETCH(PublishedChannel, ch1);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, state);
    QFETCH(QJsonValue, jsonValue);

    ReadingMessages messages(QStringLiteral("plant/hall"), QStringLiteral("1.0"), false);
    const QList<MqttMessage> out = messages.poll(poll(1, ch1, PublishedChannel::value(250)));
    const MqttMessage *valueMessage = find(out, QStringLiteral("plant/hall/3f2a/ch1"));
    const MqttMessage *stateMessage = find(out, QStringLiteral("plant/hall/3f2a/ch1/state"));
    // An empty column expects no message: without one, an empty array stands in for the payload.
    QCOMPARE(valueMessage ? valueMessage->payload : QByteArray(), value);
    QCOMPARE(stateMessage ? stateMessage->payload : QByteArray(), state);
    if (valueMessage)
        QVERIFY(valueMessage->retain);
    if (stateMessage)
        QVERIFY(stateMessage->retain);
    QCOMPARE(find(out, QStringLiteral("plant/hall/3f2a/ch2"))->payload, QByteArray("25.0"));

    const MqttMessage *pollMessage = find(out, QStringLiteral("plant/hall/3f2a/poll"));
    QVERIFY(pollMessage);
    QCOMPARE(json(pollMessage->payload).value(QStringLiteral("ch1")), jsonValue);
}

void tst_ReadingMessages::pollJson()
{
    ReadingMessages messages(QStringLiteral("kt60"), QStringLiteral("1.0"), false);
    PublishedPoll p = poll(41, PublishedChannel::value(-42), PublishedChannel::sensorFault(), "fault");
    p.alarm = QStringLiteral("ch1-low");
    const QList<MqttMessage> out = messages.poll(p);
    const MqttMessage *message = find(out, QStringLiteral("kt60/3f2a/poll"));
    QVERIFY(message);
    // Not retained, unlike the values: a poll is one event, and a later subscriber should not get
    // it as if it were the current state.
    QVERIFY(!message->retain);
    QVERIFY(!message->payload.contains('\n'));
    const QJsonObject object = json(message->payload);
    QCOMPARE(object.value("seq").toInteger(), 41);
    QCOMPARE(object.value("time").toString(), QStringLiteral("2024-03-09T14:05:07.045+01:00"));
    QCOMPARE(object.value("station").toInt(), 7);
    QCOMPARE(object.value("module").toString(), QStringLiteral("3f2a"));
    QCOMPARE(object.value("ch1").toDouble(), -4.2);
    QVERIFY(object.value("ch2").isNull());
    QCOMPARE(object.value("ch1_state").toString(), QStringLiteral("ok"));
    QCOMPARE(object.value("ch2_state").toString(), QStringLiteral("fault"));
    QCOMPARE(object.value("outcome").toString(), QStringLiteral("fault"));
    QCOMPARE(object.value("response_ms").toInt(), 12);
    QCOMPARE(object.value("alarm").toString(), QStringLiteral("ch1-low"));
    // The text itself, not only its parse: no 65516 or 6553.2 anywhere.
    QVERIFY2(message->payload.contains("\"ch1\":-4.2"), message->payload.constData());

    // The poll message comes last, after the values it reports.
    QCOMPARE(out.last().topic, QStringLiteral("kt60/3f2a/poll"));
}

// The poll's JSON is written by hand; Qt's own writer says what its bytes
// must be, for every value a channel register can hold.
void tst_ReadingMessages::pollJsonAsQtWritesIt_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<QString>("time");
    QTest::addColumn<qint64>("responseMs");
    QTest::addColumn<quint64>("sequence");
    QTest::addColumn<int>("step"); // through the register values

    QTest::newRow("every value") << "ok" << "" << "2024-03-09T14:05:07.045+01:00" << qint64(12) << quint64(1) << 1;
    // Step 257 still meets both ends of the range, as 65535 = 255 * 257, with 256 values in all;
    // being odd, it also alternates even and odd raw values, so both kinds of channel 2 occur. The
    // sequence 4294967297 is 2^32 + 1, which would come out as 1 if cut to 32 bits.
    QTest::newRow("alarms, a long run") << "ok" << "ch1-high ch2-low" << "2024-03-09T14:05:07.045Z" << qint64(0)
                                        << quint64(4294967297) << 257;
    // The empty time makes the expected text come from p.time, and -1 must turn into null.
    QTest::newRow("no reply") << "timeout" << "" << "" << qint64(-1) << quint64(7) << 257;
    // Quote, backslash and control characters, with and without a short escape in JSON, beside a
    // degree sign and a character beyond 16 bits, which QString holds as two units.
    QTest::newRow("text JSON must escape") << "o\"k\\\n\t\x01" << QString::fromUtf8("\u00b0C \U0001F321")
                                           << "\r\b\f\x1f" << qint64(65535) << quint64(2) << 257;
}

void tst_ReadingMessages::pollJsonAsQtWritesIt()
{
    QFETCH(QString, outcome);
    QFETCH(QString, alarm);
    QFETCH(QString, time);
    QFETCH(qint64, responseMs);
    QFETCH(quint64, sequence);
    QFETCH(int, step);

    ReadingMessages messages(QStringLiteral("kt60"), QStringLiteral("1.0"), false);
    const PublishedChannel other[] = {PublishedChannel::sensorFault(), PublishedChannel::missing()};
    for (int raw = -32768; raw <= 32767; raw += step) {
        // Even raw values get a fault on channel 2, odd ones a missing reading; raw & 1 is 0 or 1
        // for negative numbers too, so the index stays in range.
        PublishedPoll p = poll(sequence, PublishedChannel::value(raw), other[raw & 1], outcome);
        p.alarm = alarm;
        p.timeText = time;
        p.responseMs = responseMs;
        const QList<MqttMessage> out = messages.poll(p);
        // The order of the entries here does not matter: QJsonObject keeps its keys sorted, so the
        // hand-written text has to list them in that order to match byte for byte.
        const QJsonObject expected{
            {"seq", qint64(sequence)},
            {"time", time.isEmpty() ? p.time.toString(Qt::ISODateWithMs) : time},
            {"station", 7},
            {"module", "3f2a"},
            {"outcome", outcome},
            {"response_ms", responseMs < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(responseMs)},
            {"alarm", alarm},
            {"ch1", raw / 10.0},
            {"ch1_state", "ok"},
            {"ch2", QJsonValue(QJsonValue::Null)},
            {"ch2_state", raw & 1 ? "missing" : "fault"},
        };
        const QByteArray want = QJsonDocument(expected).toJson(QJsonDocument::Compact);
        // Plain comparison first, QCOMPARE only on a mismatch, where it prints both texts and ends
        // the test: the loop makes up to 65536 rounds.
        if (out.last().payload != want)
            QCOMPARE(out.last().payload, want);
    }
}

void tst_ReadingMessages::availabilityOnChange()
{
    ReadingMessages messages(QStringLiteral("kt60"), QStringLiteral("1.0"), false);
    const QString topic = QStringLiteral("kt60/3f2a/availability");
    // The availability payload a poll brings, or empty when it brings none; a message without the
    // retain flag gets a suffix and so matches no expected value.
    auto availability = [&](const PublishedPoll &p) {
        const QList<MqttMessage> out = messages.poll(p);
        const MqttMessage *message = find(out, topic);
        // retained, or a subscriber that comes later would not know
        return message ? message->payload + (message->retain ? "" : " (not retained)") : QByteArray();
    };
    QCOMPARE(availability(poll(1, PublishedChannel::value(1), PublishedChannel::value(2))), QByteArray("online"));
    QCOMPARE(availability(poll(2, PublishedChannel::value(1), PublishedChannel::value(2))), QByteArray());
    QCOMPARE(availability(poll(3, PublishedChannel::missing(), PublishedChannel::missing(), "timeout")),
             QByteArray("offline"));
    QCOMPARE(availability(poll(4, PublishedChannel::missing(), PublishedChannel::missing(), "timeout")),
             QByteArray());
    // A module whose sensors both fail still answers: it is online.
    QCOMPARE(availability(poll(5, PublishedChannel::sensorFault(), PublishedChannel::sensorFault(), "fault")),
             QByteArray("online"));
    // The last poll left the module online, so there is a change to report. On an empty list,
    // value(0) gives an empty message and the comparison fails, not the access.
    QCOMPARE(messages.moduleOffline(QStringLiteral("3f2a")).value(0).payload, QByteArray("offline"));
}

void tst_ReadingMessages::stateOnChange()
{
    ReadingMessages messages(QStringLiteral("kt60"), QStringLiteral("1.0"), false);
    // The state messages of a poll in the order sent, as "ch1 ok": the third level of
    // kt60/3f2a/ch1/state, then the payload.
    auto states = [&](const PublishedPoll &p) {
        QByteArrayList out;
        for (const MqttMessage &message : messages.poll(p)) {
            if (message.topic.endsWith(QLatin1String("/state")))
                out.append(message.topic.section(u'/', 2, 2).toUtf8() + ' ' + message.payload);
        }
        return out;
    };
    QCOMPARE(states(poll(1, PublishedChannel::value(1), PublishedChannel::value(2))), (QByteArrayList{"ch1 ok", "ch2 ok"}));
    QCOMPARE(states(poll(2, PublishedChannel::value(3), PublishedChannel::value(4))), QByteArrayList());
    QCOMPARE(states(poll(3, PublishedChannel::value(3), PublishedChannel::sensorFault(), "fault")),
             QByteArrayList{"ch2 fault"});
    // A poll without a reply leaves the states as they were.
    QCOMPARE(states(poll(4, PublishedChannel::missing(), PublishedChannel::missing(), "timeout")), QByteArrayList());
    // Only ch2 changes: its last published state is the fault of poll 3, while ch1 was ok before
    // and the timeout did not clear that.
    QCOMPARE(states(poll(5, PublishedChannel::value(3), PublishedChannel::value(4))), QByteArrayList{"ch2 ok"});
}

void tst_ReadingMessages::discovery()
{
    ReadingMessages messages(QStringLiteral("plant"), QStringLiteral("1.0"), true);
    const QList<MqttMessage> first = messages.poll(poll(1, PublishedChannel::value(1), PublishedChannel::value(2)));
    for (int channel = 0; channel < 2; ++channel) {
        const QString name = channel == 0 ? QStringLiteral("ch1") : QStringLiteral("ch2");
        // Names in the discovery keep the fixed kt60_, while the state topics carry the prefix,
        // here plant; with different words, a mix-up of the two fails.
        const MqttMessage *config = find(first, QStringLiteral("homeassistant/sensor/kt60_3f2a_%1/config").arg(name));
        QVERIFY(config);
        QVERIFY(config->retain);
        const QJsonObject object = json(config->payload);
        QVERIFY2(!object.isEmpty(), config->payload.constData());
        QCOMPARE(object.value("unique_id").toString(), QStringLiteral("kt60_3f2a_") + name);
        QCOMPARE(object.value("state_topic").toString(), QStringLiteral("plant/3f2a/") + name);
        QCOMPARE(object.value("device_class").toString(), QStringLiteral("temperature"));
        QCOMPARE(object.value("unit_of_measurement").toString(), QStringLiteral("°C"));
        QCOMPARE(object.value("state_class").toString(), QStringLiteral("measurement"));
        QCOMPARE(object.value("availability_mode").toString(), QStringLiteral("all"));
        const QJsonArray availability = object.value("availability").toArray();
        // With the mode "all", the gateway's topic and the module's must both say online for the
        // sensor to count as available.
        QCOMPARE(availability.size(), 2);
        QCOMPARE(availability.at(0)["topic"].toString(), QStringLiteral("plant/gateway/availability"));
        QCOMPARE(availability.at(1)["topic"].toString(), QStringLiteral("plant/3f2a/availability"));
        const QJsonObject device = object.value("device").toObject();
        QCOMPARE(device.value("identifiers").toArray(), QJsonArray{QStringLiteral("kt60_3f2a")});
        QCOMPARE(device.value("sw_version").toString(), QStringLiteral("1.0"));
        QVERIFY(device.value("name").toString().contains(QLatin1String("station 7")));
    }
    // Once per module.
    const QList<MqttMessage> second = messages.poll(poll(2, PublishedChannel::value(1), PublishedChannel::value(2)));
    for (const MqttMessage &message : second)
        QVERIFY2(!message.topic.startsWith(QLatin1String("homeassistant/")), qPrintable(message.topic));
}

void tst_ReadingMessages::badModuleId()
{
    ReadingMessages messages(QStringLiteral("kt60"), QStringLiteral("1.0"), true);
    PublishedPoll p = poll(1, PublishedChannel::value(1), PublishedChannel::value(2));
    p.moduleId = QStringLiteral("a/#");
    // An id with a slash or a wildcard is no single topic level, so it yields no message at all,
    // not even the poll's; the empty id is treated alike.
    QVERIFY(messages.poll(p).isEmpty());
    p.moduleId.clear();
    QVERIFY(messages.poll(p).isEmpty());
}

QTEST_GUILESS_MAIN(tst_ReadingMessages)
#include "tst_readingmessages.moc"
