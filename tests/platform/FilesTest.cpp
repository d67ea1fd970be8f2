// The program's ways of reading and writing a file, on a real disk that fills up, on names that
// lead to something that is not a regular file, through links, and on files of other owners or
// of more than one name.
#include "Exceptions.h"
#include "Files.h"
#include "IniFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {
mode_t TypeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The message of the EInOutError the call raises; "no error" when it raises none.
QString ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const EInOutError& e) {
        return e.Message();
    }
    return "no error";
}

// Every way of writing or reading a name, for the rules they all keep.
const struct {
    const char* how;
    std::function<void(const QString&)> use;
} EveryUse[] = {
    {"whole", [](const QString& p) { WriteWholeFile(p, "bytes\n"); }},
    {"in place", [](const QString& p) { WriteInPlace(p, "bytes\n"); }},
    {"append", [](const QString& p) { AppendWholeRecord(p, "a record\r\n"); }},
    {"read", [](const QString& p) { (void)ReadWholeFile(p, [](qint64) { return QString(); }); }},
};

// Tells whether anything opened one of the watched names since the last look (the system's
// notice of every open, inotify).
class OpenWatch {
public:
    explicit OpenWatch(const QStringList& paths) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString& p : paths) EXPECT_GE(::inotify_add_watch(fd, QFile::encodeName(p).constData(), IN_OPEN | IN_DONT_FOLLOW), 0) << std::strerror(errno);
    }
    ~OpenWatch() { ::close(fd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool Opened()
    {
        bool opened = false;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                opened = opened || (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN);
        return opened;
    }

private:
    int fd;
};

struct stat StatOf(const QString& path)
{
    struct stat st {};
    (void)::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Makes a device of the test's own at path that does what /dev/null does; empty, or why it
// could not be made.
QString MakeNullDevice(const QString& path)
{
    if (geteuid() != 0) return "making a device node needs root";
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        return QString("cannot make a device node: ") + std::strerror(errno);
    return {};
}
}  // namespace

TEST(Files, ADiskWithLessRoomThanTheBytesLeavesTheOldFileWholeAndTellsTheSystemsReason)
{
    QTemporaryDir dir;
    SmallDisk disk(dir.filePath("disk"), 128);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    const QString path = dir.filePath("disk/settings.ini");
    WriteWholeFile(path, "old settings\n");

    using Write = void (*)(const QString&, QByteArrayView);
    const Write whole = [](const QString& p, QByteArrayView b) { WriteWholeFile(p, b); };
    // A full disk refuses the first byte; one with some room takes part of the bytes and then
    // refuses the rest (a write cut short). The whole file's bytes smaller than the file
    // device's buffer reach the disk only when flushed; larger ones are written at once.
    const struct { const char* how; Write write; qsizetype size; unsigned roomKilobytes; } cases[] = {
        {"whole", whole, 100, 0},
        {"whole", whole, 20000, 0},
        {"whole", whole, 12000, 8},
        {"whole", whole, 40000, 8},
        {"append", AppendWholeRecord, 5000, 0},  // the free end of the file's last block only
        {"append", AppendWholeRecord, 40000, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.size) + " bytes, " + std::to_string(c.roomKilobytes) + " KB free");
        disk.Fill(c.roomKilobytes);
        try {
            c.write(path, QByteArray(c.size, 'x'));
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), "Cannot write file \"" + path + "\". No space left on device");
        }
        EXPECT_EQ(ReadFileBytes(path), "old settings\n");
        EXPECT_EQ(Entries(dir.filePath("disk")), (QStringList{"filler", "settings.ini"}));  // no temporary file
        disk.Free();
    }
    WriteWholeFile(path, QByteArray(20000, 'y'));
    EXPECT_EQ(ReadFileBytes(path), QByteArray(20000, 'y'));
}

