/*
 * Writes a batch of rounds into one day's SQLite file inside a single transaction, and sorts
 * SQLite's errors into a row's own failure or the file's. connection() keeps one named connection
 * per owner and points it at whichever file the batch is for. writeBatch opens it and, for each
 * round not yet in the ledger, inserts its result rows, merges its hourly counts into
 * resstatistics and enters its id in store_rounds. For the open day's file it also reads the
 * counts grid back before commit. Every failure goes through classify(): a Content failure is
 * logged and passed over, while any other rolls the whole batch back.
 */
#include "records/storesqlwriter.h"

#include "records/damagedstore.h"
#include "records/lockwait.h"
#include "records/resstatistics.h"
#include "records/storewriter.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <map>

namespace {

// Used both for the timestamps bound into res_report and for the round time in warning text.
const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";
const char* const kInsert =
    "INSERT INTO res_report (roundstart, detectstart, idx_camera, idx_detect, roi_detail, roi_result, result, "
    "description, left_out) values(?, ?, ?, ?, ?, ?, ?, ?, ?)";

// SQLite's primary result codes. An extended code carries its primary code in its low byte, which
// is why classify() and outcomeOf() mask with 0xFF before comparing.
constexpr int kSqliteError = 1;
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteTooBig = 18;
constexpr int kSqliteConstraint = 19;
constexpr int kSqliteMismatch = 20;
constexpr int kSqliteRange = 25;

// Names a row in a warning by camera, detect and round start, e.g. "camera 1, detect 2, round
// 2024-…".
QString rowText(const RoundRecord& row)
{
    return QStringLiteral("camera %1, detect %2, round %3")
        .arg(row.camera)
        .arg(row.detect)
        .arg(row.roundStart.toString(QString::fromLatin1(kTimeFormat)));
}

}  // namespace

StoreSqlWriter::StoreSqlWriter(const void* owner)
    : m_owner(owner)
{
}

StoreSqlWriter::~StoreSqlWriter()
{
    // Removes the connection registered by connection(), under the same owner-derived name.
    QSqlDatabase::removeDatabase(connectionName("write"));
}

QString StoreSqlWriter::connectionName(const char* what) const
{
    // The owner's address in hex keeps two writers' connections apart, e.g. owner 0x1a2b with
    // "write" gives "storewriter-1a2b-write".
    return QStringLiteral("storewriter-%1-%2").arg(quintptr(m_owner), 0, 16).arg(QLatin1String(what));
}

QSqlDatabase StoreSqlWriter::connection(const QString& file)
{
    const QString name = connectionName("write");
    // The second and later calls find the name and take the existing connection without opening
    // it. The file name is then reset, so one connection serves each file in turn. writeBatch
    // closes it at the end, so the next open uses the new name.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                    : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    return db;
}

// Only what is wrong with one statement's values is a row's own failure (the row can never go
// in: it is left out and the rest written); everything else is the file's (locked, read only,
// moved, full, failing I/O, out of memory, cannot be opened), and the work waits whole for it.
StoreSqlWriter::Failure StoreSqlWriter::classify(const QSqlError& error)
{
    // Damage is tested first, so a damaged file's error is never taken for a statement's content.
    if (isDamagedStoreError(error))
        return Failure::Damaged;
    // The driver's own complaint about a statement (no SQLite code): that statement's.
    if (error.nativeErrorCode().isEmpty())
        return Failure::Content;
    // E.g. a UNIQUE violation's extended code 2067 masks to 19 (constraint), so it is Content:
    // only that row is dropped.
    switch (error.nativeErrorCode().toInt() & 0xFF) {
    case kSqliteConstraint:
    case kSqliteTooBig:
    case kSqliteMismatch:
    case kSqliteRange:
        return Failure::Content;
    case kSqliteError:
        // The file lacks a table or column, as in one replaced by a file without the tables.
        // writeBatch then makes the tables again.
        if (error.databaseText().contains(QStringLiteral("no such table"))
            || error.databaseText().contains(QStringLiteral("has no column named")))
            return Failure::MissingTable;
        return Failure::Content;
    default:
        // Busy, locked, I/O, full and any other code is the file's, and the batch waits whole for
        // it.
        return Failure::Passing;
    }
}

StoreOutcome StoreSqlWriter::outcomeOf(const QSqlError& error)
{
    // An error with no native code converts to 0, so it gives Paused.
    const int code = error.nativeErrorCode().toInt() & 0xFF;
    return code == kSqliteBusy || code == kSqliteLocked ? StoreOutcome::WaitedForLock : StoreOutcome::Paused;
}

