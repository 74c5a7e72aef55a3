#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

// A throw-away PostgreSQL cluster as a child process: made by initdb in a
// temporary folder on the first start(), listening on a free port of
// 127.0.0.1 only (its socket in the same folder), one user, kUser, who logs
// in with a password. The programs come from /usr/lib/postgresql/*/bin. As
// root the server runs as the postgres user (initdb refuses root), who owns
// the folder. stop() is a fast shutdown of the server this object started
// and no other; a second start() comes up on the same port with the same
// databases, for tests of a server that goes away and comes back.
class PostgresCluster
{
public:
    static constexpr std::chrono::seconds kReadyWait{60};
    static constexpr std::chrono::seconds kStopWait{30};
    static constexpr char kUser[] = "rig";
    static constexpr char kPassword[] = "line-2-Secret";

    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // False, with the reason in error(), when PostgreSQL is missing, initdb
    // fails or the server never accepts.
    bool start();
    void stop();

    bool isRunning() const { return m_server.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }
    QString folder() const { return m_dir.path(); }
    // What the server said so far.
    QString log();

    // postgresql://rig@127.0.0.1:PORT/database
    QString url(const QString &database) const;
    // A file that holds the password, for --password-file.
    QString passwordFile() const;
    // The environment that gives a child process the password: PGPASSWORD=...
    static QString passwordVariable();

    // A database made; false, with the reason in error().
    bool createDatabase(const QString &name);
    // One statement through psql in database, its rows as psql -At gives
    // them; empty, with *ok false and the reason in error(), on a failure.
    QString query(const QString &database, const QString &sql, bool *ok = nullptr);

private:
    bool initialise();
    bool startOn(quint16 port);
    // The program as the server's user: itself, or through setpriv as root.
    void run(QProcess &process, const QString &program, const QStringList &arguments);
    bool runToEnd(const QString &program, const QStringList &arguments, QString *out);

    QString m_bin;
    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
    bool m_initialised = false;
    QString m_error;
    QByteArray m_log;
};
