#pragma once
// The program's ways of reading and writing a file: a whole file read, a whole file written, a
// file written in place, a record appended whole.
//
// Every one of them resolves the name once, by the system's rules (links followed as the system
// follows them, ".." taken after the link before it; a name whose last part is missing names
// that part in its folder, and a dangling link the file it leads to), and uses that one result
// for its checks, its replacement and its appends. A name whose file another program makes or
// takes away while the name is looked at (between the system's resolution and the look at what
// it gave) is looked at again, once, and that look stands: a file that appeared is read, written
// or appended to as a file that is there. A name the system cannot resolve for any reason but a
// missing file is refused with the system's reason ("Too many levels of symbolic links"). Texts
// name the file as it was given.
#include "Exceptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

// The reason given for a name that leads to a folder, a FIFO, a socket or a device where a
// regular file is needed: "It is not a regular file.".
QString NotARegularFileReason();
// The reason given for a file that another program kept changing while it was read: "It
// changed while it was read.".
QString ChangedWhileReadReason();

// The texts of failures: "Cannot open file "<path>". <reason>", "Cannot read file "<path>".
// <reason>" and "Cannot write file "<path>". <reason>".
QString CannotOpenText(const QString& path, const QString& reason);
QString CannotReadText(const QString& path, const QString& reason);
QString CannotWriteText(const QString& path, const QString& reason);

// What a whole-file read gives: the file's bytes, or the refusal of the file (to be shown) and
// no bytes.
struct WholeFileRead {
    QByteArray bytes;
    QString refusal;
    bool Refused() const { return !refusal.isEmpty(); }
};
// Raised by ReadWholeFile when the name leads to nothing (no such file, or a folder of it
// missing): "Cannot open file "<path>". No such file or directory".
class ENoSuchFile : public EInOutError {
public:
    using EInOutError::EInOutError;
};
// Reads the whole of a file a person named. A name that leads to no regular file is refused
// without opening it (a FIFO would wait for a writer for ever): "Cannot open file "<path>". It
// is not a regular file."; a size `refuseSize` refuses (its text; empty for a size it takes)
// is refused with that text. A file whose size changes while it is read (another program writes
// it) is read again, up to three reads in all (`refuseSize` is asked at each), then raises
// EInOutError with CannotReadText and ChangedWhileReadReason. A file that cannot be opened or read whole raises EInOutError
// (CannotOpenText, CannotReadText) with the system's reason; ENoSuchFile for a missing one,
// also for one taken away between the check of the name and the open.
WholeFileRead ReadWholeFile(const QString& path, const std::function<QString(qint64 size)>& refuseSize);

// Raised by WriteWholeFile when the file is there and may be written but cannot be replaced:
// its folder or its disk had no room or no permission for the temporary file (no permission to
// make a file there, no free inode, no free block), or the folder would not let the temporary
// file take the file's place (a sticky folder, mode 1777, and a file of another user). The file
// is left as it was, no temporary file is left, and the file may still take the bytes in place.
class ECannotReplaceFile : public EInOutError {
public:
    using EInOutError::EInOutError;
};

// Writes bytes as the whole file at path, all or nothing: through a temporary file beside it
// (its name never longer than the folder takes), which takes the old file's place only when
// every byte of it was written and synced. The new file keeps the old one's owner, group and
// mode where the system allows it; a file with more than one name is written in place
// (WriteInPlace) so that every name keeps leading to it. A file the program may not write is
// refused as it stands. Any failure leaves the old file as it was and no temporary file behind,
// and raises EInOutError: "Cannot write file "<path>". <reason>", the reason the system's ("No
// space left on device" also for a write the disk cut short); ECannotReplaceFile for a file
// that may be written but cannot be replaced.
// What the name leads to is replaced only when it is a regular file or missing. A character
// device (a log sent to a null device) is written to directly; any other kind (a folder, a
// FIFO, a socket, a block device) is refused and left as it is: "... It is not a regular file.".
// So is one another program puts in place after the check of the name: before the open of a
// file written in place (where a device is refused too) or of a device, or before the temporary
// file takes the file's place (where anything but a regular file is refused; the temporary file
// is removed).
void WriteWholeFile(const QString& path, QByteArrayView bytes);

// Writes bytes over the file at path, which must be there: its old bytes are overwritten and the
// file cut to the new length; when the new bytes cannot all be written the old ones are put back
// (over blocks the file already has, so a full disk takes them) before EInOutError is raised.
// Refuses what WriteWholeFile refuses, also once open; a character device is written to
// directly.
void WriteInPlace(const QString& path, QByteArrayView bytes);

// Appends bytes to the file at path (made when missing) as one record: all of them or none.
// `firstWhenMade` goes before them only when this call makes the file (a header row), so that
// of several programs finding the file missing only the one that makes it writes it. Empty
// bytes for a file that is there leave it as it is, unopened.
// A file another program makes after this call found it missing (a second bench starting in the
// same folder) takes the record after its own, checked as a file already there; one taken away
// after it was found is made anew (the name is looked at again, at most twice). A file already
// there is opened as it is, never as one to be made (which a shared sticky folder refuses for
// another user's file where the system protects such files), and what the name leads to is
// checked again once it is open.
// A name that leads to neither a regular file nor a character device (a folder, a FIFO, ...),
// also one put in place just before the open, is refused as by WriteWholeFile and left as it is.
// Every append to a regular file holds an exclusive lock (flock) on its open file from its look
// at the size to the end of its undo, so appends of several programs follow one another; one
// whose file was taken away while it waited for the lock goes to what the name then leads to.
// When the bytes cannot all be written or the file cannot be closed, the file is cut back
// through this call's own descriptor to the size it had when the lock was taken (a file made
// for the record that no other record reached is removed, and only such a file), so a record
// another writer was told is written stays; EInOutError is raised: "Cannot write file "<path>".
// <reason>" (CannotOpenText when it cannot be opened), the reason the system's also for a write
// the disk cut short.
void AppendWholeRecord(const QString& path, QByteArrayView bytes, QByteArrayView firstWhenMade);
void AppendWholeRecord(const QString& path, QByteArrayView bytes);  // nothing first

// For tests only: hooks called, when set, at the moments another program can act, with the
// file the name was resolved to (or the name being resolved). An empty hook (the program's own
// case) removes one.
using FileHook = std::function<void(const QByteArray& file)>;
using BeforeOpenHook = FileHook;
// Called by every open of what a name leads to (ReadWholeFile, AppendWholeRecord, WriteInPlace,
// and WriteWholeFile of a file it writes in place or of a device) between the check of what the
// name leads to and the open of it (the moment another program can make, swap or remove the
// file).
void SetBeforeOpenHook(FileHook hook);
// Called by every entry point while it resolves a name: after the system's resolution of it
// (realpath), before the look at what that gave (lstat).
void SetWhileResolvingHook(FileHook hook);
// Called by AppendWholeRecord once a regular file is open, before it takes the lock.
void SetBeforeLockHook(FileHook hook);
// Called by AppendWholeRecord after its look at the size of the file, its lock held, before it
// writes the record.
void SetBeforeRecordWriteHook(FileHook hook);
// Called by WriteWholeFile once its temporary file is whole and closed, before the look at what
// the name leads to and the rename that puts the temporary file in its place.
void SetBeforeReplaceHook(FileHook hook);
