// Reading and judging a package before it is placed as the pending one: read through whole
// with the archive library (and a gzip stream or a RAR's headers against their own checksums),
// read again through GNU tar's own listing for a tar package, and judged against the install
// folder by the rules of settings/packagerules.h. Any thread but the screen's: a check takes as
// long as unpacking the package.
#pragma once

#include <QString>

#include <atomic>
#include <functional>

namespace PendingPackage {

// Why the file `path` cannot become the pending package `target`, for the operator; empty when it
// can. The file is read through with the archive library, every entry to its end (and a gzip
// stream against its own checksums): an unreadable or damaged archive, an empty one, or one whose
// compression and format (what the library finds, not the leading bytes alone) are not those of
// the target's extension is refused, and so is one that unpacks to more than
// unpackedLimitBytes(), stopped as soon as that shows. A tar package is listed by GNU tar as well
// and refused when GNU tar reads other entries than the library (their count and order, each
// name's bytes, type, link target or size). The entries are then judged by PackageRules::judge
// against the install folder as it stands (RAR packages with no links at all). The reason goes to
// the log, the operator reads "安装包已损坏". When `cancel` is given and becomes true, the check
// stops soon after ("检查已取消"). Any thread but the screen's.
QString check(const QString& path, const QString& target, const std::atomic<bool>* cancel = nullptr);
// check() in a thread of its own while the calling thread's events go on (screen, timers, the
// button that sets `cancel`).
QString checkAside(const QString& path, const QString& target, const std::atomic<bool>* cancel = nullptr);

// How far a check (and a placing) has got, in thousandths, for the notice's bar: set by the
// working thread, read by the screen's. Only ever goes up.
class Progress {
public:
    Progress() = default;
    explicit Progress(std::atomic<int>* sink, int from = 0, int to = 1000)
        : m_sink(sink), m_from(from), m_to(to)
    {
    }
    // `fraction` (0 to 1) of this span done.
    void at(double fraction) const;
    // The part from `a` to `b` (fractions of this span) as a span of its own.
    Progress part(double a, double b) const;

private:
    std::atomic<int>* m_sink = nullptr;
    int m_from = 0;
    int m_to = 1000;
};

// check() of a tar package, and the package that is placed in its stead written to `written` (an
// existing file, truncated) from what the check read: the entries judged, in their order, with
// their bytes as read, and nothing else (see settings/packagewriter.h). A hard link to a symbolic
// link is written as a symbolic link to the same target, a hard link to its own name is left out
// (the file is written once), a sound sparse file is written whole; devices, FIFOs, sockets,
// folders and links declaring data, and sparse files whose map runs past their data are refused.
// The written package is listed by GNU tar and compared with what was judged before it counts as
// written ("重写的安装包与原包不符" when it reads otherwise). Empty when `written` holds the package
// to place; else why not. A RAR package (written
// empty) is checked only: it is placed as it came.
QString checkAndWrite(const QString& path, const QString& target, const QString& written,
                      const std::atomic<bool>* cancel = nullptr, const Progress& progress = Progress());
// checkAndWrite() in a thread of its own while the calling thread's events go on.
QString checkAndWriteAside(const QString& path, const QString& target, const QString& written,
                           const std::atomic<bool>* cancel = nullptr, const Progress& progress = Progress());
// The most a package may unpack to, in bytes: the sizes its entries declare together, and its
// tar stream (a RAR's files).
qint64 unpackedLimitBytes();
// For tests: called in the checking thread after each block of an entry's data is read, and
// after each block of a gzip stream read back against its checksums; null for none.
void setCheckHook(std::function<void()> hook);
// For tests: called in the working threads with how many bytes each step of a placing has read
// (or, for "flush", brought to the disk), and of how many, as the bar is told: "copy", "read-back"
// (the copy's digest), "reading", "listing" (GNU tar's of the package sent), "gzip stream",
// "written listing", "flush". Null for none.
void setBytesHook(std::function<void(const char* step, qint64 read, qint64 total)> hook);
// Tells the hook above, if any.
void bytesRead(const char* step, qint64 read, qint64 total);

// The operator's cancel, or the end of the process (SIGTERM), which stops the work at its next
// step as a cancel does. Any thread.
bool stopAsked(const std::atomic<bool>* cancel);

}  // namespace PendingPackage
