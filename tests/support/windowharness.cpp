/*
 * Drives the main window as a user would and records what it says. The constructor hooks message
 * boxes and questions into lists, so no dialog waits for a click; open(), press() and apply() then
 * work the controls, and the monitor text shows when a reply has come. The free functions at the
 * end keep saved settings and the port map from leaking into a test.
 */
#include "windowharness.h"

#include <QSettings>

#include "linkkeeper.h"

#include <QtCore/qtestsupport_core.h>
#include <QMenu>

// ui looks its controls up in *window, so window must stay declared before ui in the struct.
WindowHarness::WindowHarness(SerialIo *io)
    : window(std::make_unique<frmMain>(io)), ui(*window)
{
    window->setMessageHook([this](const QString &text, const QString &title,
                                  QMessageBox::Icon icon) { messages.append({text, title, icon}); });
    window->setQuestionHook([this](const QString &text, const QString &title,
                                   const QStringList &choices) {
        // A set answer that is not among the choices gives -1, as indexOf() finds nothing.
        questions.append({text, title, choices});
        if (!answer.isEmpty())
            return int(choices.indexOf(answer));
        // The write-only choice wins where it is offered; otherwise the plain write choice is
        // taken, or -1 when neither is there.
        const int writeOnly = int(choices.indexOf(LinkKeeper::writeOnlyChoice()));
        return writeOnly >= 0 ? writeOnly : int(choices.indexOf(LinkKeeper::writeChoice()));
    });
    // Loaded only after both hooks are in place, so that anything shown during the load is caught
    // too.
    window->Form_Load();
}

bool WindowHarness::open(int port, int rate)
{
    const int p = ui.ComboPort->findText(QStringLiteral("COM%1").arg(port));
    const int r = ui.Combt->findText(QString::number(rate));
    // Both entries are looked up before either is selected, so an unknown port or rate leaves the
    // panel as it was.
    if (p < 0 || r < 0)
        return false;
    ui.ComboPort->setCurrentIndex(p);
    ui.Combt->setCurrentIndex(r);
    window->cmdOpenPort_Click();
    return window->portObject() && window->portObject()->PortOpen();
}

QString WindowHarness::shown(const QString &name) const
{
    if (auto *box = window->findChild<QLineEdit *>(name))
        return box->text();
    if (auto *list = window->findChild<QComboBox *>(name))
        return list->currentText();
    return QStringLiteral("<no control %1>").arg(name);
}

void WindowHarness::setShown(const QString &name, const QString &text)
{
    // A text the list does not have makes findText() give -1, which clears the selection.
    if (auto *box = window->findChild<QLineEdit *>(name))
        box->setText(text);
    else if (auto *list = window->findChild<QComboBox *>(name))
        list->setCurrentIndex(list->findText(text));
}

void WindowHarness::press(const QString &button)
{
    if (auto *b = window->findChild<QPushButton *>(button))
        b->click();
}

bool WindowHarness::apply(const QStringList &inputs)
{
    for (const QString &input : inputs) {
        if (input.startsWith(QLatin1String("press "))) {
            // Counted before the press, since a reply may already be shown when click() returns.
            // If the sent count has not grown by then, there is nothing to wait for.
            const int sent = monitorCount(QStringLiteral("发送: "));
            const int received = monitorCount(QStringLiteral("接收: "));
            press(input.mid(6));
            if (monitorCount(QStringLiteral("发送: ")) > sent
                && !QTest::qWaitFor([&] { return monitorCount(QStringLiteral("接收: ")) > received; },
                                    kLineWaitMs)) {
                qWarning("no reply after %s", qPrintable(input));
                return false;
            }
            continue;
        }
        const int hash = input.indexOf(QLatin1Char('#'));
        const int eq = input.indexOf(QLatin1Char('='));
        // A name must stand before the sign, hence > 0: "Combt#2" selects entry 2 of Combt, while
        // "#2" falls through to the warning.
        if (hash > 0) {
            auto *list = window->findChild<QComboBox *>(input.left(hash));
            if (!list) {
                qWarning("no list for %s", qPrintable(input));
                return false;
            }
            list->setCurrentIndex(input.mid(hash + 1).toInt());
        } else if (eq > 0) {
            setShown(input.left(eq), input.mid(eq + 1));
        } else {
            qWarning("no input %s", qPrintable(input));
            return false;
        }
    }
    return true;
}

QAction *WindowHarness::toolsEntry(const QString &text) const
{
    const QList<QAction *> actions = ui.menuTools->actions();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

int WindowHarness::monitorCount(const QString &prefix) const
{
    // Counts the prefix anywhere in the whole monitor text, so callers compare two counts instead
    // of relying on one.
    return window->monitorText().count(prefix);
}

void isolateSettings(QTemporaryDir &dir)
{
    QStandardPaths::setTestModeEnabled(true);
    // setPath() does not reach QSettings objects that already exist, so this has to run before the
    // window is made; dir must outlive their use.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

void resetWindowSettings()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       frmMain::settingsApplicationName(), frmMain::settingsApplicationName());
    settings.clear();
    // Written out at once, so that the next window reads the emptied settings.
    settings.sync();
    qunsetenv("KT60_PORTS");
}

QByteArray hexBytes(const char *text)
{
    return GetByteArrForHexString(QString::fromLatin1(text), QStringLiteral(" "));
}
