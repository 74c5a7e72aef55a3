#pragma once

#include "channelalarm.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <chrono>

// What the command line asks for, every value checked where it enters.
struct CtlOptions
{
    QString command;
    QStringList arguments; // after the command: "channels", "offset1 -1.5", "save FILE"

    // The line.
    QString port = QStringLiteral("COM1");
    bool portGiven = false;
    int baud = 9600;
    int parity = 0; // as the port object takes it: 0 none, 1 odd, 2 even
    int stop = 0;   // as the port object takes it: 0 one stop bit, 1 two
    int address = 1;
    std::chrono::milliseconds timeout{1000};
    bool timeoutGiven = false;
    int retries = 0;
    bool json = false;

    // write and profile apply
    bool broadcast = false; // a write to address 0, which every module on the bus takes
    bool force = false;     // a new station address where a module answers already

    // scan
    QStringList scanPorts; // empty: --port when given, else the ports of the port map
    QVector<int> scanRates; // empty: the window's scan rates
    bool parityToo = false;

    // bus-scan
    int from = 1;
    int to = 247;

    // watch
    std::chrono::milliseconds interval{1000};
    int count = 0; // 0: until interrupted; cycles of the station list
    QString csvPath;

    // watch --mqtt: the broker the polls are published to (empty: none)
    QString mqttUrl;
    int qos = 1;
    QString caFile;
    QString certFile;
    QString keyFile;
    QString passwordFile; // else KT60_MQTT_PASSWORD (test, records: PGPASSWORD); never on the command line
    QString spoolDir;
    bool discovery = false; // Home Assistant's
    std::chrono::milliseconds rateLimit{0};

    // test and records
    QString recordsUrl; // empty: the file in the user's data folder
    bool repeat = false;
    QString rig; // empty: the host name
    QString pdfDir; // test: a report of each run into this folder; empty: none

    // records
    int recordModule = -1; // -1: any module
    QString recordPlan;
    QString recordVerdict;
    QDateTime since;
    QDateTime until;
    // The stations watched in turn: --address as a list ("1-16"); the one
    // station of address otherwise.
    QVector<quint8> stations{1};
    // --high, --low, --rate, for every station.
    LimitTable limits;
    bool hasLimits() const { return !limits.isEmpty(); }
};

class CtlCommandLine
{
public:
    enum class Outcome { Run, Help, Version, Error };

    static constexpr std::chrono::milliseconds kBusScanTimeout{100};
    static constexpr int kMaxRetries = 10;
    static constexpr int kMaxTimeoutMs = 60000;

    CtlCommandLine();

    // arguments as QCoreApplication::arguments() gives them, program first.
    Outcome parse(const QStringList &arguments);

    const CtlOptions &options() const { return m_options; }
    QString error() const { return m_error; }
    QString helpText() const;
    static QString versionText();

    // The names of the commands, as the help lists them.
    static const QStringList &commands();

private:
    bool fail(const QString &why);
    bool readLineOptions();
    bool readCommandOptions();
    bool readMqttOptions();
    bool checkArguments();
    bool readRecordOptions();
    // --high, --low or --rate: "ch1=80", "ch1=80,ch2=-40", the option repeatable.
    // STATION: before the channel gives one station its own: "3:ch1=70".
    bool readLimits(const QString &name, std::optional<int> ChannelLimits::*member, ChannelLimits (&out)[2],
                    QMap<quint8, std::array<ChannelLimits, 2>> &byStation);
    // The option's value with a number that began with '-' given back.
    QString value(const QString &name) const;

    QCommandLineParser m_parser;
    CtlOptions m_options;
    QString m_error;
    // Arguments that are negative numbers, kept out of the option parser.
    QStringList m_negatives;
};
