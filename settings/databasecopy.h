// Copies an SQLite store that the running program may be writing meanwhile (the operation log, the
// statistics, the parameters): whole, as one committed moment, through SQLite's online backup.
#pragma once

class QFile;
class QString;

namespace DatabaseCopy {

// The files SQLite keeps beside a database while it writes it: `database` + each of these.
extern const char* const kCompanions[3];

// The file begins with SQLite's 16-byte header "SQLite format 3\0", whatever its name. Reads
// `opened` when given (an open file, left at its position), else opens `path`.
bool holdsDatabase(const QString& path, QFile* opened = nullptr);

enum class Result {
    Copied,      // `to` holds the database as it stood at one commit
    Unreadable,  // SQLite says `from` is no database it can read (not a database, damaged, or
                 // left with a hot journal), or it is gone: nothing was written, its bytes are to
                 // be copied instead
    Failed,      // a writer held its lock too long, a read failed for another reason (a disk
                 // fault, no memory), the target could not be written, or the process was asked
                 // to end (core/runaside.h); nothing is left at `to`'s place
};

// Copies database `from` to `to` through SQLite's online backup: into a temporary file beside
// `to`, which then replaces `to` by a rename, so `to` is never a half copy; companions of an
// earlier file at `to` are removed (they would be played into the copy). Reads `from` on a
// read-only connection of its own, a few pages at a time, so the program's writers wait at most
// for one such step; a commit between steps starts the copy again, with larger steps, so the
// copy ends however often the writers commit. Waits at most kLockWaitMs at a time for a
// writer's lock. Any thread; takes seconds for a large file on a slow disk.
Result copy(const QString& from, const QString& to);

// How long a step waits for a writer that holds the database locked (ms). The program's own
// writers hold it for milliseconds; one that holds it longer is stuck.
constexpr int kLockWaitMs = 5000;

}  // namespace DatabaseCopy
