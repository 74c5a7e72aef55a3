#pragma once

#include "modbusframer.h"

#include <optional>

// Modbus TCP: the MBAP header (transaction id, protocol 0, the length of
// what follows, the unit id) and the PDU, no CRC. The transaction id is the
// request's own, so that a reply to an older request is never taken for the
// current one: find takes only a frame whose transaction id and unit id are
// the request's, and passes over any other.
class MbapFramer : public ModbusFramer
{
public:
    static constexpr int kHeaderLength = 7;
    // The length field counts the unit id and the PDU: a PDU has at least a
    // function code and one byte. Above 260 no gateway writes it: a stream
    // that says so has lost its framing.
    static constexpr int kMinLengthField = 2;
    static constexpr int kMaxLengthField = 260;

    struct Header {
        quint16 transaction = 0;
        quint16 protocol = 0;
        quint16 length = 0;
        quint8 unit = 0;

        // Whether the header can start a Modbus frame at all.
        bool valid() const
        {
            return protocol == 0 && length >= kMinLengthField && length <= kMaxLengthField;
        }
        // The whole frame's length, header included.
        int frameLength() const { return 6 + length; }
    };

    // The header at offset at of bytes, when all of it is there.
    static std::optional<Header> header(const QByteArray &bytes, int at = 0);

    QByteArray encode(const ModbusRequest &request, quint16 transaction) const override;
    int expectedLength(const ModbusRequest &request) const override;
    Found find(const QByteArray &input, const ModbusRequest &request, quint16 transaction) const override;
    // Without the transaction id to check, only a single whole frame of the
    // unit that is all of input is judged; anything else is Corrupt.
    Found judgeWhole(const QByteArray &input, const ModbusRequest &request) const override;
    QByteArray pdu(const QByteArray &frame) const override;

    static const MbapFramer &instance();

private:
    Found judge(const QByteArray &input, int at, const Header &h, const ModbusRequest &request) const;
};
