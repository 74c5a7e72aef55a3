/*
 * Passes the transport's calls on to a cComm port object and its signals back as the transport's
 * own, with RTU as the framing. Nothing is buffered here: the input, the open line and the last
 * error stay in the port object. m_comm is a QPointer, which turns null when the port object is
 * destroyed, so it is tested before a call on it, and without it the answers are those of a closed
 * line.
 */
#include "serialtransport.h"

#include "ccomm.h"
#include "modbusframer.h"

SerialTransport::SerialTransport(cComm *comm, QObject *parent) : ModbusTransport(parent), m_comm(comm)
{
    if (m_comm) {
        connect(m_comm, &cComm::DataArrived, this, &ModbusTransport::inputArrived);
        connect(m_comm, &cComm::LineLost, this, &ModbusTransport::lineLost);
        connect(m_comm, &cComm::OnComm, this, &ModbusTransport::inputEnded);
    }
}

const ModbusFramer &SerialTransport::framer() const
{
    return RtuFramer::instance();
}

bool SerialTransport::isOpen() const
{
    return m_comm && m_comm->PortOpen();
}

void SerialTransport::send(const QByteArray &bytes)
{
    if (m_comm)
        m_comm->SendData(bytes);
}

QByteArray SerialTransport::takeInput()
{
    return m_comm ? m_comm->TakeData() : QByteArray();
}

void SerialTransport::pollInput()
{
    if (m_comm)
        m_comm->TakeInInput();
}

void SerialTransport::discardInput()
{
    if (m_comm)
        m_comm->DiscardInput();
}

bool SerialTransport::reopen()
{
    if (!m_comm)
        return false;
    // A port already open counts as reopened and is left alone; otherwise 0 from ReopenComm is
    // success.
    return m_comm->PortOpen() || m_comm->ReopenComm() == 0;
}

qint32 SerialTransport::bitRate() const
{
    return m_comm ? m_comm->Baudrate() : 0;
}

ModbusTransport::OpenResult SerialTransport::openAt(const LineSettings &settings)
{
    if (!m_comm)
        return OpenResult::Refused;
    switch (m_comm->OpenComm(settings.port, settings.rate, settings.stopBit, settings.parity)) {
    case 0:
        // A 0 alone does not do: the port must also say that it is open.
        return m_comm->PortOpen() ? OpenResult::Opened : OpenResult::Refused;
    case 2:
        return OpenResult::AlreadyOpen;
    case 3:
        return OpenResult::RateRefused;
    default:
        return OpenResult::Refused;
    }
}

void SerialTransport::closeLine()
{
    if (m_comm)
        m_comm->CloseComm();
}

QString SerialTransport::openError() const
{
    return m_comm ? m_comm->OpenError() : QString();
}

bool SerialTransport::inputOngoing() const
{
    // Unpolled, the port object never announces an end: the master's own
    // silence is the end then.
    return m_comm && m_comm->Polled() && !m_comm->IdleSignalled();
}
