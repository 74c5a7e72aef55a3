#include "networkportdialog.h"

#include "networkaddress.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

NetworkPortDialog::NetworkPortDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgNetworkPort"));
    setWindowTitle(tr("网络端口"));

    comboType = new QComboBox(this);
    comboType->setObjectName(QStringLiteral("comboType"));
    comboType->addItem(tr("RTU over TCP (tcp://, 设备服务器透明传输)"));
    comboType->addItem(tr("RFC 2217 (rfc2217://, telnet 串口控制)"));
    comboType->addItem(tr("Modbus TCP 网关 (modbus-tcp://)"));
    txtHost = new QLineEdit(this);
    txtHost->setObjectName(QStringLiteral("txtHost"));
    txtHost->setPlaceholderText(tr("主机名或 IP 地址"));
    spinPort = new QSpinBox(this);
    spinPort->setObjectName(QStringLiteral("spinPort"));
    spinPort->setRange(1, 65535);
    spinPort->setValue(kDefaultPorts[0]);
    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("添加"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));

    auto *form = new QFormLayout;
    form->addRow(tr("类型:"), comboType);
    form->addRow(tr("主机:"), txtHost);
    form->addRow(tr("端口:"), spinPort);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblError);
    layout->addWidget(buttons);

    connect(comboType, &QComboBox::currentIndexChanged, this, &NetworkPortDialog::typeChanged);
    connect(buttons, &QDialogButtonBox::accepted, this, &NetworkPortDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NetworkPortDialog::reject);
}

void NetworkPortDialog::typeChanged(int index)
{
    // A port the user has not changed is the new type's own.
    if (index >= 0 && spinPort->value() == kDefaultPorts[m_lastType])
        spinPort->setValue(kDefaultPorts[index]);
    m_lastType = std::max(index, 0);
}

QString NetworkPortDialog::address(QString *error) const
{
    const int type = std::max(comboType->currentIndex(), 0);
    const QString host = txtHost->text().trimmed();
    if (host.isEmpty()) {
        if (error)
            *error = tr("请填入主机名或 IP 地址");
        return QString();
    }
    // An IPv6 address goes in brackets, as the address writes it.
    const bool ipv6 = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['));
    const QString text = QStringLiteral("%1://%2:%3")
                             .arg(QLatin1String(kSchemes[type]), ipv6 ? QLatin1Char('[') + host + QLatin1Char(']') : host)
                             .arg(spinPort->value());
    QString why;
    const std::optional<NetworkAddress> parsed = NetworkAddress::parse(text, &why);
    if (!parsed) {
        if (error)
            *error = why;
        return QString();
    }
    return parsed->toString();
}

void NetworkPortDialog::accept()
{
    QString error;
    if (address(&error).isEmpty()) {
        lblError->setText(error);
        return;
    }
    lblError->clear();
    QDialog::accept();
}
