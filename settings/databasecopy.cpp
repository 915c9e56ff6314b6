#include "settings/databasecopy.h"

#include "core/runaside.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Pages (4 KiB each for the program's stores) that the first steps copy under one read lock:
// a writer's commit waits at most for these few.
constexpr int kFirstStepPages = 64;

// SQLite's header, the first 16 bytes of every database file.
constexpr char kHeader[] = "SQLite format 3";  // with its terminating NUL: 16 bytes
static_assert(sizeof(kHeader) == 16, "the header is 16 bytes with its NUL");

QString sqliteText(sqlite3* db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// SQLite says the file is no database it can read as it stands: not a database, damaged, or
// left with a journal or log that only a writer may play back. Any other code (a passing disk
// fault, a shortage of memory, a lock) says nothing about the file.
bool notReadable(int rc)
{
    return (rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT || rc == SQLITE_READONLY_ROLLBACK
        || rc == SQLITE_READONLY_RECOVERY;
}

// Removes `path` when something is there. False when it stays.
bool removePresent(const QString& path)
{
    const QFileInfo info(path);
    return !(info.exists() || info.isSymLink()) || QFile::remove(path);
}

// Waits for a writer's lock on the source: SQLite calls it each time the lock is refused, `count`
// counting from 0 for each lock it waits for. It looks again every millisecond, not with SQLite's
// growing pauses (up to 100 ms), so that it finds the short moments between two commits of a
// writer that commits often; and gives up kLockWaitMs after the first refusal.
int waitForTheLock(void* started, int count)
{
    auto& since = *static_cast<std::chrono::steady_clock::time_point*>(started);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        since = now;
    else if (now - since > std::chrono::milliseconds(DatabaseCopy::kLockWaitMs))
        return 0;
    sqlite3_sleep(1);
    return 1;
}

// The connections and the backup between them, released however the copy ends.
struct Backup {
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    sqlite3_backup* backup = nullptr;
    ~Backup()
    {
        if (backup)
            sqlite3_backup_finish(backup);
        sqlite3_close(target);
        sqlite3_close(source);
    }
};

}  // namespace

namespace DatabaseCopy {

const char* const kCompanions[3] = {"-journal", "-wal", "-shm"};

bool holdsDatabase(const QString& path, QFile* opened)
{
    QByteArray head;
    if (opened && opened->isOpen()) {
        head = opened->peek(sizeof(kHeader));
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        head = file.read(sizeof(kHeader));
    }
    return head.size() == int(sizeof(kHeader)) && std::memcmp(head.constData(), kHeader, sizeof(kHeader)) == 0;
}

Result copy(const QString& from, const QString& to)
{
    const QString partial = to + QStringLiteral(".partial");
    const QByteArray partialName = QFile::encodeName(partial);
    const auto fail = [&](Result result, const char* why, const QString& detail) {
        qWarning("cannot copy the database %s to %s (%s): %s", qPrintable(from), qPrintable(to), why,
                 qPrintable(detail));
        return result;
    };
    if (!removePresent(partial))
        return fail(Result::Failed, "a leftover copy stays in the way", partial);

    Result result = Result::Copied;
    {
        // When the wait for the current lock began; read by the busy handler.
        std::chrono::steady_clock::time_point waitStarted;
        Backup b;
        // Read-only: the copy never changes the store. A store left with a hot journal (a write
        // cut off by a crash) cannot be read so and is copied with its journal, byte for byte, as
        // the program's next start would find it.
        const int opened = sqlite3_open_v2(QFile::encodeName(from).constData(), &b.source, SQLITE_OPEN_READONLY, nullptr);
        if (opened != SQLITE_OK) {
            // Gone since it was listed: the caller passes it over as such.
            if (!QFileInfo::exists(from))
                return Result::Unreadable;
            return fail(notReadable(opened) ? Result::Unreadable : Result::Failed, "cannot open it", sqliteText(b.source));
        }
        // The codes the copy judges by tell a hot journal from other read-only refusals.
        sqlite3_extended_result_codes(b.source, 1);
        sqlite3_busy_handler(b.source, waitForTheLock, &waitStarted);
        if (sqlite3_open_v2(partialName.constData(), &b.target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK) {
            const QString why = sqliteText(b.target);
            sqlite3_close(b.target);
            b.target = nullptr;
            QFile::remove(partial);
            return fail(Result::Failed, "cannot make the copy", why);
        }
        // The temporary file has nothing to roll back, and the callers flush what they copied
        // (the export at the disk's unmount, a group copy before it takes its place).
        sqlite3_exec(b.target, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        b.backup = sqlite3_backup_init(b.target, "main", b.source, "main");
        if (!b.backup) {
            result = Result::Failed;
            qWarning("cannot copy the database %s: %s", qPrintable(from), qPrintable(sqliteText(b.target)));
        }
        int stepPages = kFirstStepPages;
        int done = 0;
        while (result == Result::Copied) {
            // The process is asked to end (SIGTERM): the copy stops here, unfinished.
            if (asideStopRequested()) {
                qWarning("copy of the database %s stopped: the program ends", qPrintable(from));
                result = Result::Failed;
                break;
            }
            const int rc = sqlite3_backup_step(b.backup, stepPages);
            if (rc == SQLITE_DONE)
                break;
            if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) {
                qWarning("cannot copy the database %s: a writer held it locked for more than %d ms",
                         qPrintable(from), kLockWaitMs);
                result = Result::Failed;
            } else if ((rc & 0xFF) == SQLITE_FULL) {
                // Only the copy is written: its disk is full, where the bytes would not fit either.
                qWarning("cannot copy the database %s: %s", qPrintable(from), sqlite3_errstr(rc));
                result = Result::Failed;
            } else if (rc != SQLITE_OK) {
                // Only a file SQLite cannot read as a database goes into the copy as bytes; a
                // passing fault fails the copy rather than give a torn one.
                qWarning("cannot copy the database %s: %s", qPrintable(from), sqlite3_errstr(rc));
                result = notReadable(rc) ? Result::Unreadable : Result::Failed;
            } else {
                // A commit since the last step makes the backup start again from the first page:
                // larger steps then, until one step takes the whole file between two commits.
                const int now = sqlite3_backup_pagecount(b.backup) - sqlite3_backup_remaining(b.backup);
                if (now <= done && stepPages > 0)
                    stepPages = stepPages >= sqlite3_backup_pagecount(b.backup) ? -1 : stepPages * 2;
                done = now;
            }
        }
        if (b.backup) {
            const int finished = sqlite3_backup_finish(b.backup);
            b.backup = nullptr;
            if (result == Result::Copied && finished != SQLITE_OK) {
                qWarning("cannot copy the database %s: %s", qPrintable(from), sqlite3_errstr(finished));
                result = notReadable(finished) ? Result::Unreadable : Result::Failed;
            }
        }
        if (sqlite3_close(b.target) != SQLITE_OK && result == Result::Copied)
            result = fail(Result::Failed, "cannot close the copy", sqliteText(b.target));
        b.target = nullptr;
    }
    if (result != Result::Copied) {
        QFile::remove(partial);
        return result;
    }

    // A copy of a read-only file must stay writable: the program saves into it.
    QFile::setPermissions(partial, QFile::permissions(from) | QFileDevice::WriteOwner);
    // A journal or log of the file the copy replaces would be played into the copy at its first
    // open.
    for (const char* suffix : kCompanions) {
        if (!removePresent(to + QLatin1String(suffix))) {
            QFile::remove(partial);
            return fail(Result::Failed, "a companion of the file it replaces stays", to + QLatin1String(suffix));
        }
    }
    // rename(2) replaces `to` at once: it holds the old file or the whole copy, never a part.
    if (std::rename(partialName.constData(), QFile::encodeName(to).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partial);
        return fail(Result::Failed, "cannot put the copy in place", why);
    }
    return Result::Copied;
}

}  // namespace DatabaseCopy
