// What the copy of an SQLite store costs through SQLite's online backup, as the USB export and the
// group copies take it (settings/databasecopy.h), beside a byte copy of the same file; and what it
// costs the program's writers: BackupBesideCommits copies while a writer commits one row after
// another into the store (as the statistics and the operation log do, only without pause), and
// reports the longest time one commit took (counter longest_commit_ms) and how many commits went
// through during the copies (commits).
//
// The quick run (as CTest runs it) copies a store of 1 MB. MONITOR_BENCH_STORE_MB=<n> makes it
// about n MB, in the working directory (run it in a folder on the disk the monitor uses):
//   MONITOR_BENCH_STORE_MB=100 bench_storecopy
#include "settings/databasecopy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

const char* const kStore = "store.db";
const char* const kCopy = "copy.db";

int storeMegabytes()
{
    const char* mb = std::getenv("MONITOR_BENCH_STORE_MB");
    return mb ? std::max(1, std::atoi(mb)) : 1;
}

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The store: rows of about 1 KB, as the statistics' rows with their regions' details.
bool makeStore()
{
    if (QFile::exists(QLatin1String(kStore)))
        return true;
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(kStore, &db) == SQLITE_OK
        && exec(db, "CREATE TABLE rows(id INTEGER PRIMARY KEY, detail TEXT NOT NULL)");
    const QByteArray fill = QByteArray(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ")
        + QByteArray::number(storeMegabytes() * 1000) + ") INSERT INTO rows(detail) SELECT hex(randomblob(500)) FROM n";
    ok = ok && exec(db, fill.constData());
    sqlite3_close(db);
    return ok;
}

void ByteCopy(benchmark::State& state)
{
    if (!makeStore()) {
        state.SkipWithError("cannot make the store");
        return;
    }
    for (auto _ : state) {
        QFile::remove(QLatin1String(kCopy));
        if (!QFile::copy(QLatin1String(kStore), QLatin1String(kCopy))) {
            state.SkipWithError("byte copy failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * QFile(QLatin1String(kStore)).size());
}

void Backup(benchmark::State& state)
{
    if (!makeStore()) {
        state.SkipWithError("cannot make the store");
        return;
    }
    for (auto _ : state) {
        if (DatabaseCopy::copy(QLatin1String(kStore), QLatin1String(kCopy)) != DatabaseCopy::Result::Copied) {
            state.SkipWithError("backup failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * QFile(QLatin1String(kStore)).size());
}

void BackupBesideCommits(benchmark::State& state)
{
    if (!makeStore()) {
        state.SkipWithError("cannot make the store");
        return;
    }
    std::atomic<bool> copying{true};
    std::atomic<long> commits{0};
    std::atomic<qint64> longestNs{0};
    std::thread writer([&] {
        sqlite3* db = nullptr;
        sqlite3_open(kStore, &db);
        // As the operation log's connection waits (Qt's default).
        sqlite3_busy_timeout(db, 5000);
        QElapsedTimer timer;
        while (copying) {
            timer.start();
            if (!exec(db, "INSERT INTO rows(detail) VALUES(hex(randomblob(500)))"))
                break;
            longestNs = std::max(longestNs.load(), timer.nsecsElapsed());
            ++commits;
        }
        sqlite3_close(db);
    });
    bool ok = true;
    for (auto _ : state) {
        if (DatabaseCopy::copy(QLatin1String(kStore), QLatin1String(kCopy)) != DatabaseCopy::Result::Copied) {
            ok = false;
            break;
        }
    }
    copying = false;
    writer.join();
    if (!ok)
        state.SkipWithError("backup failed");
    state.counters["longest_commit_ms"] = double(longestNs) / 1e6;
    state.counters["commits"] = double(commits);
}

}  // namespace

BENCHMARK(ByteCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(Backup)->Unit(benchmark::kMillisecond);
BENCHMARK(BackupBesideCommits)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
