// The kept file beside the store: work that waited too long for the file, on disk until it is
// written. A journal of records, each a header line "#<length> <checksum>" and its payload, one
// line without a line end of its own: an append is whole or absent (a torn one, left by a cut or
// a full disk, is cut off before the next append and is never read as a record). A damaged
// record costs that record only: the reader goes on at the next header whose checksum holds,
// whatever the damaged length says, and counts what it could not read; a file with damage in it
// is kept aside by its owner, never removed. Written work is crossed off by a record of its own,
// so draining never rewrites the file; the file is compacted or removed by its owner. A file that
// is there but cannot be opened or read is never taken for an empty one: it is never cut,
// compacted nor removed, only moved aside unread (setAsideUnread) and read again at the next
// start. One owner at a time (the store's writer, under its lock for the kept file).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class KeptJournal {
public:
    // What a read found.
    struct Content {
        // The payloads of the whole records (and the lines of the older format), in order.
        QList<QByteArray> payloads;
        // Of those, the ones in the older format (one JSON object a line, not framed).
        QList<bool> older;
        // Where the next append goes: the end of the file, or where a torn append at its end
        // begins.
        qint64 validEnd = 0;
        qint64 size = 0;
        // Records that cannot be read (a checksum that fails, a damaged frame, bytes that are no
        // record), and the bytes they take; a torn append at the end is none of them.
        int unreadable = 0;
        qint64 damagedBytes = 0;
        // The file is there but could not be opened or read whole (a bad block, a folder in its
        // place): nothing of it is known, and it is no empty file. `error` says why.
        bool failed = false;
        QString error;
    };

    explicit KeptJournal(QString path);

    // Reads `path`; a missing file is empty, one that cannot be read has `failed` set.
    static Content read(const QString& path);
    // For tests: called before each read of a kept file (read, and the first append of a
    // journal) with its path; true makes that read fail as a read error of the disk does (EIO).
    static void setReadFault(std::function<bool(const QString& path)> fault);
    // The kept files set aside unread beside `path` (setAsideUnread), oldest first.
    static QStringList unreadCopies(const QString& path);
    // One record as the file holds it.
    static QByteArray frame(const QByteArray& payload);

    // Appends the records, whole or not at all (a partial write is cut off again), and brings
    // them to the disk. A torn tail left before is cut off first. False when they could not be
    // written (or a payload holds a line end); the file then ends where it did. `halfway`
    // (tests) runs after the first half of the bytes went out, before the rest.
    bool append(const QList<QByteArray>& payloads, const std::function<void()>& halfway = {});
    // Replaces the whole file with `payloads` (compaction), atomically.
    bool replace(const QList<QByteArray>& payloads);
    // Removes the file (nothing in it waits any more).
    bool remove();
    // Keeps the file as it is now under damagedCopyPath's name beside it (a second name for the
    // same bytes, or a copy where the folder has no such names), on the disk before it returns;
    // a name an earlier call gave these very bytes (a cut before the file was written anew) is
    // taken again. `copy` receives the name. False when the file could not be kept: it is then
    // never replaced nor removed by this journal, only appended to.
    bool keepAside(QString* copy);
    // The file could not be read: it is moved aside under a name of its own
    // ("<stem>.unread-<date>.<suffix>", unreadCopies finds it), on the disk before it returns,
    // and the next append starts a fresh file. `copy` receives the name. False when it could not
    // be moved: it is then never cut, replaced nor removed by this journal, only appended to at
    // its end.
    bool setAsideUnread(QString* copy);
    // A copy set aside unread whose records have been read and written into this journal since
    // (on the disk) is kept under a damaged copy's name ("<stem>.damaged-<date>.<suffix>"),
    // never read again nor deleted. `kept` receives the name. False when it could not be renamed.
    bool retireUnreadCopy(const QString& copy, QString* kept);
    // The size of the file as this journal wrote or read it last (0: missing).
    qint64 size() const { return m_end; }
    // The file is there and could not be read: it is left as it is, appended to only.
    bool unread() const { return m_unread; }

private:
    // The end of the whole records, read from the file at first use; the file's size when it
    // cannot be read (nothing of it is cut then); -1 when not even that is known.
    qint64 end();

    QString m_path;
    qint64 m_end = -1;
    // The file holds damage that could not be kept aside.
    bool m_holdsDamage = false;
    // The file could not be read and could not be moved aside.
    bool m_unread = false;
};
