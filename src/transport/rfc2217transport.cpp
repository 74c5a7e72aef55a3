/*
 * Runs telnet negotiation over the TCP stream and holds back streamReady() until the
 * COM-PORT-OPTION is accepted, refused or left unanswered. streamOpened sends the offers and
 * starts the wait; streamInput passes the bytes through the codec, which hands commands to
 * onCommand and onSubnegotiation and leaves the plain data for keepInput. Agreement sends the line
 * settings before the connection is reported open. streamClosed clears what was negotiated, but
 * the settings asked for stay and are sent again on the next connection.
 */
#include "rfc2217transport.h"

#include "modbusframer.h"

namespace {

constexpr quint8 kDataBits = 8;

// Highest byte first: 9600 is 0x2580 and gives 00 00 25 80.
QByteArray bigEndian32(quint32 value)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
    return out;
}

} // namespace

Rfc2217Transport::Rfc2217Transport(const NetworkAddress &address, QObject *parent)
    : TcpStreamTransport(address, parent)
{
    m_codec.setHandlers([this](quint8 verb, quint8 option) { onCommand(verb, option); },
                        [this](quint8 option, const QByteArray &data) { onSubnegotiation(option, data); });
    m_negotiationTimer.setSingleShot(true);
    connect(&m_negotiationTimer, &QTimer::timeout, this, &Rfc2217Transport::onNegotiationWait);
}

const ModbusFramer &Rfc2217Transport::framer() const
{
    return RtuFramer::instance();
}

// Asking counts as well: settings given before the server's answer are stored, and comPortAccepted
// sends them.
bool Rfc2217Transport::canSetLine() const
{
    return m_comPort == ComPort::Asking || m_comPort == ComPort::Accepted;
}

qint32 Rfc2217Transport::bitRate() const
{
    if (m_comPort != ComPort::Accepted)
        return 0;
    // The server's rate is unsigned; the cap keeps a huge one from turning negative.
    if (m_server.rate > 0)
        return qint32(std::min<quint32>(m_server.rate, INT32_MAX));
    return m_lineAsked ? m_rate : 0;
}

bool Rfc2217Transport::setLineSettings(qint32 rate, int parity, int stopBits)
{
    // Tested before anything is stored, so a rejected call leaves the earlier settings in force,
    // also for the next connection.
    if (rate <= 0 || parity < 0 || parity > 2 || stopBits < 0 || stopBits > 1 || !canSetLine())
        return false;
    m_rate = rate;
    m_parity = parity;
    m_stopBits = stopBits;
    m_lineAsked = true;
    m_server.rate = 0; // until the server answers this rate
    if (m_comPort == ComPort::Accepted)
        sendLineSettings();
    return true;
}

void Rfc2217Transport::streamOpened()
{
    // Marked as asked before the offers go out: the server's agreement then moves Asked to Yes
    // without an answer, where a move from No would be answered.
    m_ours[TelnetCodec::kBinary] = Side::Asked;
    m_theirs[TelnetCodec::kBinary] = Side::Asked;
    m_ours[TelnetCodec::kComPortOption] = Side::Asked;
    writeStream(TelnetCodec::command(TelnetCodec::kWill, TelnetCodec::kBinary)
                + TelnetCodec::command(TelnetCodec::kDo, TelnetCodec::kBinary)
                + TelnetCodec::command(TelnetCodec::kWill, TelnetCodec::kComPortOption));
    m_negotiationTimer.start(kNegotiationWait);
}

// A chunk of pure negotiation leaves data empty; keepInput ignores it and no input is announced.
void Rfc2217Transport::streamInput(const QByteArray &bytes)
{
    QByteArray data;
    m_codec.decode(bytes, data);
    keepInput(data);
}

QByteArray Rfc2217Transport::streamOutput(const QByteArray &bytes)
{
    return TelnetCodec::escape(bytes);
}

