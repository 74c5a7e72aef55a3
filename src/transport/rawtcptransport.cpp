/*
 * Adds to the base stream only the choice of the shared RTU framer.
 */
#include "rawtcptransport.h"

#include "modbusframer.h"

RawTcpTransport::RawTcpTransport(const NetworkAddress &address, QObject *parent)
    : TcpStreamTransport(address, parent)
{
}

const ModbusFramer &RawTcpTransport::framer() const
{
    return RtuFramer::instance();
}
