/*
 * Runs whole-file reads and writes and line-by-line recordings against real paths in temporary
 * folders, then compares the error, its number and the bytes on disk with what is expected.
 * FileKinds puts something at a path, PathSnapshot holds how the path and its folder looked before
 * an operation, and FileSizeLimit stands in for a full disk. Data functions fill tables whose rows
 * the test of the same name fetches. The tests that touch the disk each work in a temporary folder
 * of their own, so no files pass between them.
 */
#include "filekinds.h"
#include "filesizelimit.h"
#include "laterelease.h"
#include "pathsnapshot.h"
#include "recordfile.h"
#include "userfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

using Kind = UserFileError::Kind;
// QtTest keeps table cells in QVariant, so both types must be declared as metatypes at global
// scope before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(UserFileError::Kind)
Q_DECLARE_METATYPE(UserFileError)

namespace {

// Anything that waits longer than this on a path is stuck on it.
constexpr std::chrono::milliseconds kStuck{5000};

// A file that cannot be opened gives the same empty array as an empty file, so compare the result
// with content that is not empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// QtTest runs these slots in the order declared; one ending in _data is not a test but fills the
// table of its namesake, which then runs once per row.
class tst_UserFile : public QObject
{
    Q_OBJECT

private slots:
    void everyKindOfPath_data();
    void everyKindOfPath();
    void newFileNeedsItsFolder();
    void readBound_data();
    void readBound();
    void replacingKeepsThePermissions();
    void failedWriteKeepsWhatWasThere();
    void failedAppendEndsWithAWholeLine();
    void recordFileSeesItsDeletion();
    void reasons_data();
    void reasons();
};

void tst_UserFile::everyKindOfPath_data()
{
    // The text does double duty: it names the row and is the argument that tells FileKinds what to
    // make.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Kind>("reading");
    QTest::addColumn<Kind>("writing"); // a whole file, and a recording

    // One error serves for both directions here. A link is judged by what it leads to, hence
    // Device for a link to a terminal, while a link to nothing is refused for writing too instead
    // of creating its target.
    const QList<std::pair<QString, Kind>> notFiles{
        {QStringLiteral("folder"), Kind::Folder},
        {QStringLiteral("named pipe"), Kind::NamedPipe},
        {QStringLiteral("terminal"), Kind::Device},
        {QStringLiteral("socket"), Kind::Socket},
        {QStringLiteral("link to a terminal"), Kind::Device},
        {QStringLiteral("link that leads nowhere"), Kind::DanglingLink},
    };
    QTest::newRow("regular") << QStringLiteral("regular") << Kind::None << Kind::None;
    // Reading and writing part ways in this row and in "oversized": a missing file cannot be read
    // but can be created, and one too large to read can still be replaced.
    QTest::newRow("new") << QStringLiteral("new") << Kind::System << Kind::None;
    QTest::newRow("link to a regular file") << QStringLiteral("link to a regular file") << Kind::None << Kind::None;
    QTest::newRow("oversized") << QStringLiteral("oversized") << Kind::TooLarge << Kind::None;
    for (const auto &[kind, error] : notFiles)
        QTest::newRow(qPrintable(kind)) << kind << error << error;
}

// Each operation on each kind: a refusal touches nothing there or beside it,
// and nothing waits on a pipe or a terminal.
void tst_UserFile::everyKindOfPath()
{
    QFETCH(QString, kind);
    QFETCH(Kind, reading);
    QFETCH(Kind, writing);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FileKinds kinds(dir.path());
    const QString path = kinds.make(kind);
    QVERIFY(!path.isEmpty());
    // Both snapshots have to come after make() and before the first operation, or the comparisons
    // below would show changes the test made itself.
    const PathSnapshot before = PathSnapshot::of(path);
    const PathSnapshot folderBefore = PathSnapshot::of(dir.path());
    // Declared after kinds, which its callback holds by reference: locals are destroyed in reverse
    // order, so kinds outlives it.
    const LateRelease release(kStuck, [&kinds] { kinds.release(); });

    QByteArray read;
    const UserFileError r = UserFile::read(path, &read);
    QCOMPARE(r.kind(), reading);
    // Only the "new" row expects System when reading, so the number has to be the one for a
    // missing file.
    if (reading == Kind::System)
        QCOMPARE(r.errorNumber(), ENOENT);
    // A refused read hands back no bytes, not even the first part of an oversized file.
    QCOMPARE(read, reading == Kind::None ? FileKinds::content() : QByteArray());
    QVERIFY(PathSnapshot::of(path) == before);

    const QByteArray data("{\"written\": true}\n");
    const UserFileError w = UserFile::write(path, data);
    QCOMPARE(w.kind(), writing);
    // The folder is compared as well, so a temporary file left beside a refused path would show.
    if (writing != Kind::None) {
        QVERIFY(PathSnapshot::of(path) == before);
        QVERIFY(PathSnapshot::of(dir.path()) == folderBefore);
    } else {
        QCOMPARE(fileBytes(path), data);
        // A link stays a link; the file it leads to has the new content.
        QCOMPARE(QFileInfo(path).isSymLink(), kind == QLatin1String("link to a regular file"));
        // filter() matches part of a name and the Hidden and System flags widen the listing, so a
        // leftover with .target in its name is found even if it starts with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files | QDir::System).filter(QStringLiteral(".target")),
                 QStringList());
    }