// Runs before each new connection too, so it must restore the starting state in full: half a
// command left in the codec would swallow the first bytes of the next stream.
void Rfc2217Transport::streamClosed()
{
    m_negotiationTimer.stop();
    m_codec.reset();
    m_comPort = ComPort::Asking;
    m_ours.fill(Side::No);
    m_theirs.fill(Side::No);
    m_refusedOurs.fill(false);
    m_refusedTheirs.fill(false);
    m_negotiation = 0;
    m_ignored = 0;
    m_server = ServerLine();
}

bool Rfc2217Transport::weWant(quint8 option)
{
    return option == TelnetCodec::kBinary || option == TelnetCodec::kComPortOption;
}

bool Rfc2217Transport::serverMay(quint8 option)
{
    return option == TelnetCodec::kBinary || option == TelnetCodec::kSuppressGoAhead
           || option == TelnetCodec::kComPortOption;
}

// An answer only where the option's state changes, so that two sides never
// answer each other's answers; a refusal once per option.
void Rfc2217Transport::onCommand(quint8 verb, quint8 option)
{
    const bool comPort = option == TelnetCodec::kComPortOption;
    // Commands 1 to 64 are handled in full. The 65th brings the single notice, and from then on
    // answer() stays silent.
    if (++m_negotiation > kMaxNegotiation) {
        if (++m_ignored == 1) {
            emit notice(tr("连接 %1: 服务器的 telnet 协商超过 %2 条, 其余不再回应")
                            .arg(endpoint())
                            .arg(kMaxNegotiation));
        }
        // The server's word on the COM-PORT-OPTION still counts; nothing is
        // answered any more.
        if (!comPort)
            return;
    }
    switch (verb) {
    case TelnetCodec::kWill:
        if (m_theirs[option] == Side::Yes)
            break;
        if (serverMay(option)) {
            // The old state tells whose idea it was: Asked means the server confirms our DO and
            // needs no reply, No means it offers by itself and gets a DO.
            const Side was = std::exchange(m_theirs[option], Side::Yes);
            if (was != Side::Asked)
                answer(TelnetCodec::command(TelnetCodec::kDo, option));
        } else if (!std::exchange(m_refusedTheirs[option], true)) {
            answer(TelnetCodec::command(TelnetCodec::kDont, option));
        }
        break;
    case TelnetCodec::kWont:
        if (m_theirs[option] != Side::No) {
            // Giving up an option in use is confirmed; a refusal of what we only asked for is not.
            if (std::exchange(m_theirs[option], Side::No) == Side::Yes)
                answer(TelnetCodec::command(TelnetCodec::kDont, option));
        }
        // Some servers answer the offer with WONT.
        if (comPort && m_comPort == ComPort::Asking)
            comPortRefused(tr("连接 %1: 服务器拒绝 COM-PORT-OPTION, 速率, 校验和停止位须在服务器端设置")
                               .arg(endpoint()));
        break;
    case TelnetCodec::kDo:
        // A repeated DO ends here, so the line settings are not sent twice.
        if (m_ours[option] == Side::Yes)
            break;
        if (weWant(option)) {
            const Side was = std::exchange(m_ours[option], Side::Yes);
            if (was != Side::Asked)
                answer(TelnetCodec::command(TelnetCodec::kWill, option));
            // The settings go out through writeStream, not answer(), so an agreement that comes
            // beyond the limit still sets the line.
            if (comPort)
                comPortAccepted();
        } else if (!std::exchange(m_refusedOurs[option], true)) {
            answer(TelnetCodec::command(TelnetCodec::kWont, option));
        }
        break;
    case TelnetCodec::kDont:
        if (m_ours[option] != Side::No) {
            if (std::exchange(m_ours[option], Side::No) == Side::Yes)
                answer(TelnetCodec::command(TelnetCodec::kWont, option));
        }
        // Unlike WONT above, DONT also withdraws an option already accepted, and it counts after
        // the wait has run out.
        if (comPort && m_comPort != ComPort::Refused)
            comPortRefused(tr("连接 %1: 服务器拒绝 COM-PORT-OPTION, 速率, 校验和停止位须在服务器端设置")
                               .arg(endpoint()));
        break;
    default:
        break;
    }
}

void Rfc2217Transport::answer(const QByteArray &command)
{
    // The count was already raised for the command being answered, so the 64th still gets its
    // reply.
    if (m_negotiation <= kMaxNegotiation)
        writeStream(command);
}

