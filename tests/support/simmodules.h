#pragma once

#include "simcommandline.h"
#include "simlink.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Simulated modules in this process on one pseudo-terminal line, given as
// kt60-sim's options ("--modules", "1,5,17", ...), and mapped as COM1 through
// KT60_PORTS for as long as this lives. For tests that link kt60sim_engine.
class SimModules
{
public:
    explicit SimModules(const QStringList &options)
    {
        SimCommandLine commandLine;
        const QString path = m_dir.filePath(QStringLiteral("com1"));
        if (commandLine.parse(QStringList{QStringLiteral("kt60-sim"), QStringLiteral("--link"), path} + options)
            != SimCommandLine::Outcome::Run) {
            m_error = commandLine.error();
            return;
        }
        m_link = std::make_unique<SimLink>(commandLine.modules(), commandLine.lineOptions());
        if (!m_link->open(path, &m_error)) {
            m_link.reset();
            return;
        }
        m_link->start();
        qputenv("KT60_PORTS", m_link->linkPath().toLocal8Bit());
    }
    ~SimModules()
    {
        if (m_link)
            m_link->stop();
        qunsetenv("KT60_PORTS");
    }
    SimModules(const SimModules &) = delete;
    SimModules &operator=(const SimModules &) = delete;

    bool isRunning() const { return m_link != nullptr; }
    QString error() const { return m_error; }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_error;
    std::unique_ptr<SimLink> m_link;
};
