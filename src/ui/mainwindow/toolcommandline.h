#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The options of kt60tool. They are read before the window toolkit starts,
// so --help, --version and a wrong option need no display.
//
// Exit status: 0 after --help or --version, 1 for a wrong option or
// argument; otherwise the window's.
class ToolCommandLine
{
public:
    enum class Outcome { Run, Help, Version, Error };
    static constexpr int kUsageError = 1;

    ToolCommandLine();

    // arguments as QCoreApplication::arguments() gives them, program first.
    Outcome parse(const QStringList &arguments);

    QString error() const { return m_error; }
    QString helpText() const;
    static QString versionText();
    // "zh" or "en" when --lang named one, else empty: the saved choice.
    QString language() const { return m_language; }

private:
    QCommandLineParser m_parser;
    QString m_error;
    QString m_language;
};
