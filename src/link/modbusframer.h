#pragma once

#include "modbusrequest.h"

#include <QByteArray>

// How requests and replies travel on one kind of transport: the bytes that
// carry a request, and how its reply is found in what comes back. The master
// keeps the rules of the exchange (one at a time, time-outs, grace); the
// framer knows the bytes. RTU frames (station, PDU, CRC) go on serial lines
// and raw TCP streams; a Modbus TCP gateway takes an MBAP header instead.
class ModbusFramer
{
public:
    virtual ~ModbusFramer() = default;

    // What a search of the input found for the request on the line.
    struct Found
    {
        enum Kind {
            Nothing,      // no whole frame for it (yet)
            Reply,        // a normal reply of the request's function and length
            Exception,    // an exception reply; code set
            WrongStation, // a good frame, from another station than asked
            WrongReply,   // a good frame of the function, but of another length
            Corrupt,      // the frame fails its check (unknown-length replies only)
        };
        Kind kind = Nothing;
        int offset = 0; // where it starts in the input; bytes before it are noise
        int length = 0;
        quint8 station = 0;
        quint8 code = 0; // for Exception

        static Found of(Kind kind, int offset, int length, quint8 station, quint8 code = 0)
        {
            return Found{kind, offset, length, station, code};
        }
    };

    // The bytes that carry request. transaction numbers it where the framing
    // has a transaction id; RTU has none.
    virtual QByteArray encode(const ModbusRequest &request, quint16 transaction) const = 0;
    // The length in bytes of a normal reply, or -1 when only the silence
    // after it can tell (a function the framer does not know).
    virtual int expectedLength(const ModbusRequest &request) const = 0;
    // Looks for the reply to request (sent as transaction) in input.
    virtual Found find(const QByteArray &input, const ModbusRequest &request, quint16 transaction) const = 0;
    // input, ended by the line's silence, as a reply of unknown length.
    virtual Found judgeWhole(const QByteArray &input, const ModbusRequest &request) const = 0;
    // The protocol data unit of a frame find gave: function code and data.
    virtual QByteArray pdu(const QByteArray &frame) const = 0;
};

// Modbus RTU: station, PDU, CRC-16 low byte first.
class RtuFramer : public ModbusFramer
{
public:
    QByteArray encode(const ModbusRequest &request, quint16 transaction = 0) const override;
    int expectedLength(const ModbusRequest &request) const override;
    Found find(const QByteArray &input, const ModbusRequest &request, quint16 transaction) const override;
    Found judgeWhole(const QByteArray &input, const ModbusRequest &request) const override;
    QByteArray pdu(const QByteArray &frame) const override;

    static const RtuFramer &instance();
};

// The PDU of a request: function code and its data, as every framing
// carries it.
QByteArray requestPdu(const ModbusRequest &request);
// The registers a reply's PDU gives for request: a read's words, a single
// write's echoed value.
QVector<quint16> replyRegisters(const QByteArray &pdu, const ModbusRequest &request);
