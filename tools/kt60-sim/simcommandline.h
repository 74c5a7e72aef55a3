#pragma once

#include "simengine.h"
#include "simlink.h"
#include "simlistener.h"

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// The options of kt60-sim, read into the modules' settings and the line's.
// Every value is checked here, where it enters: numbers are decimal (010 is
// ten), temperatures finite and within the register's range, and a value
// out of its range is refused with a message that names the option.
class SimCommandLine
{
public:
    enum class Outcome { Run, Help, Version, Error };

    SimCommandLine();

    // arguments as QCoreApplication::arguments() gives them, program first.
    Outcome parse(const QStringList &arguments);

    QString error() const { return m_error; }
    QString helpText() const { return m_parser.helpText(); }
    static QString versionText();

    QString linkPath() const { return m_linkPath; }
    // The symlink of the tap (--tap); empty without one.
    QString tapPath() const { return m_tapPath; }
    // The first module is the one the module options describe.
    QList<SimEngine::Config> modules() const { return m_modules; }
    SimLink::Options lineOptions() const { return m_options; }
    // The TCP ports to serve the modules on besides the pseudo-terminal.
    QList<SimListener::Endpoint> listens() const { return m_listens; }
    std::chrono::milliseconds gatewayTimeout() const { return m_gatewayTimeout; }

private:
    bool fail(const QString &why);
    bool readOptions();
    bool readModules();

    QCommandLineParser m_parser;
    QString m_error;
    QString m_linkPath;
    QString m_tapPath;
    QList<SimEngine::Config> m_modules;
    SimLink::Options m_options;
    QList<SimListener::Endpoint> m_listens;
    std::chrono::milliseconds m_gatewayTimeout{500};
};
