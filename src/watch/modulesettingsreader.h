#pragma once

#include "modbusrequest.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <optional>

class ModbusMaster;

// Reads the module's identity and line settings through the transaction
// layer, one read each, asked together: the id (0021), both offsets (01F4,
// 01F5), the rate (0003), the parity (0009) and the stop bits (0008). A read
// that fails leaves its value unknown and says how it failed.
class ModuleSettingsReader : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        std::optional<int> id;
        std::optional<int> offset1; // tenths
        std::optional<int> offset2;
        std::optional<int> rateIndex;   // into the module's rate list
        std::optional<int> parityIndex; // 0 NONE, 1 ODD, 2 EVEN
        std::optional<int> stopIndex;   // 0 "1.0", 1 "1.5", 2 "2.0"
        // Per item that was not read ("id", "offsets", "rate", "parity",
        // "stop"): the outcome's short name.
        QHash<QString, QString> failures;
    };

    // master is not owned.
    explicit ModuleSettingsReader(ModbusMaster *master, QObject *parent = nullptr);

    // Asks the reads of the module at address; finished() follows once every
    // one has its outcome. False (and nothing asked) without a layer or while
    // a reading is under way.
    bool start(quint8 address);
    bool isBusy() const { return m_pending > 0; }
    // The id of the last request asked by start(): what the layer does after
    // it comes after the settings were read.
    quint64 lastRequestId() const { return m_lastId; }

signals:
    void finished(const ModuleSettingsReader::Settings &settings);

private:
    void take(const QString &name, const ModbusResult &result);

    QPointer<ModbusMaster> m_master;
    int m_pending = 0; // reads asked, their outcome still to come
    Settings m_settings;
    quint64 m_lastId = 0;
    bool m_done = false;
};
