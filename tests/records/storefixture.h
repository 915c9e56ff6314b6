// The statistics store's test fixture: a process started, rounds made, an orderly exit and a
// restart, on real files in the test's working directory, with the wall clock under the test's
// hand; and helpers reading the files back.
#pragma once

#include "core/globals.h"
#include "core/wallclock.h"
#include "records/resstatistics.h"
#include "records/storewriter.h"
#include "records/temperaturechartdata.h"
#include "tests/core/paramtestdb.h"
#include "tests/records/resultrows.h"
#include "tests/support/eventwait.h"
#include "tests/support/sqlitelock.h"
#include "tests/support/sqlitewatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace storetest {


const QString kFile = QStringLiteral("ResStatistics.db");

using Lock = SqliteLock;
using LockHolder = SqliteLockHolder;

// 24 counts as stored: the given (hour, count) pairs, zeros elsewhere.
inline std::string hoursText(std::initializer_list<std::pair<int, int>> counts)
{
    int hours[24] = {};
    for (const auto& hc : counts)
        hours[hc.first] = hc.second;
    QString text;
    for (int v : hours)
        text += QStringLiteral("%1 ").arg(v);
    return text.toStdString();
}

inline std::string hoursWith(int hour, int count)
{
    return hoursText({{hour, count}});
}

inline std::string okCounts(const QString& file, int camera, int detect)
{
    return sqliteValue(file, QStringLiteral("select value1 from resstatistics where name='C%1_D%2'").arg(camera).arg(detect))
        .toStdString();
}

inline int rowCount(const QString& file = kFile)
{
    return sqliteValue(file, QStringLiteral("select count(*) from res_report")).toInt();
}

class StoreBusyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SqliteWatch::install();
        cameraCount = 2;
        detectsPerCamera = 2;
        setNow(QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
        results = TemperatureChartData::instance();
        results->insertQueue.clear();
        results->round = RoundRecord();
        startProcess();
    }
    void TearDown() override
    {
        endProcess();
        QThreadPool::globalInstance()->waitForDone();
        runEvents();
        WallClock::setForTests(nullptr);
        cameraCount = 0;
    }
    void setNow(const QDateTime& t)
    {
        now = t;
        WallClock::setForTests([this]() { return now; });
    }
    static void runEvents()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // As the program starts: the result store reads today, then the main window makes the hourly
    // store and checks the day. `fileFree`: nobody holds the file, so today's read ends.
    void startProcess(bool fileFree = true)
    {
        results->init();
        if (fileFree) {
            QThreadPool::globalInstance()->waitForDone();
            ASSERT_TRUE(waitUntil([this] { return results->loaded == 1; }, kPatientWaitMs));
        }
        hourly = std::make_unique<ResStatistics>();
        hourly->checkDay();
        runEvents();
        // The writer has told the open file's day (the day check goes by it).
        if (fileFree) {
            ASSERT_TRUE(waitUntil([this] { return hourly->dayKnown(); }, kPatientWaitMs));
        }
        // The writer has made the tables (another connection's read of them would fail).
        if (fileFree) {
            ASSERT_TRUE(waitUntil([] { return sqliteValue(kFile, QStringLiteral("select count(*) from sqlite_master "
                                                                              "where name = 'resstatistics'")) == "1"; },
                                  kPatientWaitMs));
        }
    }
    // The process ended and the store's files are gone: the next start is a first one, at 22:00
    // on 1 May.
    void startAfresh()
    {
        endProcess();
        for (const QString& name : {kFile, QString::fromLatin1(TemperatureChartData::kKeptRowsFile),
                                    QString::fromLatin1(ResStatistics::kKeptCountsFile), QStringLiteral("restime.txt")})
            QFile::remove(name);
        QDir(QStringLiteral("ResStatistics")).removeRecursively();
        setNow(QDateTime(QDate(2024, 5, 1), QTime(22, 0)));
        startProcess();
    }
    // The process is gone: what it held in memory only is lost.
    void endProcess()
    {
        runEvents();
        QThreadPool::globalInstance()->waitForDone();
        TemperatureChartData::dropInstanceWriter();
        results->insertQueue.clear();
        results->clearTodayRounds();
        results->clearTodaySeries();
        hourly.reset();
    }
    // Everything handed over is in the files (the file is free).
    void settle()
    {
        ASSERT_TRUE(waitUntil([this] { return results->loaded == 1; }, kPatientWaitMs));
        ASSERT_TRUE(results->writeQueue());
        runEvents();
    }
    // The orderly exit (the main window's FLushAll, on SIGTERM too).
    void exitInOrder(int boundMs = TemperatureChartData::kExitWaitMs)
    {
        results->writeBeforeExit(boundMs);
        endProcess();
    }
    // One machine round started at `start`: per camera the rows of two checks, then the two
    // counted results, as the main window hands them over within one event; then the event ends.
    // `roiDetail`: each check's one region (its kind, value, ...; kind 9 a temperature region).
    void round(const QDateTime& start, int cameras = 2, const QList<QList<int>>& roiDetail = {{0, 12, 25, 100, 3}})
    {
        for (int c = 0; c < cameras; ++c) {
            for (int d = 0; d < 2; ++d) {
                RoundRecord r;
                r.camera = c;
                r.detect = d;
                r.roundStart = start;
                r.detectStart = start.addMSecs(200 + 100 * d);
                r.result = 1;
                r.roiDetail = roiDetail;
                r.roiResult = {1};
                results->setRoundInfo(r);
                results->addRoundToSeries();
                results->insertRound();
            }
            results->settleCheck(CheckCount::Counted);
            hourly->addResult(start, true, c, 0);
            hourly->addResult(start, true, c, 1);
        }
        runEvents();
    }

    QDateTime now;
    TemperatureChartData* results = nullptr;
    std::unique_ptr<ResStatistics> hourly;
};

class LockKindTest : public StoreBusyTest, public ::testing::WithParamInterface<Lock> {};

inline QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute, second));
}


// The page of table `table` in `file` gets a first byte no b-tree page has: SQLite reports the
// file as damaged as soon as a statement reads that table, while its schema still reads.
inline void damageTablePage(const QString& file, const char* table)
{
    const int page = sqliteValue(file, QStringLiteral("select rootpage from sqlite_master where name='%1'")
                                           .arg(QLatin1String(table)))
                         .toInt();
    const int pageSize = sqliteValue(file, QStringLiteral("pragma page_size")).toInt();
    ASSERT_GT(page, 1);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(qint64(page - 1) * pageSize));
    ASSERT_EQ(f.write("\x01", 1), 1);
}

inline int todaysEntries(TemperatureChartData& store, const QDate& day)
{
    const QString prefix = QStringLiteral("T:") + day.toString(Qt::ISODate);
    int n = 0;
    for (auto it = store.todayRounds.cbegin(); it != store.todayRounds.cend(); ++it)
        n += it.key().startsWith(prefix) ? 1 : 0;
    return n;
}


}  // namespace storetest
