#pragma once

#include "busdecoder.h"
#include "busframer.h"

#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QVector>

// One exchange heard on the bus as kt60ctl's line, a recording's row and a
// JSON object give it: its station, function and registers, the values it
// gave them (by the module's table: "23.5", "fault", "9600"), its outcome and
// the response time from the request's last byte to the reply's.
struct HeardExchange
{
    // The recording's column row.
    static inline const QString kCsvColumns =
        QStringLiteral("time,elapsed_s,station,function,first,count,ch1,ch2,registers,outcome,response_ms");

    qint64 timeMs = 0;    // wall clock, ms since the epoch: the read of its last frame
    qint64 elapsedUs = 0; // on the listener's clock
    int station = 0;
    int function = 0;
    int first = -1; // the register the request names; -1 without one
    int count = 0;
    // "ok", "fault" (a channel read the sensor fault), "exception",
    // "timeout" (the master's request went unanswered), "broadcast",
    // "unrequested" (a reply whose request was not heard).
    QString outcome;
    int exceptionCode = -1;
    qint64 responseUs = -1;
    QVector<QPair<quint16, quint16>> registers; // number and word, as the exchange gave them

    // changed as BusDecoder::add gave it for the exchange; wallStartMs the
    // wall clock at the listener clock's 0.
    static HeardExchange of(const BusExchange &exchange, const BusDecoder &decoder, const QVector<quint16> &changed,
                            qint64 wallStartMs);

    // A channel's value (0 or 1) as text, empty when not read.
    QString channelText(int ch) const;
    bool hasChannel(int ch) const;
    quint16 channelWord(int ch) const;
    // "ch1 23.5 ch2 -3.2 offset1 0.5 0x0030 17"
    QString registersText() const;
    // "03 read", "06 write", "10 write-multiple", "04"
    static QString functionText(int function);
    // The register's name in the module's table, or its number in hex.
    static QString registerName(quint16 number);
    // "2024-05-01T10:00:00.012+08:00 station 1 read ch1 x2: ch1 23.5 ch2 -3.2; ok 8.4 ms"
    QString line() const;
    QString csvRow() const;
    QJsonObject json() const;
};
