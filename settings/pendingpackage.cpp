#include "settings/pendingpackage.h"

#include "core/atomicfile.h"
#include "core/platformutils.h"
#include "core/runaside.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kPackageNames[] = {"newupdate.tar.gz", "newupdate.tar.xz", "newupdate.rar"};
// Partial copies are named after this (no newupdate.* name: the start script must never take a
// half-written copy for a package), each placing its own: "pending-package-Ab12Cd.part". An
// earlier build wrote "pending-package.part".
const char* const kPartialPattern = "pending-package-XXXXXX.part";
const char* const kPartialGlob = "pending-package*.part";
// An earlier package while the new one takes its place: "superseded-newupdate.rar" and the like.
const char* const kSupersededPrefix = "superseded-";
// The download's partial file, left over when the program ended during a download.
const char* const kDownloadPartial = "pending-download.part";
constexpr size_t kReadBlock = 64 * 1024;

std::function<void(const QString&)>& stepHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

using PendingPackage::stopAsked;

void step(const QString& name)
{
    if (stepHook())
        stepHook()(name);
}

QString text(const char* source)
{
    return QCoreApplication::translate("PendingPackage", source);
}

std::function<void()>& copyHook()
{
    static std::function<void()> hook;
    return hook;
}

enum class Copied { Whole, Failed, Cancelled };

// `file` read to its end block by block, each block handed to `take` and its bytes to `hash`;
// stops soon after a cancel, and fails where `take` does.
Copied readBlocks(QFile& file, QCryptographicHash& hash, const std::atomic<bool>* cancel,
                  const std::function<bool(const char*, qint64)>& take)
{
    QByteArray block(int(kReadBlock), Qt::Uninitialized);
    for (;;) {
        if (stopAsked(cancel))
            return Copied::Cancelled;
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0)
            return Copied::Failed;
        if (got == 0)
            return Copied::Whole;
        hash.addData(block.constData(), int(got));
        if (!take(block.constData(), got))
            return Copied::Failed;
    }
}

// The SHA-1 of `path`, read block by block so that a cancel stops it soon; `progress` follows the
// bytes read.
Copied digestOf(const QString& path, QByteArray& digest, const std::atomic<bool>* cancel,
                const PendingPackage::Progress& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Copied::Failed;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const qint64 total = file.size();
    qint64 done = 0;
    const Copied read = readBlocks(file, hash, cancel, [&](const char*, qint64 size) {
        done += size;
        progress.at(double(done) / double(std::max<qint64>(1, total)));
        PendingPackage::bytesRead("read-back", done, total);
        return true;
    });
    if (read == Copied::Whole)
        digest = hash.result();
    return read;
}

// `source` copied to `partial` block by block, hashing what was read, and the copy read back
// against that digest, as the file system hands it back (its pages may still be in memory: the
// flush at the adoption is what puts them on the disk).
// Stops soon after a cancel. The caller removes `partial` unless it comes back whole. `copying` and
// `readingBack` follow the bytes of each.
Copied copyWhole(const QString& source, const QString& partial, const std::atomic<bool>* cancel,
                 const PendingPackage::Progress& copying, const PendingPackage::Progress& readingBack)
{
    QFile in(source);
    QFile out(partial);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Copied::Failed;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    qint64 copied = 0;
    const Copied read = readBlocks(in, hash, cancel, [&](const char* data, qint64 size) {
        if (out.write(data, size) != size)
            return false;
        copied += size;
        copying.at(double(copied) / double(std::max<qint64>(1, in.size())));
        PendingPackage::bytesRead("copy", copied, in.size());
        if (copyHook())
            copyHook()();
        return true;
    });
    if (read != Copied::Whole)
        return read;
    // A source that grew or shrank while it was read is no package to trust.
    if (!out.flush() || copied != in.size())
        return Copied::Failed;
    out.close();
    QByteArray written;
    const Copied readBack = digestOf(partial, written, cancel, readingBack);
    if (readBack != Copied::Whole)
        return readBack;
    return written == hash.result() ? Copied::Whole : Copied::Failed;
}

enum class Flushed { Done, Failed, Cancelled };

