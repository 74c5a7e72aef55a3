/*
 * Drives the real window against a simulated module. open() starts the simulator, publishes its
 * link through the environment, loads the window and works its controls as a user would, giving up
 * at the first step that fails. finish() takes it all down in reverse order, and the destructor
 * calls it too, so a half-finished open() is also cleaned up.
 */
#include "windowbench.h"

#include "ccomm.h"
#include "windowcontrols.h"

#include <QComboBox>
#include <QGuiApplication>

#include <cstdio>

WindowBench::WindowBench(const char *name) : m_name(name) {}

WindowBench::~WindowBench()
{
    // The window must go here and not with the members: its hook writes to m_messages, which is
    // declared after m_window and so would be destroyed before it.
    finish();
}

bool WindowBench::open(const QString &simulatorProgram, const QStringList &options, int rate)
{
    m_simulator = std::make_unique<SimProcess>(simulatorProgram);
    if (!m_simulator->start(options)) {
        std::fprintf(stderr, "%s: %s\n", m_name, qPrintable(m_simulator->error()));
        return false;
    }
    // The link path is known only once the simulator runs, and it has to be in the environment
    // before the window loads its ports.
    qputenv("KT60_PORTS", m_simulator->linkPath().toLocal8Bit());

    m_window = std::make_unique<frmMain>();
    m_window->setMessageHook([this](const QString &text, const QString &, QMessageBox::Icon) {
        m_messages << text;
    });
    m_window->show();
    m_window->Form_Load();
    const QString said = m_messages.join(QStringLiteral("; "));
    const WindowControls ui(*m_window);
    const int com1 = ui.ComboPort->findText(QStringLiteral("COM1"));
    if (com1 < 0) {
        std::fprintf(stderr, "%s: COM1 is not in the port list (%s)\n", m_name, qPrintable(said));
        return false;
    }
    ui.ComboPort->setCurrentIndex(com1);
    ui.Combt->setCurrentIndex(ui.Combt->findText(QString::number(rate)));
    m_window->cmdOpenPort_Click();
    // Success is read from the port itself after the click, not from a message box.
    if (!portOpen()) {
        std::fprintf(stderr, "%s: COM1 did not open (%s)\n", m_name, qPrintable(said));
        return false;
    }
    std::fprintf(stderr, "%s: platform %s, COM1 = %s open\n", m_name,
                 qPrintable(QGuiApplication::platformName()),
                 qPrintable(m_simulator->linkPath()));
    return true;
}

bool WindowBench::portOpen() const
{
    // There is no window before open() or after finish(); both count as a closed port.
    const cComm *port = m_window ? m_window->portObject() : nullptr;
    return port && port->PortOpen();
}

void WindowBench::finish()
{
    if (m_window) {
        // The port closes while the simulator still holds the other end of the line. Resetting the
        // pointer makes a second finish() skip this block.
        m_window->cmdClosePort_Click();
        m_window->close();
        m_window.reset();
    }
    if (m_simulator)
        m_simulator->stop();
}

QStringList WindowBench::arguments(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

QCommandLineOption WindowBench::simulatorOption(const QString &defaultProgram)
{
    return QCommandLineOption(QStringLiteral("sim"), QStringLiteral("The simulator program."),
                              QStringLiteral("PATH"), defaultProgram);
}

void WindowBench::preferOffscreen()
{
    // A platform set by the caller wins. Call this before QApplication is created, since that is
    // when Qt picks its platform.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
