/*
 * Creates a throwaway PostgreSQL cluster in a temporary folder, runs its server on a loopback port
 * and queries it through psql. The first start() runs initdb; later ones reuse the data, so
 * databases outlive a stop(). The server and initdb go through run(), which changes to the
 * postgres user when the test is root, while the client tools start directly. Server output
 * gathers in m_log, and failures leave their reason in m_error.
 */
#include "postgrescluster.h"

#include "childprocess.h"

#include <QCollator>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kRetryPause{100};
constexpr std::chrono::seconds kToolWait{60};

// The newest version's programs.
QString findBin()
{
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    // Compares digits as numbers, so that 16 comes before 9; plain text order would put 9 first.
    numeric.setNumericMode(true);
    std::sort(versions.begin(), versions.end(), [&](const QString &a, const QString &b) { return numeric.compare(a, b) > 0; });
    for (const QString &v : std::as_const(versions)) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
        // Both programs are required, as a version's folder may hold the client tools alone.
        if (QFile::exists(bin + QStringLiteral("/postgres")) && QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return QString();
}

} // namespace

PostgresCluster::PostgresCluster() : m_bin(findBin())
{
    // The server logs to stderr by default; merged, readAll() gets it together with stdout.
    m_server.setProcessChannelMode(QProcess::MergedChannels);
}

PostgresCluster::~PostgresCluster()
{
    stop();
}

QString PostgresCluster::url(const QString &database) const
{
    // The URL carries no password. Clients take it from passwordFile() or passwordVariable(). The
    // port is good only after a successful start().
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(QLatin1String(kUser)).arg(m_port).arg(database);
}

QString PostgresCluster::passwordFile() const
{
    return m_dir.filePath(QStringLiteral("password"));
}

QString PostgresCluster::passwordVariable()
{
    return QStringLiteral("PGPASSWORD=") + QLatin1String(kPassword);
}

// PostgreSQL refuses to run as root, so root goes through setpriv. That replaces itself with the
// program instead of staying as its parent, so the process id remains the server's own and the
// signals in stop() reach it. The working directory is the cluster's folder because the postgres
// user may have no access to the caller's.
void PostgresCluster::run(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setWorkingDirectory(m_dir.path());
    if (::geteuid() == 0) {
        process.setProgram(QStringLiteral("setpriv"));
        // The -- ends setpriv's own options; what follows, such as -D, belongs to the program.
        process.setArguments(QStringList{QStringLiteral("--reuid=postgres"), QStringLiteral("--regid=postgres"),
                                         QStringLiteral("--init-groups"), QStringLiteral("--")}
                             + QStringList{program} + arguments);
    } else {
        process.setProgram(program);
        process.setArguments(arguments);
    }
    process.start();
}

