#include "Files.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
FileHook beforeOpen, whileResolving, beforeLock, beforeRecordWrite, beforeReplace;

void Call(const FileHook& hook, const QByteArray& file)
{
    if (hook) hook(file);
}
void BeforeOpen(const QByteArray& file) { Call(beforeOpen, file); }

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

EInOutError CannotWrite(const QString& path, int error) { return EInOutError(CannotWriteText(path, SystemReason(error))); }
EInOutError NotAFile(const QString& path) { return EInOutError(CannotWriteText(path, NotARegularFileReason())); }

// The links the system follows in one name before it gives up (ELOOP).
constexpr int MaxLinks = 40;

// A name resolved by the system: `full` is the file itself (no link), in a folder whose links
// and ".." the system resolved; `error` is the system's reason when it could not be resolved.
struct Resolved {
    QByteArray full;
    bool exists = false;
    struct stat st {};
    int error = 0;

    bool Regular() const { return exists && S_ISREG(st.st_mode); }
    bool CharacterDevice() const { return exists && S_ISCHR(st.st_mode); }
    QByteArray Folder() const { return full.left(std::max<qsizetype>(full.lastIndexOf('/'), 1)); }
    QByteArray Leaf() const { return full.mid(full.lastIndexOf('/') + 1); }
};

QByteArray FolderOf(const QByteArray& name)
{
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
}

QByteArray Joined(const QByteArray& folder, const QByteArray& leaf) { return folder.endsWith('/') ? folder + leaf : folder + '/' + leaf; }

// The system's own resolution (realpath), taken further only where it says "no such file": a
// dangling link leads to its target, and a missing last part is that name in its folder.
// `changed` tells that what the name leads to was made or taken away between the resolution and
// the look at what it gave (another program at work), the result then being no such file.
Resolved ResolveOnce(const QByteArray& given, bool& changed)
{
    Resolved r;
    QByteArray name = given;
    for (int links = 0;;) {
        char* real = ::realpath(name.constData(), nullptr);
        const int realError = errno;
        if (real) {
            r.full = real;
            std::free(real);
            Call(whileResolving, r.full);
            if (::lstat(r.full.constData(), &r.st) != 0) r.error = errno;
            changed = r.error == ENOENT;  // taken away since
            r.exists = r.error == 0;
            return r;
        }
        if (realError != ENOENT) return r.error = realError, r;
        Call(whileResolving, name);
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) return changed = true, r.error = ENOENT, r;  // made since
            if (++links > MaxLinks) return r.error = ELOOP, r;
            QByteArray target(st.st_size > 0 ? st.st_size + 1 : PATH_MAX, '\0');
            const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
            if (n < 0) return r.error = errno, r;
            target.truncate(n);
            name = target.startsWith('/') ? target : Joined(FolderOf(name), target);
            continue;
        }
        if (errno != ENOENT) return r.error = errno, r;
        const QByteArray leaf = name.mid(name.lastIndexOf('/') + 1);
        char* folder = ::realpath(FolderOf(name).constData(), nullptr);
        if (!folder) return r.error = errno, r;
        r.full = Joined(folder, leaf);
        std::free(folder);
        return r;
    }
}

// A name whose file another program made or took away while it was looked at is looked at
// again, once: the second look's result stands.
Resolved Resolve(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) {
        Resolved r;
        return r.error = ENOENT, r;
    }
    for (int looks = 1;; ++looks) {
        bool changed = false;
        Resolved r = ResolveOnce(name, changed);
        if (!changed || looks == 2) return r;
    }
}

// What a caller takes once it has opened a name: a regular file only, or also a character
// device (which takes the bytes as they come).
enum class Takes { File, FileOrDevice };

bool Taken(mode_t mode, Takes takes) { return S_ISREG(mode) || (takes == Takes::FileOrDevice && S_ISCHR(mode)); }

// What OpenTaken gives: a blocking descriptor of the file and what it is (`st`); or no
// descriptor and `notTaken` (it is a kind the caller does not take) or the system's `error`.
struct Opened {
    int fd = -1;
    struct stat st {};
    bool notTaken = false;
    int error = 0;
};

