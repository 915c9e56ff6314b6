// The SQLite side of the statistics store's writer, on the writer's thread: a batch of rounds
// written into a day's file in one transaction (result rows, hourly counts, the ledger of written
// rounds), the classes of SQLite's errors (only what is wrong with one statement's values is a
// row's own failure; all else is the file's and the batch waits whole), and the counts read.
#pragma once

#include "records/storework.h"

#include <QDate>
#include <QString>

#include <vector>

class QSqlDatabase;
class QSqlError;

// How a try at the file ended. WaitedForLock: the try waited for another connection's lock;
// Paused: another passing failure, tried again after a pause; Retry: at once (the tables were
// made again, a damaged file was set aside).
enum class StoreOutcome { Done, WaitedForLock, Paused, Retry, MissingTable, Damaged };

class StoreSqlWriter {
public:
    enum class Failure { Passing, MissingTable, Damaged, Content };
    // One try holds the file's lock for at most this long, in ms.
    static constexpr int kTryMs = 200;

    // `owner` names the connections (one writer's apart from another's).
    explicit StoreSqlWriter(const void* owner);
    ~StoreSqlWriter();
    StoreSqlWriter(const StoreSqlWriter&) = delete;
    StoreSqlWriter& operator=(const StoreSqlWriter&) = delete;

    static Failure classify(const QSqlError& error);
    // What a failure of the file means for the next try: a lock waits, anything else pauses.
    static StoreOutcome outcomeOf(const QSqlError& error);
    // The grid of table resstatistics in the file open on `db`.
    static bool readGrid(QSqlDatabase& db, DayCounts* counts, QSqlError* error);

    // The writer's own connection, set to `file`.
    QSqlDatabase connection(const QString& file);
    // A connection of this writer's named `what` (for a file other than the one written).
    QString connectionName(const char* what) const;

    // The rounds of `batch` into `file` in one transaction; a round the file's ledger holds is
    // passed over. `openFile`: the file of the open day, whose counts are read into `grid`
    // (`gridRead`) within the transaction. A file without the tables gets them with the mark of
    // `fileDay`, the day it holds (Retry); a damaged one is the caller's (Damaged); `lastError`
    // is the error of a failure.
    StoreOutcome writeBatch(const std::vector<StoreWork>& batch, const QString& file, bool openFile,
                            const QDate& fileDay, DayCounts* grid, bool* gridRead, QSqlError* lastError);

private:
    const void* m_owner;
};
