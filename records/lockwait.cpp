#include "records/lockwait.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace {

// Between two looks at the lock.
constexpr int kLookEveryMs = 2;

}  // namespace

void LockWait::attach(const QSqlDatabase& db)
{
    if (!db.isOpen() || !db.driver())
        return;
    // Qt's SQLite driver hands out the handle of the library the program links (the same one).
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.data());
    if (connection)
        sqlite3_busy_handler(connection, &LockWait::onBusy, this);
}

void LockWait::start(int ms)
{
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

int LockWait::onBusy(void* self, int)
{
    const auto left = static_cast<LockWait*>(self)->m_deadline - std::chrono::steady_clock::now();
    const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    if (leftMs <= 0)
        return 0;
    sqlite3_sleep(int(std::min<long long>(leftMs, kLookEveryMs)));
    return 1;
}
