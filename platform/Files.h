#pragma once
// The program's ways of reading and writing a file: a whole file read, a whole file written, a
// file written in place, a record appended whole.
//
// Every one of them resolves the name once, by the system's rules (links followed as the system
// follows them, ".." taken after the link before it; a name whose last part is missing names
// that part in its folder, and a dangling link the file it leads to), and uses that one result
// for its checks, its replacement and its appends. A name the system cannot resolve for any
// reason but a missing file is refused with the system's reason ("Too many levels of symbolic
// links"). Texts name the file as it was given.
#include "Exceptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

// The reason given for a name that leads to a folder, a FIFO, a socket or a device where a
// regular file is needed: "It is not a regular file.".
QString NotARegularFileReason();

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
// is refused with that text. A file that cannot be opened or read whole raises EInOutError
// (CannotOpenText, CannotReadText) with the system's reason; ENoSuchFile for a missing one.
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
void WriteWholeFile(const QString& path, QByteArrayView bytes);

// Writes bytes over the file at path, which must be there: its old bytes are overwritten and the
// file cut to the new length; when the new bytes cannot all be written the old ones are put back
// (over blocks the file already has, so a full disk takes them) before EInOutError is raised.
// Refuses what WriteWholeFile refuses; a character device is written to directly.
void WriteInPlace(const QString& path, QByteArrayView bytes);

// Appends bytes to the file at path (made when missing) as one record: all of them or none.
// A file another program makes after this call found it missing (a second bench starting in the
// same folder) takes the record after its own, checked as a file already there; one taken away
// after it was found is made anew. A file already there is opened as it is, never as one to be
// made (which a shared sticky folder refuses for another user's file where the system protects
// such files), and what the name leads to is checked again once it is open.
// A name that leads to neither a regular file nor a character device (a folder, a FIFO, ...)
// is refused as by WriteWholeFile and left as it is.
// When they cannot all be written or the file cannot be closed, the file is taken back to the
// size it had (a file made for the record is removed, and only such a file) and EInOutError is
// raised: "Cannot write file "<path>". <reason>" (CannotOpenText when it cannot be opened), the
// reason the system's also for a write the disk cut short.
void AppendWholeRecord(const QString& path, QByteArrayView bytes);

// For tests only: a hook that AppendWholeRecord and ReadWholeFile call, when one is set, between
// their check of what the name leads to and their open of it (the moment another program can
// make, swap or remove the file), with the file the name was resolved to. An empty hook (the
// program's own case) removes it.
using BeforeOpenHook = std::function<void(const QByteArray& file)>;
void SetBeforeOpenHook(BeforeOpenHook hook);
