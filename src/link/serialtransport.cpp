#include "serialtransport.h"

#include "ccomm.h"
#include "modbusframer.h"

SerialTransport::SerialTransport(cComm *comm, QObject *parent) : ModbusTransport(parent), m_comm(comm)
{
    if (m_comm) {
        connect(m_comm, &cComm::DataArrived, this, &ModbusTransport::inputArrived);
        connect(m_comm, &cComm::LineLost, this, &ModbusTransport::lineLost);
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
    return m_comm->PortOpen() || m_comm->ReopenComm() == 0;
}

qint32 SerialTransport::bitRate() const
{
    return m_comm ? m_comm->Baudrate() : 0;
}
