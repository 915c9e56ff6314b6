#include "core/writtenorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<WrittenOrderStepHook> g_stepHook{nullptr};

bool step(const char* what, const QString& path)
{
    const WrittenOrderStepHook hook = g_stepHook.load();
    return !hook || hook(what, path);
}

// The operator's notices: the writer, the notices waiting for it, and the folders already told
// of in this run. Taken from any thread, the LOG folder's from inside glog's writer: nothing is
// logged under it.
std::mutex g_noticeMutex;
std::function<void(const QString&)> g_noticeWriter;
std::vector<std::pair<QString, QString>> g_waitingNotices;  // folder, where the order is kept
QSet<QString> g_toldFolders;

// Hands one notice to the writer on the application's thread, translated there.
void deliverNotice(const std::function<void(const QString&)>& writer, const QString& folder, const QString& kept)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [writer, folder, kept] {
            const QString text = QCoreApplication::translate("WrittenOrder", "写入顺序文件的位置被文件夹占用：%1，顺序改存于%2")
                                     .arg(folder, kept);
            qWarning("%s", qPrintable(text));
            writer(text);
        },
        Qt::QueuedConnection);
}

// A folder stands at `path`, an order file's place: the operator is told once per run.
void tellOfFolder(const QString& path, const QString& kept)
{
    const QString folder = QFileInfo(path).absoluteFilePath();
    const std::lock_guard<std::mutex> lock(g_noticeMutex);
    if (g_toldFolders.contains(folder))
        return;
    g_toldFolders.insert(folder);
    if (g_noticeWriter && QCoreApplication::instance())
        deliverNotice(g_noticeWriter, folder, QFileInfo(kept).absoluteFilePath());
    else
        g_waitingNotices.emplace_back(folder, QFileInfo(kept).absoluteFilePath());
}

// The file an order of `path` is written to: `path`, or beside it while a folder stands there.
QString fileToWrite(const QString& path)
{
    if (!QFileInfo(path).isDir())
        return path;
    const QString kept = keptOrderPath(path);
    tellOfFolder(path, kept);
    return kept;
}

bool removeStep(const QString& path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    return step("remove", path) && QFile::remove(path);
}

// The modification time of `file` in ms since the epoch. Read from the file's status: QFileInfo
// hands it over in local time, whose conversion back asks the time zone file again for every
// file, which is most of the time a sort of a folder of 10,000 pictures takes.
qint64 modifiedMSecs(const QFileInfo& file)
{
    struct stat status;
    if (::stat(QFile::encodeName(file.filePath()).constData(), &status) == 0)
        return qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    return file.lastModified().toMSecsSinceEpoch();
}

}  // namespace

QFileInfoList oldestWrittenFirst(QFileInfoList files, const QStringList& written)
{
    const qint64 present = QDateTime::currentMSecsSinceEpoch();
    QHash<QString, int> rank;
    for (int i = 0; i < written.size(); ++i)
        rank.insert(written.at(i), i);
    // The files the order names, by their place in it: (place, modification time, index).
    struct Named {
        int place;
        qint64 when;
        int index;
    };
    std::vector<Named> named;
    std::vector<int> unnamed;
    for (int i = 0; i < files.size(); ++i) {
        const auto place = rank.constFind(files.at(i).fileName());
        if (place != rank.constEnd())
            named.push_back({*place, modifiedMSecs(files.at(i)), i});
        else
            unnamed.push_back(i);
    }
    std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.place < b.place; });

    // Sorted by (slot, named, ahead, when): a named file's slot is its position in the order; a
    // file the order does not name goes into the slot after the last named one dated up to its
    // own date, so it never goes before a written file older than it, and among the files of one
    // slot by its date. One dated ahead of the present goes before every named one, after the
    // others of slot 0.
    struct Key {
        int slot;
        bool placed;
        bool ahead;
        qint64 when;
        int index;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(files.size()));
    for (int k = 0; k < int(named.size()); ++k)
        keys.push_back({k, true, false, 0, named[size_t(k)].index});
    // The earliest date of the named files from each place on: it never falls from one place to
    // the next, so the last named file dated up to a date is found by a binary search (a folder
    // holds up to 10,000 pictures, any number of them unnamed).
    std::vector<qint64> earliestFrom(named.size());
    for (int k = int(named.size()) - 1; k >= 0; --k)
        earliestFrom[size_t(k)] = k + 1 < int(named.size()) ? std::min(named[size_t(k)].when, earliestFrom[size_t(k) + 1])
                                                            : named[size_t(k)].when;
    for (int i : unnamed) {
        const qint64 when = modifiedMSecs(files.at(i));
        const bool ahead = when > present;
        int slot = 0;
        if (!ahead)
            slot = int(std::upper_bound(earliestFrom.begin(), earliestFrom.end(), when) - earliestFrom.begin());
        keys.push_back({slot, false, ahead, when, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return std::tie(a.slot, a.placed, a.ahead, a.when) < std::tie(b.slot, b.placed, b.ahead, b.when);
    });
    QFileInfoList ordered;
    ordered.reserve(files.size());
    for (const Key& key : keys)
        ordered.append(files.at(key.index));
    return ordered;
}

