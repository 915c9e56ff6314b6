// The day files of the statistics store, on its writer's thread: the open file ResStatistics.db
// and the archive of each closed day, restime.txt naming the open day; closing a day (applied
// once, in the order handed, also after a cut), taking a day's archive back, and setting a
// damaged file aside with a fresh one started in its place.
#pragma once

#include "records/storesqlwriter.h"
#include "records/storework.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class RepeatedWarning;
class TemperatureChartData;

class StoreDayFiles {
public:
    // What the writer does for the day files: a failure of the file logged with what waits for
    // it (its outcome), the file prepared again, the counts read from the open file no longer
    // current.
    struct Hooks {
        std::function<StoreOutcome(const QSqlError&, const QString&)> failed;
        std::function<void()> prepareAgain;
        std::function<void()> countsStale;
    };

    // `dir`: the working directory the files are in; `warnings`: the writer's standing failure.
    StoreDayFiles(QString dir, TemperatureChartData* results, StoreSqlWriter& sql, RepeatedWarning& warnings,
                  Hooks hooks);
    StoreDayFiles(const StoreDayFiles&) = delete;
    StoreDayFiles& operator=(const StoreDayFiles&) = delete;

    // The day the open file holds (restime.txt), read at first use after forgetOpenDay.
    QDate openDay();
    void forgetOpenDay();
    // The file the rounds of `day` go into.
    QString fileFor(const QDate& day, bool* openFile);
    // The next day's file a close made beside the open file, put in place when a cut came
    // before the close did so.
    void adoptNextDayFile();
    // The damaged file is set aside and a fresh one started; logged with the rounds of the
    // day in the copy. `freshArchive`: an archive gets a fresh file too (the live file always
    // does).
    bool setDamagedAside(const QString& file, bool freshArchive = true);
    // Closes the open day into its archive and opens `work.today`.
    StoreOutcome closeDay(const StoreWork& work);

private:
    QString path(const char* name) const;
    // Tells the results (on their thread) that the day closed and `today` is open.
    void notifyDayClosed(const QString& id, QDate today, bool reopened);
    // restime.txt names the day `work` opens, and so does the writer.
    void writeDayStart(const StoreWork& work);
    // Whether the open file's ledger holds the close `work` or another close to its day (it
    // opened the file) into `entered`; false when the file could not be read now.
    bool closeEntered(const StoreWork& work, bool* entered);
    // `file` made (or found) with its tables and the closes `closes` entered in its ledger.
    bool enterCloses(const QString& file, const QStringList& closes);

    const QString m_dir;
    TemperatureChartData* m_results;
    StoreSqlWriter& m_sql;
    RepeatedWarning& m_warnings;
    Hooks m_hooks;
    QDate m_openDay;
    bool m_openDayRead = false;
};
