#include "TestSupport.h"
#include "Sleep.h"
#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
std::atomic<long long> slept{0};
std::function<void(unsigned)> waitObserver;
bool ownNamespace = false;
QString noNamespaceWhy = QStringLiteral("the test program did not ask for a mount namespace of its own");
}

QString UnitFile(const QString& name) { return QStringLiteral(KESTRUM_UNITS_DIR) + '/' + name; }

void UseUnit(const QString& descriptionFile) { qputenv("USBKESTRUM_SIM", descriptionFile.toLocal8Bit()); }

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
    std::signal(SIGXFSZ, savedHandler);
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ReadFileText(const QString& path) { return QString::fromLocal8Bit(ReadFileBytes(path)); }

bool OwnMountNamespace(QString* why)
{
    if (!ownNamespace) {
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
    if (leaveKilobytes && size >= off_t(leaveKilobytes) * 1024) (void)::ftruncate(fd, size - off_t(leaveKilobytes) * 1024);
    ::close(fd);
}

void SmallDisk::FillInodes()
{
    for (int n = 1;; ++n) {
        const int fd = ::open(QFile::encodeName(folder + "/inode" + QString::number(n)).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno == EEXIST) continue;  // taken by an earlier call
        if (fd < 0) return;
        ::close(fd);
    }
}

void SmallDisk::Free() { QFile::remove(folder + "/filler"); }

void SmallDisk::MakeReadOnly()
{
    if (mounted) mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
}
