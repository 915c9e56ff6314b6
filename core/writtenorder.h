// The order in which stored files were written, for the stores that prune or replace their
// oldest files (result pictures, templates, logs) when the clock may have been set back or forward.
#pragma once

#include <QFileInfoList>
#include <QStringList>

#include <functional>

class QDir;

// `files` oldest written first.
//
// `written` names files in the order the program wrote them, oldest first (a name listed twice
// counts where it was listed last). Those files keep that order, whatever their dates.
//
// The other files carry no order but their modification time: files whose order lines a cut
// took (the last ones written before it), files of an earlier version, files of a damaged order.
// Each goes by its date among the written files: after every one dated up to its own date, so it
// never goes before a written file older than it, and before the next one; among themselves by
// date, the earliest first. A file dated after the present was written on a clock ahead of
// today's (a clock later set back, or a trip ahead that was corrected): it may be older or newer
// in truth, so it counts as newer than the other unnamed files dated up to the present, and as
// older than every written file, whose order is known. Equal keys keep the order of `files`.
QFileInfoList oldestWrittenFirst(QFileInfoList files, const QStringList& written = {});

// The names of `files` oldest written first (see oldestWrittenFirst): an order naming every one
// of them, which a store saves in place of `written` so that files its saved order lost (a cut
// took their lines, or the order was damaged) keep the place they have now.
QStringList writtenOrderOf(const QFileInfoList& files, const QStringList& written);

// `order` (names in `folder`, oldest written first) with `name` moved to its end, and without the
// names of entries that are gone from `folder`, so that a list kept for a folder never outgrows it.
QStringList noteWritten(QStringList order, const QString& name, const QDir& folder);

// ---- Saved orders ----
// A store saves its order in a file of names, one a line, oldest written first. Where a folder
// stands in that file's place, the order is kept beside it instead (keptOrderPath), and the
// operator is told once per run (see setWrittenOrderNotice).

// The bytes of an order file that its reader reads: room for the largest order a store keeps
// twice over (10,000 result pictures of a folder, each name up to 30 bytes, rewritten whole and
// then appended to as many times again). The savers keep every order file below it.
constexpr qint64 kWrittenOrderReadBytes = 1024 * 1024;

// Where the order of `path` is kept while a folder stands at `path`: beside it, "name.kept.txt"
// for "name.txt".
QString keptOrderPath(const QString& path);

// The names a saved order at `path` lists, oldest written first; names that `keep` refuses are
// left out. Of a file longer than kWrittenOrderReadBytes (one that grew by other means) only its
// last kWrittenOrderReadBytes are read, from the first whole line on: the names written last,
// which are the ones a pruning keeps. Empty without the file, or when it cannot be read. Read
// from keptOrderPath(path) unless a file stands at `path`.
QStringList readWrittenOrder(const QString& path, const std::function<bool(const QString&)>& keep);

// Replaces the saved order at `path` with `names`: the caller hands every name its pruning may
// keep, so their number is bounded by the store's limit. Only should they not fit in half of
// kWrittenOrderReadBytes (names far longer than the stores' own), the newest of them that fit are
// saved, so that appends still fit below the reader's limit. Written to "<file>.tmp"
// and renamed into place, flushed to the disk first when `flush`: a cut at any instant leaves the
// earlier order or the new one, and the next save removes what it left. A file in the way is
// replaced whatever its permissions (the new one is readable); a folder in the way is left as it
// is and the order saved beside it; no temporary file stays. Logs nothing: the LOG folder's order
// is saved from inside glog's writer. The size of the saved file in bytes, -1 when it could not be
// saved.
qint64 saveWrittenOrder(const QString& path, const QStringList& names, bool flush);

// Appends `name` to the saved order at `path` (or beside it, as saveWrittenOrder), without a flush
// to the disk: the order is a hint, rewritten whole by the next saveWrittenOrder. False when the
// line could not be written whole.
bool appendWrittenOrder(const QString& path, const QString& name);

// Where the notices for the operator go (the main window's operation log): called on the
// application's thread, for notices raised on any thread; those raised before it was set are
// handed to it when it is. One notice: a folder stands where an order file belongs.
void setWrittenOrderNotice(std::function<void(const QString&)> writer);

// Tests cut the saves at each step, or make a read fail as an unreadable file does: the hook runs
// before each step on an order file ("read", "remove", "write", "flush", "rename", "append") with
// the path it works on; the step goes on when it returns true and fails when false.
using WrittenOrderStepHook = bool (*)(const char* step, const QString& path);
void setWrittenOrderStepHook(WrittenOrderStepHook hook);
