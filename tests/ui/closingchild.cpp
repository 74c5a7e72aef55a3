// The window as the program shows it, closed while one of its long actions
// waits for a module, for the test that sees the program end then.
//
//   closingchild ACTION [FILE]
//
// COM1 (KT60_PORTS) is opened at 9600 with station address 1, ACTION is
// started (apply FILE, save FILE, readall, follow, busscan), and the window is
// closed a moment later with no box open. Says "busy at close" when the action
// was still waiting then, and "ended" once the event loop has returned. No
// hook catches the window's boxes: a box opened after the close is a real
// modal one, and the program then never ends.
#include "busscandialog.h"
#include "commissioning.h"
#include "frmmain.h"
#include "linkkeeper.h"
#include "modbusmaster.h"
#include "module1.h"
#include "profilesession.h"
#include "readall.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

// Longer than the whole test waits: the action is surely waiting at the close.
constexpr std::chrono::milliseconds kLongTimeout{8000};
constexpr std::chrono::milliseconds kCloseAfter{300};

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Starts the action; false when it is no action or cannot start.
bool start(frmMain &window, const QString &action, const QString &file)
{
    Commissioning &c = *window.commissioning();
    if (action == QLatin1String("apply")) {
        c.profiles()->applyFrom(file);
        return c.profiles()->isBusy();
    }
    if (action == QLatin1String("save")) {
        c.profiles()->saveTo(file);
        return c.profiles()->isBusy();
    }
    if (action == QLatin1String("readall")) {
        window.findChild<QPushButton *>(QStringLiteral("cmdReadAll"))->click();
        return c.readAll()->isRunning();
    }
    if (action == QLatin1String("follow")) {
        // The one question before the close is answered by following; one
        // asked after it would be a real box.
        QPointer<frmMain> guarded(&window);
        window.setQuestionHook([guarded](const QString &, const QString &, const QStringList &choices) {
            if (!guarded || !guarded->isVisible())
                say("asked after close");
            return int(choices.indexOf(LinkKeeper::followChoice()));
        });
        window.findChild<QLineEdit *>(QStringLiteral("fhGPRSaddr"))->setText(QStringLiteral("7"));
        window.findChild<QPushButton *>(QStringLiteral("Command21"))->click();
        window.setQuestionHook({});
        return c.linkKeeper()->isFollowing() || c.pending() > 0;
    }
    if (action == QLatin1String("busscan")) {
        window.openBusScan();
        BusScanDialog *dialog = window.busScanDialog();
        if (!dialog)
            return false;
        dialog->spinTimeout->setValue(dialog->spinTimeout->maximum());
        dialog->cmdStart_Click();
        return dialog->scanner()->isRunning();
    }
    return false;
}

bool busy(frmMain &window)
{
    const Commissioning &c = *window.commissioning();
    BusScanDialog *dialog = window.busScanDialog();
    return c.pending() > 0 || c.profiles()->isBusy() || c.readAll()->isRunning()
           || c.linkKeeper()->isFollowing() || (dialog && dialog->scanner()->isRunning());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    frmMain *window = Module1::ShowMainForm();
    window->master()->setResponseTimeout(kLongTimeout);
    window->findChild<QLineEdit *>(QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
    auto *rates = window->findChild<QComboBox *>(QStringLiteral("Combt"));
    rates->setCurrentIndex(rates->findText(QStringLiteral("9600")));
    window->cmdOpenPort_Click();
    if (!window->commissioning()->portOpen()) {
        say("port not open");
        return 3;
    }
    if (!start(*window, args.at(1), args.value(2))) {
        say("not started");
        return 4;
    }
    QTimer::singleShot(kCloseAfter, window, [window] {
        say(busy(*window) ? "busy at close" : "idle at close");
        window->close();
    });
    const int status = app.exec();
    say("ended");
    return status;
}
