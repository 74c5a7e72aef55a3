// A soak of the window's read buttons against kt60-sim with a mix of faults
// (replies dropped, bad CRCs, replies late by one to two time-outs, noise,
// every reply split): every request must end in exactly one outcome, and no
// value may land in a box it does not belong to. For the record, mbpoll's
// single reads against the same kind of late replies, counting the values it
// reports for another request than the one it asked.
// Prints RESULT lines (see scripts/bench) on stdout; progress on stderr.
#include "benchsupport.h"
#include "ccomm.h"
#include "frmmain.h"
#include "windowcontrols.h"
#include "modbusmaster.h"
#include "simprocess.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

// The response time-out of the soak: short, so that the run takes minutes.
constexpr int kTimeoutMs = 200;
constexpr int kMbpollRuns = 200;

int requestCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KT60_SOAK_REQUESTS", &ok);
    return ok && n > 0 ? n : 2000;
}

// The read buttons and the boxes each fills.
const QList<QPair<const char *, QStringList>> kRows = {
    {"Command8", {"CH1"}},
    {"Command9", {"CH2"}},
    {"Command12", {"CH1", "CH2"}},
    {"Command25", {"NtcTemp"}},
    {"Command20", {"fhGPRSaddr"}},
    {"Command7", {"bt"}},
    {"Command36", {"random_ID"}},
    {"Command2", {"just1"}},
    {"Command14", {"just2"}},
    {"Command22", {"just1", "just2"}},
    {"Command65", {"usart_stop"}},
    {"Command55", {"usart_PS"}},
};

// The simulator's registers, told apart so that a value in the wrong box shows.
const QStringList kSimOptions = {
    QStringLiteral("--ch1"), QStringLiteral("23.5"), QStringLiteral("--ch2"), QStringLiteral("19.8"),
    QStringLiteral("--board"), QStringLiteral("31.2"), QStringLiteral("--id"), QStringLiteral("14972")};

bool soak(const QString &link, int requests)
{
    qputenv("KT60_PORTS", link.toLocal8Bit());
    frmMain window;
    QString message;
    window.setMessageHook([&message](const QString &text, const QString &, QMessageBox::Icon) {
        message = text;
    });
    window.Form_Load();
    const WindowControls ui(window);
    ui.Slaveaddr->setText(QStringLiteral("1"));
    ui.ComboPort->setCurrentIndex(0);
    ui.Combt->setCurrentIndex(ui.Combt->findText(QStringLiteral("9600")));
    window.cmdOpenPort_Click();
    if (!window.portObject()->PortOpen()) {
        std::fprintf(stderr, "the window did not open COM1\n");
        return false;
    }
    ModbusMaster *master = window.master();
    master->setResponseTimeout(std::chrono::milliseconds(kTimeoutMs));

    QMap<QString, int> outcomes;
    int ended = 0;
    QObject::connect(master, &ModbusMaster::finished, &window, [&](const ModbusResult &r) {
        ++outcomes[outcomeName(r.outcome)];
        ++ended;
    });

    // Every text a box takes; the first good reply of a box sets what it
    // must show from then on.
    QHash<QString, QStringList> shown;
    for (const auto &row : kRows) {
        for (const QString &name : row.second) {
            if (shown.contains(name))
                continue;
            shown.insert(name, {});
            if (auto *box = window.findChild<QLineEdit *>(name))
                QObject::connect(box, &QLineEdit::textChanged, box,
                                 [&shown, name](const QString &t) { shown[name].append(t); });
            else if (auto *list = window.findChild<QComboBox *>(name))
                QObject::connect(list, &QComboBox::currentTextChanged, list,
                                 [&shown, name](const QString &t) { shown[name].append(t); });
        }
    }

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer step;
    step.setInterval(1);
    int asked = 0;
    QObject::connect(&step, &QTimer::timeout, &loop, [&] {
        // The next press once the line is free; the last value may still be
        // on its way to its box.
        if (master->isBusy())
            return;
        if (asked == requests) {
            loop.quit();
            return;
        }
        const auto &row = kRows.at(asked % kRows.size());
        if (auto *b = window.findChild<QPushButton *>(QLatin1String(row.first)))
            b->click();
        ++asked;
        if (asked % 200 == 0)
            std::fprintf(stderr, "%d requests, %lld s\n", asked, clock.elapsed() / 1000);
    });
    step.start();
    loop.exec();

    // What each box must show: the text it shows most, blanks aside.
    int wrong = 0;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        QMap<QString, int> counts;
        for (const QString &t : it.value()) {
            if (!t.trimmed().isEmpty())
                ++counts[t];
        }
        QString most;
        for (auto c = counts.cbegin(); c != counts.cend(); ++c) {
            if (most.isEmpty() || c.value() > counts.value(most))
                most = c.key();
        }
        for (auto c = counts.cbegin(); c != counts.cend(); ++c) {
            if (c.key() != most) {
                std::fprintf(stderr, "%s showed %s %d times (else %s)\n", qPrintable(it.key()),
                             qPrintable(c.key()), c.value(), qPrintable(most));
                wrong += c.value();
            }
        }
    }

    int sum = 0;
    QStringList kinds;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it) {
        sum += it.value();
        kinds << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    }
    std::printf("NOTE\tsoak: %d requests in %.0f s at 9600 bit/s, time-out %d ms; outcomes: %s\n", asked,
                clock.elapsed() / 1000.0, kTimeoutMs, qPrintable(kinds.join(QStringLiteral(", "))));
    bool ok = bench::printResult(QStringLiteral("soak: requests without exactly one outcome"),
                                 std::abs(double(asked - sum)), 0);
    ok = bench::printResult(QStringLiteral("soak: values shown in a wrong box"), wrong, 0) && ok;
    if (!message.isEmpty()) {
        std::fprintf(stderr, "a message box came: %s\n", qPrintable(message));
        ok = false;
    }
    return ok;
}

