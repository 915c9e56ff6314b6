// Hourly OK and NG counts of the current production day per camera and check, in table
// resstatistics of ResStatistics.db; the day start in restime.txt; and the roll-over of the
// file into ./ResStatistics/<date>.db at the first check on a new date. GUI thread only: it
// counts and decides, the result store's writer (StoreWriter) writes, on its own thread.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <array>

#include "records/storewriter.h"

class ResStatistics {
public:
    // Cameras 0..7 and detects 0..7, and index 8 for all cameras or all detects.
    static constexpr int kCells = 9;
    static constexpr int kAll = 8;
    static constexpr int kHours = 24;

    // Reads (or seeds) the day start; the file's counts come from the result store's writer once
    // it has read them (counters holds what was counted meanwhile until then). When the file
    // cannot be opened: the warning of text 544, then the reboot command. No statement runs here.
    ResStatistics();
    ResStatistics(const ResStatistics&) = delete;
    ResStatistics& operator=(const ResStatistics&) = delete;
    ~ResStatistics();

    // Counts one check result in hour `hour` (0..23) of cell (camera, detect) of the open day,
    // after the day check. Handed to the writer with the rows of the running event once it has
    // ended. Always true.
    bool addResult(int hour, bool isOk, int camera, int detect);
    // Counts the result of the round that started at `roundStart` on that round's day and in its
    // hour, as its rows are filed: a round started before midnight and checked after it is
    // counted, for every camera, into the day it started; that day is closed once the round's
    // results are handed over. An invalid start counts as now. Always true.
    bool addResult(const QDateTime& roundStart, bool isOk, int camera, int detect);

    // ---- Hand-over to the writer (TemperatureChartData) ----
    // The counts not yet handed over, with the day each counts in; they go now, under `seq`.
    QList<QPair<QDate, CountDelta>> takeCounts(qint64 seq);
    bool unsaved() const { return !m_pending.isEmpty(); }
    // The writer has told the open day's counts from the file at least once.
    bool countsRead() const { return m_havePublished; }
    // The writer's counts of its open day, with every hand-over up to counts.seq in them.
    void countsPublished(const DayCounts& counts);
    // The running event's work is handed over; a day a round's results closed is closed now.
    void roundWritten(bool written);
    // Kept for files of earlier versions: the day's date and every cell's counts.
    static const char* const kKeptCountsFile;

    // Both tables of ResStatistics.db, the statistics rows included, where they are missing.
    static bool createTables();
    // The same on an open connection (any thread); the ledger of written rounds too, with the
    // entries `ledger` in it, all in one transaction (a cut leaves the file as it was or with all
    // of them). A day's mark (dayMark) among them replaces the mark the file had. A failure goes
    // into `error` when given, else into the log.
    static bool createTablesOn(QSqlDatabase& db, QSqlError* error = nullptr, const QStringList& ledger = {});
    // The ledger's entry naming the day a file holds: entered when the file is made for its day,
    // it tells the day of the file whatever restime.txt says.
    static QString dayMark(const QDate& day);
    // The day the ledger of the file open on `db` names (invalid: none, or no ledger); false when
    // it could not be read (`error`).
    static bool readDayMark(QSqlDatabase& db, QDate* day, QSqlError* error);
    // Hands the close of the day to the writer when the day start lies on another date than
    // today; today's figures start again at once. Until the writer has read the open file's day
    // (openDayRead) or a close has been handed, the day start is only what restime.txt said: the
    // check then tells the writer nothing more until that day is known.
    void checkDay();
    // The writer has read the open file's day mark at this start (`day`; invalid: the file has
    // none): that day is open, whatever restime.txt said, unless a close handed since has moved
    // the day on. A day check that ran meanwhile runs again on it.
    void openDayRead(const QDate& day);
    // The open day is the file's: the writer has told it, or a close has been handed.
    bool dayKnown() const { return m_dayKnown; }
    // Makes sure ResStatistics.db exists and holds table res_report with its left_out column
    // (added to a table made before it); false when a statement could not run.
    static bool createReportTable();

    // The start of the production day of `date`: 08:00 local time, in seconds since the epoch.
    static quint32 dayStartOf(const QDate& date);
    // Row key "C%1_D%2" of a cell.
    static QString rowKey(int camera, int detect);
    // The 24 counts as stored, and back (missing values stay as they are).
    static QString countsText(const std::array<int, 24>& counts);
    static void parseCounts(const QString& text, std::array<int, 24>& counts);

    // The open day's counts: the writer's last word on them and what was counted since.
    HourCounters counters[kCells][kCells];
    // Start of the current production day (08:00 local time of some date), seconds since the
    // epoch; kept in restime.txt (written by the writer once the day's file is closed).
    quint32 dayStart = 0;

private:
    void loadDayStart();
    // The day `startDate` closes and the date of `now` opens.
    void closeDay(const QDate& startDate, const QDateTime& now);
    // The counters again from the last published counts and the counts handed over or counted
    // after them.
    void recount();
    void count(const QDate& day, int hour, bool isOk, int camera, int detect);
    QDate openDay() const;

    // Counted and not yet handed over; handed over and not yet in a publication (by seq).
    QList<QPair<QDate, CountDelta>> m_pending;
    QList<QPair<qint64, QPair<QDate, CountDelta>>> m_handed;
    DayCounts m_published;
    bool m_havePublished = false;
    // A round of the open day was counted: the day check runs once the round's results are
    // handed over (a round across midnight closes its day then, with every camera's count in it).
    bool m_dayCheckDue = false;
    // The writer has heard that this start's day check ran.
    bool m_dayCheckTold = false;
    // The open day is the file's (the writer read its mark, or a close handed names it), not
    // only restime.txt's; a day check ran before it was, and runs again once it is.
    bool m_dayKnown = false;
    bool m_dayCheckWaits = false;
};
