/*
 * Puts a window over simulated modules in one process. Each config gets its own SimLink at com1,
 * com2 and so on in dir, the joined paths go into KT60_PORTS, and only then is the harness made,
 * because making it loads the window.
 */
#include "simwindow.h"

#include <QLineEdit>

SimWindow::SimWindow(const SimEngine::Config &config, const SimLink::Options &options)
    : SimWindow(QList<SimEngine::Config>{config}, options)
{
}

SimWindow::SimWindow(const QList<SimEngine::Config> &modules, const SimLink::Options &options)
{
    QStringList paths;
    for (int i = 0; i < modules.size(); ++i) {
        links.push_back(std::make_unique<SimLink>(modules.at(i), options));
        SimLink &link = *links.back();
        QString error;
        if (!dir.isValid() || !link.open(dir.path() + QStringLiteral("/com%1").arg(i + 1), &error)) {
            qWarning("no simulated line: %s", qPrintable(error));
            // harness stays null here, so a later open() returns false.
            return;
        }
        link.start();
        paths << link.linkPath();
    }
    qputenv("KT60_PORTS", paths.join(QLatin1Char(',')).toLocal8Bit());
    harness = std::make_unique<WindowHarness>();
    harness->ui.Slaveaddr->setText(QStringLiteral("1"));
}

SimWindow::~SimWindow()
{
    // The window goes first, while the lines it may have open are still served.
    harness.reset();
    for (const std::unique_ptr<SimLink> &link : links)
        link->stop();
}

quint16 SimWindow::reg(quint16 r, int port)
{
    return line(port).withEngine([r](SimEngine &e) { return e.readRegister(r); });
}

SimEngine::Config distinctModule()
{
    // Temperatures and offsets are in tenths: 235 + 12 = 247 reads as 24.7, and 198 - 7 = 191 as
    // 19.1.
    SimEngine::Config c;
    c.ch1Tenths = 235;
    c.ch2Tenths = 198;
    c.offset1 = 12;
    c.offset2 = -7;
    c.boardTenths = 312;
    c.hardwareId = 0x3A7C;
    c.rateIndex = 5;
    c.stopIndex = 2;
    c.parityIndex = 2;
    c.type1 = 1;
    c.type2 = 0;
    return c;
}
