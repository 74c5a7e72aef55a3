#pragma once

#include "modbustransport.h"

#include "ccomm.h"

#include <QPointer>

// RTU frames on a serial port, through the port object.
class SerialTransport : public ModbusTransport
{
    Q_OBJECT

public:
    // comm is not owned; the transport does nothing once it is gone.
    explicit SerialTransport(cComm *comm, QObject *parent = nullptr);

    const ModbusFramer &framer() const override;
    bool isOpen() const override;
    void send(const QByteArray &bytes) override;
    QByteArray takeInput() override;
    void pollInput() override;
    void discardInput() override;
    bool reopen() override;
    qint32 bitRate() const override;
    OpenResult openAt(const LineSettings &settings) override;
    void closeLine() override;
    QString openError() const override;
    bool inputOngoing() const override;

    cComm *comm() const { return m_comm; }

private:
    QPointer<cComm> m_comm;
};
