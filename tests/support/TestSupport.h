#pragma once
// Shared pieces of the tests: a scratch folder, the simulated unit's description files, and
// waits that take no time.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <ostream>
#include <sys/types.h>
#include <vector>

// A test's failure shows a text as the text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// The folder of the simulated unit descriptions (sim/units) and one file in it.
QString UnitFile(const QString& name);
// Points the simulated unit at a description file (USBKESTRUM_SIM).
void UseUnit(const QString& descriptionFile);
// Writes a unit description made of the given ini text into dir and uses it.
QString WriteUnit(const QTemporaryDir& dir, const QString& iniText, const QString& name = "unit.ini");

// Every Sleep returns at once while one of these lives; Slept() is the total asked for.
class NoWaits {
public:
    NoWaits();
    ~NoWaits();
    static long long Slept();
    // Also calls `observer` with each wait (an empty one: no longer).
    static void Observe(std::function<void(unsigned ms)> observer);
};

// While one of these lives, the process writes no file beyond `bytes` (a full disk, as root
// too): a write past it fails instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long savedLimit;
    void (*savedHandler)(int);
};

// A real file system that fills up: a tmpfs of `kilobytes` (and, when given, of at most
// `inodes` files and folders, itself one of them) mounted at `folder` (made when missing) for
// the life of the object. Mounting needs root; each test program runs in a mount
// namespace of its own when it is root (OwnMountNamespace, called by the tests' main), so no
// mount outlives its program. Mounted() tells whether it worked, Why() why not (a test then
// skips with that reason).
class SmallDisk {
public:
    SmallDisk(const QString& folder, unsigned kilobytes, unsigned inodes = 0);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted; }
    QString Why() const { return why; }
    // Fills every free block with the file "filler" in the folder (so only the free bytes left
    // in the last blocks of the files already there can still be written), but for
    // `leaveKilobytes` that any file can take (whole blocks); Free removes it.
    void Fill(unsigned leaveKilobytes = 0);
    void Free();
    // Takes every free inode with empty files "inode1", "inode2", ... in the folder: no new file
    // can be made there, while the files there can still be written.
    void FillInodes();
    // Mounts it again read-only (a program folder that cannot be written, for root too).
    void MakeReadOnly();

private:
    QString folder;
    bool mounted = false;
    QString why;
};
// Gives the program a mount namespace of its own, mounts private, when it may (root); call it
// before any thread starts. False, with the reason, when it may not.
bool OwnMountNamespace(QString* why = nullptr);

// The unprivileged user a test runs a case as: "nobody" (uid and gid 65534 where the system
// names no such user) when the test program runs as root, else the test program's own user
// (`itself`), which is then the unprivileged user. `why` tells, when it is not empty, why a
// test cannot run as it: a test then skips with that reason. A test whose set-up needs root
// itself (a file given to another user) skips on `itself` with its own reason.
struct UnprivilegedUser {
    uid_t uid = 65534;
    gid_t gid = 65534;
    bool itself = false;
    QString why;
};
UnprivilegedUser TheUnprivilegedUser();

// What a case run as that user gave: `said` is what the case returned (or "threw: <text>"
// when it raised); `why` is not empty when it could not be run so (not root, the system refused
// the change of user), and the test then skips with that reason.
struct UnprivilegedRun {
    QString said;
    QString why;
    bool Ran() const { return why.isEmpty(); }
};
// Runs `body` in a child process of the test program as TheUnprivilegedUser, its groups its own
// and `groups` (so that it may keep a file in them), with no privilege left (it cannot become
// root again), and waits for it. Run by a normal user, the child stays that user, and `groups`
// must be among the user's own (else `why` says so). The child shares nothing with the test afterwards but the
// files it leaves and the text its body returns; it ends without the test program's clean-up.
// A gtest assertion in `body` would be the child's and is lost: the body returns what it saw
// (an error's text, say) and the test checks that and the files afterwards.
UnprivilegedRun RunAsUnprivilegedUser(const std::function<QString()>& body, const std::vector<gid_t>& groups = {});
// The same for a body that makes gtest assertions itself: the child prints each failure as it
// happens, and the test fails when the body had any, raised, or did not end by itself, or when
// the change of user was refused. A test that uses it skips first when TheUnprivilegedUser()
// says why it cannot run so.
void ExpectAsUnprivilegedUser(const std::function<void()>& body, const std::vector<gid_t>& groups = {});

QByteArray ReadFileBytes(const QString& path);
QString ReadFileText(const QString& path);
