// Another connection (its own SQLite handle, as another process would hold one) holding a lock on
// a database file until it lets go: a read transaction, BEGIN IMMEDIATE or BEGIN EXCLUSIVE.
#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <thread>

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
        // Like any writer: a transaction of the program's own that is under way ends first.
        sqlite3_busy_timeout(m_db, 20000);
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
    // Lets go `ms` from now, from a thread of its own (the screen's thread is busy meanwhile).
    void letGoAfter(int ms)
    {
        m_later = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            letGo();
        });
    }

private:
    sqlite3* m_db = nullptr;
    bool m_held = true;
    std::thread m_later;
};