// Opens what a resolved name leads to, with `flags` (and `mode` for a file it makes), as a
// kind `takes` takes. Between the check of the name and this open another program may put
// anything there: the open does not wait (a FIFO would hold it for ever for a reader or a
// writer), and what it opened is looked at once open. The descriptor given back waits, so a
// device or a disk slow to take bytes is waited for.
Opened OpenTaken(const Resolved& name, int flags, Takes takes, mode_t mode = 0)
{
    BeforeOpen(name.full);
    Opened o;
    const int fd = ::open(name.full.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        o.error = errno;
        // A FIFO without a reader or a socket (ENXIO), or a folder (EISDIR), put in its place.
        struct stat now {};
        if ((o.error == ENXIO || o.error == EISDIR) && ::lstat(name.full.constData(), &now) == 0 && !Taken(now.st_mode, takes)) {
            o.notTaken = true;
            o.error = 0;
        }
        return o;
    }
    if (::fstat(fd, &o.st) != 0)
        o.error = errno;
    else if (!Taken(o.st.st_mode, takes))
        o.notTaken = true;
    else if (const int status = ::fcntl(fd, F_GETFL); status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        o.error = errno;
    if (o.notTaken || o.error) ::close(fd);
    else o.fd = fd;
    return o;
}

// Writes every byte at the file's offset (or, with `at`, from that position); the system's
// error when it did not take them all (a write cut short is tried again, and the system then
// says why: "No space left on device").
int WriteAll(int fd, QByteArrayView bytes, off_t at = -1)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = at < 0 ? ::write(fd, bytes.data() + done, size_t(bytes.size() - done))
                                 : ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), at + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += n;
    }
    return 0;
}

// The file's bytes from its start; 0 or the system's error.
int ReadAll(int fd, QByteArray& bytes)
{
    bytes.clear();
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        bytes.append(buffer, n);
        at += n;
    }
}

// A file's data on its disk; a file system that keeps nothing to sync says so with EINVAL.
int Sync(int fd) { return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno; }

// Closes the file; the system's error when it reports one (a network disk may tell a failed
// write only here).
int Close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

// The write of a file whose open refused it: "It is not a regular file." or the system's reason.
int OpenedForWriting(const QString& path, const Opened& file)
{
    if (file.notTaken) throw NotAFile(path);
    if (file.error) throw CannotWrite(path, file.error);
    return file.fd;
}

// A device takes the bytes as they come.
void WriteToDevice(const QString& path, const Resolved& name, QByteArrayView bytes)
{
    const int fd = OpenedForWriting(path, OpenTaken(name, O_WRONLY, Takes::FileOrDevice));
    const int error = WriteAll(fd, bytes);
    const int closed = Close(fd);
    if (error || closed) throw CannotWrite(path, error ? error : closed);
}

void InPlace(const QString& path, const Resolved& name, QByteArrayView bytes)
{
    const int fd = OpenedForWriting(path, OpenTaken(name, O_RDWR, Takes::File));
    QByteArray old;
    int error = ReadAll(fd, old);
    if (!error) error = WriteAll(fd, bytes, 0);
    if (!error && ::ftruncate(fd, off_t(bytes.size())) != 0) error = errno;
    if (!error) error = Sync(fd);
    if (error && WriteAll(fd, old, 0) == 0) (void)::ftruncate(fd, off_t(old.size()));
    const int closed = Close(fd);
    if (error || closed) throw CannotWrite(path, error ? error : closed);
}