TEST(Files, NoRoomForTheTemporaryFileLeavesTheFileAsItWasAndItCanThenBeWrittenInPlace)
{
    QTemporaryDir dir;
    SmallDisk disk(dir.filePath("disk"), 128, 32);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    const QString path = dir.filePath("disk/USBKestrumTest.Log");
    const QByteArray old = QByteArray(6000, '-') + "\r\n";  // two blocks
    // No inode for the temporary file, or no block: the file's own blocks still take bytes.
    const struct { const char* how; std::function<void()> fill; } cases[] = {
        {"no free block nor inode", [&] { disk.Fill(); disk.FillInodes(); }},
        {"no free block", [&] { disk.Fill(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        WriteWholeFile(path, old);
        c.fill();
        try {
            WriteWholeFile(path, "new\r\n");
            ADD_FAILURE() << "no error";
        } catch (const ECannotReplaceFile& e) {
            EXPECT_EQ(e.Message(), CannotWriteText(path, "No space left on device"));
        }
        EXPECT_EQ(ReadFileBytes(path), old);
        // In place, more bytes than the file's blocks and the disk take: the old bytes are put back.
        EXPECT_EQ(ErrorOf([&] { WriteInPlace(path, QByteArray(20000, 'n')); }), CannotWriteText(path, "No space left on device"));
        EXPECT_EQ(ReadFileBytes(path), old);
        WriteInPlace(path, "new\r\n");
        EXPECT_EQ(ReadFileBytes(path), "new\r\n");
        EXPECT_EQ(QDir(dir.filePath("disk")).entryList({"USBKestrumTest.Log*"}, QDir::Files | QDir::Hidden), QStringList{"USBKestrumTest.Log"});
        disk.Free();
        for (const QString& inode : QDir(dir.filePath("disk")).entryList({"inode*"})) QFile::remove(dir.filePath("disk/" + inode));
    }
    // A file that is not there has nothing to be written over.
    EXPECT_EQ(ErrorOf([&] { WriteInPlace(dir.filePath("disk/missing"), "x"); }),
              CannotWriteText(dir.filePath("disk/missing"), "No such file or directory"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("disk/missing")));
}

// In a shared sticky folder (mode 1777) a file of another user cannot be replaced: one the user
// may write is refused as a file that cannot be replaced, and then takes the bytes in place;
// one it may not write is refused as it stands. Either stays as it was, with no temporary file.
TEST(Files, AFileOfAnotherUserInAStickyFolderCannotBeReplacedButMayBeWrittenInPlace)
{
    const UnprivilegedUser user = TheUnprivilegedUser();
    if (!user.why.isEmpty()) GTEST_SKIP() << user.why.toStdString();
    if (user.itself) GTEST_SKIP() << "giving a file to another user needs root";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const QString path = dir.filePath("USBKestrumTest.Log");
    const QByteArray old = "the last run's log\r\n";
    const uid_t other = 4242;  // neither root nor the user
    const struct { mode_t mode; bool mayBeWritten; const char* reason; } cases[] = {
        {0666, true, "Operation not permitted"},  // the folder's refusal of the rename
        {0644, false, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        WriteWholeFile(path, old);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), other, other), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        ExpectAsUnprivilegedUser([&] {
            try {
                WriteWholeFile(path, "new\r\n");
                ADD_FAILURE() << "no error";
            } catch (const ECannotReplaceFile& e) {
                EXPECT_TRUE(c.mayBeWritten) << e.what();
                EXPECT_EQ(e.Message(), CannotWriteText(path, c.reason));
            } catch (const EInOutError& e) {
                EXPECT_FALSE(c.mayBeWritten) << e.what();
                EXPECT_EQ(e.Message(), CannotWriteText(path, c.reason));
            }
            EXPECT_EQ(ReadFileBytes(path), old);
            EXPECT_EQ(Entries(dir.path()), QStringList{"USBKestrumTest.Log"});
            if (c.mayBeWritten) {
                WriteInPlace(path, "new\r\n");
                EXPECT_EQ(ReadFileBytes(path), "new\r\n");
            }
        });
        EXPECT_EQ(StatOf(path).st_uid, other);
    }
}

// The system's protection of files in shared sticky folders (fs.protected_regular), set for
// the test's time where the test program may (root), as most systems set it.
class ProtectedRegularFiles {
public:
    ProtectedRegularFiles()
    {
        QFile f(Setting);
        if (f.open(QIODevice::ReadOnly)) old = f.readAll().trimmed();
        set = !old.isEmpty() && Write("1");
    }
    ~ProtectedRegularFiles()
    {
        if (set) Write(old);
    }
    bool Set() const { return set; }

private:
    static constexpr const char* Setting = "/proc/sys/fs/protected_regular";
    static bool Write(const QByteArray& value)
    {
        QFile f(Setting);
        return f.open(QIODevice::WriteOnly) && f.write(value + '\n') == value.size() + 1 && f.flush();
    }
    QByteArray old;
    bool set = false;
};

// A record goes to the log of another user in a shared sticky folder that the user may write,
// also where the system protects such files from being opened to be made (O_CREAT).
TEST(Files, ARecordIsAppendedToAFileOfAnotherUserInAStickyFolder)
{
    const UnprivilegedUser user = TheUnprivilegedUser();
    if (!user.why.isEmpty()) GTEST_SKIP() << user.why.toStdString();
    if (user.itself) GTEST_SKIP() << "giving a file to another user needs root";
    const ProtectedRegularFiles protection;
    if (!protection.Set()) std::printf("fs.protected_regular could not be set: the case runs without it\n");
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const QString path = dir.filePath("USBKestrumTest.Log");
    WriteWholeFile(path, "the last run's log\r\n");
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4242, 4242), 0);  // neither root nor the user
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    ExpectAsUnprivilegedUser([&] { EXPECT_NO_THROW(AppendWholeRecord(path, "User = Bob\r\n")); });
    EXPECT_EQ(ReadFileBytes(path), "the last run's log\r\nUser = Bob\r\n");
    EXPECT_EQ(StatOf(path).st_uid, uid_t(4242));
}

TEST(Files, AWholeFileWriteToACharacterDeviceWritesToItAndLeavesItADevice)
{
    QTemporaryDir dir;
    // A device of the test's own that does what /dev/null does, and a log sent to it by a link.
    const QString node = dir.filePath("null"), link = dir.filePath("USBKestrumTest.Log");
    if (const QString why = MakeNullDevice(node); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(QFile::link(node, link));
    // Qt's complaints (a seek on a sequential device) are none of the log's.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { warnings << m; });
    for (const QString& path : {link, node}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_NO_THROW(WriteWholeFile(path, QByteArray(20000, 'x')));
        EXPECT_NO_THROW(WriteInPlace(path, QByteArray(20000, 'x')));  // the log started anew
        EXPECT_NO_THROW(AppendWholeRecord(path, "a record\r\n"));    // the log's records after its start
        EXPECT_EQ(TypeOf(node), mode_t(S_IFCHR));
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), node);
        EXPECT_EQ(Entries(dir.path()), (QStringList{"USBKestrumTest.Log", "null"}));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST(Files, AWriteToAFifoOrAFolderIsRefusedAndLeavesItAsItWas)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo"), folder = dir.filePath("folder"), link = dir.filePath("link");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0) << std::strerror(errno);
    // A reader, so that a writer that opens the FIFO is not held there but seen to write into it.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    const auto nothingCame = [reader] {
        char byte = 0;
        return ::read(reader, &byte, 1) <= 0;
    };
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QFile::link(fifo, link));
    // None of them is opened: a FIFO's writer waiting for a reader would be let go, a device
    // may act on an open.
    OpenWatch opens({fifo, folder});
    for (const QString& path : {fifo, link, folder}) {
        SCOPED_TRACE(path.toStdString());
        for (const auto& use : EveryUse) {
            SCOPED_TRACE(use.how);
            (void)opens.Opened();
            const auto notOpened = qScopeGuard([&] { EXPECT_FALSE(opens.Opened()) << "opened"; });
            if (use.how == std::string("read"))
                EXPECT_EQ(ReadWholeFile(path, [](qint64) { return QString(); }).refusal,
                          "Cannot open file \"" + path + "\". It is not a regular file.");
            else
                EXPECT_EQ(ErrorOf([&] { use.use(path); }), "Cannot write file \"" + path + "\". It is not a regular file.");
            EXPECT_TRUE(nothingCame());
        }
        EXPECT_EQ(TypeOf(fifo), mode_t(S_IFIFO));
        EXPECT_EQ(TypeOf(folder), mode_t(S_IFDIR));
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), fifo);
        EXPECT_EQ(Entries(dir.path()), (QStringList{"fifo", "folder", "link"}));
        EXPECT_TRUE(Entries(folder).isEmpty());
    }
    ::close(reader);
}

