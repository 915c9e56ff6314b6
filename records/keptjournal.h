// The kept file beside the store: work that waited too long for the file, on disk until it is
// written. A journal of records, each a header line "#<length> <checksum>" and its payload: an
// append is whole or absent (a torn one, left by a cut or a full disk, is cut off before the next
// append and is never read as a record), and a record that cannot be read is reported, never
// skipped without a word. Written work is crossed off by a record of its own, so draining never
// rewrites the file; the file is compacted or removed by its owner. One owner at a time (the
// store's writer, under its lock for the kept file).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class KeptJournal {
public:
    // What a read found.
    struct Content {
        // The payloads of the whole records (and the lines of the older format), in order.
        QList<QByteArray> payloads;
        // Of those, the ones in the older format (one JSON object a line, not framed).
        QList<bool> older;
        // The end of the last whole record: what lies after it is a torn append.
        qint64 validEnd = 0;
        qint64 size = 0;
        // Records whose checksum or frame is wrong, in the middle of the file.
        int unreadable = 0;
    };

    explicit KeptJournal(QString path);

    // Reads `path`; a missing file is empty.
    static Content read(const QString& path);
    // One record as the file holds it.
    static QByteArray frame(const QByteArray& payload);

    // Appends the records, whole or not at all (a partial write is cut off again), and brings
    // them to the disk. A torn tail left before is cut off first. False when they could not be
    // written; the file then ends where it did. `halfway` (tests) runs after the first half of
    // the bytes went out, before the rest.
    bool append(const QList<QByteArray>& payloads, const std::function<void()>& halfway = {});
    // Replaces the whole file with `payloads` (compaction), atomically.
    bool replace(const QList<QByteArray>& payloads);
    // Removes the file (nothing in it waits any more).
    bool remove();
    // The size of the file as this journal wrote or read it last (0: missing).
    qint64 size() const { return m_end; }

private:
    // The end of the whole records, read from the file at first use.
    qint64 end();

    QString m_path;
    qint64 m_end = -1;
};
