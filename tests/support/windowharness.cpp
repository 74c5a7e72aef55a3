#include "windowharness.h"

#include <QMenu>

WindowHarness::WindowHarness(SerialIo *io)
    : window(std::make_unique<frmMain>(io)), ui(*window), state(*window)
{
    window->setMessageHook([this](const QString &text, const QString &title,
                                  QMessageBox::Icon icon) { messages.append({text, title, icon}); });
    window->Form_Load();
}

bool WindowHarness::open(int port, int rate)
{
    const int p = ui.ComboPort->findText(QStringLiteral("COM%1").arg(port));
    const int r = ui.Combt->findText(QString::number(rate));
    if (p < 0 || r < 0)
        return false;
    ui.ComboPort->setCurrentIndex(p);
    ui.Combt->setCurrentIndex(r);
    window->cmdOpenPort_Click();
    return state.portObject() && state.portObject()->PortOpen();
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
    return window->monitorText().count(prefix);
}

void isolateSettings(QTemporaryDir &dir)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

QByteArray hexBytes(const char *text)
{
    return GetByteArrForHexString(QString::fromLatin1(text), QStringLiteral(" "));
}
