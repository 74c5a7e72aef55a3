#pragma once

#include "ccomm.h"
#include "frame.h"
#include "frmmain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

// What the window tests share: the main window with its message boxes caught,
// the saved settings kept away from the user's own, and a few readings.

struct CaughtMessage {
    QString text;
    QString title;
    QMessageBox::Icon icon;
};

// A generous bound for anything that crosses a real or simulated line: a
// read takes about half a second by design.
constexpr std::chrono::milliseconds kLineWait{10000};
constexpr int kLineWaitMs = int(kLineWait.count());

// The window over io (nullptr: the system's serial ports, as KT60_PORTS maps
// them), loaded.
struct WindowHarness {
    explicit WindowHarness(SerialIo *io = nullptr)
    {
        window = std::make_unique<frmMain>(io);
        window->messageHook = [this](const QString &text, const QString &title,
                                     QMessageBox::Icon icon) {
            messages.append({text, title, icon});
        };
        window->Form_Load();
    }

    // Selects COMport at rate in the port panel and presses "打开".
    bool open(int port, int rate)
    {
        const int p = window->ComboPort->findText(QStringLiteral("COM%1").arg(port));
        const int r = window->Combt->findText(QString::number(rate));
        if (p < 0 || r < 0)
            return false;
        window->ComboPort->setCurrentIndex(p);
        window->Combt->setCurrentIndex(r);
        window->cmdOpenPort_Click();
        return window->oComm && window->oComm->PortOpen();
    }

    // A box's text, or a list's shown text.
    QString shown(const QString &name) const
    {
        if (auto *box = window->findChild<QLineEdit *>(name))
            return box->text();
        if (auto *list = window->findChild<QComboBox *>(name))
            return list->currentText();
        return QStringLiteral("<no control %1>").arg(name);
    }

    void setShown(const QString &name, const QString &text)
    {
        if (auto *box = window->findChild<QLineEdit *>(name))
            box->setText(text);
        else if (auto *list = window->findChild<QComboBox *>(name))
            list->setCurrentIndex(list->findText(text));
    }

    void press(const QString &button)
    {
        if (auto *b = window->findChild<QPushButton *>(button))
            b->click();
    }

    int monitorCount(const QString &prefix) const
    {
        return window->monitorText().count(prefix);
    }

    std::unique_ptr<frmMain> window;
    QList<CaughtMessage> messages;
};

// Saved settings under a folder of the test's own.
inline void isolateSettings(QTemporaryDir &dir)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

inline QByteArray hexBytes(const char *text)
{
    return GetByteArrForHexString(QString::fromLatin1(text), QStringLiteral(" "));
}
