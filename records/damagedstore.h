// SQLite store files that SQLite itself reports as damaged (not a database, or a malformed
// image, e.g. after a power cut or a failing disk): the damaged file is moved aside beside the
// working file under a name that says so and carries its date, a fresh file is made with its
// tables, and writing goes on. Nothing is ever deleted or overwritten. Any thread.
#pragma once

#include <functional>

#include <QtGlobal>

class QSqlDatabase;
class QSqlError;
class QString;

// SQLite's result codes for a damaged file: SQLITE_CORRUPT (11) and SQLITE_NOTADB (26).
bool isDamagedStoreError(const QSqlError& error);

// Opens `file` on a connection of its own and reads its schema; true when SQLite reports it as
// damaged. A missing or healthy file is not damaged.
bool storeFileDamaged(const QString& file);

// SQLite's quick integrity check of the file open on `db` (every page of every table read once):
// Damaged when it finds a damaged page, Failed when it could not run (`error` says why: a lock, a
// file that cannot be read), else Sound.
enum class StoreCheck { Sound, Damaged, Failed };
StoreCheck quickCheckStore(QSqlDatabase& db, QSqlError* error);

// What tells one file from another made under the same name later (its inode); 0 when missing.
quint64 storeFileIdentity(const QString& file);

// "<stem>.damaged-<label>.<suffix>" beside `file` (its suffix: "db" for the stores), or the first
// free "<stem>.damaged-<label>_<n>.<suffix>" (n from 2) when an earlier damaged copy holds that
// name. Without a label (or an empty one): the date (yyyy-MM-dd) of the file's last change.
QString damagedCopyPath(const QString& file);
QString damagedCopyPath(const QString& file, const QString& label);

// When `file` is damaged: renames it (and a journal or WAL beside it) to damagedCopyPath, runs
// `makeFresh` to create the new file with its tables, and logs one warning naming both files.
// True when a damaged file was moved aside; false when the file is sound or cannot be moved
// (it is then left in place and the warning says so).
bool replaceDamagedStore(const QString& file, const std::function<bool()>& makeFresh);

// As replaceDamagedStore, for a file a statement has just reported as damaged (a damaged page
// that the schema check does not read): moved aside without looking again. `copy` receives the
// damaged copy's path; `label` names it (damagedCopyPath).
bool setDamagedStoreAside(const QString& file, const std::function<bool()>& makeFresh, QString* copy = nullptr);
bool setDamagedStoreAside(const QString& file, const std::function<bool()>& makeFresh, QString* copy,
                          const QString& label);
