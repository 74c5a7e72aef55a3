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
// device. A watch sees devices come and go.
class PortList : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPortRole = Qt::UserRole;
    static constexpr int kDeviceRole = Qt::UserRole + 1;
    static constexpr std::chrono::seconds kWatchInterval{2};

    // list is the window's; it is not owned.
    explicit PortList(QComboBox *list, QObject *parent = nullptr);

    // Makes the entries those of ports, in order, and selects index (-1:
    // none; an index outside the entries: the first).
    void fill(const QVector<qint32> &ports, int index);
    // The same, keeping the selected device selected when it is among the
    // new entries (its number may have changed); the first entry otherwise.
    void refill(const QVector<qint32> &ports);

    // The port number of the selected entry, 0 when none is selected.
    int selectedPort() const;
    int indexOfPort(int port) const;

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
};
