#pragma once

#include "simdice.h"
#include "simwave.h"

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <functional>

// The simulated KT60's register bank and request handling. handleRequest() is a
// pure step from one request frame to its reply frame (empty: the module stays
// silent); line settings written by a request are held back until
// applyPending(), which the line calls once the reply has left, because the
// module only switches its address, rate, parity or stop bits after answering.
// The channels read their waves at the time of a clock that tests may set.
class SimEngine
{
public:
    // Modbus exception codes the module gives.
    static constexpr quint8 kIllegalFunction = 0x01;
    static constexpr quint8 kIllegalAddress = 0x02;
    static constexpr quint8 kIllegalValue = 0x03;

    // Register value of a channel in sensor fault.
    static constexpr quint16 kSensorFault = 0xF800;

    struct Config
    {
        int address = 1;          // 1..247
        int rateIndex = 5;        // index into the module's rate list (9600)
        int stopIndex = 0;        // 0 "1.0", 1 "1.5", 2 "2.0"
        int parityIndex = 0;      // 0 NONE, 1 ODD, 2 EVEN
        qint16 boardTenths = 250; // board temperature
        qint16 ch1Tenths = 235;   // channel base readings, before the offsets
        qint16 ch2Tenths = 198;
        bool ch1Fault = false;
        bool ch2Fault = false;
        qint16 offset1 = 0;
        qint16 offset2 = 0;
        int type1 = 0;            // 0 PT100, 1 PT1000
        int type2 = 0;
        quint16 hardwareId = 0x3A7C;
        quint8 forcedException = 0; // non-zero: every request gets this exception
        int replyAddress = -1;      // 0..255: the address byte of every reply
        bool badCount = false;      // a read reply's byte count 2 above its data
        bool keepLine = false;      // a written address, rate, parity or stop bits echoed, not taken
        bool keepOffsets = false;   // a written offset echoed, not taken
        SimWave wave1;              // moving: replaces the channel's base reading
        SimWave wave2;
        double noiseTenths = 0;     // standard deviation of each channel read's noise
        unsigned seed = 1;          // of the noise
    };

    // Time since the module started, which the waves follow.
    using Clock = std::function<std::chrono::milliseconds()>;

    // The module's twelve-entry rate list (register 0003).
    static int rateForIndex(int index); // 0 when out of the list
    static int indexForRate(int rate);  // -1 when not in the list
    static constexpr int kRateCount = 12;

    SimEngine();
    explicit SimEngine(const Config &config);

    // One request in, one reply out; empty when the module must not answer
    // (wrong CRC, another station, a frame too short to be a request).
    QByteArray handleRequest(const QByteArray &request);

    // Makes a written address, rate, parity or stop-bit setting the one the
    // module listens with. Called by the line after the reply.
    void applyPending();
    bool hasPending() const { return m_pending; }

    // The settings the module listens with now.
    int address() const { return m_activeAddress; }
    int rate() const { return rateForIndex(m_activeRateIndex); }
    int rateIndex() const { return m_activeRateIndex; }
    int stopIndex() const { return m_activeStopIndex; }
    int parityIndex() const { return m_activeParityIndex; }

    // The value a read of reg gives now; *ok false for an unmapped register.
    // A channel read throws the noise dice.
    quint16 readRegister(quint16 reg, bool *ok = nullptr);

    // By default the steady clock since the engine was made.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Moves a channel's base reading (the drift option); ch is 1 or 2.
    void setChannelBase(int ch, qint16 tenths);
    qint16 channelBase(int ch) const;

    void setForcedException(quint8 code) { m_config.forcedException = code; }

private:
    enum class Access { ReadOnly, Writable };

    // 0 when value may go into reg, else the exception code.
    quint8 checkWrite(quint16 reg, quint16 value) const;
    void writeRegister(quint16 reg, quint16 value);
    QByteArray answer(const QByteArray &request);
    // The faults of this module put into a reply it has formed.
    QByteArray disguise(QByteArray reply) const;
    QByteArray exceptionReply(quint8 function, quint8 code) const;
    QByteArray readHolding(const QByteArray &pdu);
    quint16 channelRegister(int ch);
    QByteArray writeSingle(const QByteArray &frame);
    QByteArray writeMultiple(const QByteArray &frame);
    static bool isMapped(quint16 reg, Access *access = nullptr);

    Config m_config;
    int m_activeAddress = 1;
    int m_activeRateIndex = 5;
    int m_activeStopIndex = 0;
    int m_activeParityIndex = 0;
    bool m_pending = false;
    Clock m_clock;
    SimDice m_noise;
};
