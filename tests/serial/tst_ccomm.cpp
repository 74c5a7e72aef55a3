/*
 * Checks a serial port object, cComm, against a fake serial library that records the calls made to
 * it and replays queued input. Tests open a port, feed reads or send a frame, move the tick by
 * hand and compare the recorded calls, the buffer and the OnComm and OnSend signals. No test here
 * runs an event loop, so the 50 ms timer can be active without polling by itself. Input goes from
 * queueRead through pollTick into the buffer, which GetData empties; OnComm follows once the line
 * has been silent for more than 100 ms.
 */
#include "ccomm.h"
#include "fakeserialio.h"
#include "global.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// cComm against the scriptable library; time is the injected tick and every
// poll is a direct pollTick().
class TestCComm : public QObject
{
    Q_OBJECT

private:
    // The member order matters: comm is built from io and reads now through a lambda holding this.
    // Members are destroyed in reverse, so comm still finds the library and the timer when its
    // destructor closes the port.
    struct Rig {
        FakeSerialIo io;
        quint32 now = 0;
        QTimer timer;
        cComm comm{&io, [this] { return now; }};
        Rig()
        {
            // Only these numbers open in the fake; port 9 in the openComm table counts on being
            // refused.
            io.setOpenable({1, 2, 3});
            comm.InitObject(&timer);
        }
        // One poll at the given tick.
        void pollAt(quint32 tick)
        {
            // The tick has to be set before the poll, because pollTick judges the silence by the
            // time the lambda returns.
            now = tick;
            comm.pollTick();
        }
    };

private slots:
    void receiveOnlyOpenWritesNothing()
    {
        // Neither a send, nor a control line that an RS-485 adapter may key
        // its driver on, nor the reopening after a lost line.
        Rig rig;
        QCOMPARE(rig.comm.OpenCommReceiveOnly(2, 19200, 0, 0), 0);
        QVERIFY(rig.comm.ReceiveOnly());
        QSignalSpy sent(&rig.comm, &cComm::OnSend);
        rig.comm.SendData(QByteArray::fromHex("010300280002"));
        rig.comm.CloseComm();
        // ReopenComm takes no arguments, so the port object must remember the settings and the
        // receive-only mode over the close. The second sio_openReceiveOnly in the list below shows
        // that the mode survived.
        QCOMPARE(rig.comm.ReopenComm(), 0);
        rig.comm.SendData(QByteArray::fromHex("010300280002"));
        QCOMPARE(rig.io.calls(QStringLiteral("sio_openReceiveOnly")),
                 QStringList({QStringLiteral("sio_openReceiveOnly 2"), QStringLiteral("sio_openReceiveOnly 2")}));
        for (const char *op : {"sio_open", "sio_write", "sio_DTR", "sio_RTS"})
            QVERIFY2(rig.io.calls(QString::fromLatin1(op)).isEmpty(), op);
        // One send was refused before the close and one after the reopening, so the count is not
        // reset by either.
        QCOMPARE(rig.comm.RefusedSends(), 2);
        QCOMPARE(sent.count(), 0);
        // An ordinary open after it sends again.
        rig.comm.CloseComm();
        // Receive-only belongs to one opening and is not sticky: a plain OpenComm on the same port
        // clears it.
        QCOMPARE(rig.comm.OpenComm(2, 19200, 0, 0), 0);
        QVERIFY(!rig.comm.ReceiveOnly());
        rig.comm.SendData(QByteArray::fromHex("010300280002"));
        QCOMPARE(rig.io.written(2).size(), 1);
    }

    void closedPortObjectTakesNoInput()
    {
        // The layer's port 1 is another's now (a listener's on the same
        // adapter): the closed port object's poll leaves its input alone.
        Rig rig;
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        rig.comm.CloseComm();
        // Opened through the library behind the port object's back, port 1 is readable again, so
        // only the object's own closed state can keep the poll from taking the bytes.
        QCOMPARE(rig.io.sio_open(1), 0);
        rig.io.queueRead(1, QByteArray::fromHex("0103020104B9D5"));
        rig.pollAt(500);
        QCOMPARE(rig.comm.DataLen(), 0);
        QCOMPARE(rig.io.pendingReads(1), 1);
    }