// The name is resolved as the system resolves it, and every write and read goes to that one
// file: ".." after a link is taken from where the link leads, not from the text.
TEST(Files, ANameIsResolvedOnceAsTheSystemResolvesItForTheWriteTheAppendAndTheRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere/deep")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("program")));
    ASSERT_TRUE(QFile::link("../elsewhere/deep", dir.filePath("program/sub")));
    const QString log = dir.filePath("program/USBKestrumTest.Log"), target = dir.filePath("elsewhere/nowhere");
    ASSERT_EQ(::symlink("sub/../nowhere", QFile::encodeName(log).constData()), 0);
    // What the name's text alone would lead to.
    const QString decoy = dir.filePath("program/nowhere");
    WriteWholeFile(decoy, "not the log\n");

    WriteWholeFile(log, "started\r\n");  // made where the link leads
    AppendWholeRecord(log, "a record\r\n");
    EXPECT_EQ(ReadFileBytes(target), "started\r\na record\r\n");
    WriteWholeFile(log, "started again\r\n");  // replaced there
    AppendWholeRecord(log, "a record\r\n");
    EXPECT_EQ(ReadWholeFile(log, [](qint64) { return QString(); }).bytes, "started again\r\na record\r\n");
    EXPECT_EQ(ReadFileBytes(target), "started again\r\na record\r\n");
    EXPECT_EQ(ReadFileBytes(decoy), "not the log\n");
    char text[64] = {};
    EXPECT_EQ(std::string(text, size_t(std::max<ssize_t>(::readlink(QFile::encodeName(log).constData(), text, sizeof text), 0))), "sub/../nowhere");
    EXPECT_EQ(Entries(dir.filePath("program")), (QStringList{"USBKestrumTest.Log", "nowhere", "sub"}));
    EXPECT_EQ(Entries(dir.filePath("elsewhere")), (QStringList{"deep", "nowhere"}));
}

// A name the system cannot resolve is refused with the system's reason, and what it leads
// towards is left as it is; the links the system does follow are followed.
TEST(Files, ANameWithMoreLinksThanTheSystemFollowsOrALinkLoopIsRefusedWithTheSystemsReason)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0) << std::strerror(errno);
    // chainN: N links, the last to `end`.
    const auto chain = [&](const QString& name, int links, const QString& end) {
        QString next = end;
        for (int i = links; i >= 1; --i) {
            const QString link = dir.filePath(name + QString::number(i));
            EXPECT_TRUE(QFile::link(next, link));
            next = link;
        }
        return next;
    };
    ASSERT_TRUE(QFile::link(dir.filePath("loopB"), dir.filePath("loopA")));
    ASSERT_TRUE(QFile::link(dir.filePath("loopA"), dir.filePath("loopB")));
    const QString paths[] = {
        chain("toFifo", 41, fifo),
        chain("toNothing", 41, dir.filePath("missing")),
        dir.filePath("loopA"),
    };
    const QStringList before = Entries(dir.path());
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        for (const auto& use : EveryUse) {
            SCOPED_TRACE(use.how);
            const QString verb = use.how == std::string("read") || use.how == std::string("append") ? "open" : "write";
            EXPECT_EQ(ErrorOf([&] { use.use(path); }), "Cannot " + verb + " file \"" + path + "\". Too many levels of symbolic links");
        }
        EXPECT_EQ(TypeOf(fifo), mode_t(S_IFIFO));
        EXPECT_EQ(Entries(dir.path()), before);
    }
    // As many links as the system follows: to a file, and to a file not yet there.
    for (const QString& end : {dir.filePath("file"), dir.filePath("made")}) {
        WriteWholeFile(dir.filePath("file"), "old\n");
        const QString path = chain(QFileInfo(end).fileName() + "Chain", 40, end);
        WriteWholeFile(path, "new\n");
        AppendWholeRecord(path, "a record\n");
        EXPECT_EQ(ReadWholeFile(path, [](qint64) { return QString(); }).bytes, "new\na record\n");
        EXPECT_TRUE(QFileInfo(path).isSymLink());
    }
}

