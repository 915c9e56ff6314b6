#include "records/savefialimagethread.h"

#include "core/globals.h"
#include "core/writtenorder.h"
#include "records/saveimagequeue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QSet>

#include <glog/logging.h>

#include <algorithm>

namespace {

// A new picture never replaces one written in the same second: its name waits for the next.
constexpr int kNameWaitStepMs = 50;
constexpr int kNameWaitMaxMs = 1500;

}  // namespace

SaveFialImageThread::SaveFialImageThread() : m_clock([] { return QDateTime::currentDateTime(); }) {}

void SaveFialImageThread::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QString SaveFialImageThread::folder(int camera, int detect, int slot)
{
    return QDir::cleanPath(QStringLiteral("%1//camera%2//detect%3//%4")
                               .arg(QStringLiteral("./alarmimage"))
                               .arg(camera + 1)
                               .arg(detect + 1)
                               .arg(slot == 0 ? QStringLiteral("NG") : QStringLiteral("OK")));
}

QString SaveFialImageThread::fileName(const QDateTime& time, int firstNgRegion)
{
    const QString stamp = time.toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    return firstNgRegion > 0 ? QStringLiteral("%1_%2").arg(firstNgRegion).arg(stamp) : stamp;
}

const char* const SaveFialImageThread::kOrderFile = "written-order.txt";

void SaveFialImageThread::prune(const QDir& dir, int limit, const QStringList& written)
{
    const QFileInfoList entries = oldestWrittenFirst(
        dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                          QDir::Name),
        written);
    const int excess = entries.size() - std::max(limit - 1, 0);
    for (int i = 0; i < excess; ++i)
        QFile::remove(entries[i].absoluteFilePath());
}

void SaveFialImageThread::run()
{
    while (!isInterruptionRequested()) {
        const int cameras = std::min(cameraCount, 8);
        const int detects = std::min(detectsPerCamera, 8);
        for (int c = 0; c < cameras; ++c) {
            for (int d = 0; d < detects; ++d) {
                PendingPictures record;
                if (takePendingPictures(c, d, &record))
                    writeRecord(c, d, record);
                if (isInterruptionRequested())
                    return;
            }
        }
        if (!pause(100))
            return;
    }
}

void SaveFialImageThread::writeRecord(int camera, int detect, PendingPictures& record)
{
    const bool pair = record.pictures[0] && record.pictures[1];
    for (int s = 0; s < 2; ++s) {
        if (!record.pictures[s])
            continue;
        const bool toNg = s == 0 || pair;
        const int limit = toNg ? ngImageLimit : okImageLimit;
        // The cycle records no picture for a folder that keeps none; should one come, it goes.
        if (limit <= 0)
            continue;
        const QString dirPath = folder(camera, detect, toNg ? 0 : 1);
        QDir dir(dirPath);
        if (!dir.exists())
            QDir().mkpath(dirPath);
        QDateTime present = m_clock();
        FolderOrder& order = orderOf(dir);
        prune(dir, limit, order.names);
        QString path;
        for (int waited = 0;; waited += kNameWaitStepMs) {
            path = QStringLiteral("%1/%2.jpg").arg(dir.absolutePath(), fileName(present, record.firstNgRegion));
            if (!QFileInfo::exists(path) || waited >= kNameWaitMaxMs)
                break;
            if (!pause(kNameWaitStepMs))
                return;
            present = m_clock();
        }
        const QImage picture(record.pictures[s].get(), record.width, record.height, record.width * 4,
                             QImage::Format_RGB32);
        // Written beside and renamed into place: the picture lists and the pruning never see a
        // picture that is only half written.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "JPG") || !file.commit())
            LOG(WARNING) << "result picture not written: " << path.toStdString();
        else
            noteSaved(dir, order, limit, QFileInfo(path).fileName());
        record.pictures[s].reset();
        if (!pause(s == 0 && pair ? 1000 : 200))
            return;
    }
}

SaveFialImageThread::FolderOrder& SaveFialImageThread::orderOf(const QDir& dir)
{
    const QString key = dir.absolutePath();
    auto found = m_written.find(key);
    if (found != m_written.end())
        return *found;
    FolderOrder order;
    // A name listed twice (a picture deleted, and a later one written under its name) counts where
    // it was listed last.
    const QStringList saved = readWrittenOrder(dir.filePath(QLatin1String(kOrderFile)), [&](const QString& name) {
        return name.endsWith(QLatin1String(".jpg")) && !name.contains(QLatin1Char('/')) && dir.exists(name);
    });
    QSet<QString> listed;
    QStringList names;
    for (auto name = saved.crbegin(); name != saved.crend(); ++name) {
        if (!listed.contains(*name)) {
            listed.insert(*name);
            names.append(*name);
        }
    }
    std::reverse(names.begin(), names.end());
    // The pictures it does not name (their lines were cut off) take their places by their dates,
    // so that the rewrite at this run's first picture names every picture of the folder.
    order.names = writtenOrderOf(dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden, QDir::Name), names);
    return *m_written.insert(key, order);
}

void SaveFialImageThread::noteSaved(const QDir& dir, FolderOrder& order, int limit, const QString& name)
{
    order.names = noteWritten(order.names, name, dir);
    const QString path = dir.filePath(QLatin1String(kOrderFile));
    const qint64 line = name.toUtf8().size() + 1;
    // Appends while the file stays within twice the folder's pictures and below its reader's
    // limit: a rewrite of at most the folder's names comes after as many appends at least.
    if (!order.rewrite && order.savedLines < 2 * std::max(limit, 1)
        && order.savedBytes + line <= kWrittenOrderReadBytes) {
        if (appendWrittenOrder(path, name)) {
            ++order.savedLines;
            order.savedBytes += line;
            return;
        }
    }
    // The first picture of a run, a file grown too long, or a line not written whole: the file is
    // rewritten with the order as it is, every picture of the folder, and flushed to the disk
    // before it takes the earlier one's place: a power cut never leaves the folder without an
    // order, which its pictures' dates cannot stand in for once the clock has moved.
    const qint64 bytes = saveWrittenOrder(path, order.names, true);
    order.rewrite = bytes < 0;
    order.savedBytes = std::max<qint64>(bytes, 0);
    order.savedLines = order.rewrite ? 0 : int(order.names.size());
}

bool SaveFialImageThread::pause(int milliseconds)
{
    for (int left = milliseconds; left > 0; left -= 20) {
        if (isInterruptionRequested())
            return false;
        msleep(unsigned(std::min(left, 20)));
    }
    return !isInterruptionRequested();
}
