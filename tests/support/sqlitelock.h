// Another connection (its own SQLite handle, as another process would hold one) holding a lock on
// a database file until it lets go: a read transaction, BEGIN IMMEDIATE or BEGIN EXCLUSIVE. Like a
// real writer it waits for the program's own locks (a busy timeout): its COMMIT needs the file to
// itself and may meet the program reading it.
#pragma once

#include "tests/support/eventwait.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <thread>
#include <utility>

enum class SqliteLock { Read, Immediate, Exclusive };

inline const char* sqliteLockName(SqliteLock kind)
{
    return kind == SqliteLock::Read ? "Read" : kind == SqliteLock::Immediate ? "Immediate" : "Exclusive";
}

class SqliteLockHolder {
public:
    SqliteLockHolder(const QString& file, SqliteLock kind)
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &m_db), SQLITE_OK);
        sqlite3_busy_timeout(m_db, kPatientWaitMs);
        const char* begin = kind == SqliteLock::Read        ? "BEGIN; SELECT count(*) FROM res_report;"
                            : kind == SqliteLock::Immediate ? "BEGIN IMMEDIATE"
                                                            : "BEGIN EXCLUSIVE";
        EXPECT_EQ(sqlite3_exec(m_db, begin, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
    }
    ~SqliteLockHolder()
    {
        if (m_later.joinable())
            m_later.join();
        letGo();
        sqlite3_close(m_db);
    }
    SqliteLockHolder(const SqliteLockHolder&) = delete;
    SqliteLockHolder& operator=(const SqliteLockHolder&) = delete;

    void letGo()
    {
        if (m_held) {
            EXPECT_EQ(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        }
        m_held = false;
    }
    // Lets go once `due` holds (asked every millisecond, at most kPatientWaitMs long), from a
    // thread of its own (the screen's thread is busy meanwhile).
    void letGoWhen(std::function<bool()> due)
    {
        m_later = std::thread([this, due = std::move(due)] {
            EXPECT_TRUE(spinUntil(due, kPatientWaitMs)) << "the lock was let go without what it waited for";
            letGo();
        });
    }

private:
    sqlite3* m_db = nullptr;
    bool m_held = true;
    std::thread m_later;
};
