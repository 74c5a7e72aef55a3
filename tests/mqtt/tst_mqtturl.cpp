/*
 * Pins down which texts are accepted as an MQTT address and as a single topic level. Accepted
 * addresses are checked field by field, with the defaults filled in, and once more through
 * toString(); refused ones by a piece of the error message. Each test function runs once per row
 * of its _data function, and the column names tie the two together.
 */
#include "mqtturl.h"

#include <QTest>

class tst_MqttUrl : public QObject
{
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void refuses_data();
    void refuses();
    void topicLevels_data();
    void topicLevels();
};

void tst_MqttUrl::parses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("host alone") << "mqtt://broker" << false << "" << "broker" << 1883 << "kt60";
    QTest::newRow("mqtts takes 8883") << "mqtts://broker.plant.example" << true << "" << "broker.plant.example"
                                      << 8883 << "kt60";
    // The text before '@' is the user, and the path without its leading slash the prefix, which
    // may have more than one level.
    QTest::newRow("user, port, prefix") << "mqtt://gw3@10.0.0.5:1884/plant/hall2" << false << "gw3" << "10.0.0.5"
                                        << 1884 << "plant/hall2";
    // The lone slash counts as no prefix, so kt60 comes in; in the next row, the slash after a/b
    // is dropped rather than read as an empty last level.
    QTest::newRow("trailing slash keeps the default prefix") << "mqtt://broker/" << false << "" << "broker" << 1883
                                                             << "kt60";
    QTest::newRow("trailing slash after a prefix") << "mqtt://broker/a/b/" << false << "" << "broker" << 1883
                                                   << "a/b";
    // The brackets keep the address's own colons apart from the one before the port, and the host
    // is stored without them.
    QTest::newRow("IPv6 with port") << "mqtts://[::1]:9000/x" << true << "" << "::1" << 9000 << "x";
    QTest::newRow("highest port") << "mqtt://h:65535" << false << "" << "h" << 65535 << "kt60";
}

void tst_MqttUrl::parses()
{
    QFETCH(QString, text);
    QString error;
    const auto url = MqttUrl::parse(text, &error);
    QVERIFY2(url, qPrintable(error));
    QTEST(url->tls, "tls");
    QTEST(url->user, "user");
    QTEST(url->host, "host");
    // Cast to int, since QTEST needs the very type the port column was declared with.
    QTEST(int(url->port), "port");
    QTEST(url->prefix, "prefix");
    // What toString() gives parses to the same address.
    const auto again = MqttUrl::parse(url->toString(), &error);
    QVERIFY2(again, qPrintable(error));
    QCOMPARE(again->toString(), url->toString());
}

void tst_MqttUrl::refuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason"); // a part of the message

    QTest::newRow("no scheme") << "broker:1883" << "not an MQTT address";
    QTest::newRow("other scheme") << "http://broker" << "not an MQTT address";
    QTest::newRow("empty") << "" << "not an MQTT address";
    QTest::newRow("no host") << "mqtt://" << "no broker host";
    QTest::newRow("port only") << "mqtt://:1883" << "no broker host";
    QTest::newRow("port zero") << "mqtt://h:0" << "port must be 1 to 65535";
    QTest::newRow("port too big") << "mqtt://h:65536" << "port must be 1 to 65535";
    // QString::toInt() reads +5 as 5, so a successful conversion alone is not enough to accept a
    // port.
    QTest::newRow("port with sign") << "mqtt://h:+5" << "port must be 1 to 65535";
    QTest::newRow("port not a number") << "mqtt://h:mqtt" << "port must be 1 to 65535";
    QTest::newRow("empty port") << "mqtt://h:" << "port must be 1 to 65535";
    // This row's password is the text refuses() searches for: the message may name the problem but
    // not repeat the address.
    QTest::newRow("password in the address") << "mqtt://u:secret@h" << "password does not belong";
    QTest::newRow("empty user") << "mqtt://@h" << "empty user name";
    QTest::newRow("space in host") << "mqtt://bro ker" << "not a host name";
    QTest::newRow("wildcard in prefix") << "mqtt://h/plant/#" << "wildcard";
    QTest::newRow("plus in prefix") << "mqtt://h/a+b" << "wildcard";
    QTest::newRow("empty prefix level") << "mqtt://h/a//b" << "empty level";
    // Without the closing bracket, the last :1883 cannot be told from a part of the address.
    QTest::newRow("IPv6 unclosed") << "mqtt://[::1:1883" << "no ']'";
    QTest::newRow("junk after IPv6") << "mqtt://[::1]x" << "junk after";
}

void tst_MqttUrl::refuses()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!MqttUrl::parse(text, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("secret")), qPrintable(error));
}

void tst_MqttUrl::topicLevels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("level");

    QTest::newRow("hex id") << "3f2a" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("plus") << "a+" << false;
    QTest::newRow("hash") << "#" << false;
    QTest::newRow("control") << "a\tb" << false;
    // MQTT topics are UTF-8, so letters outside ASCII are allowed in a level.
    QTest::newRow("non-ASCII is fine") << "站1" << true;
}

void tst_MqttUrl::topicLevels()
{
    QFETCH(QString, text);
    QTEST(isTopicLevel(text), "level");
}

QTEST_GUILESS_MAIN(tst_MqttUrl)
#include "tst_mqtturl.moc"
