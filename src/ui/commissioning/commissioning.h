#pragma once

#include "moduleknowledge.h"
#include "moduleregisters.h"
#include "modbusrequest.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class CommissioningWindow;
class LinkKeeper;
class ModbusMaster;
class ProfileSession;
class QComboBox;
class QLineEdit;
class ReadAll;
struct ReadOperation;

// The window's commissioning tools: 读取全部, the writes that keep the link,
// and the settings profiles. They share what is known of the module, the
// requests they have asked, and the way the window follows a module to new
// line settings.
class Commissioning : public QObject
{
    Q_OBJECT

public:
    // Registers whose change moves the module off the line the window speaks.
    static constexpr quint16 kRegAddress = registerNumber(ModuleRegister::Address);
    static constexpr quint16 kRegRate = registerNumber(ModuleRegister::Rate);
    static constexpr quint16 kRegStop = registerNumber(ModuleRegister::StopBits);
    static constexpr quint16 kRegParity = registerNumber(ModuleRegister::Parity);
    static constexpr quint16 kRegId = registerNumber(ModuleRegister::Id);
    static constexpr quint16 kRegOffset1 = registerNumber(ModuleRegister::Offset1);
    static constexpr quint16 kRegOffset2 = registerNumber(ModuleRegister::Offset2);

    explicit Commissioning(CommissioningWindow *window);
    ~Commissioning() override;

    // The window's transaction layer, once it has one.
    void attach(ModbusMaster *master);
    // The window opened its port: another module may be behind it, unless
    // the window itself is following the module to new settings.
    void portOpened();
    // A scan starts: it fills the rate list with no module's value.
    void scanStarted();

    CommissioningWindow *window() const { return m_window; }
    ModbusMaster *master() const;
    ModuleKnowledge &knowledge() { return m_knowledge; }
    const ModuleKnowledge &knowledge() const { return m_knowledge; }
    ReadAll *readAll() const { return m_readAll; }
    LinkKeeper *linkKeeper() const { return m_linkKeeper; }
    ProfileSession *profiles() const { return m_profiles; }

    // Asks request through the layer; handler gets its outcome.
    using Handler = std::function<void(const ModbusResult &result)>;
    // Where a good read's values show besides the tool's own handler.
    enum class Shown { InWindow, Nowhere };
    // Queues request; handler gets its one outcome from the event loop, also
    // when it is refused or cancelled, and also without a port.
    void submit(const ModbusRequest &request, Handler handler, Shown shown = Shown::InWindow);
    // Asked and not yet answered.
    int pending() const { return m_pending; }
    bool portOpen() const;

    // The station address in Slaveaddr; none when it holds no address.
    std::optional<quint8> station() const;
    // What the module at the station in Slaveaddr is known to hold in reg.
    std::optional<quint16> known(quint16 reg) const;
    // True while list shows a value that a scan or a reset put there and no
    // reply has confirmed.
    bool isUnconfirmed(const QString &list) const { return m_unconfirmed.contains(list); }

    // The read row that reads reg alone, showing it in its box or list.
    static const ReadOperation *readRowFor(quint16 reg);
    // A read of reg at station, shown in its box as its read button would.
    static ModbusRequest readRequest(quint8 station, quint16 reg);
    static ModbusRequest writeRequest(quint8 station, quint16 reg, quint16 value);

    // What reg is to the user: "波特率".
    static QString meaning(quint16 reg);
    // value of reg as its box or list shows it: "9600", "EVEN", "-1.5".
    QString valueText(quint16 reg, quint16 value) const;
    // The value known at the station in Slaveaddr, or "未读取".
    QString knownText(quint16 reg) const;
    // An outcome in a few words: "超时".
    static QString outcomeText(const ModbusResult &result);

    // Whether the window can speak to the module after reg is set to value
    // (a rate its ports take, stop bits of 1 or 2).
    bool canFollow(quint16 reg, quint16 value) const;
    // Follows the module at fromStation, which has just taken value into reg:
    // Slaveaddr takes a new address, the port is opened again at a new rate,
    // parity or stop bits. False when the window cannot (then it is left as
    // it was) or the port does not open again.
    bool follow(quint16 reg, quint16 value, quint8 fromStation);
    // What the user must do when reg is a line setting the window's port
    // cannot set (raw TCP, a Modbus TCP gateway: the server's side), in
    // words for the monitor; empty when the window follows reg itself.
    QString followByHand(quint16 reg) const;
    // Opens the port again at these entries of Combt, StopBit and Parity.
    bool reopenPort(int rateIndex, int stopIndex, int parityIndex);
    // The line the window speaks now: "COM1 19200 8E1, 站地址 7".
    QString lineText() const;

    // Where the window speaks to the module: Slaveaddr and the port's
    // entries of Combt, StopBit and Parity.
    struct Place
    {
        QString address;
        int rate = -1;
        int stop = -1;
        int parity = -1;
    };
    Place place() const;
    // Speaks to the module there again: the address into Slaveaddr, the port
    // opened again when its entries differ.
    void goTo(const Place &place);
    // The module acknowledged moving reg from the window's place before
    // (at station before) to where the window followed it, but does not
    // answer there. The window goes back to before and asks reg there once;
    // done gets that outcome. Answered, the window stays there; otherwise it
    // goes to where the module said it would be. Either way what was known
    // of reg there is forgotten: only a reply tells it again.
    void lookBack(const Place &before, quint8 station, quint16 reg,
                  std::function<void(const ModbusResult &atBefore, const QString &beforeText)> done);

    // Whether a write may go to station. One to address 0 reaches every
    // module on the bus: the first of each open port asks first.
    bool mayWriteTo(quint8 station);
    // Before a module is given address: a module answering there already
    // would share it. Reads at address; when something answers, the user
    // chooses. done(true) when the write may go, done(false, why) when not.
    void checkAddressFree(quint8 address, std::function<void(bool free, const QString &why)> done);
    static QString forceChoice(); // "仍然设置"

private:
    void master_Finished(const ModbusResult &result);
    void markUnconfirmed(const QString &list);

    CommissioningWindow *m_window;
    // The window's address box and its port's lists.
    QLineEdit *m_address;
    QComboBox *m_rate;
    QComboBox *m_stop;
    QComboBox *m_parity;
    ModuleKnowledge m_knowledge;
    int m_pending = 0; // requests asked, their handler still to run
    QSet<QString> m_unconfirmed;
    bool m_reopening = false;
    // Writes to address 0 allowed on this open port.
    bool m_broadcastAllowed = false;
    ReadAll *m_readAll = nullptr;
    LinkKeeper *m_linkKeeper = nullptr;
    ProfileSession *m_profiles = nullptr;
};
