#include "frame.h"

#include <QtTest>

class tst_frame : public QObject
{
    Q_OBJECT

private slots:
    void completion_data();
    void completion();
};

void tst_frame::completion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("frame");
    QTest::newRow("00 03 00 00 00 05 scan probe") << "00 03 00 00 00 05" << "00 03 00 00 00 05 84 18";
    QTest::newRow("01 03 00 28 00 01 channel 1 read") << "01 03 00 28 00 01" << "01 03 00 28 00 01 04 02";
    QTest::newRow("01 06 00 03 00 05 rate write") << "01 06 00 03 00 05" << "01 06 00 03 00 05 B9 C9";
}

void tst_frame::completion()
{
    QFETCH(QString, text);
    QFETCH(QString, frame);
    bool ok = false;
    QCOMPARE(GetHEXString(CompleteRequest(text, &ok)), frame);
    QVERIFY(ok);
}

QTEST_APPLESS_MAIN(tst_frame)
#include "tst_frame.moc"
