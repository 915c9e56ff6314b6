/*
 * Wraps SQLite's default VFS in one registered as the new default. Its xOpen opens each file
 * through the base layer into the bytes right after a WatchFile and hands SQLite a method table
 * that forwards to the real file, with two exceptions: xRead first asks readFault, and xFetch
 * hands out no mapped pages. xSleep adds each requested pause to a process-wide counter and a
 * per-thread counter, then sleeps through the base layer. The fault settings are globals under one
 * mutex, set by failReads and read on every read.
 */
#include "tests/support/sqlitewatch.h"

#include <sqlite3.h>

#include <QByteArray>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

// The VFS that was the default at install; every call ends up there.
sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_watch;
std::atomic<long long> g_sleptMicros{0};
// Per-thread counters, cleared by resetHere, keep the calling thread's pauses and opens apart from
// other threads'.
thread_local long long t_sleptMicros = 0;
thread_local long long t_opens = 0;

std::mutex g_faultMutex;
std::string g_faultEnding;
int g_faultAfter = 0;
int g_faultCode = SQLITE_OK;
// Reads of matching files counted since failReads. With g_faultAfter 2, reads one and two pass,
// and the third and every later read fail.
int g_faultReads = 0;

struct WatchFile {
    sqlite3_file base;  // first: SQLite sees this
    sqlite3_io_methods methods;
    std::string* path;
    // SQLite gives each file szOsFile bytes, set at install to WatchFile plus the base's size, so
    // the base file sits at w + 1.
    sqlite3_file* real;  // the base layer's file, right after this struct
};

sqlite3_file* real(sqlite3_file* file)
{
    return reinterpret_cast<WatchFile*>(file)->real;
}

// The code a read of `file` fails with, SQLITE_OK when it goes through.
int readFault(sqlite3_file* file)
{
    const std::string& path = *reinterpret_cast<WatchFile*>(file)->path;
    const std::lock_guard<std::mutex> lock(g_faultMutex);
    // No code armed, or a path that does not end with the ending, lets the read through. The
    // ending ".db" matches "/w/a.db" but not "/w/a.db-journal".
    if (g_faultCode == SQLITE_OK || path.size() < g_faultEnding.size()
        || path.compare(path.size() - g_faultEnding.size(), g_faultEnding.size(), g_faultEnding) != 0)
        return SQLITE_OK;
    return g_faultReads++ < g_faultAfter ? SQLITE_OK : g_faultCode;
}

int xClose(sqlite3_file* f)
{
    WatchFile* w = reinterpret_cast<WatchFile*>(f);
    const int rc = w->real->pMethods->xClose(w->real);
    // The path string came from xOpen and goes only after the real file is closed.
    delete w->path;
    w->path = nullptr;
    return rc;
}
int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    const int fault = readFault(f);
    if (fault != SQLITE_OK)
        return fault;
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file* f, int flags)
{
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}
int xUnlock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}
int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file* f, int remove)
{
    return real(f)->pMethods->xShmUnmap(real(f), remove);
}
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    // Mapped pages would pass by xRead: none are handed out.
    (void)f;
    (void)offset;
    (void)amount;
    *out = nullptr;
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
{
    (void)f;
    (void)offset;
    (void)page;
    return SQLITE_OK;
}

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    WatchFile* w = reinterpret_cast<WatchFile*>(file);
    ++t_opens;
    // The base layer's file takes the space directly after the WatchFile in SQLite's buffer.
    w->real = reinterpret_cast<sqlite3_file*>(w + 1);
    const int rc = g_base->xOpen(g_base, name, w->real, flags, outFlags);
    // With pMethods null, SQLite does not call xClose on this file, and no path has been allocated
    // yet that would need freeing.
    if (rc != SQLITE_OK || !w->real->pMethods) {
        w->base.pMethods = nullptr;
        return rc;
    }
    // A null name, as SQLite passes for temporary files, gives an empty path.
    w->path = new std::string(name ? name : "");
    const sqlite3_io_methods& r = *w->real->pMethods;
    // The table copies the base's iVersion. It offers the shared-memory methods only from version
    // 2 and the fetch methods only from version 3, so SQLite never calls a slot the base lacks.
    w->methods = sqlite3_io_methods{r.iVersion, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock,
                                    xCheckReservedLock, xFileControl, xSectorSize, xDeviceCharacteristics,
                                    r.iVersion >= 2 ? xShmMap : nullptr, r.iVersion >= 2 ? xShmLock : nullptr,
                                    r.iVersion >= 2 ? xShmBarrier : nullptr, r.iVersion >= 2 ? xShmUnmap : nullptr,
                                    r.iVersion >= 3 ? xFetch : nullptr, r.iVersion >= 3 ? xUnfetch : nullptr};
    w->base.pMethods = &w->methods;
    return SQLITE_OK;
}

int xSleep(sqlite3_vfs*, int micros)
{
    // The global counter is atomic because any thread may add to it; the thread-local one needs no
    // guard.
    g_sleptMicros += micros;
    t_sleptMicros += micros;
    return g_base->xSleep(g_base, micros);
}

}  // namespace

namespace SqliteWatch {

void install()
{
    // call_once makes concurrent first calls install the layer exactly once.
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        g_base = sqlite3_vfs_find(nullptr);
        // Copying the base keeps its pAppData and every method not replaced below (delete, access,
        // full pathname and others) going straight to the base.
        g_watch = *g_base;
        g_watch.zName = "monitor-test-watch";
        g_watch.pNext = nullptr;
        // Every file SQLite opens through this layer carries a WatchFile in front of the base's
        // own file data.
        g_watch.szOsFile = int(sizeof(WatchFile)) + g_base->szOsFile;
        g_watch.xOpen = xOpen;
        g_watch.xSleep = xSleep;
        // The 1 makes this the default for connections opened from now on.
        sqlite3_vfs_register(&g_watch, 1);
    });
}

long long requestedSleepMicros()
{
    return g_sleptMicros.load();
}

void resetRequestedSleep()
{
    // Only the process-wide counter is cleared; per-thread counters keep running.
    g_sleptMicros = 0;
}

long long requestedSleepMicrosHere()
{
    return t_sleptMicros;
}

long long opensHere()
{
    return t_opens;
}

void resetHere()
{
    t_sleptMicros = 0;
    t_opens = 0;
}

void failReads(const QString& pathEnding, int afterReads, int code)
{
    const std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faultEnding = pathEnding.toStdString();
    g_faultAfter = afterReads;
    // Each call restarts the count, so afterReads counts from this call.
    g_faultReads = 0;
    g_faultCode = code;
}

void clearReadFault()
{
    const std::lock_guard<std::mutex> lock(g_faultMutex);
    // The ending and the count remain, but readFault checks the code first, so no read fails.
    g_faultCode = SQLITE_OK;
}

}  // namespace SqliteWatch