    void initObjectStopsAndTakesTimer()
    {
        FakeSerialIo io;
        QTimer timer;
        // Running, and at an interval other than the expected 50, so that both the stop and the
        // new interval show.
        timer.start(1000);
        cComm comm(&io, [] { return 0u; });
        comm.InitObject(&timer);
        QVERIFY(!timer.isActive());
        QCOMPARE(timer.interval(), 50);
    }

    void defaults()
    {
        Rig rig;
        const cComm::PortSettingsRec &s = rig.comm.PortSettings();
        QCOMPARE(s.PortOpen, false);
        QCOMPARE(s.Port, 1);
        QCOMPARE(s.BaudCode, qint16(12));
        // The codes occupy separate bits and are ORed into one mode: no parity 0, eight data bits
        // 3, one stop bit 0, together 3.
        QCOMPARE(s.ParityCode | s.DataBitsCode | s.StopBitsCode, 3);
        QCOMPARE(rig.comm.DataLen(), 0);
        // The flag starts as true; nothingReadNoEvent checks the matching behaviour, that silence
        // before the first byte raises no OnComm.
        QVERIFY(rig.comm.IdleSignalled());
    }

    void rateTable_data()
    {
        QTest::addColumn<qint32>("rate");
        QTest::addColumn<qint32>("code");
        // The first and last entries pin both ends of the table at codes 0 and 19; the absent
        // rates must give -1 rather than the code of a neighbour.
        QTest::newRow("50 first") << 50 << 0;
        QTest::newRow("134") << 134 << 3;
        QTest::newRow("9600") << 9600 << 12;
        QTest::newRow("921600 last") << 921600 << 19;
        QTest::newRow("43000 absent") << 43000 << -1;
        QTest::newRow("56000 absent") << 56000 << -1;
        QTest::newRow("0 absent") << 0 << -1;
    }
    void rateTable()
    {
        QFETCH(qint32, rate);
        QFETCH(qint32, code);
        QCOMPARE(Global::LookupBaudCode(rate), code);
        // Code -1 has no rate to look up, so the way back is checked for listed rates alone.
        if (code >= 0)
            QCOMPARE(Global::BaudOfCode(code), rate);
    }

    void portList()
    {
        FakeSerialIo io;
        io.setOpenable({1, 3, 4});
        cComm comm(&io, [] { return 0u; });
        QVector<qint32> list;
        QCOMPARE(comm.GetComPortList(list), 3);
        // The list is always 100 long: the ports found stand at the front in rising order and the
        // rest is 0. The returned count, not the size, tells how many are real.
        QCOMPARE(list.size(), 100);
        QCOMPARE(list.mid(0, 4), (QVector<qint32>{1, 3, 4, 0}));
        // Every number tried in rising order, each closed after.
        QStringList expected;
        for (int p = 1; p <= 100; ++p)
            expected << QStringLiteral("sio_open %1").arg(p) << QStringLiteral("sio_close %1").arg(p);
        QCOMPARE(io.calls(), expected);
        QVERIFY(!io.isOpen(1) && !io.isOpen(3) && !io.isOpen(4));
    }