// `path` brought to the disk piece by piece, `progress` following the bytes, then flushed whole:
// a package of hundreds of MB takes seconds to reach the disk, in which the bar moves on. Stops
// soon after a cancel.
Flushed flushInPieces(const QString& path, const PendingPackage::Progress& progress, const std::atomic<bool>* cancel)
{
    constexpr qint64 kPiece = 4 << 20;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return Flushed::Failed;
    struct stat st;
    const qint64 total = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    for (qint64 at = 0; at < total; at += kPiece) {
        if (stopAsked(cancel)) {
            ::close(fd);
            return Flushed::Cancelled;
        }
        const qint64 size = std::min(kPiece, total - at);
        // Written out and waited for; where the file system cannot, the fsync below does it all.
        ::sync_file_range(fd, at, size, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        progress.at(double(at + size) / double(total));
        PendingPackage::bytesRead("flush", at + size, total);
    }
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    if (!flushed)
        return Flushed::Failed;
    progress.at(1);
    return Flushed::Done;
}

// A rename or removal reaches the disk with its folder.
void flushFolder(const QDir& folder)
{
    step(QStringLiteral("sync"));
    flushPath(folder.absolutePath());
}

bool renameFile(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace

namespace PendingPackage {

QString targetFor(const QString& fileName)
{
    if (fileName.contains(QLatin1String(".tar.gz")))
        return QString::fromLatin1(kPackageNames[0]);
    if (fileName.contains(QLatin1String(".tar.xz")))
        return QString::fromLatin1(kPackageNames[1]);
    if (fileName.contains(QLatin1String(".rar")))
        return QString::fromLatin1(kPackageNames[2]);
    return QString();
}

void setCopyHook(std::function<void()> hook)
{
    copyHook() = std::move(hook);
}

namespace {

// Partial copies of placings under way in this process (file paths); under partialsLock.
QMutex partialsLock;
QSet<QString> partialsInUse;

// A partial copy of its own in `folder` for a placing, empty when none can be made there. Partial
// copies that no placing of this process writes are left over from a cut: they go.
QString newPartial(const QDir& folder)
{
    const QMutexLocker hold(&partialsLock);
    const QStringList found = folder.entryList({QString::fromLatin1(kPartialGlob)}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : found) {
        const QString path = folder.filePath(name);
        if (!partialsInUse.contains(path))
            QFile::remove(path);
    }
    QTemporaryFile file(folder.filePath(QString::fromLatin1(kPartialPattern)));
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    // A temporary file is the owner's alone; the package it becomes is readable as any copy is.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    const QString path = file.fileName();
    partialsInUse.insert(path);
    return path;
}

// write() in the thread it runs in: the copy, its digests, the check, the writing and the
// adoption, each of which takes seconds with a package of a gigabyte.
bool placeHere(const QString& source, const QString& target, QString* why, const std::atomic<bool>* cancel,
               std::atomic<int>* progressSink)
{
    const Progress progress(progressSink);
    const QDir folder(installFolder());
    // A source that cannot be read is no fault of the install folder.
    {
        QFile in(source);
        if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly)) {
            qWarning("cannot read the package %s; no package placed", qPrintable(source));
            *why = text("无法读取安装包");
            return false;
        }
    }
    const QString partial = newPartial(folder);
    if (partial.isEmpty()) {
        qWarning("cannot make a partial copy in %s; no package placed", qPrintable(folder.path()));
        *why = text("无法写入安装目录");
        return false;
    }
    const auto refuse = [&](const QString& reason) {
        QFile::remove(partial);
        partialDone(partial);
        *why = reason;
        return false;
    };
    // The bar's share of each step, by about the time each takes: the copy, its read-back, the
    // check with the writing of the package placed, and the adoption's flush.
    switch (copyWhole(source, partial, cancel, progress.part(0, 0.1), progress.part(0.1, 0.18))) {
    case Copied::Whole:
        break;
    case Copied::Failed:
        qWarning("cannot copy %s into %s whole; no package placed", qPrintable(source), qPrintable(folder.path()));
        return refuse(text("无法写入安装目录"));
    case Copied::Cancelled:
        qInfo("copy of package %s cancelled", qPrintable(source));
        return refuse(text("检查已取消"));
    }
    // A RAR package is placed as the copy that was read through; a tar package as the one
    // written from what was read of the copy and judged.
    const bool rar = target.endsWith(QLatin1String(".rar"));
    const QString written = rar ? QString() : newPartial(folder);
    if (!rar && written.isEmpty()) {
        qWarning("cannot make a file for the written package in %s; no package placed", qPrintable(folder.path()));
        return refuse(text("无法写入安装目录"));
    }
    const QString verdict = checkAndWrite(partial, target, written, cancel, progress.part(0.18, 0.85));
    QString placing = partial;
    if (!rar) {
        QFile::remove(partial);
        partialDone(partial);
        placing = written;
        if (!verdict.isEmpty()) {
            QFile::remove(written);
            partialDone(written);
            *why = verdict;
            return false;
        }
    } else if (!verdict.isEmpty()) {
        return refuse(verdict);
    }
    // A cancel pressed as the check ended, or during the adoption's flush, still keeps the
    // earlier package; adopt() looks at it up to its first rename.
    const bool placed = adopt(placing, target, why, cancel, progress.part(0.85, 1));
    partialDone(placing);
    return placed;
}

}  // namespace

bool write(const QString& source, const QString& target, QString* why, const std::atomic<bool>* cancel,
           std::atomic<int>* progress)
{
    // One placing, export or group copy at a time: a second one started from the screen's events
    // meanwhile (a timer, a network command) would write under the first one's feet.
    if (runningAside()) {
        qWarning("package %s not placed: other work is under way", qPrintable(source));
        if (why)
            *why = busyText();
        return false;
    }
    bool placed = false;
    QString reason;
    runAside([&]() { placed = placeHere(source, target, &reason, cancel, progress); });
    if (!placed && why)
        *why = reason;
    return placed;
}

bool adopt(const QString& partial, const QString& target, QString* why, const std::atomic<bool>* cancel,
           const Progress& progress)
{
    const QDir folder(installFolder());
    const auto fail = [&](const QString& reason) {
        QFile::remove(partial);
        if (why)
            *why = reason;
        return false;
    };
    const auto refuse = [&](const char* log) {
        qWarning("%s; no package placed", log);
        return fail(text("无法写入安装目录"));
    };
    // Up to the first rename the earlier package stands untouched, and a cancel keeps it. From
    // that rename on the placing goes to its end: a half-done swap would be put back only by
    // further renames, which may fail as well.
    bool renamed = false;
    const auto stopBefore = [&](const QString& name) {
        step(name);
        return !renamed && stopAsked(cancel);
    };
    const auto stop = [&]() {
        qInfo("placing of package %s cancelled before it took the earlier one's place", qPrintable(target));
        return fail(text("检查已取消"));
    };
    if (stopBefore(QStringLiteral("flush")))
        return stop();
    switch (flushInPieces(partial, progress, cancel)) {
    case Flushed::Done:
        break;
    case Flushed::Failed:
        return refuse("cannot flush the new package to disk");
    case Flushed::Cancelled:
        return stop();
    }

    // Left over from a cut: the package they were superseded by is in place, or none is.
    for (const char* name : kPackageNames)
        QFile::remove(folder.filePath(QLatin1String(kSupersededPrefix) + QLatin1String(name)));

    // The other packages are superseded first (renamed out of the start script's sight), so that
    // a cut never leaves two; one of the target's name is replaced by the rename itself.
    QStringList superseded;
    for (const char* name : kPackageNames) {
        const QString package = QString::fromLatin1(name);
        if (package == target || !QFileInfo::exists(folder.filePath(package)))
            continue;
        if (stopBefore(QStringLiteral("supersede ") + package))
            return stop();
        if (!renameFile(folder.filePath(package), folder.filePath(QLatin1String(kSupersededPrefix) + package))) {
            for (const QString& back : qAsConst(superseded))
                renameFile(folder.filePath(QLatin1String(kSupersededPrefix) + back), folder.filePath(back));
            flushFolder(folder);
            return refuse("cannot supersede the earlier package");
        }
        superseded << package;
        renamed = true;
    }
    if (!superseded.isEmpty())
        flushFolder(folder);

    if (stopBefore(QStringLiteral("rename")))
        return stop();
    if (!renameFile(partial, folder.filePath(target))) {
        for (const QString& back : qAsConst(superseded))
            renameFile(folder.filePath(QLatin1String(kSupersededPrefix) + back), folder.filePath(back));
        flushFolder(folder);
        return refuse("cannot name the new package");
    }
    flushFolder(folder);

    for (const QString& package : qAsConst(superseded)) {
        step(QStringLiteral("remove ") + package);
        QFile::remove(folder.filePath(QLatin1String(kSupersededPrefix) + package));
    }
    if (!superseded.isEmpty())
        flushFolder(folder);
    return true;
}

QString newPartial()
{
    return newPartial(QDir(installFolder()));
}

void partialDone(const QString& path)
{
    const QMutexLocker hold(&partialsLock);
    partialsInUse.remove(path);
}

QString nextBootText()
{
    const QDir folder(installFolder());
    for (const char* name : kPackageNames)
        if (QFileInfo(folder.filePath(QLatin1String(name))).isFile())
            return text("原安装包保留，重启后自动更新");
    return text("无待更新的安装包，重启后不更新");
}

QString busyText()
{
    return text("另一项操作正在进行，请稍后再试");
}

void removeLeftovers()
{
    const QDir folder(installFolder());
    QStringList names{QString::fromLatin1(kDownloadPartial)};
    for (const char* name : kPackageNames)
        names << QLatin1String(kSupersededPrefix) + QLatin1String(name);
    names << folder.entryList({QString::fromLatin1(kPartialGlob)}, QDir::Files | QDir::Hidden | QDir::System);
    bool removed = false;
    for (const QString& name : qAsConst(names)) {
        if (QFileInfo(folder.filePath(name)).isSymLink() || QFileInfo::exists(folder.filePath(name))) {
            if (QFile::remove(folder.filePath(name))) {
                qInfo("removed %s, left over from a placing or download that was cut short", qPrintable(name));
                removed = true;
            }
        }
    }
    if (removed)
        flushFolder(folder);
}

void setStepHook(std::function<void(const QString& step)> hook)
{
    stepHook() = std::move(hook);
}

}  // namespace PendingPackage
