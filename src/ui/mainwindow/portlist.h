#pragma once

#include "portentry.h"

#include <QObject>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <functional>

class QComboBox;
class QTimer;

// The port panel's list of ports: one "COMn" entry per port, carrying its
// number and device, with a hint that says what the system knows of the
// device. A watch sees devices come and go. After the local ports come the
// network ports (a device server or a gateway), each under its address as
// text and hint: those the port map names, then those the user added.
class PortList : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPortRole = Qt::UserRole;
    static constexpr int kDeviceRole = Qt::UserRole + 1;
    // A network entry's address (tcp://, rfc2217://, modbus-tcp://); a
    // network entry's port number is 0.
    static constexpr int kAddressRole = Qt::UserRole + 2;
    static constexpr std::chrono::seconds kWatchInterval{2};

    // list is the window's; it is not owned.
    explicit PortList(QComboBox *list, QObject *parent = nullptr);

    // Makes the entries those of ports, in order, and selects index (-1:
    // none; an index outside the entries: the first).
    void fill(const QVector<qint32> &ports, int index);
    // The same, keeping the selected device selected when it is among the
    // new entries (its number may have changed); the first entry otherwise.
    void refill(const QVector<qint32> &ports);

    // The port number of the selected entry, 0 when none is selected or it
    // is a network port.
    int selectedPort() const;
    int indexOfPort(int port) const;

    // The network ports the user added, in order, each as
    // NetworkAddress::toString() writes it. They are listed at the next fill.
    void setAddedAddresses(const QStringList &addresses) { m_added = addresses; }
    const QStringList &addedAddresses() const { return m_added; }
    // The network ports of the list: the port map's, then the added ones.
    QStringList networkAddresses() const;
    // The address of the selected entry, empty for a local port or none.
    QString selectedAddress() const;
    int indexOfAddress(const QString &address) const;
    // Whether the address is one the user added (and may take away again).
    bool isAdded(const QString &address) const { return m_added.contains(address); }

    // The hint of a port's entry.
    static QString hintText(int port, const PortDetails &details);

    // Asked on every watch tick: whether the list may change now (no port
    // open, no scan, no reopening under way).
    std::function<bool()> mayRefresh;

signals:
    // The system's serial devices are not those of the last fill.
    void devicesChanged();

private:
    void watchTick();

    QComboBox *m_list;
    QTimer *m_watch;
    QStringList m_devices;
    QStringList m_added;
};