    void openComm_data()
    {
        QTest::addColumn<qint32>("port");
        QTest::addColumn<qint32>("rate");
        QTest::addColumn<qint32>("stopBit");
        QTest::addColumn<qint32>("parity");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<qint32>("result");
        QTest::addColumn<qint16>("baudCode");
        QTest::addColumn<qint16>("stopCode");
        QTest::addColumn<qint16>("parityCode");
        QTest::addColumn<QStringList>("calls");

        // The full sequence of a successful opening. In the sio_ioctl entry 12 is the baud code of
        // 9600 and 3 the combined mode; tests that fail a step expect a shortened form of this
        // list.
        const QStringList configured{"sio_open 2", "sio_ioctl 2 12 3", "sio_flowctrl 2 0",
                                     "sio_DTR 2 1", "sio_RTS 2 1", "sio_getbaud 2",
                                     "sio_SetWriteTimeouts 2 100"};
        QTest::newRow("9600 8N1 opens") << 2 << 9600 << 0 << 0 << QString() << 0 << qint16(12)
                                        << qint16(0) << qint16(0) << configured;
        // Two stop bits give 4 and even parity 24, so the mode is 3 | 4 | 24 = 31.
        QTest::newRow("19200 two stop even opens")
            << 2 << 19200 << 1 << 2 << QString() << 0 << qint16(13) << qint16(4) << qint16(24)
            << QStringList{"sio_open 2", "sio_ioctl 2 13 31", "sio_flowctrl 2 0", "sio_DTR 2 1",
                           "sio_RTS 2 1", "sio_getbaud 2", "sio_SetWriteTimeouts 2 100"};
        // Odd parity gives 8, so the mode is 3 | 8 = 11. The time-out set on opening is 100 even
        // at this slowest rate.
        QTest::newRow("50 odd: time-out floor 100 still")
            << 2 << 50 << 0 << 1 << QString() << 0 << qint16(0) << qint16(0) << qint16(8)
            << QStringList{"sio_open 2", "sio_ioctl 2 0 11", "sio_flowctrl 2 0", "sio_DTR 2 1",
                           "sio_RTS 2 1", "sio_getbaud 2", "sio_SetWriteTimeouts 2 100"};
        // Choices 7 and 9 match no known setting, so the stop and parity codes stay at their
        // initial 0 and the opening goes ahead as 8N1.
        QTest::newRow("unknown choices keep the codes")
            << 2 << 9600 << 7 << 9 << QString() << 0 << qint16(12) << qint16(0) << qint16(0)
            << configured;
        // The rate is turned down before the library is touched, hence the empty call list. The
        // port, stop and parity codes are stored all the same, and the baud code becomes -1.
        QTest::newRow("43000 not in table") << 2 << 43000 << 1 << 2 << QString() << 3 << qint16(-1)
                                            << qint16(4) << qint16(24) << QStringList{};
        QTest::newRow("56000 not in table") << 2 << 56000 << 1 << 1 << QString() << 3 << qint16(-1)
                                            << qint16(4) << qint16(8) << QStringList{};
        // sio_close is called even when sio_open itself was refused.
        QTest::newRow("port 9 refused") << 9 << 9600 << 0 << 0 << QString() << 1 << qint16(12)
                                        << qint16(0) << qint16(0)
                                        << QStringList{"sio_open 9", "sio_close 9"};
        // From here on each row fails one step later: the sequence ends at the failing call, and
        // the port is closed so that it is not left open half configured.
        QTest::newRow("ioctl refused") << 2 << 9600 << 0 << 0 << QString("sio_ioctl") << 1
                                       << qint16(12) << qint16(0) << qint16(0)
                                       << QStringList{"sio_open 2", "sio_ioctl 2 12 3", "sio_close 2"};
        QTest::newRow("flowctrl refused")
            << 2 << 9600 << 0 << 0 << QString("sio_flowctrl") << 1 << qint16(12) << qint16(0)
            << qint16(0) << QStringList{"sio_open 2", "sio_ioctl 2 12 3", "sio_flowctrl 2 0", "sio_close 2"};
        QTest::newRow("DTR refused")
            << 2 << 9600 << 0 << 0 << QString("sio_DTR") << 1 << qint16(12) << qint16(0) << qint16(0)
            << QStringList{"sio_open 2", "sio_ioctl 2 12 3", "sio_flowctrl 2 0", "sio_DTR 2 1",
                           "sio_close 2"};
        QTest::newRow("RTS refused")
            << 2 << 9600 << 0 << 0 << QString("sio_RTS") << 1 << qint16(12) << qint16(0) << qint16(0)
            << QStringList{"sio_open 2", "sio_ioctl 2 12 3", "sio_flowctrl 2 0", "sio_DTR 2 1",
                           "sio_RTS 2 1", "sio_close 2"};
    }
    void openComm()
    {
        QFETCH(qint32, port);
        QFETCH(qint32, rate);
        QFETCH(qint32, stopBit);
        QFETCH(qint32, parity);
        QFETCH(QString, failing);
        QFETCH(qint32, result);
        QFETCH(qint16, baudCode);
        QFETCH(qint16, stopCode);
        QFETCH(qint16, parityCode);
        QFETCH(QStringList, calls);

        Rig rig;
        if (!failing.isEmpty())
            rig.io.failCall(failing);
        rig.timer.start(); // a refused rate must leave it running
        QCOMPARE(rig.comm.OpenComm(port, rate, stopBit, parity), result);

        const cComm::PortSettingsRec &s = rig.comm.PortSettings();
        // The results are 0 for open, 1 for a refusal by the library and 3 for an unlisted rate;
        // 2, for a port already open, is checked in openCommWhenOpenChangesNothing.
        QCOMPARE(s.PortOpen, result == 0);
        QCOMPARE(rig.comm.PortOpen(), result == 0);
        QCOMPARE(s.Port, port);
        QCOMPARE(s.BaudCode, baudCode);
        QCOMPARE(s.StopBitsCode, stopCode);
        QCOMPARE(s.ParityCode, parityCode);
        QCOMPARE(s.DataBitsCode, qint16(3));
        QCOMPARE(rig.io.calls(), calls);
        QCOMPARE(rig.io.isOpen(port), result == 0);
        // A refusal by the library stops the running timer, while an unlisted rate is rejected
        // before that point and leaves it alone.
        QCOMPARE(rig.timer.isActive(), result == 0 || result == 3);
    }