bool PostgresCluster::runToEnd(const QString &program, const QStringList &arguments, QString *out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    run(p, program, arguments);
    const int wait = int(std::chrono::milliseconds(kToolWait).count());
    if (!p.waitForStarted(wait) || !p.waitForFinished(wait)) {
        // kill() only sends the signal. The wait after it collects the exit and the remaining
        // output before readAll().
        p.kill();
        p.waitForFinished();
    }
    *out = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PostgresCluster::initialise()
{
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("PostgreSQL's server is not installed (no /usr/lib/postgresql/*/bin/postgres; "
                                 "scripts/install-deps installs it)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the cluster");
        return false;
    }
    QFile pw(passwordFile());
    if (!pw.open(QIODevice::WriteOnly) || pw.write(QByteArray(kPassword) + '\n') < 0) {
        m_error = QStringLiteral("cannot write %1: %2").arg(pw.fileName(), pw.errorString());
        return false;
    }
    // Flushes the password to disk before initdb, another process, reads it.
    pw.close();
    if (::geteuid() == 0) {
        const passwd *postgres = ::getpwnam("postgres");
        if (!postgres) {
            m_error = QStringLiteral("run as root, the server needs the postgres user, and there is none");
            return false;
        }
        // The temporary folder is private to its creator, here root, so the postgres user could
        // neither enter it nor read the password. The data folder needs no such step: initdb
        // creates it later as that user.
        for (const QString &path : {m_dir.path(), passwordFile()}) {
            if (::chown(QFile::encodeName(path).constData(), postgres->pw_uid, postgres->pw_gid) != 0) {
                m_error = QStringLiteral("cannot give %1 to the postgres user").arg(path);
                return false;
            }
        }
    }
    QString out;
    // The C locale makes sorting the same on every machine. With scram-sha-256 for all
    // connections, the local socket asks for the password as well.
    if (!runToEnd(m_bin + QStringLiteral("/initdb"),
                  {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-U"),
                   QLatin1String(kUser), QStringLiteral("--pwfile=") + passwordFile(),
                   QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--locale=C"), QStringLiteral("--encoding=UTF8"),
                   QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
                  &out)) {
        m_error = QStringLiteral("initdb failed:\n%1").arg(out);
        return false;
    }
    // Set only after initdb has succeeded, so a failed attempt is made again at the next start().
    m_initialised = true;
    return true;
}

bool PostgresCluster::start()
{
    stop();
    m_error.clear();
    if (!m_initialised && !initialise())
        return false;
    return startOnFreeLoopbackPort(m_port, [this](quint16 port) { return startOn(port); });
}

// Starts the server on the given port and asks pg_isready until it reports success; only then is
// m_port written. The Unix socket goes into the cluster's folder, since the default one may not be
// writable for this user.
bool PostgresCluster::startOn(quint16 port)
{
    // No durability: the cluster lives as long as the test.
    run(m_server, m_bin + QStringLiteral("/postgres"),
        {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-p"), QString::number(port),
         QStringLiteral("-k"), m_dir.path(), QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
         QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"), QStringLiteral("full_page_writes=off"),
         QStringLiteral("-c"), QStringLiteral("max_connections=40")});
    if (!m_server.waitForStarted(int(std::chrono::milliseconds(kReadyWait).count()))) {
        m_error = QStringLiteral("the PostgreSQL server did not start: %1").arg(m_server.errorString());
        return false;
    }
    QDeadlineTimer deadline(kReadyWait);
    while (!deadline.hasExpired() && isRunning()) {
        QProcess ready;
        // pg_isready exits with 0 only when the server accepts connections, and with 1 while it is
        // still starting up, so an open port alone does not pass. It needs no password. Its own
        // limit of 2 s ends a try well before the 10 s wait below.
        ready.start(m_bin + QStringLiteral("/pg_isready"),
                    {QStringLiteral("-q"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(port), QStringLiteral("-t"), QStringLiteral("2")});
        if (ready.waitForFinished(10000) && ready.exitStatus() == QProcess::NormalExit && ready.exitCode() == 0) {
            m_port = port;
            return true;
        }
        m_log += m_server.readAll();
        QThread::msleep(kRetryPause.count());
    }
    // Gives QProcess a moment to take in the last output and notice an exit, as no event loop does
    // it here.
    m_server.waitForFinished(100);
    m_log += m_server.readAll();
    stop();
    // Built after stop(), so that the log quoted includes the shutdown.
    m_error = QStringLiteral("the PostgreSQL server did not accept on 127.0.0.1:%1:\n%2").arg(port).arg(log());
    return false;
}

void PostgresCluster::stop()
{
    // Also what makes stop() harmless before the first start() and when called twice.
    if (!isRunning())
        return;
    // SIGINT: a fast shutdown, which ends the sessions at once.
    const auto pid = pid_t(m_server.processId());
    // The wait applies to each step: SIGINT, then SIGQUIT, which stops the server without a clean
    // shutdown and leaves recovery to the next start, and last SIGKILL. The process id is taken
    // beforehand, and stays valid through the steps because QProcess has not yet collected the
    // child.
    const int wait = int(std::chrono::milliseconds(kStopWait).count());
    ::kill(pid, SIGINT);
    if (!m_server.waitForFinished(wait)) {
        ::kill(pid, SIGQUIT);
        if (!m_server.waitForFinished(wait)) {
            m_server.kill();
            m_server.waitForFinished(wait);
        }
    }
    m_log += m_server.readAll();
}

QString PostgresCluster::log()
{
    if (isRunning())
        m_log += m_server.readAll();
    return QString::fromLocal8Bit(m_log);
}

// Runs one command through psql and returns its output as text. Columns are separated by | and
// rows by newlines, without headings: SELECT 1, 2 gives "1|2". A failure gives a null string and a
// command without rows an empty one, so ok is the sure way to tell them apart.
QString PostgresCluster::query(const QString &database, const QString &sql, bool *ok)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Added to the inherited environment, so that psql finds the password and does not prompt for
    // it.
    env.insert(QStringLiteral("PGPASSWORD"), QLatin1String(kPassword));
    p.setProcessEnvironment(env);
    // -X skips the user's psqlrc, whose settings could change the output.
    p.start(m_bin + QStringLiteral("/psql"),
            {QStringLiteral("-X"), QStringLiteral("-At"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
             QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
             QStringLiteral("-U"), QLatin1String(kUser), QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
    const int wait = int(std::chrono::milliseconds(kToolWait).count());
    const bool done = p.waitForFinished(wait) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!done) {
        // Matters after a time-out, when psql still runs; on one that has ended it does nothing.
        p.kill();
        p.waitForFinished();
        m_error = QStringLiteral("psql %1: %2").arg(sql, QString::fromLocal8Bit(p.readAllStandardError()));
    }
    if (ok)
        *ok = done;
    // stderr is a separate channel here, so the server's notices do not mix into the result.
    return done ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}

bool PostgresCluster::createDatabase(const QString &name)
{
    bool ok = false;
    // Connects to the postgres database, which initdb creates, because a session needs an existing
    // one. The quotes keep the name's case: Readings would otherwise become readings.
    query(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name), &ok);
    return ok;
}