// The temporary file's name beside the file: the file's name and 7 characters, the file's name
// cut so that the whole fits the folder's longest name (cut between characters, not inside one).
QByteArray TemporaryName(const Resolved& name)
{
    const long longest = ::pathconf(name.Folder().constData(), _PC_NAME_MAX);
    const qsizetype room = (longest > 0 ? longest : NAME_MAX) - 7;
    QByteArray leaf = name.Leaf();
    if (leaf.size() > room) {
        qsizetype cut = room;
        while (cut > 0 && (uchar(leaf[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 sequence
        leaf.truncate(cut);
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(".");
    for (int i = 0; i < 6; ++i) suffix += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return Joined(name.Folder(), leaf + suffix);
}

bool NoRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// Through a temporary file beside the file, which takes its place only when whole.
void Replace(const QString& path, const Resolved& name, QByteArrayView bytes)
{
    QByteArray temporary;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temporary = TemporaryName(name);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        // No file can be made in the folder: the file itself may still take the bytes.
        if (name.exists && (NoRoom(error) || error == EACCES || error == EPERM))
            throw ECannotReplaceFile(CannotWriteText(path, SystemReason(error)));
        throw CannotWrite(path, error);
    }
    int error = 0;
    if (name.exists) {
        // The owner and group first (only root may give a file away; others may keep the group
        // when they are in it), then the mode, which a change of owner may have cut.
        if (::fchown(fd, name.st.st_uid, name.st.st_gid) != 0) (void)::fchown(fd, uid_t(-1), name.st.st_gid);
        if (::fchmod(fd, name.st.st_mode & 07777) != 0) error = errno;
    }
    if (!error) error = WriteAll(fd, bytes);
    if (!error) error = Sync(fd);
    const int closed = Close(fd);
    if (!error) error = closed;
    bool renameRefused = false, notAFile = false;
    if (!error) {
        // Only a regular file is replaced: anything else another program put in its place (a
        // rename would take the place of a FIFO or a device too) stays as it is.
        Call(beforeReplace, name.full);
        struct stat now {};
        if (::lstat(name.full.constData(), &now) == 0 && !S_ISREG(now.st_mode)) {
            notAFile = true;
        } else if (::rename(temporary.constData(), name.full.constData()) != 0) {
            error = errno;
            notAFile = error == EISDIR;                         // a folder put in its place since
            renameRefused = error == EPERM || error == EACCES;  // a sticky folder, a file of another user
        }
    }
    if (!error && !notAFile) return;
    ::unlink(temporary.constData());
    if (notAFile) throw NotAFile(path);
    if (name.exists && (NoRoom(error) || renameRefused)) throw ECannotReplaceFile(CannotWriteText(path, SystemReason(error)));
    throw CannotWrite(path, error);
}

// Removes the regular file a record's call made (`made`) when no other record reached it (its
// size 0 when the call took its lock, `atLock`) and the name still leads to that file: a file
// another program put in its place stays.
void RemoveIfMadeForTheRecord(const Resolved& name, bool made, const struct stat& atLock)
{
    struct stat now {};
    if (made && S_ISREG(atLock.st_mode) && atLock.st_size == 0 && ::lstat(name.full.constData(), &now) == 0 && now.st_dev == atLock.st_dev &&
        now.st_ino == atLock.st_ino)
        ::unlink(name.full.constData());
}

// The name resolved for a whole-file write, and refused when it cannot be, or when it leads to
// anything but a regular file, a device that takes bytes, or nothing.
Resolved ResolvedForWriting(const QString& path)
{
    const Resolved name = Resolve(path);
    if (name.error) throw CannotWrite(path, name.error);
    if (name.exists && !name.Regular() && !name.CharacterDevice()) throw NotAFile(path);
    return name;
}
}  // namespace

void SetBeforeOpenHook(FileHook hook) { beforeOpen = std::move(hook); }
void SetWhileResolvingHook(FileHook hook) { whileResolving = std::move(hook); }
void SetBeforeLockHook(FileHook hook) { beforeLock = std::move(hook); }
void SetBeforeRecordWriteHook(FileHook hook) { beforeRecordWrite = std::move(hook); }
void SetBeforeReplaceHook(FileHook hook) { beforeReplace = std::move(hook); }

QString NotARegularFileReason() { return QStringLiteral("It is not a regular file."); }

QString ChangedWhileReadReason() { return QStringLiteral("It changed while it was read."); }

QString CannotOpenText(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason);
}

QString CannotReadText(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot read file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason);
}

QString CannotWriteText(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason);
}

WholeFileRead ReadWholeFile(const QString& path, const std::function<QString(qint64 size)>& refuseSize)
{
    // A file another program changes while it is read (one written in place) is read again.
    constexpr int Reads = 3;
    for (int reads = 1;; ++reads) {
        const Resolved name = Resolve(path);
        if (name.error == ENOENT || (!name.error && !name.exists)) throw ENoSuchFile(CannotOpenText(path, SystemReason(ENOENT)));
        if (name.error) throw EInOutError(CannotOpenText(path, SystemReason(name.error)));
        if (!name.Regular()) return {{}, CannotOpenText(path, NotARegularFileReason())};
        const Opened file = OpenTaken(name, O_RDONLY, Takes::File);
        if (file.notTaken) return {{}, CannotOpenText(path, NotARegularFileReason())};
        if (file.error == ENOENT) throw ENoSuchFile(CannotOpenText(path, SystemReason(ENOENT)));  // gone since
        if (file.error) throw EInOutError(CannotOpenText(path, SystemReason(file.error)));
        const int fd = file.fd;
        const struct stat& st = file.st;
        WholeFileRead read;
        read.refusal = refuseSize(qint64(st.st_size));
        const int error = read.Refused() ? 0 : ReadAll(fd, read.bytes);
        ::close(fd);
        if (error) throw EInOutError(CannotReadText(path, SystemReason(error)));
        if (read.Refused()) read.bytes.clear();
        if (read.Refused() || read.bytes.size() == st.st_size) return read;
        if (reads == Reads) throw EInOutError(CannotReadText(path, ChangedWhileReadReason()));
    }
}

