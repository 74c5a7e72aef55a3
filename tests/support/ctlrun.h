#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One run of the kt60ctl program: its status (-1 when it crashed or did not
// end in time) and what it printed. KT60_PORTS is not handed down, so that
// the ports are the ones the test names, unless environment gives it
// ("KT60_PORTS=...", one VAR=value each).
struct CtlRun
{
    int status = -1;
    QString out;
    QString err;
};

inline CtlRun runProgram(const QString &program, const QStringList &args, int waitMs = 120000,
                         const QStringList &environment = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KT60_PORTS"));
    for (const QString &e : environment)
        env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        p.waitForFinished();
    }
    CtlRun r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
