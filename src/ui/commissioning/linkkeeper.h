#pragma once

#include "commissioning.h"
#include "settingwrite.h"

#include <QObject>
#include <QString>
#include <QVector>

struct ModbusResult;
struct WriteOperation;

// The writes that can cut the link: a new station address, rate, parity or
// stop bits moves the module off the line the window speaks, and a list the
// module's value was never read into may hold anything (the rate list after a
// scan shows 300). Such a write asks first, naming the old and the new value;
// the user may have the window follow the module to its new settings, and a
// read then checks that the module answers there.
class LinkKeeper : public QObject
{
    Q_OBJECT

public:
    explicit LinkKeeper(Commissioning *commissioning);

    // The choices of its questions.
    static QString followChoice();    // "设置并跟随"
    static QString writeOnlyChoice(); // "只设置模块"
    static QString writeChoice();     // "设置"
    static QString cancelChoice();    // "取消"

    // For a write button whose request (hex text, no CRC) is formed. False:
    // nothing to ask, or the user chose to write without following; the
    // button goes on as always. True: the keeper has taken the write over,
    // sending it itself to follow the module or, when declined, nothing. A
    // new station address is first read at (Commissioning::checkAddressFree)
    // and the write then sent by the keeper, followed or not.
    bool guard(const WriteOperation &row, const QString &request);

    // A write the keeper took over is on its way or being checked.
    bool isFollowing() const { return m_following > 0; }

signals:
    // A followed write has ended: answered is whether the module answered
    // the check at its new settings.
    void followed(bool answered);

private:
    struct Change
    {
        quint16 reg;
        quint16 value;
        QString list; // the list the value comes from, if any
    };

    QVector<Change> changesOf(const WriteOperation &row, const QByteArray &frame) const;
    static bool isLinkSetting(quint16 reg);
    // Sends the write (the module's frame, the button's request text), to
    // follow the module or as the button would.
    void send(const QByteArray &frame, const QString &request, const QVector<Change> &changes, bool follow);
    // The module layer's run for a followed write: the write, the window
    // moved, the read-back, the look back.
    SettingWrite::Hooks followHooks(const QVector<Change> &changes, quint8 station);
    void finished(const SettingWrite::Outcome &outcome, const Change &change);

    Commissioning *m_commissioning;
    int m_following = 0;
    // The line the module did not answer at, and the one looked back at.
    QString m_notThere;
    QString m_beforeText;
};
