#include "commissioning.h"
#include "modbusmaster.h"
#include "readall.h"
#include "simwindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QString lastMonitorLine(const WindowHarness &h)
{
    const QStringList lines = h.window->monitorText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast();
}

} // namespace

class tst_Commission : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void readAllFillsEveryBox();
    void readAllSumsUpFailures();
    void readAllRefusesABadAddressBeforeAnyChange();

private:
    QTemporaryDir m_settingsDir;
};

void tst_Commission::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_Commission::init()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       frmMain::settingsApplicationName(), frmMain::settingsApplicationName());
    settings.clear();
    settings.sync();
    qunsetenv("KT60_PORTS");
}

void tst_Commission::readAllFillsEveryBox()
{
    SimWindow s(distinctModule());
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    for (const char *box : {"CH1", "CH2", "just1", "just2", "random_ID", "fhGPRSaddr", "NtcTemp"})
        h.setShown(QLatin1String(box), QStringLiteral("99"));
    h.window->bt->setCurrentIndex(0);
    h.window->Array_type_CH1->setCurrentIndex(0);
    h.window->Array_type_CH2->setCurrentIndex(1);
    h.window->setMonitorText(QString());

    h.press(QStringLiteral("cmdReadAll"));
    QTRY_VERIFY_WITH_TIMEOUT(lastMonitorLine(h).startsWith(QStringLiteral("读取全部: ")), kLineWaitMs);

    const QList<QPair<const char *, const char *>> expected = {
        {"CH1", "24.7"},      {"CH2", "19.1"},      {"just1", "1.2"},       {"just2", "-0.7"},
        {"random_ID", "14972"}, {"fhGPRSaddr", "1"}, {"bt", "9600"},        {"usart_PS", "EVEN"},
        {"usart_stop", "2.0"}, {"NtcTemp", "31.2"},  {"Array_type_CH1", "PT1000"},
        {"Array_type_CH2", "PT100"},
    };
    for (const auto &[name, value] : expected)
        QCOMPARE(h.shown(QLatin1String(name)), QLatin1String(value));
    QCOMPARE(lastMonitorLine(h), QStringLiteral("读取全部: 9 项全部成功"));
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), ReadAll::buttons().size());
    QCOMPARE(h.monitorCount(QStringLiteral("接收: ")), ReadAll::buttons().size());
    QVERIFY2(h.window->random_ID->toolTip().contains(QStringLiteral("0x3A7C")),
             qPrintable(h.window->random_ID->toolTip()));
    QVERIFY(h.window->cmdReadAll->isEnabled());
    QVERIFY(h.messages.isEmpty());
}

void tst_Commission::readAllSumsUpFailures()
{
    SimEngine::Config c = distinctModule();
    c.forcedException = SimEngine::kIllegalAddress;
    SimWindow s(c);
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    h.setShown(QStringLiteral("CH1"), QStringLiteral("99"));

    h.press(QStringLiteral("cmdReadAll"));
    QTRY_VERIFY_WITH_TIMEOUT(lastMonitorLine(h).startsWith(QStringLiteral("读取全部: ")), kLineWaitMs);
    const QString summary = lastMonitorLine(h);
    QVERIFY2(summary.startsWith(QStringLiteral("读取全部: 0 项成功, 9 项失败: ")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("波特率 (异常 非法数据地址)")), qPrintable(summary));
    // A box whose read failed keeps its blank, as after its own button.
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral(" "));
    QVERIFY(h.window->cmdReadAll->isEnabled());
}

void tst_Commission::readAllRefusesABadAddressBeforeAnyChange()
{
    SimWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    h.setShown(QStringLiteral("CH1"), QStringLiteral("12.3"));
    h.setShown(QStringLiteral("Slaveaddr"), QStringLiteral("256"));

    h.press(QStringLiteral("cmdReadAll"));
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages.at(0).text.contains(QStringLiteral("站地址")));
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral("12.3"));
    QCOMPARE(h.window->master()->waiting(), 0);
    QVERIFY(!h.window->master()->isBusy());
    QCOMPARE(s.line().framesHeard(), 0);
}

QTEST_MAIN(tst_Commission)
#include "tst_commission.moc"