    // By now a writable path holds the data written above, the "new" one included, so opening the
    // recording has old content to clear.
    RecordFile record;
    const UserFileError o = record.open(path);
    QCOMPARE(o.kind(), writing);
    QCOMPARE(record.isOpen(), writing == Kind::None);
    if (writing == Kind::None) {
        QVERIFY(!record.append("a,b\n").failed());
        QCOMPARE(fileBytes(path), QByteArray("a,b\n")); // emptied first
    } else {
        QVERIFY(PathSnapshot::of(path) == before);
    }
}

// Refused before the module is asked anything, not when the file is written.
void tst_UserFile::newFileNeedsItsFolder()
{
    QTemporaryDir dir;
    FileKinds kinds(dir.path());
    const QString file = kinds.make(QStringLiteral("regular"));
    // The second path goes through a regular file as if it were a folder, which the system reports
    // as ENOTDIR instead of ENOENT.
    const QList<std::pair<QString, int>> paths{{dir.filePath(QStringLiteral("no/such/folder/x.json")), ENOENT},
                                              {file + QStringLiteral("/x.json"), ENOTDIR}};
    for (const auto &[path, error] : paths) {
        // The check made beforehand, the write and the recording must agree on the number, so the
        // reason does not depend on which one meets the problem.
        QCOMPARE(UserFile::checkForWriting(path).errorNumber(), error);
        QCOMPARE(UserFile::write(path, "x").errorNumber(), error);
        RecordFile record;
        QCOMPARE(record.open(path).errorNumber(), error);
    }
}

void tst_UserFile::readBound_data()
{
    // The test passes a bound of 100 bytes, and the bound itself is still allowed: 100 reads, 101
    // does not.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("read");
    QTest::newRow("empty") << 0 << true;
    QTest::newRow("one under the bound") << 99 << true;
    QTest::newRow("at the bound") << 100 << true;
    QTest::newRow("one over the bound") << 101 << false;
    QTest::newRow("far over the bound") << 100000 << false;
}

void tst_UserFile::readBound()
{
    QFETCH(int, size);
    QFETCH(bool, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bound"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(QByteArray(size, 'x')), qint64(size));
    // Closing flushes QFile's buffer; without it the read below could find a shorter file than the
    // row asks for.
    f.close();
    QByteArray data;
    const UserFileError e = UserFile::read(path, &data, 100);
    QCOMPARE(e.failed(), !read);
    QCOMPARE(data.size(), read ? size : 0);
    if (!read) {
        QCOMPARE(e.kind(), Kind::TooLarge);
        // The text names the bound passed in the call, not the default kReadLimit.
        QCOMPARE(e.reason(), QStringLiteral("大于 100 字节 的上限"));
    }
}

void tst_UserFile::replacingKeepsThePermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept"));
    QVERIFY(!UserFile::write(path, "one").failed());
    // 0640 differs from the 0644 a new file gets under the common umask of 022, so a replacement
    // with default permissions would be noticed.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    QVERIFY(!UserFile::write(path, "two").failed());
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // st_mode also carries the file type; the mask keeps the permission, setuid, setgid and sticky
    // bits.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(fileBytes(path), QByteArray("two"));
}

// The disk is full after 4 KiB of any file: the old content stays whole and
// nothing is left beside it.
void tst_UserFile::failedWriteKeepsWhatWasThere()
{
    QTemporaryDir dir;
    FileKinds kinds(dir.path());
    const QString path = kinds.make(QStringLiteral("regular"));
    const QByteArray namesBefore = PathSnapshot::of(dir.path()).content;
    // Declared outside the block so that the error outlives the limit, which ends before the
    // checks read the folder again.
    UserFileError e;
    {
        const FileSizeLimit full(4096);
        QVERIFY(full.isSet());
        e = UserFile::write(path, QByteArray(10000, 'x'));
    }
    QCOMPARE(e.kind(), Kind::System);
    // Passing a file size limit gives EFBIG, where a disk that is really full would give ENOSPC.
    QCOMPARE(e.errorNumber(), EFBIG);
    QCOMPARE(fileBytes(path), FileKinds::content());
    QCOMPARE(PathSnapshot::of(dir.path()).content, namesBefore);
}

