/*
 * Helpers for the tests: they find and write the simulated unit's description files, make sleeps
 * return at once while adding up the time asked for, cap file size, mount a small tmpfs in the
 * program's own mount namespace, and run a case in a forked child as an unprivileged user. The
 * child sends the parent a one-byte tag over a pipe, 'R' for a result or 'S' for a reason to skip,
 * followed by UTF-8 text. The parent reads until end of file, then reaps the child.
 * ExpectAsUnprivilegedUser adds gtest failure counting on top of RunAsUnprivilegedUser.
 */
#include "TestSupport.h"
#include "Sleep.h"
#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <gtest/gtest.h>

namespace {
// Total of the milliseconds asked for while a NoWaits lives; its constructor resets it to zero.
std::atomic<long long> slept{0};
std::function<void(unsigned)> waitObserver;
bool ownNamespace = false;
// The reason OwnMountNamespace reports; a failed attempt replaces it with that failure's own text.
QString noNamespaceWhy = QStringLiteral("the test program did not ask for a mount namespace of its own");
}

QString UnitFile(const QString& name) { return QStringLiteral(KESTRUM_UNITS_DIR) + '/' + name; }

void UseUnit(const QString& descriptionFile) { qputenv("USBKESTRUM_SIM", descriptionFile.toLocal8Bit()); }

// Truncates any earlier file of that name, so a second call with the same name replaces both the
// text and the unit in use.
QString WriteUnit(const QTemporaryDir& dir, const QString& iniText, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(iniText.toUtf8());
    f.close();
    UseUnit(path);
    return path;
}

NoWaits::NoWaits()
{
    slept = 0;
    // Adds the wait to the total before calling the observer, so an observer that reads Slept()
    // already sees this wait counted.
    SetSleepHook([](unsigned ms) {
        slept += ms;
        if (waitObserver) waitObserver(ms);
    });
}
NoWaits::~NoWaits() { SetSleepHook({}); waitObserver = {}; }
void NoWaits::Observe(std::function<void(unsigned ms)> observer) { waitObserver = std::move(observer); }
long long NoWaits::Slept() { return slept; }

FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    savedLimit = limit.rlim_cur;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process;
    // only the soft limit changes.
    savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = savedLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The handler is restored after the limit, so no write in between can raise the signal.
    std::signal(SIGXFSZ, savedHandler);
}

UnprivilegedUser TheUnprivilegedUser()
{
    UnprivilegedUser user;
    if (geteuid() != 0) {
        // The test program runs as a normal user itself: the cases run as that user.
        user.uid = geteuid(), user.gid = getegid(), user.itself = true;
        return user;
    }
    // When no "nobody" exists, the uid and gid keep their 65534 defaults.
    if (const passwd* nobody = ::getpwnam("nobody")) user.uid = nobody->pw_uid, user.gid = nobody->pw_gid;
    return user;
}

