#include "portlist.h"

#include "modulesession.h"
#include "toolkit.h"

#include <QComboBox>
#include <QTimer>

PortList::PortList(QComboBox *list, QObject *parent) : QObject(parent), m_list(list)
{
    m_watch = new QTimer(this);
    m_watch->setObjectName(QStringLiteral("timerPortWatch"));
    m_watch->setInterval(kWatchInterval);
    connect(m_watch, &QTimer::timeout, this, &PortList::watchTick);
    m_devices = ModuleSession::devicePaths();
    m_watch->start();
}

void PortList::fill(const QVector<qint32> &ports, int index)
{
    m_devices = ModuleSession::devicePaths();
    QStringList paths;
    for (const qint32 port : ports)
        paths << ModuleSession::devicePath(port);
    const QList<PortDetails> details = PortDetails::lookUp(paths);

    m_list->clear();
    for (int i = 0; i < ports.size(); ++i) {
        const qint32 port = ports.at(i);
        m_list->addItem(QStringLiteral("COM") + QString::number(port));
        const int row = m_list->count() - 1;
        m_list->setItemData(row, port, kPortRole);
        m_list->setItemData(row, paths.at(i), kDeviceRole);
        m_list->setItemData(row, hintText(port, details.at(i)), Qt::ToolTipRole);
    }
    if (m_list->count() == 0)
        return;
    setListIndex(m_list, index >= 0 && index < m_list->count() ? index : 0);
}

void PortList::refill(const QVector<qint32> &ports)
{
    const int oldIndex = m_list->currentIndex();
    const QString device = oldIndex >= 0 ? m_list->itemData(oldIndex, kDeviceRole).toString()
                                         : QString();
    const int port = selectedPort();
    int index = 0;
    for (int i = 0; i < ports.size(); ++i) {
        const bool same = device.isEmpty() ? ports.at(i) == port
                                           : ModuleSession::devicePath(ports.at(i)) == device;
        if (oldIndex >= 0 && same) {
            index = i;
            break;
        }
    }
    fill(ports, index);
}

int PortList::selectedPort() const
{
    const int index = m_list->currentIndex();
    return index >= 0 ? m_list->itemData(index, kPortRole).toInt() : 0;
}

int PortList::indexOfPort(int port) const
{
    return m_list->findData(port, kPortRole);
}

QString PortList::hintText(int port, const PortDetails &details)
{
    QStringList lines;
    // The entry names the port already; its first line is the device.
    lines << (details.devicePath.isEmpty() ? tr("COM%1 未映射").arg(port) : details.devicePath);
    if (!details.byIdPath.isEmpty())
        lines << details.byIdPath;
    if (!details.description.isEmpty())
        lines << tr("名称: %1").arg(details.description);
    if (!details.manufacturer.isEmpty())
        lines << tr("厂商: %1").arg(details.manufacturer);
    if (details.hasUsbIds) {
        lines << QStringLiteral("USB VID:PID %1:%2")
                     .arg(details.vendorId, 4, 16, QLatin1Char('0'))
                     .arg(details.productId, 4, 16, QLatin1Char('0'));
    }
    if (!details.serialNumber.isEmpty())
        lines << tr("序列号: %1").arg(details.serialNumber);
    return lines.join(QLatin1Char('\n'));
}

void PortList::watchTick()
{
    if (mayRefresh && !mayRefresh())
        return;
    const QStringList devices = ModuleSession::devicePaths();
    if (devices == m_devices)
        return;
    m_devices = devices;
    emit devicesChanged();
}
