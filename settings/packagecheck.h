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
// The most a package may unpack to, in bytes: the sizes its entries declare together, and its
// tar stream (a RAR's files).
qint64 unpackedLimitBytes();
// For tests: called in the checking thread after each block of an entry's data is read; null
// for none.
void setCheckHook(std::function<void()> hook);

// The operator's cancel, or the end of the process (SIGTERM), which stops the work at its next
// step as a cancel does. Any thread.
bool stopAsked(const std::atomic<bool>* cancel);

}  // namespace PendingPackage
