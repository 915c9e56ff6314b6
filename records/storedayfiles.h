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

    // The day the open file holds: the mark its ledger carries (adoptMarkedDay), else the day
    // restime.txt names, read at first use after forgetOpenDay.
    QDate openDay();
    void forgetOpenDay();
    // The open file's ledger names `day` (read when the file was prepared): it is the open day,
    // whatever restime.txt says (a cut came after the close put the file in place, before
    // restime.txt named its day; or restime.txt was emptied or lost). restime.txt is rewritten
    // to name it where it does not.
    void adoptMarkedDay(const QDate& day);
    // Neither the open file's ledger nor restime.txt names a day (a first start, restime.txt
    // emptied or lost with a file that has no mark): the day of `dayStart`, the start's guess, is
    // the open day, and restime.txt is written whole to name it.
    QDate seedOpenDay(quint32 dayStart);
    // The file the rounds of `day` go into.
    QString fileFor(const QDate& day, bool* openFile);
    // The day whose rounds `file` holds: the open day for the open file, else the date its
    // archive name begins with.
    QDate dayOf(const QString& file);
    // The next day's file a close made beside the open file, put in place when a cut came
    // before the close did so.
    void adoptNextDayFile();
    // The damaged file is set aside; logged with the rounds of the day in the copy. A fresh file
    // (with its tables and its day's mark) is started in its place for the open file
    // (`freshOpenFile`) and for an archive (`freshArchive`).
    bool setDamagedAside(const QString& file, bool freshArchive = true, bool freshOpenFile = true);
    // Closes the open day into its archive and opens `work.today`: done only once the new day's
    // file (its tables and its day's mark) is in place and restime.txt names the day, all on
    // the disk; until then nothing is done that a retry would not find (Paused), and what
    // failed is logged once.
    StoreOutcome closeDay(const StoreWork& work);
    // A close done waits to be told to the results (dayClosed) until the writer lets it go:
    // whoever reads the new day back then finds what the writer wrote for it first.
    bool closeToTell() const { return m_told.pending; }
    void tellDayClosed();

private:
    QString path(const char* name) const;
    // The day mark of `file`, read on a read-only connection; invalid when it has none or it
    // cannot be read.
    QDate markOf(const QString& file);
    // The results are to hear (tellDayClosed) that the day closed and `today` is open.
    void noteDayClosed(const QString& id, QDate today, bool reopened);
    // restime.txt names the day `work` opens, on the disk, and so does the writer; false when it
    // could not be replaced (logged once).
    bool writeDayStart(const StoreWork& work);
    // Whether the open file's ledger holds the close `work` or names its day into `entered`, the
    // day it names into `marked`: Done when it was read; a damaged file is set aside (Retry).
    StoreOutcome closeEntered(const StoreWork& work, bool* entered, QDate* marked);
    // `file` made (or found) with its tables, the closes `closes` entered in its ledger and
    // marked as the file of `day`; `error` when it could not be.
    bool enterCloses(const QString& file, const QDate& day, const QStringList& closes, QSqlError* error);
    // The file the day `work` opens is to be put in place from, made and on the disk before
    // anything is moved: the day's archive `*earlier` (a date closed before, taken back) or a
    // new file beside the open one. Done when it is ready.
    StoreOutcome prepareNewDayFile(const StoreWork& work, const QStringList& closes, QString* earlier);
    // The open file met damaged by the close is set aside, not archived as its day; logged.
    StoreOutcome setAsideAtClose(const QString& file, const QSqlError& error);

    struct DayClosedNotice {
        bool pending = false;
        QString id;
        QDate today;
        bool reopened = false;
    };

    const QString m_dir;
    TemperatureChartData* m_results;
    StoreSqlWriter& m_sql;
    RepeatedWarning& m_warnings;
    Hooks m_hooks;
    QDate m_openDay;
    bool m_openDayRead = false;
    DayClosedNotice m_told;
};