QStringList writtenOrderOf(const QFileInfoList& files, const QStringList& written)
{
    QStringList names;
    for (const QFileInfo& file : oldestWrittenFirst(files, written))
        names << file.fileName();
    return names;
}

QStringList noteWritten(QStringList order, const QString& name, const QDir& folder)
{
    order.removeAll(name);
    order.append(name);
    order.erase(std::remove_if(order.begin(), order.end(),
                               [&](const QString& entry) { return !QFileInfo::exists(folder.filePath(entry)); }),
                order.end());
    return order;
}

QString keptOrderPath(const QString& path)
{
    const QFileInfo file(path);
    const QString suffix = file.suffix();
    const QString base = suffix.isEmpty() ? file.fileName() : file.completeBaseName();
    return file.dir().filePath(base + QStringLiteral(".kept") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
}

QStringList readWrittenOrder(const QString& path, const std::function<bool(const QString&)>& keep)
{
    const QString source = QFileInfo(path).isFile() ? path : keptOrderPath(path);
    QFile file(source);
    if (!QFileInfo(source).isFile() || !step("read", source) || !file.open(QIODevice::ReadOnly))
        return {};
    // A longer file is read from its end, the names written last being the ones kept longest: from
    // the byte before its last kWrittenOrderReadBytes, so that a line starting right there is read
    // whole and the end of one starting before it is passed over.
    const qint64 size = file.size();
    const bool tail = size > kWrittenOrderReadBytes;
    if (tail && !file.seek(size - kWrittenOrderReadBytes - 1))
        return {};
    QByteArray bytes = file.read(tail ? kWrittenOrderReadBytes + 1 : kWrittenOrderReadBytes);
    if (tail) {
        const int lineBreak = bytes.indexOf('\n');
        bytes.remove(0, lineBreak < 0 ? bytes.size() : lineBreak + 1);
    }
    const QList<QByteArray> lines = bytes.split('\n');
    QStringList names;
    // `keep` asks the folder, once for each name however often it is listed.
    QHash<QString, bool> kept;
    for (const QByteArray& line : qAsConst(lines)) {
        const QString name = QString::fromUtf8(line.trimmed());
        if (name.isEmpty())
            continue;
        auto known = kept.constFind(name);
        if (known == kept.constEnd())
            known = kept.insert(name, keep(name));
        if (*known)
            names << name;
    }
    return names;
}

qint64 saveWrittenOrder(const QString& path, const QStringList& names, bool flush)
{
    // The newest names that fit, oldest first.
    QByteArray content;
    qint64 bytes = 0;
    int first = int(names.size());
    while (first > 0) {
        const qint64 line = names.at(first - 1).toUtf8().size() + 1;
        if (bytes + line > kWrittenOrderReadBytes / 2)
            break;
        bytes += line;
        --first;
    }
    content.reserve(int(bytes));
    for (int i = first; i < names.size(); ++i)
        content += names.at(i).toUtf8() + '\n';

    const QString target = fileToWrite(path);
    const QString temporary = target + QStringLiteral(".tmp");
    // What a cut of an earlier save left.
    removeStep(temporary);
    if (target != path)
        removeStep(path + QStringLiteral(".tmp"));
    QFile file(temporary);
    bool saved = step("write", temporary) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size() && file.flush();
    if (saved && flush)
        saved = step("flush", temporary) && ::fsync(file.handle()) == 0;
    file.close();
    saved = saved && step("rename", target)
        && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0;
    if (!saved) {
        QFile::remove(temporary);
        return -1;
    }
    if (flush && step("flush", QFileInfo(target).absolutePath())) {
        const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
        const int fd = ::open(folder.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    // The order kept beside a folder that has gone since is no longer read.
    if (target == path)
        removeStep(keptOrderPath(path));
    return content.size();
}

bool appendWrittenOrder(const QString& path, const QString& name)
{
    const QString target = fileToWrite(path);
    const QByteArray line = name.toUtf8() + '\n';
    QFile file(target);
    return step("append", target) && file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size()
        && file.flush();
}

void setWrittenOrderNotice(std::function<void(const QString&)> writer)
{
    const std::lock_guard<std::mutex> lock(g_noticeMutex);
    g_noticeWriter = std::move(writer);
    if (!g_noticeWriter || !QCoreApplication::instance())
        return;
    for (const auto& [folder, kept] : g_waitingNotices)
        deliverNotice(g_noticeWriter, folder, kept);
    g_waitingNotices.clear();
}

void setWrittenOrderStepHook(WrittenOrderStepHook hook)
{
    g_stepHook = hook;
}