void Rfc2217Transport::onSubnegotiation(quint8 option, const QByteArray &data)
{
    if (option != TelnetCodec::kComPortOption || data.isEmpty())
        return;
    // Kept as an int: 101 becomes 1 (SetBaudRate), while a code below 100 goes negative and ends
    // in default.
    const int code = quint8(data.at(0)) - kServerOffset;
    const QByteArray value = data.mid(1);
    if (value.isEmpty())
        return;
    const quint8 first = quint8(value.at(0));
    switch (code) {
    case SetBaudRate:
        if (value.size() < 4)
            return;
        // Each byte passes through quint8 first, since a plain char of 0x80 or more could be
        // sign-extended over the higher bytes.
        m_server.rate = (quint32(quint8(value.at(0))) << 24) | (quint32(quint8(value.at(1))) << 16)
                        | (quint32(quint8(value.at(2))) << 8) | quint32(quint8(value.at(3)));
        break;
    case SetDataSize: m_server.dataSize = first; break;
    case SetParity: m_server.parity = first; break;
    case SetStopSize: m_server.stopSize = first; break;
    case SetControl: m_server.control = first; break;
    // The two notifications return early: they report the port's state and acknowledge no setting.
    case NotifyLineState: m_server.lineState = first; return;
    case NotifyModemState: m_server.modemState = first; return;
    default: return;
    }
    emit lineAcknowledged();
}

void Rfc2217Transport::comPortAccepted()
{
    if (m_comPort == ComPort::Accepted)
        return;
    m_comPort = ComPort::Accepted;
    m_negotiationTimer.stop();
    // Sent before streamReady(), whose listeners may send a request at once: the settings are then
    // ahead of it in the stream. After a late agreement the connection is already up and
    // streamReady() does nothing.
    sendLineSettings();
    // Asked for, not awaited: a server may never answer a control its port
    // cannot carry out.
    sendComPort(SetControl, QByteArray(1, char(kDtrOn)));
    sendComPort(SetControl, QByteArray(1, char(kRtsOn)));
    streamReady();
}

void Rfc2217Transport::comPortRefused(const QString &reason)
{
    // Set before the signals, so that a listener asking canSetLine() already gets false.
    m_comPort = ComPort::Refused;
    m_negotiationTimer.stop();
    emit notice(reason);
    streamReady();
}

void Rfc2217Transport::onNegotiationWait()
{
    // An answer may have settled the option before this call; the wait then has nothing left to
    // decide.
    if (m_comPort != ComPort::Asking)
        return;
    m_comPort = ComPort::NoAnswer;
    emit notice(tr("连接 %1: 服务器 %2 s 内未回应 COM-PORT-OPTION, 速率, 校验和停止位须在服务器端设置")
                    .arg(endpoint())
                    .arg(double(kNegotiationWait.count()) / 1000.0, 0, 'g', 3));
    streamReady();
}

// The settings asked, or without them a question for the server's own (a
// value of 0 asks).
void Rfc2217Transport::sendLineSettings()
{
    if (!m_lineAsked) {
        sendComPort(SetBaudRate, bigEndian32(0));
        for (quint8 command : {SetDataSize, SetParity, SetStopSize})
            sendComPort(command, QByteArray(1, '\0'));
        return;
    }
    sendComPort(SetBaudRate, bigEndian32(quint32(m_rate)));
    sendComPort(SetDataSize, QByteArray(1, char(kDataBits)));
    // The option counts from 1: our parity 0, 1, 2 goes out as 1, 2, 3, and stop bits 0, 1 as 1,
    // 2.
    sendComPort(SetParity, QByteArray(1, char(m_parity + 1)));
    sendComPort(SetStopSize, QByteArray(1, char(m_stopBits + 1)));
}

void Rfc2217Transport::sendComPort(quint8 command, const QByteArray &value)
{
    // The command code leads the data, in the place where onSubnegotiation reads it in the
    // answers.
    writeStream(TelnetCodec::subnegotiation(TelnetCodec::kComPortOption, char(command) + value));
}
