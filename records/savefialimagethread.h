// Writes the recorded result pictures as JPEG files into ./alarmimage/camera<c>/detect<d>/NG|OK
// and keeps each folder at its configured number of pictures, so the cycle never touches the
// disk for them. Runs for the life of the process.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

class QDir;
struct PendingPictures;

class SaveFialImageThread : public QThread {
    Q_OBJECT
public:
    SaveFialImageThread();

    // Tests only, before start(): the local time the file names are made from and the pruning
    // goes by.
    void setClock(std::function<QDateTime()> clock);

    // Folder of the pictures of (camera, detect), both 0-based, for slot 0 (NG) or 1 (OK).
    static QString folder(int camera, int detect, int slot);
    // File name without suffix: the time as yyyy-MM-dd_hh.mm.ss, prefixed by "<region>_" when
    // the first NG region is above 0.
    static QString fileName(const QDateTime& time, int firstNgRegion);
    // Deletes the *.jpg entries of `dir` written first so that it holds limit - 1 of them,
    // leaving room for one more; entries that cannot be deleted stay. `written` names the
    // pictures written into `dir` in the order they were written, oldest first: they keep that
    // order whatever the clock did since. The others (a picture whose order line a cut took) go
    // by their dates among them, never before a named one dated before them (see
    // oldestWrittenFirst).
    static void prune(const QDir& dir, int limit, const QStringList& written);
    // The file in each picture folder that keeps the order its pictures were written in, for the
    // next run: one name a line, oldest first, naming every picture of the folder; appended to at
    // every picture without a flush to the disk (a cut loses at most the last lines, whose
    // pictures go by their dates) and rewritten whole, flushed, at the folder's first picture of a
    // run and whenever it outgrows twice the folder's limit or its reader's size limit.
    static const char* const kOrderFile;

protected:
    // Passes over every camera in use and every detect, writing the oldest waiting record of
    // each, then waits 100 ms. Ends only when an interruption is requested (tests).
    void run() override;

private:
    // Writes one record's pictures: NG into the NG folder; OK into the OK folder, or, as the
    // second picture of a pair, into the NG folder a second after the first.
    void writeRecord(int camera, int detect, PendingPictures& record);
    // Sleeps in short steps; false when an interruption was requested.
    bool pause(int milliseconds);

    // The written order of one folder's pictures.
    struct FolderOrder {
        QStringList names;      // the pictures still in the folder, oldest written first
        int savedLines = 0;     // lines of its order file
        qint64 savedBytes = 0;  // bytes of its order file
        bool rewrite = true;    // the file is rewritten whole at the next picture
    };
    // The order of the folder at `dir`, read from its order file at the folder's first picture of
    // this run.
    FolderOrder& orderOf(const QDir& dir);
    // Notes in `order` and in the folder's order file that `name` has just been written into `dir`.
    static void noteSaved(const QDir& dir, FolderOrder& order, int limit, const QString& name);

    std::function<QDateTime()> m_clock;
    // Per folder path, its written order. This thread only.
    QHash<QString, FolderOrder> m_written;
};
