// The pending update package: newupdate.tar.gz, newupdate.tar.xz or newupdate.rar in the install
// folder, which the start script unpacks over the install folder at the next boot. A damaged
// package could leave the panel PC without a working program, so every writer (the USB update,
// the factory archive, the download) places it through here: read through whole first, and
// swapped in so that the folder never holds a half-written package or two packages at once.
// Called from the GUI thread; the long work (copy, digests, check, flush) runs aside (a worker
// thread of core/runaside.h) meanwhile, so that the screen and the machine cycle's tick go on.
// Copying and placing are here; reading and judging a package is in settings/packagecheck.h.
#pragma once

#include "settings/packagecheck.h"

#include <QString>

#include <atomic>
#include <functional>

namespace PendingPackage {

// The package name for an update file: "newupdate.tar.gz" when its name holds ".tar.gz", else
// "newupdate.tar.xz" for ".tar.xz", else "newupdate.rar" for ".rar" (case-sensitive); empty for
// any other file.
QString targetFor(const QString& fileName);

// Places `source` in the install folder as `target` (one of the names above): copied to a
// temporary file there and read back against what was read from the source, read through by
// check(), then adopted; all of it in a thread of its own while the calling thread's events go on,
// and stopped soon after `cancel` becomes true ("检查已取消") or the process is asked to end, up to
// the adoption's first rename (a cancel after it is too late: the package is placed). Each
// placing copies into a temporary file of its own. False, with the pending package as it was and
// no temporary file left, when any of it failed or was cancelled, or at once when other work runs
// aside (another placing, an export, a group copy: "另一项操作正在进行，请稍后再试"); `why`, when
// given, then holds the reason for the operator.
// A tar package is not placed as it came: the package placed is the one written from what the
// check read and judged (checkAndWrite), into a temporary file of its own; the copy is then
// removed. A RAR package is placed as it came. `progress`, when given, goes from 0 to 1000 with the
// bytes of the copy, its read-back, the check and the writing, and the adoption's flush.
bool write(const QString& source, const QString& target, QString* why = nullptr,
           const std::atomic<bool>* cancel = nullptr, std::atomic<int>* progress = nullptr);
// For tests: called in the copying thread after each block of the copy is written; null for none.
void setCopyHook(std::function<void()> hook);

// Makes `partial`, a complete package written beside the pending package (in the install folder,
// under a name that is no newupdate.* name), the pending package `target`. In this order, each
// step reaching the disk before the next: `partial` flushed; the other newupdate.* files
// superseded (renamed "superseded-newupdate.*", out of the start script's sight); `partial`
// renamed to `target` (replacing a package of that name in one step); the superseded files
// removed. A cut at any instant leaves the earlier package, the new one or none, never two. False, with the earlier package put back and `partial` removed, when a
// step failed, or when `cancel` (or the end of the process) came before the first rename
// ("检查已取消"); from that rename on the adoption goes to its end whatever `cancel` says.
// `progress` follows the bytes of `partial` brought to the disk.
bool adopt(const QString& partial, const QString& target, QString* why = nullptr,
           const std::atomic<bool>* cancel = nullptr, const Progress& progress = Progress());

// For tests: called with the name of each step of adopt() just before it is taken ("flush",
// "supersede <name>", "rename", "remove <name>", each folder flush "sync"); null for none.
void setStepHook(std::function<void(const QString& step)> hook);

// What the next boot does, for the operator at the end of a placing that did not place its
// package (cancelled or failed): "原安装包保留，重启后自动更新" while a pending package stands,
// else "无待更新的安装包，重启后不更新". GUI thread, once the placing has ended.
QString nextBootText();
// The operator's answer to work refused while other work runs aside.
QString busyText();

// A temporary file of its own in the install folder for a package being written (named as the
// partial copies, which removeLeftovers() and the next placing remove); empty when none can be
// made. partialDone() once it is placed or removed.
QString newPartial();
void partialDone(const QString& path);

// Removes what a placing or a download cut short by the end of the process left in the install
// folder: partial copies (pending-package-*.part), the download's partial file
// (pending-download.part) and superseded packages (superseded-newupdate.*), which would
// otherwise stay until the next placing and travel with the export and the install folder's
// backup. At the start of the program, before any placing can run.
void removeLeftovers();

}  // namespace PendingPackage