// The file that takes the old one's place is the old one to its users: owner, group, mode.
TEST(Files, AReplacedFileKeepsItsOwnerGroupAndMode)
{
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    QTemporaryDir dir;
    const struct { const char* what; uid_t uid; gid_t gid; mode_t mode; } cases[] = {
        {"a user's log, written by root", 65534, 65534, 0640},
        {"a read-only file, written by root", 0, 0, 0444},
        {"a file of a group", 0, 65534, 02664},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath("file");
        WriteWholeFile(path, "old\n");
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(::chown(name.constData(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
        WriteWholeFile(path, "new\n");
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(ReadFileBytes(path), "new\n");
        EXPECT_EQ(Entries(dir.path()), QStringList{"file"});
        QFile::remove(path);
    }
}

// A file of two names stays one file: it is written in place, and its old bytes are put back
// when the new ones do not all go in.
TEST(Files, AFileWithTwoNamesIsWrittenInPlaceAndKeptWholeOnAFullDisk)
{
    QTemporaryDir dir;
    SmallDisk disk(dir.filePath("disk"), 128);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    const QString path = dir.filePath("disk/USBKestrumTest.ini"), other = dir.filePath("disk/other.ini");
    WriteWholeFile(path, "old\n");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    const ino_t inode = StatOf(path).st_ino;
    WriteWholeFile(path, "new\n");
    EXPECT_EQ(ReadFileBytes(other), "new\n");
    EXPECT_EQ(StatOf(path).st_ino, inode);

    disk.Fill();
    EXPECT_EQ(ErrorOf([&] { WriteWholeFile(path, QByteArray(20000, 'x')); }), CannotWriteText(path, "No space left on device"));
    EXPECT_EQ(ReadFileBytes(path), "new\n");
    EXPECT_EQ(ReadFileBytes(other), "new\n");
    EXPECT_EQ(Entries(dir.filePath("disk")), (QStringList{"USBKestrumTest.ini", "filler", "other.ini"}));
}

// A name as long as the folder takes is written again and again; one longer is refused with
// the system's reason.
TEST(Files, ANameAsLongAsTheFolderTakesIsWrittenAgainAndALongerOneIsRefusedWithTheSystemsReason)
{
    QTemporaryDir dir;
    for (int length : {249, 255}) {
        SCOPED_TRACE(length);
        const QString path = dir.filePath(QString(length - 8, 'n') + ".IMDdata");
        for (const char* bytes : {"first\n", "second\n"}) EXPECT_EQ(ErrorOf([&] { WriteWholeFile(path, bytes); }), "no error");
        AppendWholeRecord(path, "more\n");
        EXPECT_EQ(ReadFileBytes(path), "second\nmore\n");
        EXPECT_EQ(Entries(dir.path()), QStringList{QFileInfo(path).fileName()});
        QFile::remove(path);
    }
    // Cut between characters: a name of two-byte letters.
    const QString letters = dir.filePath(QString(127, QChar(0xE9)) + "x");  // 255 bytes
    WriteWholeFile(letters, "first\n");
    WriteWholeFile(letters, "second\n");
    EXPECT_EQ(ReadFileBytes(letters), "second\n");
    QFile::remove(letters);

    const QString tooLong = dir.filePath(QString(256, 'n'));
    for (const auto& use : EveryUse) {
        SCOPED_TRACE(use.how);
        const QString verb = use.how == std::string("read") || use.how == std::string("append") ? "open" : "write";
        EXPECT_EQ(ErrorOf([&] { use.use(tooLong); }), "Cannot " + verb + " file \"" + tooLong + "\". File name too long");
    }
    EXPECT_TRUE(Entries(dir.path()).isEmpty());
}

// A record refused leaves nothing: a file made for it is removed, and the link that led there
// stays a link, so the next start still finds no results file.
TEST(Files, ARefusedRecordThroughADanglingLinkLeavesNoFile)
{
    QTemporaryDir dir;
    SmallDisk disk(dir.filePath("disk"), 64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    const QString link = dir.filePath("USBKestrumTest.csv"), target = dir.filePath("disk/results.csv");
    ASSERT_TRUE(QFile::link(target, link));
    disk.Fill();
    EXPECT_EQ(ErrorOf([&] { AppendWholeRecord(link, QByteArray(100, 'h')); }), CannotWriteText(link, "No space left on device"));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    disk.Free();
    AppendWholeRecord(link, "header\r\n");
    EXPECT_EQ(ReadFileBytes(target), "header\r\n");
}

// The one reader of whole files: what the caller's size rule refuses, and what the system
// refuses.
TEST(Files, AWholeFileReadGivesTheBytesOrTheRefusalOfItsSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.raw");
    WriteWholeFile(path, "0123456789");
    qint64 seen = -1;
    const auto sized = [&seen](qint64 wanted) {
        return [&seen, wanted](qint64 size) { return seen = size, size == wanted ? QString() : QString("wrong size"); };
    };
    const WholeFileRead read = ReadWholeFile(path, sized(10));
    EXPECT_EQ(read.bytes, "0123456789");
    EXPECT_FALSE(read.Refused());
    const WholeFileRead refused = ReadWholeFile(path, sized(11));
    EXPECT_EQ(seen, 10);
    EXPECT_EQ(refused.refusal, "wrong size");
    EXPECT_TRUE(refused.bytes.isEmpty());
    EXPECT_EQ(ErrorOf([&] { (void)ReadWholeFile(dir.filePath("missing"), sized(0)); }),
              "Cannot open file \"" + dir.filePath("missing") + "\". No such file or directory");
}

namespace {
// While one lives, `act` runs once, at the first moment a hook of the file code is called (set
// by `set`): another program acting at the worst moment.
class AtFirst {
public:
    AtFirst(void (*set)(FileHook), std::function<void()> act) : set(set)
    {
        set([act = std::move(act), done = false](const QByteArray&) mutable {
            if (!std::exchange(done, true)) act();
        });
    }
    ~AtFirst() { set({}); }
    AtFirst(const AtFirst&) = delete;
    AtFirst& operator=(const AtFirst&) = delete;

private:
    void (*set)(FileHook);
};
// At the first open a read or an append makes after its check of the name.
class AtFirstOpen : public AtFirst {
public:
    explicit AtFirstOpen(std::function<void()> act) : AtFirst(SetBeforeOpenHook, std::move(act)) {}
};
// At the first name resolved, between the system's resolution and the look at what it gave.
class WhileFirstResolving : public AtFirst {
public:
    explicit WhileFirstResolving(std::function<void()> act) : AtFirst(SetWhileResolvingHook, std::move(act)) {}
};
}  // namespace

// Two benches started together in one folder append the first record of a results file that
// is not there yet: the other one makes the file after this one found it missing. The record
// goes after the other's, and what the other made there that is no file takes no record.
TEST(Files, AFileAnotherWriterMakesBeforeTheFirstRecordsOpenTakesTheRecordAfterItsOwn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("USBKestrumTest.csv");
    {
        AtFirstOpen other([&] { WriteWholeFile(path, "Date;Serial\r\n"); });
        EXPECT_EQ(ErrorOf([&] { AppendWholeRecord(path, "Date;Serial\r\n"); }), "no error");
    }
    EXPECT_EQ(ReadFileBytes(path), "Date;Serial\r\nDate;Serial\r\n");
    EXPECT_EQ(Entries(dir.path()), QStringList{"USBKestrumTest.csv"});
    QFile::remove(path);

    // A FIFO, with a reader, so that a writer that opened it would be seen to write into it.
    int reader = -1;
    {
        AtFirstOpen other([&] {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << std::strerror(errno);
            reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        });
        EXPECT_EQ(ErrorOf([&] { AppendWholeRecord(path, "Date;Serial\r\n"); }), CannotWriteText(path, NotARegularFileReason()));
    }
    ASSERT_GE(reader, 0);
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
    EXPECT_EQ(TypeOf(path), mode_t(S_IFIFO));
}

// A results file already there that another program swaps for a FIFO or a folder before the
// record's open takes no record and is left as it is (a FIFO with a reader would show a writer
// that opened it; one without a reader would hold a blocking open for ever, which the test's
// time limit fails), and one taken away then is made anew for the record.
TEST(Files, AFileSwappedOrTakenAwayBeforeARecordsOpenIsCheckedAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("USBKestrumTest.csv");
    const QByteArray name = QFile::encodeName(path);
    int reader = -1;
    const struct { const char* what; mode_t type; std::function<void()> make; } cases[] = {
        {"a FIFO with a reader", S_IFIFO, [&] {
             ASSERT_EQ(::mkfifo(name.constData(), 0644), 0) << std::strerror(errno);
             reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
             ASSERT_GE(reader, 0);
         }},
        {"a FIFO without a reader", S_IFIFO, [&] { ASSERT_EQ(::mkfifo(name.constData(), 0644), 0) << std::strerror(errno); }},
        {"a folder", S_IFDIR, [&] { ASSERT_TRUE(QDir().mkdir(path)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(path, "Date;Serial\r\n");
        {
            AtFirstOpen other([&] {
                ASSERT_TRUE(QFile::remove(path));
                c.make();
            });
            EXPECT_EQ(ErrorOf([&] { AppendWholeRecord(path, "row\r\n"); }), CannotWriteText(path, NotARegularFileReason()));
        }
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0);
            ::close(std::exchange(reader, -1));
        }
        EXPECT_EQ(TypeOf(path), c.type);
        EXPECT_EQ(Entries(dir.path()), QStringList{"USBKestrumTest.csv"});
        ASSERT_TRUE(QFile::remove(path) || QDir().rmdir(path));
    }

    WriteWholeFile(path, "Date;Serial\r\n");
    {
        AtFirstOpen other([&] { ASSERT_TRUE(QFile::remove(path)); });
        EXPECT_EQ(ErrorOf([&] { AppendWholeRecord(path, "row\r\n"); }), "no error");
    }
    EXPECT_EQ(ReadFileBytes(path), "row\r\n");
}

// Only a file made for the record is removed when the record does not land: one the other
// writer made is taken back to the other's bytes.
TEST(Files, ARefusedRecordLeavesTheFileAnotherWriterMadeBeforeItsOpen)
{
    QTemporaryDir dir;
    SmallDisk disk(dir.filePath("disk"), 64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    const QString path = dir.filePath("disk/USBKestrumTest.csv");
    {
        AtFirstOpen other([&] {
            WriteWholeFile(path, "Date;Serial\r\n");
            disk.Fill();
        });
        EXPECT_EQ(ErrorOf([&] { AppendWholeRecord(path, QByteArray(5000, 'r')); }), CannotWriteText(path, "No space left on device"));
    }
    EXPECT_EQ(ReadFileBytes(path), "Date;Serial\r\n");
    EXPECT_EQ(Entries(dir.filePath("disk")), (QStringList{"USBKestrumTest.csv", "filler"}));
}

// A whole-file write's check of the name and its open of the file (written in place, or a
// device written to), or its rename of the temporary file over it, are steps of their own:
// what another program swaps in between them that the step does not take (a FIFO, with a
// reader or without, a folder, a device where a file is written in place) is refused and left
// as it is, and no temporary file stays. A FIFO without a reader would hold a blocking open for
// ever (the test's time limit fails it); one with a reader would show a writer that opened it.
TEST(Files, WhatIsSwappedInBeforeAWholeFileWritesOpenOrRenameIsRefusedAndLeftAsItIs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("USBKestrumTest.Log"), other = dir.filePath("other.Log");
    const QByteArray name = QFile::encodeName(path);
    const QString noDevice = MakeNullDevice(dir.filePath("probe"));
    QFile::remove(dir.filePath("probe"));
    int reader = -1;
    using Make = std::function<void()>;
    const Make fifo = [&] { ASSERT_EQ(::mkfifo(name.constData(), 0644), 0) << std::strerror(errno); };
    const Make fifoWithReader = [&] {
        fifo();
        reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0) << std::strerror(errno);
    };
    const Make folder = [&] { ASSERT_TRUE(QDir().mkdir(path)); };
    const Make device = [&] { ASSERT_EQ(MakeNullDevice(path), QString()); };
    using Write = void (*)(const QString&, QByteArrayView);
    const Write whole = [](const QString& p, QByteArrayView b) { WriteWholeFile(p, b); };
    const Write inPlace = [](const QString& p, QByteArrayView b) { WriteInPlace(p, b); };
    // What the name leads to when it is checked: a file of one name, of two (the second name
    // other.Log), a device, or nothing.
    enum Start { OneName, TwoNames, Device, Missing };
    const struct {
        const char* what;
        Write write;
        Start start;
        void (*set)(FileHook);
        Make swap;
        mode_t type;
    } cases[] = {
        {"whole, two names, a FIFO without a reader before the open", whole, TwoNames, SetBeforeOpenHook, fifo, S_IFIFO},
        {"whole, two names, a FIFO with a reader before the open", whole, TwoNames, SetBeforeOpenHook, fifoWithReader, S_IFIFO},
        {"whole, two names, a folder before the open", whole, TwoNames, SetBeforeOpenHook, folder, S_IFDIR},
        {"whole, two names, a device before the open", whole, TwoNames, SetBeforeOpenHook, device, S_IFCHR},
        {"in place, a FIFO without a reader before the open", inPlace, OneName, SetBeforeOpenHook, fifo, S_IFIFO},
        {"in place, a folder before the open", inPlace, OneName, SetBeforeOpenHook, folder, S_IFDIR},
        {"in place, a device before the open", inPlace, OneName, SetBeforeOpenHook, device, S_IFCHR},
        {"whole, a device, a FIFO without a reader before the open", whole, Device, SetBeforeOpenHook, fifo, S_IFIFO},
        {"whole, a device, a FIFO with a reader before the open", whole, Device, SetBeforeOpenHook, fifoWithReader, S_IFIFO},
        {"in place, a device, a FIFO without a reader before the open", inPlace, Device, SetBeforeOpenHook, fifo, S_IFIFO},
        {"in place, a device, a folder before the open", inPlace, Device, SetBeforeOpenHook, folder, S_IFDIR},
        {"whole, one name, a folder before the rename", whole, OneName, SetBeforeReplaceHook, folder, S_IFDIR},
        {"whole, one name, a FIFO with a reader before the rename", whole, OneName, SetBeforeReplaceHook, fifoWithReader, S_IFIFO},
        {"whole, one name, a device before the rename", whole, OneName, SetBeforeReplaceHook, device, S_IFCHR},
        {"whole, missing, a FIFO without a reader before the rename", whole, Missing, SetBeforeReplaceHook, fifo, S_IFIFO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!noDevice.isEmpty() && (c.start == Device || c.type == S_IFCHR)) {
            std::printf("%s: skipped, %s\n", c.what, qPrintable(noDevice));
            continue;
        }
        if (c.start == OneName || c.start == TwoNames) WriteWholeFile(path, "old\r\n");
        if (c.start == TwoNames) {
            ASSERT_EQ(::link(name.constData(), QFile::encodeName(other).constData()), 0);
        }
        if (c.start == Device) {
            ASSERT_EQ(MakeNullDevice(path), QString());
        }
        {
            AtFirst swap(c.set, [&] {
                ASSERT_TRUE(c.start == Missing || ::unlink(name.constData()) == 0) << std::strerror(errno);
                c.swap();
            });
            EXPECT_EQ(ErrorOf([&] { c.write(path, "new\r\n"); }), CannotWriteText(path, NotARegularFileReason()));
        }
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0);
            ::close(std::exchange(reader, -1));
        }
        EXPECT_EQ(TypeOf(path), c.type);
        if (c.start == TwoNames) {
            EXPECT_EQ(ReadFileBytes(other), "old\r\n");
        }
        EXPECT_EQ(Entries(dir.path()), c.start == TwoNames ? (QStringList{"USBKestrumTest.Log", "other.Log"}) : QStringList{"USBKestrumTest.Log"});
        ASSERT_TRUE(QFile::remove(path) || QDir().rmdir(path));
        QFile::remove(other);
    }
}

namespace {
// Once Take() is called and until it goes, the process may open no new descriptor: its limit
// is lowered to its lowest free one, and an open or a dup then fails with "Too many open files".
class NoNewDescriptors {
public:
    NoNewDescriptors() { (void)::getrlimit(RLIMIT_NOFILE, &old); }
    ~NoNewDescriptors() { Give(); }
    NoNewDescriptors(const NoNewDescriptors&) = delete;
    NoNewDescriptors& operator=(const NoNewDescriptors&) = delete;
    void Take()
    {
        const int lowestFree = ::open("/", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(lowestFree, 0) << std::strerror(errno);
        ::close(lowestFree);
        struct rlimit none = old;
        none.rlim_cur = rlim_t(lowestFree);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0) << std::strerror(errno);
    }

    // The old limit back (the sanitizers' checks of memory need descriptors of their own).
    void Give() { (void)::setrlimit(RLIMIT_NOFILE, &old); }

private:
    struct rlimit old {};
};
}  // namespace

// A record whose second descriptor (the one its undo goes through) cannot be had is refused
// before a byte of it is written. The file made for it goes, but only while the name still
// leads to that file: another file put in its place meanwhile stays.
TEST(Files, ARecordRefusedForWantOfADescriptorRemovesOnlyTheFileItMade)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("USBKestrumTest.csv"), kept = dir.filePath("kept.csv"), others = dir.filePath("others.csv");
    const QByteArray name = QFile::encodeName(path);
    const struct { const char* what; bool replaced; QStringList entries; } cases[] = {
        {"the name still leads to the file made", false, {}},
        {"another file put in its place", true, {"USBKestrumTest.csv", "kept.csv"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        {
            NoNewDescriptors limit;
            AtFirst before(SetBeforeLockHook, [&] {
                if (c.replaced) {
                    // The file made keeps a name of its own, so that this call still finds it
                    // there once it holds its lock.
                    ASSERT_EQ(::link(name.constData(), QFile::encodeName(kept).constData()), 0) << std::strerror(errno);
                    WriteWholeFile(others, "Date;Serial\r\n");
                    ASSERT_EQ(::rename(QFile::encodeName(others).constData(), name.constData()), 0) << std::strerror(errno);
                }
                limit.Take();
            });
            try {
                AppendWholeRecord(path, "row\r\n", "header\r\n");
                error = "no error";
            } catch (const EInOutError& e) {
                limit.Give();
                error = e.Message();
            }
        }
        EXPECT_EQ(error, CannotOpenText(path, "Too many open files"));
        EXPECT_EQ(Entries(dir.path()), c.entries);
        if (c.replaced) {
            EXPECT_EQ(ReadFileBytes(path), "Date;Serial\r\n");
            EXPECT_EQ(ReadFileBytes(kept), "");
        }
        QFile::remove(path);
        QFile::remove(kept);
    }
}

// The reader's check of the name and its open are two steps: a file swapped for a FIFO between
// them is refused once open, and the open does not wait for a writer (one that did would wait
// for ever, and the test's time limit fails it); one taken away between them is missing, as if
// it had never been there (a settings file then reads as empty, not as refused).
TEST(Files, AFileSwappedForAFifoOrTakenAwayBeforeTheReadersOpenIsRefusedOrMissing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.raw");
    WriteWholeFile(path, "0123456789");
    {
        AtFirstOpen swap([&] {
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << std::strerror(errno);
        });
        const WholeFileRead read = ReadWholeFile(path, [](qint64) { return QString(); });
        EXPECT_EQ(read.refusal, CannotOpenText(path, NotARegularFileReason()));
        EXPECT_TRUE(read.bytes.isEmpty());
        EXPECT_EQ(TypeOf(path), mode_t(S_IFIFO));
    }
    ASSERT_TRUE(QFile::remove(path));

    WriteWholeFile(path, "0123456789");
    {
        AtFirstOpen takeAway([&] { ASSERT_TRUE(QFile::remove(path)); });
        try {
            (void)ReadWholeFile(path, [](qint64) { return QString(); });
            ADD_FAILURE() << "no error";
        } catch (const ENoSuchFile& e) {
            EXPECT_EQ(e.Message(), CannotOpenText(path, "No such file or directory"));
        } catch (const EInOutError& e) {
            ADD_FAILURE() << "refused, not missing: " << e.what();
        }
    }
    const QString ini = dir.filePath("USBKestrumTest.ini");
    WriteWholeFile(ini, "[Configuration]\r\nUserName=Kept\r\n");
    AtFirstOpen takeAway([&] { ASSERT_TRUE(QFile::remove(ini)); });
    const TIniFile settings(ini);
    EXPECT_FALSE(settings.Refused()) << settings.Refusal().toStdString();
    EXPECT_EQ(settings.ReadString("Configuration", "UserName", "default"), "default");
}

// A file that grows or is cut while read (another program writes it) is read again: once it
// stands still its bytes are given; one that keeps changing gives no bytes, which would be
// neither the old file nor the new one. The size rule runs once the file is open and before it
// is read, so the change is made there.
TEST(Files, AFileThatChangesWhileReadIsReadAgainAndRefusedWhenItKeepsChanging)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.raw");
    const QByteArray name = QFile::encodeName(path);
    const struct { const char* how; int changes; std::function<void()> change; QString error; QByteArray bytes; } cases[] = {
        {"grown once", 1, [&] { AppendWholeRecord(path, "more"); }, "no error", "0123456789more"},
        {"cut once", 1, [&] { ASSERT_EQ(::truncate(name.constData(), 4), 0); }, "no error", "0123"},
        {"grown at every read", 1000, [&] { AppendWholeRecord(path, "more"); }, CannotReadText(path, ChangedWhileReadReason()), {}},
        {"cut at every read", 1000, [&] { ASSERT_EQ(::truncate(name.constData(), StatOf(path).st_size - 1), 0); },
         CannotReadText(path, ChangedWhileReadReason()), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        WriteWholeFile(path, "0123456789");
        int changes = c.changes;
        QByteArray bytes;
        EXPECT_EQ(ErrorOf([&] {
                      bytes = ReadWholeFile(path, [&](qint64) {
                                  if (changes-- > 0) c.change();
                                  return QString();
                              }).bytes;
                  }),
                  c.error);
        EXPECT_EQ(bytes, c.bytes);
    }
}

// As a user who is not root, as the program runs at a bench: a file is replaced only when the
// user may write it, and the new file keeps the old one's group when the user is in it (else
// it has the user's own; its owner is the user, who cannot give a file away).
TEST(Files, AsANormalUserAFileIsReplacedOnlyWhenItMayBeWrittenAndKeepsItsGroup)
{
    const UnprivilegedUser user = TheUnprivilegedUser();
    if (!user.why.isEmpty()) GTEST_SKIP() << user.why.toStdString();
    if (user.itself) GTEST_SKIP() << "giving a file to another user needs root";
    const gid_t group = 4242, othersGroup = 4243;  // the user is in the first, besides its own
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);  // the user may make and rename files there
    const QString path = dir.filePath("USBKestrumTest.ini");
    const struct {
        const char* what;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        QString error;
        gid_t newGid;
    } cases[] = {
        {"another's file of the user's group, which the group may write", 0, group, 0664, "no error", group},
        {"another's file of a group the user is not in, which anyone may write", 0, othersGroup, 0666, "no error", user.gid},
        {"another's file the user may only read", 0, 0, 0644, CannotWriteText(path, "Permission denied"), 0},
        {"the user's own read-only file", user.uid, user.gid, 0444, CannotWriteText(path, "Permission denied"), user.gid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(path, "old\n");
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(::chown(name.constData(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
        const UnprivilegedRun run = RunAsUnprivilegedUser([&] { return ErrorOf([&] { WriteWholeFile(path, "new\n"); }); }, {group});
        if (!run.Ran()) GTEST_SKIP() << run.why.toStdString();
        EXPECT_EQ(run.said, c.error);
        const bool written = c.error == "no error";
        EXPECT_EQ(ReadFileBytes(path), written ? "new\n" : "old\n");
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_uid, written ? user.uid : c.uid);
        EXPECT_EQ(st.st_gid, c.newGid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(Entries(dir.path()), QStringList{"USBKestrumTest.ini"});
        QFile::remove(path);
    }
}

// Another program makes the file, or takes it away, between this call's resolution of the name
// and its look at what that gave (two benches in one folder). The name is looked at again: a
// file that appeared is written, appended to or read as a file that is there, and one that went
// is missing.
TEST(Files, AFileMadeOrTakenAwayWhileItsNameIsLookedAtIsLookedAtAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("USBKestrumTest.csv");
    const QByteArray others = "Date;Serial\r\n";
    // What each use gives: its error, or the bytes it read.
    const auto use = [&](const char* how) {
        const std::string h = how;
        if (h == "read") {
            QString said;
            const QString error = ErrorOf([&] { said = "read " + ReadWholeFile(path, [](qint64) { return QString(); }).bytes; });
            return error == "no error" ? said : error;
        }
        return ErrorOf([&] {
            for (const auto& u : EveryUse)
                if (u.how == h) u.use(path);
        });
    };
    const QString missing = "No such file or directory";
    const struct { const char* how; QString afterMade; QByteArray fileMade; QString afterGone; QByteArray fileGone; } cases[] = {
        {"whole", "no error", "bytes\n", "no error", "bytes\n"},
        {"in place", "no error", "bytes\n", CannotWriteText(path, missing), {}},
        {"append", "no error", others + "a record\r\n", "no error", "a record\r\n"},
        {"read", "read " + others, others, CannotOpenText(path, missing), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        {
            WhileFirstResolving other([&] { WriteWholeFile(path, others); });
            EXPECT_EQ(use(c.how), c.afterMade);
        }
        EXPECT_EQ(ReadFileBytes(path), c.fileMade);
        {
            WhileFirstResolving other([&] { ASSERT_TRUE(QFile::remove(path)); });
            EXPECT_EQ(use(c.how), c.afterGone);
        }
        EXPECT_EQ(ReadFileBytes(path), c.fileGone);
        QFile::remove(path);
    }
}

namespace {
// Another writer, a child process, that appends `record` to `path` when started and tells
// what became of it (an error's text, or "no error") when waited for.
class OtherWriter {
public:
    OtherWriter(const QString& path, const QByteArray& record)
    {
        if (::pipe2(pipe, O_CLOEXEC) != 0) return;
        std::fflush(nullptr);
        child = ::fork();
        if (child == 0) {
            // Only its own descriptors: those of the writer it was forked from hold that one's lock.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != pipe[1]) ::close(fd);
            SetBeforeOpenHook({}), SetWhileResolvingHook({}), SetBeforeRecordWriteHook({});
            const QByteArray said = ErrorOf([&] { AppendWholeRecord(path, record); }).toUtf8();
            (void)!::write(pipe[1], said.constData(), size_t(said.size()));
            ::_exit(0);
        }
        ::close(pipe[1]);
    }
    ~OtherWriter() { (void)Said(); }
    bool Started() const { return child > 0; }
    // Waits until the writer has ended or waits for the lock of another (a line of the
    // system's lock table marked "->" with its process); true when it waits.
    bool WaitsOrEnds()
    {
        const QByteArray mark = " " + QByteArray::number(child) + " ";
        for (;;) {
            QFile locks("/proc/locks");
            if (locks.open(QIODevice::ReadOnly))
                for (const QByteArray& line : locks.readAll().split('\n'))
                    if (line.contains("->") && line.contains(mark)) return true;
            siginfo_t info {};
            if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child) return false;
            ::usleep(1000);
        }
    }
    QString Said()
    {
        if (child <= 0) return "not started";
        QByteArray said;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            said.append(buffer, n);
        }
        ::close(pipe[0]);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
        child = -1;
        return QString::fromUtf8(said);
    }

private:
    int pipe[2] = {-1, -1};
    pid_t child = -1;
};
}  // namespace

// Two writers on a disk that fills: the other appends a short record while this one, refused,
// is between its look at the size and its write, or before it takes its lock. The other's
// record, which it was told is written, stays: it waits for this one to have taken back its own
// bytes (and, when this one made the file for its record and removed it, goes to a file made
// anew); a file this one made that the other's record reached first is not removed.
TEST(Files, ARefusedRecordTakesBackOnlyItsOwnBytesAndTheOtherWritersRecordStays)
{
    QTemporaryDir dir;
    SmallDisk disk(dir.filePath("disk"), 64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why().toStdString();
    const QString path = dir.filePath("disk/USBKestrumTest.Log");
    const QByteArray others = "User = Bob\r\n";
    const struct { const char* what; QByteArray old; bool beforeLock; } cases[] = {
        {"a file there, held after its size", "the last run's log\r\n", false},
        {"a file the refused record makes, held after its size", {}, false},
        {"a file the refused record makes, before its lock", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.old.isEmpty()) WriteWholeFile(path, c.old);
        disk.Fill(4);
        std::unique_ptr<OtherWriter> other;
        bool waited = false;
        QString othersError = "not written";
        {
            // Held: the other writer is a process of its own, which waits for the lock. Before
            // the lock: it appends at once, here.
            AtFirst held(c.beforeLock ? SetBeforeLockHook : SetBeforeRecordWriteHook, [&] {
                if (c.beforeLock) {
                    othersError = ErrorOf([&] { AppendWholeRecord(path, others); });
                    return;
                }
                other = std::make_unique<OtherWriter>(path, others);
                ASSERT_TRUE(other->Started());
                waited = other->WaitsOrEnds();
            });
            EXPECT_EQ(ErrorOf([&] { AppendWholeRecord(path, QByteArray(40000, 'r')); }), CannotWriteText(path, "No space left on device"));
        }
        if (!c.beforeLock) {
            ASSERT_TRUE(other);
            EXPECT_TRUE(waited) << "the other writer did not wait for the lock";
            othersError = other->Said();
        }
        EXPECT_EQ(othersError, "no error");
        EXPECT_EQ(ReadFileBytes(path), c.old + others);
        EXPECT_EQ(Entries(dir.filePath("disk")), (QStringList{"USBKestrumTest.Log", "filler"}));
        QFile::remove(path);
        disk.Free();
    }
}

// Bytes to put first (a header row) go only to a file the call makes: not to one there, nor to
// one another program made after this call found the name missing (its own header is there).
// Nothing to append leaves a file there as it is, unopened, whatever it is.
TEST(Files, TheFirstBytesGoOnlyToAFileTheRecordsCallMakes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("USBKestrumTest.csv");
    const QByteArray header = "\"Date\",\"Serial\"\r\n";
    AppendWholeRecord(path, {}, header);
    AppendWholeRecord(path, "row 1\r\n", header);
    AppendWholeRecord(path, {}, header);
    EXPECT_EQ(ReadFileBytes(path), header + "row 1\r\n");
    ASSERT_TRUE(QFile::remove(path));
    AppendWholeRecord(path, "row 1\r\n", header);
    EXPECT_EQ(ReadFileBytes(path), header + "row 1\r\n");
    ASSERT_TRUE(QFile::remove(path));
    {
        AtFirstOpen other([&] { AppendWholeRecord(path, {}, header); });
        AppendWholeRecord(path, {}, header);
    }
    EXPECT_EQ(ReadFileBytes(path), header);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    EXPECT_EQ(ErrorOf([&] { AppendWholeRecord(path, {}, header); }), "no error");
    EXPECT_TRUE(Entries(path).isEmpty());
}

namespace {
// The status flags of the descriptors this process holds open on `file` (or'ed), from the
// system's table of them (/proc/self/fdinfo).
int OpenFlagsOn(const QByteArray& file)
{
    int flags = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        char target[PATH_MAX] = {};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n <= 0 || QByteArray(target, n) != file) continue;
        QFile info("/proc/self/fdinfo/" + QString::number(fd));
        if (!info.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("flags:")) flags |= int(line.mid(6).trimmed().toLong(nullptr, 8));
    }
    return flags;
}
}  // namespace

// A record is written through a blocking descriptor (the open itself is not: a FIFO would hold
// it): a device or a disk that is slow to take bytes is waited for, never refused with "Resource
// temporarily unavailable" halfway through the record.
TEST(Files, ARecordIsWrittenThroughABlockingDescriptor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("USBKestrumTest.Log");
    for (const char* what : {"a file made for the record", "a file there"}) {
        SCOPED_TRACE(what);
        int flags = -1;
        {
            AtFirst before(SetBeforeRecordWriteHook, [&] { flags = OpenFlagsOn(QFile::encodeName(QFileInfo(path).canonicalFilePath())); });
            AppendWholeRecord(path, "a record\r\n");
        }
        EXPECT_EQ(flags & (O_ACCMODE | O_APPEND), O_WRONLY | O_APPEND);
        EXPECT_EQ(flags & O_NONBLOCK, 0);
    }
}
