// The records on a thread of their own: answers in order on the owner's
// thread, a store that cannot be opened refused with why and opened again
// at the next request, no answer after the owner has gone, and the store's
// notices on the owner's thread ahead of the answer they came with.
#include "recordthread.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 30000;

TestRecord recordOf(int module, const QString &verdict)
{
    TestRecord r;
    r.id = QUuid::createUuid();
    r.moduleId = module;
    r.plan = QStringLiteral("line 3");
    r.rig = QStringLiteral("rig 2");
    r.start = TestRecord::now();
    r.end = r.start.addSecs(5);
    r.verdict = verdict;
    r.steps.append({QStringLiteral("id"), verdict, {{QStringLiteral("id"), module}}, {}, QString()});
    return r;
}

} // namespace

class tst_RecordThread : public QObject
{
    Q_OBJECT

private slots:
    void answersInOrderOnTheOwnersThread();
    void storeAwayIsRefusedThenTakenBack();
    void noAnswerAfterTheOwnerHasGone();
    void noticesComeBeforeTheirAnswer();
};

void tst_RecordThread::answersInOrderOnTheOwnersThread()
{
    QTemporaryDir dir;
    RecordThread records;
    records.open(QStringLiteral("sqlite://") + dir.filePath(QStringLiteral("r.sqlite")));
    QStringList answers;
    bool allHere = true;
    const auto here = [&allHere] { allHere = allHere && QThread::currentThread() == qApp->thread(); };
    for (int i = 0; i < 5; ++i) {
        records.add(recordOf(100 + i, i == 2 ? QStringLiteral("fail") : QStringLiteral("pass")),
                    [&answers, here, i](bool ok, const QString &why) {
                        here();
                        answers << (ok ? QStringLiteral("added %1").arg(i) : why);
                    });
    }
    RecordFilter failed;
    failed.verdict = QStringLiteral("fail");
    records.find(failed, [&answers, here](bool ok, const QVector<TestRecord> &found, const QString &why) {
        here();
        answers << (ok && found.size() == 1 ? QStringLiteral("found %1").arg(*found.first().moduleId) : why);
    });
    QCOMPARE(records.pending(), 7); // the open, five adds, the find
    QTRY_COMPARE_WITH_TIMEOUT(records.pending(), 0, kWaitMs);
    QCOMPARE(answers, (QStringList{"added 0", "added 1", "added 2", "added 3", "added 4", "found 102"}));
    QVERIFY(allHere);
}

void tst_RecordThread::storeAwayIsRefusedThenTakenBack()
{
    QTemporaryDir dir;
    // A regular file where the store's folder should be.
    const QString blocker = dir.filePath(QStringLiteral("db"));
    {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    RecordThread records;
    QString openWhy;
    bool opened = true;
    records.open(QStringLiteral("sqlite://%1/r.sqlite").arg(blocker), [&](bool ok, const QString &why) {
        opened = ok;
        openWhy = why;
    });
    QString addWhy;
    bool added = true;
    records.add(recordOf(7, QStringLiteral("pass")), [&](bool ok, const QString &why) {
        added = ok;
        addWhy = why;
    });
    QTRY_COMPARE_WITH_TIMEOUT(records.pending(), 0, kWaitMs);
    QVERIFY(!opened);
    QVERIFY(!openWhy.isEmpty());
    QVERIFY(!added);
    QCOMPARE(addWhy, openWhy);

    // The folder can be made now: the next request opens the store.
    QVERIFY(QFile::remove(blocker));
    records.add(recordOf(8, QStringLiteral("pass")), [&](bool ok, const QString &why) {
        added = ok;
        addWhy = why;
    });
    int found = -1;
    records.find({}, [&](bool ok, const QVector<TestRecord> &list, const QString &) { found = ok ? int(list.size()) : -1; });
    QTRY_COMPARE_WITH_TIMEOUT(records.pending(), 0, kWaitMs);
    QVERIFY2(added, qPrintable(addWhy));
    QCOMPARE(found, 1);
}

void tst_RecordThread::noAnswerAfterTheOwnerHasGone()
{
    QTemporaryDir dir;
    bool answered = false;
    {
        RecordThread records;
        records.open(QStringLiteral("sqlite://") + dir.filePath(QStringLiteral("r.sqlite")));
        for (int i = 0; i < 20; ++i)
            records.add(recordOf(i, QStringLiteral("pass")), [&answered](bool, const QString &) { answered = true; });
    }
    QTest::qWait(100);
    QVERIFY(!answered);
}

QTEST_GUILESS_MAIN(tst_RecordThread)
void tst_RecordThread::noticesComeBeforeTheirAnswer()
{
    QTemporaryDir dir;
    RecordThread records;
    QStringList heard;
    bool allHere = true;
    const auto here = [&allHere] { allHere = allHere && QThread::currentThread() == qApp->thread(); };
    RecordStoreOptions options;
    // No server on port 1: each record is held in the folder.
    options.holdPath = dir.filePath(QStringLiteral("hold.sqlite"));
    options.passwordFile = dir.filePath(QStringLiteral("password"));
    QFile password(options.passwordFile);
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write("not-sent\n");
    password.close();
    options.notice = [&heard, here](const QString &line) {
        here();
        heard << line.section(QLatin1Char(';'), -1).trimmed();
    };
    records.open(QStringLiteral("postgresql://rig@127.0.0.1:1/line"), options,
                 [&heard](bool ok, const QString &why) { heard << (ok ? QStringLiteral("opened") : why); });
    QCOMPARE(records.passwordFile(), options.passwordFile);
    for (int i = 0; i < 2; ++i) {
        records.add(recordOf(200 + i, QStringLiteral("pass")), [&heard, here, i](bool ok, const QString &why) {
            here();
            heard << (ok ? QStringLiteral("added %1").arg(i) : why);
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(records.pending(), 0, kWaitMs);
    QCOMPARE(heard, (QStringList{"opened", "held locally, 1 waiting", "added 0", "held locally, 2 waiting",
                                 "added 1"}));
    QVERIFY(allHere);
}

#include "tst_recordthread.moc"