    void openCommWhenOpenChangesNothing()
    {
        Rig rig;
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        rig.io.clearCalls();
        // Every argument differs from those of the first opening, so a setting stored before the
        // already-open check would show up below.
        QCOMPARE(rig.comm.OpenComm(3, 300, 1, 2), 2);
        QVERIFY(rig.io.calls().isEmpty());
        const cComm::PortSettingsRec &s = rig.comm.PortSettings();
        QCOMPARE(s.Port, 1);
        QCOMPARE(s.BaudCode, qint16(12));
        QCOMPARE(s.StopBitsCode, qint16(0));
        QCOMPARE(s.ParityCode, qint16(0));
        QVERIFY(rig.timer.isActive());
    }

    void closeKeepsTimerAndBuffer()
    {
        Rig rig;
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        rig.io.queueRead(1, QByteArray::fromHex("010300"));
        rig.pollAt(10);
        rig.comm.CloseComm();
        QVERIFY(!rig.comm.PortOpen());
        QVERIFY(!rig.io.isOpen(1));
        QVERIFY(rig.timer.isActive());
        // Closing does not discard input: the three bytes gathered by the poll stay readable
        // afterwards.
        QCOMPARE(rig.comm.DataLen(), 3);
        // Reopening keeps what was gathered too.
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        QCOMPARE(rig.comm.GetData(), QByteArray::fromHex("010300"));
    }

