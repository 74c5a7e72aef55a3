/*
 * Fills a combo box with the local serial ports first and the network addresses after them, and
 * keeps a snapshot of the device paths that a timer compares with the present ones. fill()
 * rebuilds the entries and renews the snapshot; refill() works out which row to select and then
 * calls fill(). Item data tells the rows apart: a local row carries its port number and device
 * path, a network row port 0 and its address. The timer only emits devicesChanged(); rebuilding
 * the list is left to whoever receives it.
 */
#include "portlist.h"

#include "modulesession.h"
#include "networkaddress.h"
#include "toolkit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTimer>

namespace {

// The address as the list writes it, empty when text is none.
QString canonicalAddress(const QString &text)
{
    const std::optional<NetworkAddress> address = NetworkAddress::parse(text);
    return address ? address->toString() : QString();
}

QString kindText(const QString &text)
{
    const std::optional<NetworkAddress> address = NetworkAddress::parse(text);
    if (!address)
        return QString();
    switch (address->kind()) {
    case NetworkAddress::Kind::RtuOverTcp:
        return PortList::tr("RTU over TCP (设备服务器, 透明传输): 线路设置在服务器一侧");
    case NetworkAddress::Kind::Rfc2217:
        return PortList::tr("RFC 2217: 本机设置远端串口的波特率、校验位和停止位");
    case NetworkAddress::Kind::ModbusTcp:
        return PortList::tr("Modbus TCP 网关: 站地址即单元标识符, 线路设置在网关一侧");
    }
    return QString();
}

} // namespace

PortList::PortList(QComboBox *list, QObject *parent) : QObject(parent), m_list(list)
{
    m_watch = new QTimer(this);
    m_watch->setObjectName(QStringLiteral("timerPortWatch"));
    m_watch->setInterval(kWatchInterval);
    connect(m_watch, &QTimer::timeout, this, &PortList::watchTick);
    // Taken before the timer starts, so the first tick does not report devices that were there
    // already.
    m_devices = ModuleSession::devicePaths();
    m_watch->start();
}

void PortList::fill(const QVector<qint32> &ports, int index)
{
    // Renewed along with the entries, so the next tick reports only what changes from here on.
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
    int widest = 0;
    const QFontMetrics metrics(m_list->font());
    for (const QString &address : networkAddresses()) {
        m_list->addItem(address);
        const int row = m_list->count() - 1;
        m_list->setItemData(row, 0, kPortRole);
        m_list->setItemData(row, address, kAddressRole);
        m_list->setItemData(row, address + QLatin1Char('\n') + kindText(address), Qt::ToolTipRole);
        widest = std::max(widest, metrics.horizontalAdvance(address));
    }
    // The box is as narrow as a COMn; its list shows an address whole.
    m_list->view()->setMinimumWidth(widest > 0 ? widest + 2 * metrics.averageCharWidth() : 0);
    // An empty list has no row 0, and setListIndex() would refuse it.
    if (m_list->count() == 0)
        return;
    setListIndex(m_list, index >= 0 && index < m_list->count() ? index : 0);
}

void PortList::refill(const QVector<qint32> &ports)
{
    // The selection is read first, because fill() clears the list and the item data with it.
    const int oldIndex = m_list->currentIndex();
    const QString device = oldIndex >= 0 ? m_list->itemData(oldIndex, kDeviceRole).toString()
                                         : QString();
    const int port = selectedPort();
    const QString address = selectedAddress();
    int index = 0;
    if (!address.isEmpty()) {
        // Network rows follow the local ones, so the row is the number of ports plus the position
        // among the addresses: with 3 ports, the second address (at 1) is row 4. An address that
        // is gone falls back to row 0.
        const int at = int(networkAddresses().indexOf(address));
        fill(ports, at >= 0 ? int(ports.size()) + at : 0);
        return;
    }
    for (int i = 0; i < ports.size(); ++i) {
        // The device path decides, as a device can come back under another number; the number
        // counts only when the old row carried no path.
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
    // Network rows carry port 0, so a search for 0 would find the first of them; it gives -1
    // instead.
    return port > 0 ? m_list->findData(port, kPortRole) : -1;
}

QStringList PortList::networkAddresses() const
{
    QStringList addresses;
    // An entry of KT60_PORTS may be a network port.
    for (const QString &path : ModuleSession::devicePaths()) {
        // Compared in canonical form against the list so far; text that does not parse comes back
        // empty and is left out.
        const QString address = NetworkAddress::looksLikeNetwork(path) ? canonicalAddress(path) : QString();
        if (!address.isEmpty() && !addresses.contains(address))
            addresses << address;
    }
    for (const QString &address : m_added) {
        if (!addresses.contains(address))
            addresses << address;
    }
    return addresses;
}

QString PortList::selectedAddress() const
{
    const int index = m_list->currentIndex();
    return index >= 0 ? m_list->itemData(index, kAddressRole).toString() : QString();
}

int PortList::indexOfAddress(const QString &address) const
{
    return address.isEmpty() ? -1 : m_list->findData(address, kAddressRole);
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
        // Four hexadecimal digits each, padded with zeros: a vendor id of 0x403 shows as 0403.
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
    // A refused tick leaves the snapshot alone, so a change that happens meanwhile is still found
    // at a later tick.
    if (mayRefresh && !mayRefresh())
        return;
    const QStringList devices = ModuleSession::devicePaths();
    if (devices == m_devices)
        return;
    // Updated before the signal, so one change is told once even if no receiver refills the list.
    m_devices = devices;
    emit devicesChanged();
}