namespace {
// Whether the test program's own user is in every one of the groups.
bool InGroups(const std::vector<gid_t>& groups)
{
    std::vector<gid_t> own(size_t(std::max(::getgroups(0, nullptr), 0)));
    own.resize(size_t(std::max(::getgroups(int(own.size()), own.data()), 0)));
    // The effective gid is added because getgroups may leave it out; an empty `groups` always
    // gives true.
    own.push_back(getegid());
    for (const gid_t g : groups)
        if (std::find(own.begin(), own.end(), g) == own.end()) return false;
    return true;
}

// The child's side: drops to the user, runs the body, and sends 'R' and what it said, or 'S'
// and why it could not drop.
[[noreturn]] void RunAsUser(const UnprivilegedUser& user, const std::vector<gid_t>& groups, const std::function<QString()>& body, int out)
{
    // Retries on EINTR and on partial writes, then ends the child, so whatever follows a send
    // never runs: the first refused call is the only one reported.
    const auto send = [out](char kind, const QString& text) {
        const QByteArray bytes = kind + text.toUtf8();
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(out, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        ::_exit(0);
    };
    const auto refused = [&](const char* what) { send('S', QStringLiteral("%1 refused: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)))); };
    if (!user.itself) {
        std::vector<gid_t> all{user.gid};
        all.insert(all.end(), groups.begin(), groups.end());
        if (::setgroups(all.size(), all.data()) != 0) refused("setgroups");
        if (::setgid(user.gid) != 0) refused("setgid");
        if (::setuid(user.uid) != 0) refused("setuid");
    }
    // Ends with a skip if root can be regained after the drop; a non-root program's own user fails
    // setuid(0) and passes.
    if (::setuid(0) == 0 || geteuid() == 0) send('S', QStringLiteral("the child could become root again"));
    // Ended with the test program, should that be stopped while the case waits (set after the
    // change of user, which clears it).
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A body that throws still reports text, so the parent gets that text instead of a silent end.
    try {
        send('R', body());
    } catch (const std::exception& e) {
        send('R', QStringLiteral("threw: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        send('R', QStringLiteral("threw"));
    }
    ::_exit(0);
}
}  // namespace

UnprivilegedRun RunAsUnprivilegedUser(const std::function<QString()>& body, const std::vector<gid_t>& groups)
{
    const UnprivilegedUser user = TheUnprivilegedUser();
    if (!user.why.isEmpty()) return {{}, user.why};
    // When the program is not root, the child never calls setgroups, so it can only keep groups
    // the user already has.
    if (user.itself && !InGroups(groups)) return {{}, QStringLiteral("running a case in other groups needs root")};
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {{}, QStringLiteral("no pipe: ") + QString::fromLocal8Bit(std::strerror(errno))};
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(pipe[0]), ::close(pipe[1]);
        return {{}, QStringLiteral("no child process: ") + QString::fromLocal8Bit(std::strerror(error))};
    }
    if (child == 0) {
        ::close(pipe[0]);
        RunAsUser(user, groups, body, pipe[1]);
    }
    ::close(pipe[1]);
    QByteArray said;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        said.append(buffer, n);
    }
    ::close(pipe[0]);
    int status = 0;
    // Reaps the child, retrying when a signal interrupts the wait; `status` is the raw wait status
    // used below.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (said.startsWith('R')) return {QString::fromUtf8(said.mid(1)), {}};
    if (said.startsWith('S')) return {{}, QString::fromUtf8(said.mid(1))};
    // Ended before it told anything: a test's failure, not a reason to skip.
    return {QStringLiteral("the child ended without a word (status %1)").arg(status), {}};
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A missing or unreadable file gives an empty result.
QString ReadFileText(const QString& path) { return QString::fromLocal8Bit(ReadFileBytes(path)); }

bool OwnMountNamespace(QString* why)
{
    // The result is cached after the first success; a failure is tried again on each later call.
    if (!ownNamespace) {
        // The private mount stops mounts made here from propagating outside the program's
        // namespace.
        if (geteuid() != 0)
            noNamespaceWhy = QStringLiteral("mounting a small file system needs root");
        else if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            noNamespaceWhy = QStringLiteral("no mount namespace of its own: ") + QString::fromLocal8Bit(std::strerror(errno));
        else
            ownNamespace = true;
    }
    if (why) *why = noNamespaceWhy;
    return ownNamespace;
}

SmallDisk::SmallDisk(const QString& f, unsigned kilobytes, unsigned inodes) : folder(f)
{
    if (!OwnMountNamespace(&why)) return;
    QDir().mkpath(folder);
    // For 64 kilobytes and 10 inodes the options are "size=64k,mode=0755,nr_inodes=10".
    QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
    if (inodes) options += ",nr_inodes=" + QByteArray::number(inodes);
    if (mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        why = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mounted = true;
}

SmallDisk::~SmallDisk()
{
    // A lazy detach, so a file still open in the folder does not stop the unmount.
    if (mounted) umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

void SmallDisk::Fill(unsigned leaveKilobytes)
{
    const int fd = ::open(QFile::encodeName(folder + "/filler").constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    // Whole blocks first, then what a block of the filler itself still takes: the filler then
    // ends on a block's end, and cutting it frees whole blocks.
    static const char block[4096] = {};
    while (::write(fd, block, sizeof block) == ssize_t(sizeof block)) {}
    while (::write(fd, block, 1) == 1) {}
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // With 4096-byte blocks, a 40960-byte filler and leaveKilobytes 8, the file is cut to 32768
    // bytes, freeing two blocks; a filler smaller than the amount to leave is left whole.
    if (leaveKilobytes && size >= off_t(leaveKilobytes) * 1024) (void)::ftruncate(fd, size - off_t(leaveKilobytes) * 1024);
    ::close(fd);
}

void SmallDisk::FillInodes()
{
    // Names already taken are skipped; any other failure, such as running out of inodes, ends the
    // loop.
    for (int n = 1;; ++n) {
        const int fd = ::open(QFile::encodeName(folder + "/inode" + QString::number(n)).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno == EEXIST) continue;  // taken by an earlier call
        if (fd < 0) return;
        ::close(fd);
    }
}

// Removes only the filler; files made by FillInodes stay.
void SmallDisk::Free() { QFile::remove(folder + "/filler"); }

void SmallDisk::MakeReadOnly()
{
    // Does nothing unless the mount succeeded.
    if (mounted) mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
}

void ExpectAsUnprivilegedUser(const std::function<void()>& body, const std::vector<gid_t>& groups)
{
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    // Only failures recorded after this count belong to the body. The child inherits the result
    // object through fork and counts from here.
    const int partsBefore = result->total_part_count();
    // Flushing before the fork keeps buffered output from being printed twice, once by each
    // process.
    std::fflush(nullptr);
    UnprivilegedRun run = RunAsUnprivilegedUser(
        [&] {
            body();
            int failed = 0;
            for (int i = partsBefore; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed();
            std::fflush(nullptr);  // the child ends without flushing what it printed
            return failed ? QStringLiteral("failed (its failures are above)") : QString();
        },
        groups);
    // The callers skip when TheUnprivilegedUser() says why: a root test program that then cannot
    // change its user is a failure, not a reason to skip.
    if (run.Ran())
        EXPECT_EQ(run.said, QString()) << "the part run as an unprivileged user";
    else
        ADD_FAILURE() << "could not run as an unprivileged user: " << run.why.toStdString();
}