// Single reads of channel 1 and channel 2 in turn, as a script would run
// mbpoll, while some replies come late: a late reply to the one run is read
// by the next as its own.
void mbpollRecord(const QString &link)
{
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty()) {
        std::printf("NOTE\tmbpoll is not installed: its figure is missing\n");
        return;
    }
    const QRegularExpression value(QStringLiteral("\\[(\\d+)\\]:\\s+(-?\\d+)"));
    int reported = 0;
    int wrong = 0;
    for (int i = 0; i < kMbpollRuns; ++i) {
        const bool first = i % 2 == 0;
        QProcess p;
        p.start(mbpoll, {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"), QStringLiteral("1"),
                         QStringLiteral("-b"), QStringLiteral("9600"), QStringLiteral("-P"), QStringLiteral("none"),
                         QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-0"), QStringLiteral("-1"),
                         QStringLiteral("-o"), QString::number(kTimeoutMs / 1000.0),
                         QStringLiteral("-r"), first ? QStringLiteral("40") : QStringLiteral("41"),
                         QStringLiteral("-c"), QStringLiteral("1"), link});
        if (!p.waitForFinished(20000)) {
            p.kill();
            continue;
        }
        const QRegularExpressionMatch m = value.match(QString::fromLocal8Bit(p.readAllStandardOutput()));
        if (!m.hasMatch())
            continue;
        ++reported;
        const int raw = m.captured(2).toInt();
        if (raw != (first ? 235 : 198))
            ++wrong;
    }
    std::printf("RESULT\tsoak, for the record: mbpoll values for another request\t%d of %d reported\t"
                "for the record\t-\n",
                wrong, reported);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    bench::PrivateConfig config;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    SimProcess sim;
    const QStringList faults = {
        QStringLiteral("--drop"), QStringLiteral("5"), QStringLiteral("--bad-crc"), QStringLiteral("5"),
        QStringLiteral("--late"), QStringLiteral("5"), QStringLiteral("--late-min"), QString::number(kTimeoutMs),
        QStringLiteral("--late-max"), QString::number(2 * kTimeoutMs), QStringLiteral("--noise"),
        QStringLiteral("700"), QStringLiteral("--split"), QStringLiteral("20"), QStringLiteral("--seed"),
        QStringLiteral("42")};
    if (!sim.start(kSimOptions + faults)) {
        std::fprintf(stderr, "kt60-sim did not start: %s\n", qPrintable(sim.error()));
        return 1;
    }
    bool ok = soak(sim.linkPath(), requestCount());
    sim.stop();

    // mbpoll with late replies only, a third of them.
    SimProcess late;
    if (late.start(kSimOptions + QStringList{QStringLiteral("--late"), QStringLiteral("30"),
                                             QStringLiteral("--late-min"), QString::number(kTimeoutMs + 50),
                                             QStringLiteral("--late-max"), QString::number(2 * kTimeoutMs),
                                             QStringLiteral("--seed"), QStringLiteral("7")})) {
        mbpollRecord(late.linkPath());
        late.stop();
    }
    return ok ? 0 : 1;
}