void WriteWholeFile(const QString& path, QByteArrayView bytes)
{
    const Resolved name = ResolvedForWriting(path);
    if (name.CharacterDevice()) return WriteToDevice(path, name, bytes);
    if (name.exists) {
        // What the program may not write it does not replace either.
        if (::faccessat(AT_FDCWD, name.full.constData(), W_OK, AT_EACCESS) != 0) throw CannotWrite(path, errno);
        if (name.st.st_nlink > 1) return InPlace(path, name, bytes);
    }
    Replace(path, name, bytes);
}

void WriteInPlace(const QString& path, QByteArrayView bytes)
{
    const Resolved name = ResolvedForWriting(path);
    if (name.CharacterDevice()) return WriteToDevice(path, name, bytes);
    if (!name.exists) throw CannotWrite(path, ENOENT);
    InPlace(path, name, bytes);
}

void AppendWholeRecord(const QString& path, QByteArrayView bytes, QByteArrayView firstWhenMade)
{
    // Another program may make, swap or take away the file between this call's steps: the name
    // is then looked at again, at most twice.
    constexpr int Tries = 3;
    Resolved name;
    int fd = -1;
    struct stat st {};
    for (int tries = 1; fd < 0; ++tries) {
        const bool again = tries < Tries;
        name = Resolve(path);
        if (name.error) throw EInOutError(CannotOpenText(path, SystemReason(name.error)));
        // Nothing to add to what is there: it is left as it is, unopened.
        if (name.exists && bytes.isEmpty()) return;
        // A FIFO would hold the program in its open until a reader came, and a record appended
        // to anything else that is not a file or a device is no record.
        if (name.exists && !name.Regular() && !name.CharacterDevice()) throw NotAFile(path);
        // O_EXCL for a file made here: it is this record's, and goes when the record does. A
        // file already there is opened without O_CREAT, which a shared sticky folder refuses for
        // a file of another user where the system protects such files (fs.protected_regular).
        const Opened file = OpenTaken(name, O_WRONLY | O_APPEND | (name.exists ? 0 : O_CREAT | O_EXCL), Takes::FileOrDevice, 0666);
        if (file.notTaken) throw NotAFile(path);
        if (file.error) {
            // Made by another program since the name was checked (a second bench starting in the
            // same folder), or taken away: the record goes to what the name then leads to.
            if (again && (name.exists ? file.error == ENOENT : file.error == EEXIST)) continue;
            throw EInOutError(CannotOpenText(path, SystemReason(file.error)));
        }
        fd = file.fd;
        st = file.st;
        if (!S_ISREG(st.st_mode)) break;  // a device takes the bytes as they come
        // Every writer of a record holds the file from its look at the size to the end of its
        // undo, so that a record refused takes back only its own bytes. A file system that keeps
        // no locks takes the record without one.
        Call(beforeLock, name.full);
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {}
        const int lockError = locked == 0 ? 0 : errno;
        if (lockError && lockError != ENOLCK && lockError != EOPNOTSUPP && lockError != EINVAL) {
            ::close(fd);
            throw EInOutError(CannotOpenText(path, SystemReason(lockError)));
        }
        if (::fstat(fd, &st) != 0) {
            const int error = errno;
            ::close(fd);
            throw EInOutError(CannotOpenText(path, SystemReason(error)));
        }
        // Taken away while this call waited for it (by the writer that made it, its record
        // refused, or replaced whole): the record goes to what the name now leads to.
        if (st.st_nlink == 0) {
            ::close(fd);
            fd = -1;
            if (!again) throw EInOutError(CannotOpenText(path, SystemReason(ENOENT)));
        }
    }
    const bool made = !name.exists;
    const QByteArray record = made ? firstWhenMade.toByteArray() + bytes.toByteArray() : bytes.toByteArray();
    // A second descriptor of the open file: the close of the first tells what a network disk
    // tells only there, and the record is still undone through the second, which holds the lock.
    const int undo = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (undo < 0) {
        const int error = errno;
        RemoveIfMadeForTheRecord(name, made, st);
        ::close(fd);
        throw EInOutError(CannotOpenText(path, SystemReason(error)));
    }
    const off_t oldSize = st.st_size;
    Call(beforeRecordWrite, name.full);
    // Straight to the file (no buffer): a write the disk cuts short is seen here.
    int error = WriteAll(fd, record);
    const int closed = Close(fd);
    if (!error) error = closed;
    if (error && S_ISREG(st.st_mode)) {
        // Nothing of the record stays: the file is cut back to the bytes it had when this call
        // took its lock, and a file made for the record that no other record reached goes.
        (void)::ftruncate(undo, oldSize);
        RemoveIfMadeForTheRecord(name, made, st);
    }
    ::close(undo);
    if (error) throw CannotWrite(path, error);
}

void AppendWholeRecord(const QString& path, QByteArrayView bytes) { AppendWholeRecord(path, bytes, {}); }