// The grid of table resstatistics in the file open on `db`.
bool StoreSqlWriter::readGrid(QSqlDatabase& db, DayCounts* counts, QSqlError* error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select name, value1, value2 from resstatistics"))) {
        *error = query.lastError();
        return false;
    }
    // Cells are zeroed first, so a cell with no row in the table reads as zero rather than keeping
    // the previous grid's values.
    for (auto& row : counts->cells)
        for (HourCounters& cell : row)
            cell = HourCounters();
    while (query.next()) {
        const QString name = query.value(0).toString();
        // Each name is compared with every cell's key; a row whose name matches no key is ignored.
        for (int c = 0; c < ResStatistics::kCells; ++c)
            for (int d = 0; d < ResStatistics::kCells; ++d)
                if (name == ResStatistics::rowKey(c, d)) {
                    ResStatistics::parseCounts(query.value(1).toString(), counts->cells[c][d].ok);
                    ResStatistics::parseCounts(query.value(2).toString(), counts->cells[c][d].ng);
                }
    }
    return true;
}

StoreOutcome StoreSqlWriter::writeBatch(const std::vector<StoreWork>& batch, const QString& file, bool openFile,
                                        const QDate& fileDay, DayCounts* grid, bool* gridRead, QSqlError* lastError)
{
    *gridRead = false;
    QSqlDatabase db = connection(file);
    // A file that cannot be opened fails before any transaction, with the lock/pause choice made
    // by outcomeOf.
    if (!db.open()) {
        *lastError = db.lastError();
        return outcomeOf(*lastError);
    }
    // The lock wait is bound to this connection and limited to kTryMs, so one try does not wait on
    // another connection's lock without end.
    LockWait wait;
    wait.attach(db);
    wait.start(kTryMs);

    using Outcome = StoreOutcome;
    Outcome outcome = Outcome::Done;
    {
        QSqlQuery query(db);
        // Content maps to Done, so the caller logs the failure and goes on with the next row or
        // round; every other class ends the batch.
        auto judge = [&](const QSqlError& error) {
            switch (classify(error)) {
            case Failure::Passing:
                return Outcome::WaitedForLock;
            case Failure::MissingTable:
                return Outcome::MissingTable;
            case Failure::Damaged:
                return Outcome::Damaged;
            case Failure::Content:
                break;
            }
            return Outcome::Done;
        };
        // A statement that is not about one row's values (the transaction's own) never lets the
        // batch go on: the work waits whole.
        auto judgeFile = [&](const QSqlError& error) {
            const Outcome outcome = judge(error);
            return outcome == Outcome::Done ? Outcome::WaitedForLock : outcome;
        };
        const QString format = QString::fromLatin1(kTimeFormat);
        // IMMEDIATE takes the write lock at once, so a file held by another connection fails here,
        // before any statement of the batch.
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            outcome = judgeFile(query.lastError());
        if (outcome == Outcome::Done) {
            for (const StoreWork& work : batch) {
                // A round whose id the ledger holds is skipped whole, so writing the batch again
                // never counts its rows or hours twice.
                const bool ledger = query.prepare(QStringLiteral("select 1 from store_rounds where id = ?"));
                query.addBindValue(work.id);
                if (!ledger || !query.exec()) {
                    outcome = judge(query.lastError());
                    // A content failure reading the ledger is logged and the round is written as
                    // if it were new.
                    if (outcome == Outcome::Done)
                        qWarning("written rounds of %s not read: %s", qPrintable(file), qPrintable(query.lastError().text()));
                    else
                        break;
                } else if (query.next()) {
                    // Written before a cut that came ahead of crossing it off the kept file.
                    query.finish();
                    continue;
                }
                query.finish();
                // One prepared insert serves all of the round's rows; a round with no rows
                // prepares nothing.
                if (!work.rows.isEmpty() && !query.prepare(QString::fromLatin1(kInsert))) {
                    outcome = judge(query.lastError());
                    if (outcome != Outcome::Done)
                        break;
                }
                for (const RoundRecord& row : work.rows) {
                    query.addBindValue(row.roundStart.toString(format));
                    query.addBindValue(row.detectStart.toString(format));
                    query.addBindValue(row.camera);
                    query.addBindValue(row.detect);
                    query.addBindValue(TemperatureChartData::detailToJson(row.roiDetail));
                    query.addBindValue(TemperatureChartData::resultToJson(row.roiResult));
                    query.addBindValue(row.result);
                    query.addBindValue(row.description);
                    query.addBindValue(row.leftOut);
                    if (query.exec())
                        continue;
                    outcome = judge(query.lastError());
                    if (outcome != Outcome::Done)
                        break;
                    qWarning("result row of %s dropped: %s", qPrintable(rowText(row)), qPrintable(query.lastError().text()));
                }
                if (outcome != Outcome::Done)
                    break;
                // The counts of the round, cell by cell.
                std::map<std::pair<int, int>, HourCounters> cells;
                // Deltas out of the grid's range are dropped. E.g. an ok delta for camera 1,
                // detect 2, hour 3 adds one to cells[{1,2}].ok[3].
                for (const CountDelta& c : work.counts) {
                    if (c.camera < 0 || c.camera >= ResStatistics::kCells || c.detect < 0 || c.detect >= ResStatistics::kCells
                        || c.hour < 0 || c.hour >= ResStatistics::kHours)
                        continue;
                    HourCounters& cell = cells[{c.camera, c.detect}];
                    ++(c.ok ? cell.ok : cell.ng)[c.hour];
                }
                std::map<std::pair<int, int>, HourCounters> floors;
                for (const CountFloor& f : work.floors) {
                    if (f.camera < 0 || f.camera >= ResStatistics::kCells || f.detect < 0 || f.detect >= ResStatistics::kCells
                        || f.hour < 0 || f.hour >= ResStatistics::kHours)
                        continue;
                    // Makes sure the cell is visited below even when the round has no delta for
                    // it, so the floor is still applied.
                    cells[{f.camera, f.detect}];
                    int& floor = (f.ok ? floors[{f.camera, f.detect}].ok : floors[{f.camera, f.detect}].ng)[f.hour];
                    // Several floors for the same slot keep the largest.
                    floor = std::max(floor, f.count);
                }
                for (const auto& cell : cells) {
                    const QString key = ResStatistics::rowKey(cell.first.first, cell.first.second);
                    HourCounters now;
                    bool present = false;
                    query.prepare(QStringLiteral("select value1, value2 from resstatistics where name = ?"));
                    query.addBindValue(key);
                    if (!query.exec()) {
                        outcome = judge(query.lastError());
                        if (outcome != Outcome::Done)
                            break;
                        qWarning("hourly counts of %s not written: %s", qPrintable(key), qPrintable(query.lastError().text()));
                        continue;
                    }
                    if (query.next()) {
                        present = true;
                        ResStatistics::parseCounts(query.value(0).toString(), now.ok);
                        ResStatistics::parseCounts(query.value(1).toString(), now.ng);
                    }
                    query.finish();
                    const auto floor = floors.find(cell.first);
                    // Deltas are added before the floor is applied. E.g. stored ok[3]=5 plus delta
                    // 1 gives 6; a floor of 8 raises it to 8, while a floor of 4 leaves 6.
                    for (int h = 0; h < ResStatistics::kHours; ++h) {
                        now.ok[h] += cell.second.ok[h];
                        now.ng[h] += cell.second.ng[h];
                        if (floor != floors.end()) {
                            now.ok[h] = std::max(now.ok[h], floor->second.ok[h]);
                            now.ng[h] = std::max(now.ng[h], floor->second.ng[h]);
                        }
                    }
                    // Chosen by whether the select found the cell's row: an existing row is
                    // updated, a missing one inserted.
                    query.prepare(present ? QStringLiteral("update resstatistics set value1 = ?, value2 = ? where name = ?")
                                          : QStringLiteral("insert into resstatistics(value1, value2, name) values(?, ?, ?)"));
                    query.addBindValue(ResStatistics::countsText(now.ok));
                    query.addBindValue(ResStatistics::countsText(now.ng));
                    query.addBindValue(key);
                    if (!query.exec()) {
                        outcome = judge(query.lastError());
                        if (outcome != Outcome::Done)
                            break;
                        // A count the file can never take: the rows go on without it.
                        qWarning("hourly counts of %s not written: %s", qPrintable(key), qPrintable(query.lastError().text()));
                    }
                }
                if (outcome != Outcome::Done)
                    break;
                // The id is entered in the same transaction as the round's rows and counts, so
                // they commit or roll back together.
                query.prepare(QStringLiteral("insert into store_rounds(id) values(?)"));
                query.addBindValue(work.id);
                if (!query.exec()) {
                    outcome = judge(query.lastError());
                    if (outcome != Outcome::Done)
                        break;
                    qWarning("round %s not entered as written: %s", qPrintable(work.id), qPrintable(query.lastError().text()));
                }
            }
        }
        // The open day's grid is read inside the transaction, so it includes this batch. A
        // content-class read failure only leaves gridRead false; the commit goes on.
        if (outcome == Outcome::Done && openFile) {
            QSqlError error;
            *gridRead = readGrid(db, grid, &error);
            if (!*gridRead && classify(error) != Failure::Content)
                outcome = judge(error);
        }
        query.finish();
        if (outcome == Outcome::Done) {
            StoreWriter::cutPoint("commit");
            if (!query.exec(QStringLiteral("COMMIT")))
                outcome = judgeFile(query.lastError());
        }
        // Any failure rolls back every round of the batch, including those already written, and
        // the failing statement's error goes to the caller.
        if (outcome != Outcome::Done) {
            *lastError = query.lastError();
            query.exec(QStringLiteral("ROLLBACK"));
        }
        query.finish();
    }
    db.close();

    // The tables are made with the file's day mark when fileDay is valid. Retry is returned even
    // when the reopen fails.
    if (outcome == Outcome::MissingTable) {
        // The file was replaced by one without the tables: they are made again, with the mark of
        // its day (a start never takes it for another day's).
        if (db.open()) {
            ResStatistics::createTablesOn(db, nullptr,
                                          fileDay.isValid() ? QStringList{ResStatistics::dayMark(fileDay)} : QStringList());
            db.close();
        }
        return Outcome::Retry;
    }
    return outcome;
}
