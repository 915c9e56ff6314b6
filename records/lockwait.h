// How long the screen's thread waits for another connection's lock on a store: once for a whole
// transaction, not once per statement (SQLite's busy timeout restarts at every statement, so a
// transaction of ten statements behind a writer's lock would wait ten times as long).
#pragma once

#include <chrono>

class QSqlDatabase;

class LockWait {
public:
    // Puts this wait on the open connection `db` in place of its busy timeout. Called after every
    // open: the wait belongs to the connection's handle, which a close ends.
    void attach(const QSqlDatabase& db);
    // Every wait from now on, together, ends `ms` from now.
    void start(int ms);

private:
    // SQLite's busy handler: looks again every few ms until the deadline, then gives up.
    static int onBusy(void* self, int count);

    std::chrono::steady_clock::time_point m_deadline{};
};