void tst_UserFile::failedAppendEndsWithAWholeLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    // The line is 36 bytes, so 27 of them make 972 and the 28th meets the limit of 1000 after 28
    // of its bytes.
    const QByteArray line("2024-05-01T10:00:00.012+08:00,1.500\n");
    RecordFile record;
    QVERIFY(!record.open(path).failed());
    int written = 0;
    UserFileError e;
    {
        const FileSizeLimit full(1000); // not a multiple of the line
        QVERIFY(full.isSet());
        // The count stops the loop should the limit have no effect; the check of the error number
        // then fails instead of the test running on.
        while (!(e = record.append(line)).failed() && written < 1000)
            ++written;
    }
    QCOMPARE(e.errorNumber(), EFBIG);
    // The failed append closes the recording, so the later append fails too and adds nothing after
    // the last whole line.
    QVERIFY(!record.isOpen());
    QCOMPARE(written, 1000 / int(line.size()));
    QCOMPARE(fileBytes(path), line.repeated(written));
    QVERIFY(record.append(line).failed());
}

void tst_UserFile::recordFileSeesItsDeletion()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone.csv"));
    RecordFile record;
    QVERIFY(!record.open(path).failed());
    QVERIFY(!record.append("a\n").failed());
    QVERIFY(!record.isDeleted());
    // Renamed, it is still a file that gets the lines.
    const QString moved = dir.filePath(QStringLiteral("moved.csv"));
    // A rename leaves the open file itself in place; isDeleted() follows that file and not the
    // name it was opened under.
    QVERIFY(QFile::rename(path, moved));
    QVERIFY(!record.isDeleted());
    QVERIFY(QFile::remove(moved));
    QVERIFY(record.isDeleted());
    record.close();
    // With no file open there is none that could be deleted, so closing clears the answer.
    QVERIFY(!record.isDeleted());
}

void tst_UserFile::reasons_data()
{
    QTest::addColumn<UserFileError>("error");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("english");
    // The system's words: the C library's messages and its Chinese.
    QTest::newRow("full disk") << UserFileError::system(ENOSPC) << QStringLiteral("设备上没有空间")
                               << QStringLiteral("No space left on device");
    QTest::newRow("over the size limit") << UserFileError::system(EFBIG) << QStringLiteral("文件过大")
                                         << QStringLiteral("File too large");
    QTest::newRow("no permission") << UserFileError::system(EACCES) << QStringLiteral("权限不够")
                                   << QStringLiteral("Permission denied");
    QTest::newRow("read-only disk") << UserFileError::system(EROFS) << QStringLiteral("只读文件系统")
                                    << QStringLiteral("Read-only file system");
    // A number without a message of its own still gives a text that shows it, in both languages.
    QTest::newRow("unknown number") << UserFileError::system(4095) << QStringLiteral("系统错误 4095")
                                    << QStringLiteral("Unknown error 4095");
    QTest::newRow("pipe") << UserFileError(Kind::NamedPipe) << QStringLiteral("命名管道, 不是普通文件")
                          << QStringLiteral("a named pipe, not a regular file");
    QTest::newRow("dangling link") << UserFileError(Kind::DanglingLink) << QStringLiteral("指向不存在的文件的链接")
                                   << QStringLiteral("a link to nothing");
    // A limit of whole mebibytes is written as MiB, where the 100 in readBound is written in
    // bytes.
    QTest::newRow("a mebibyte") << UserFileError::tooLarge(UserFile::kReadLimit) << QStringLiteral("大于 1 MiB 的上限")
                                << QStringLiteral("larger than the limit of 1 MiB");
    QTest::newRow("no error") << UserFileError() << QString() << QString();
}

void tst_UserFile::reasons()
{
    QFETCH(UserFileError, error);
    QFETCH(QString, reason);
    QFETCH(QString, english);
    QCOMPARE(error.reason(), reason);
    QCOMPARE(error.englishReason(), english);
}

// A QCoreApplication is enough here, so the tests run without a display. The moc include below is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_UserFile)
#include "tst_userfile.moc"