    void destructorStopsTimerAndCloses()
    {
        FakeSerialIo io;
        io.setOpenable({2});
        QTimer timer;
        {
            // The inner scope destroys comm while the library and the timer live on, so their
            // state can be examined afterwards.
            cComm comm(&io, [] { return 0u; });
            comm.InitObject(&timer);
            QCOMPARE(comm.OpenComm(2, 9600, 0, 0), 0);
            QVERIFY(timer.isActive());
        }
        QVERIFY(!timer.isActive());
        QVERIFY(!io.isOpen(2));
        // The timer no longer reaches the gone object.
        QVERIFY(QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection));
    }

    void sendDataTimeouts_data()
    {
        QTest::addColumn<qint32>("rate");
        QTest::addColumn<qint32>("timeout");
        // For this 8-byte frame the slow rows follow 512000 / rate, rounded: 1706.7 gives 1707 and
        // 853.3 gives 853. At 9600 the result would be 53, so the floor of 512 applies.
        QTest::newRow("300 bit/s") << 300 << 1707;
        QTest::newRow("600 bit/s") << 600 << 853;
        QTest::newRow("9600 bit/s") << 9600 << 512;
        QTest::newRow("921600 bit/s") << 921600 << 512;
    }
    void sendDataTimeouts()
    {
        QFETCH(qint32, rate);
        QFETCH(qint32, timeout);
        Rig rig;
        QCOMPARE(rig.comm.OpenComm(1, rate, 0, 0), 0);
        rig.io.clearCalls();
        const QByteArray frame = QByteArray::fromHex("0103002800010402");
        QByteArray seen;
        const QByteArray *seenAddress = nullptr;
        QStringList callsAtSend;
        // The slot notes the calls made up to the signal, which proves that OnSend comes after the
        // write and after the old time-out has been restored.
        connect(&rig.comm, &cComm::OnSend, this, [&](const QByteArray &bytes) {
            seen = bytes;
            seenAddress = &bytes;
            callsAtSend = rig.io.calls();
        });
        rig.comm.SendData(frame);
        QCOMPARE(rig.io.written(1), QList<QByteArray>{frame});
        QCOMPARE(rig.io.timeoutAtWrite(1), QList<qint32>{timeout});
        // Set for the write, then the one in force before (100 from opening).
        QCOMPARE(rig.io.timeoutsSet(1), (QList<qint32>{100, timeout, 100}));
        QCOMPARE(callsAtSend,
                 (QStringList{"sio_GetWriteTimeouts 1", "sio_getbaud 1",
                              QStringLiteral("sio_SetWriteTimeouts 1 %1").arg(timeout),
                              "sio_write 1 8", "sio_SetWriteTimeouts 1 100"}));
        QCOMPARE(seen, frame);
        // Comparing addresses shows that the signal hands on the caller's own array by reference,
        // without a copy in between.
        QCOMPARE(seenAddress, &frame);
    }

    void sendDataWithoutRate()
    {
        // A port that reports no rate must not divide by zero.
        Rig rig;
        // Must come before OpenComm, which also asks for the rate when it sets its time-out. Both
        // then fall back to their floors, 100 on opening and 512 for the send.
        rig.io.setBaud(0);
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        rig.comm.SendData(QByteArray("\x01", 1));
        QCOMPARE(rig.io.timeoutAtWrite(1), QList<qint32>{512});
        QCOMPARE(rig.io.timeoutsSet(1).first(), 100);
    }

    void idleGap_data()
    {
        // Reads: tick at which a burst arrives; polls every 50 ms from the
        // first one up to the end tick.
        QTest::addColumn<quint32>("start");
        QTest::addColumn<QList<quint32>>("bursts");
        QTest::addColumn<quint32>("end");
        QTest::addColumn<QList<quint32>>("onCommAt");

        // An event needs more than 100 ms since the last input. With polls every 50 ms, a burst at
        // 1000 is 100 ms old at 1100, which is not enough, and 150 ms old at 1150, which is.
        QTest::newRow("one burst, 150 ms silence") << 1000u << QList<quint32>{1000} << 1150u
                                                   << QList<quint32>{1150};
        QTest::newRow("exactly 100 ms is not yet silence")
            << 1000u << QList<quint32>{1000} << 1100u << QList<quint32>{};
        QTest::newRow("two bursts 50 ms apart: one event")
            << 1000u << QList<quint32>{1000, 1050} << 1300u << QList<quint32>{1200};
        // The second burst restarts the silence: counted from 1100, the poll at 1200 sees exactly
        // 100 ms and the one at 1250 raises the single event.
        QTest::newRow("two bursts 100 ms apart: one event")
            << 1000u << QList<quint32>{1000, 1100} << 1300u << QList<quint32>{1250};
        QTest::newRow("two bursts 200 ms apart: two events")
            << 1000u << QList<quint32>{1000, 1200} << 1400u << QList<quint32>{1150, 1350};
        // 0xFFFFFFCE is 50 below the wrap, so the polls fall at -50, 0, 50 and 100. Unsigned
        // subtraction still gives 150 ms at 0x64, while a plain comparison of ticks would fail.
        QTest::newRow("tick wraps between burst and silence")
            << 0xFFFFFFCEu << QList<quint32>{0xFFFFFFCEu} << 0x00000064u
            << QList<quint32>{0x00000064u};
        QTest::newRow("tick wraps within the silence, not yet 100")
            << 0xFFFFFFCEu << QList<quint32>{0xFFFFFFCEu} << 0x00000032u << QList<quint32>{};
    }
    void idleGap()
    {
        QFETCH(quint32, start);
        QFETCH(QList<quint32>, bursts);
        QFETCH(quint32, end);
        QFETCH(QList<quint32>, onCommAt);

        Rig rig;
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        QList<quint32> events;
        QList<qint32> lenAtEvent;
        connect(&rig.comm, &cComm::OnComm, this, [&] {
            events << rig.now;
            lenAtEvent << rig.comm.DataLen();
        });
        // The end is tested for equality after the poll, since t <= end would be false at once in
        // the rows that wrap. The end tick must therefore lie a multiple of 50 after the start.
        for (quint32 t = start;; t += 50) {
            if (bursts.contains(t))
                rig.io.queueRead(1, QByteArray::fromHex("0103020000"));
            rig.pollAt(t);
            if (t == end)
                break;
        }
        QCOMPARE(events, onCommAt);
        // A listener must find the gathered bytes still in the buffer when the event reaches it.
        for (int i = 0; i < lenAtEvent.size(); ++i)
            QVERIFY(lenAtEvent.at(i) > 0);
    }

    void nothingReadNoEvent()
    {
        Rig rig;
        QSignalSpy spy(&rig.comm, &cComm::OnComm);
        for (quint32 t = 0; t < 1000; t += 50)
            rig.pollAt(t);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(rig.comm.LastReadCount(), -1); // port closed: the library refuses
        QVERIFY(rig.comm.OpenComm(1, 9600, 0, 0) == 0);
        rig.pollAt(1000);
        // An open but quiet line gives 0, which sets it apart from the -1 of a closed port.
        QCOMPARE(rig.comm.LastReadCount(), 0);
        QCOMPARE(spy.count(), 0);
    }

    void getDataTwice()
    {
        Rig rig;
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        const QByteArray reply = QByteArray::fromHex("0103020104B9D5");
        rig.io.queueRead(1, reply.left(3));
        rig.io.queueRead(1, reply.mid(3));
        rig.pollAt(0);
        rig.pollAt(50);
        // A count of 4 shows that the first poll took just the first queued read of 3 bytes; had
        // it taken both, this poll would have read nothing.
        QCOMPARE(rig.comm.LastReadCount(), 4);
        QCOMPARE(rig.comm.DataLen(), reply.size());
        QCOMPARE(rig.comm.GetData(), reply);
        QCOMPARE(rig.comm.DataLen(), 0);
        // Nothing new: one byte, the first of the buffer.
        QCOMPARE(rig.comm.GetData(), reply.left(1));
        QCOMPARE(rig.comm.DataLen(), 0);
    }

    void getDataBeforeAnything()
    {
        Rig rig;
        // An empty buffer still yields one byte, here the initial zero. A caller must look at
        // DataLen to tell this from real input.
        QCOMPARE(rig.comm.GetData(), QByteArray(1, '\0'));
    }

    // One poll drains what the line holds, chunk by chunk, so that a burst
    // larger than a chunk does not wait a poll per chunk.
    void pollDrainsMoreThanAChunk()
    {
        Rig rig;
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        rig.io.queueRead(1, QByteArray(1500, 'x'));
        rig.pollAt(0);
        // The count is the total over the chunks of one poll, not the size of the last chunk.
        QCOMPARE(rig.comm.LastReadCount(), 1500);
        QCOMPARE(rig.comm.DataLen(), 1500);
        rig.pollAt(50);
        QCOMPARE(rig.comm.LastReadCount(), 0);
        QCOMPARE(rig.comm.DataLen(), 1500);
    }

    void overflow_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("chunk");
        // The buffer holds 20480 bytes. 19456 + 1024 fills it exactly; 20000 + 1024 leaves room
        // for 480 and drops 544; in the last row the whole chunk is dropped.
        QTest::newRow("fills exactly") << 19456 << 1024;
        QTest::newRow("last chunk partly fits") << 20000 << 1024;
        QTest::newRow("buffer full already") << 20480 << 1024;
    }
    void overflow()
    {
        QFETCH(int, before);
        QFETCH(int, chunk);
        Rig rig;
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        QByteArray expected;
        quint32 t = 0;
        for (int left = before; left > 0; left -= cComm::kRxChunkSize) {
            const QByteArray part(std::min(left, int(cComm::kRxChunkSize)), 'a');
            rig.io.queueRead(1, part);
            expected += part;
            // Steps of 10 ms keep the silence below the limit, so no event is raised while the
            // buffer is being filled.
            rig.pollAt(t += 10);
        }
        QCOMPARE(rig.comm.DataLen(), before);
        QSignalSpy spy(&rig.comm, &cComm::OnComm);
        rig.io.queueRead(1, QByteArray(chunk, 'b'));
        rig.pollAt(t += 10);
        // The chunk is taken off the line and counted in full even if little or none of it fits.
        QCOMPARE(rig.comm.LastReadCount(), chunk);
        QCOMPARE(rig.comm.DataLen(), std::min(before + chunk, int(cComm::kRxBufSize)));
        expected += QByteArray(chunk, 'b');
        // Truncating the end states the overflow rule: the oldest bytes are kept and the newest
        // are lost.
        expected.truncate(cComm::kRxBufSize);
        // Input that could not be kept still counts as input: one event later.
        rig.pollAt(t += 150);
        QCOMPARE(spy.count(), 1);
        const QByteArray data = rig.comm.GetData();
        QCOMPARE(data.size(), int(cComm::kRxBufSize) < before + chunk ? int(cComm::kRxBufSize)
                                                                       : before + chunk);
        QCOMPARE(data, expected);
        // The buffer takes input again after GetData.
        rig.io.queueRead(1, QByteArray("\x05", 1));
        rig.pollAt(t += 10);
        QCOMPARE(rig.comm.GetData(), QByteArray("\x05", 1));
    }

    void onCommListenerRunsInsideTick()
    {
        Rig rig;
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        rig.io.queueRead(1, QByteArray("\x01\x02", 2));
        rig.pollAt(0);
        QByteArray taken;
        // GetData empties the buffer while pollTick is still running; the length of 0 checked
        // below shows that the poll does not restore it after the signal.
        connect(&rig.comm, &cComm::OnComm, this, [&] { taken = rig.comm.GetData(); });
        rig.pollAt(150);
        QCOMPARE(taken, QByteArray("\x01\x02", 2));
        QCOMPARE(rig.comm.DataLen(), 0);
    }

    void replyScriptedOnWrite()
    {
        // The shape the window and scanner tests use: a reply queued when a
        // frame is written, gathered by the next polls.
        Rig rig;
        // The written frame is echoed as its own reply. It is queued during SendData, so the poll
        // at 0 already finds it, and the event comes at 150.
        rig.io.onWrite = [&](qint32 port, const QByteArray &frame) {
            rig.io.queueRead(port, frame);
        };
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        QSignalSpy spy(&rig.comm, &cComm::OnComm);
        rig.comm.SendData(QByteArray::fromHex("010300280001"));
        rig.pollAt(0);
        rig.pollAt(50);
        rig.pollAt(100);
        rig.pollAt(150);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(rig.comm.GetData(), QByteArray::fromHex("010300280001"));
    }
};

// Supplies a QCoreApplication, which QTimer needs, without a display. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCComm)
#include "tst_ccomm.moc"
