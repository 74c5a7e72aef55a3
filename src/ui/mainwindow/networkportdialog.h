#pragma once

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// "网络端口...": a device server or a gateway as a port of the list. The
// type (RTU over TCP, RFC 2217, Modbus TCP), the host and the TCP port make
// an address that NetworkAddress must take; until it does, the dialog stays
// open and says why.
class NetworkPortDialog : public QDialog
{
    Q_OBJECT

public:
    // The types in the order of the type list; schemes as the addresses
    // write them.
    static constexpr const char *kSchemes[] = {"tcp", "rfc2217", "modbus-tcp"};
    // The port each type starts at: a device server's usual raw and telnet
    // ports, and Modbus TCP's own.
    static constexpr int kDefaultPorts[] = {4001, 2217, 502};

    explicit NetworkPortDialog(QWidget *parent = nullptr);

    // The address the fields make, as NetworkAddress writes it; empty when
    // they make none, with the reason in *error.
    QString address(QString *error = nullptr) const;

    QComboBox *comboType;
    QLineEdit *txtHost;
    QSpinBox *spinPort;
    QLabel *lblError;
    QDialogButtonBox *buttons;

public slots:
    void accept() override;

private:
    void typeChanged(int index);

    int m_lastType = 0;
};
