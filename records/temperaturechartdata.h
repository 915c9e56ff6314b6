// The process-wide store of per-cycle results: one res_report row of ResStatistics.db per round,
// camera and detect, today's temperature series and region outcomes in memory, and the mark of
// one regular record per interval. At start-up today's rows are read back on a pool thread.
// It also answers the screens' date-range queries on its query thread, counts rounds into time
// bins, and exports the rows of a query through the external export program.
#pragma once

#include <QAtomicInteger>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QSemaphore>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>


#include <functional>
#include <memory>
#include <vector>

class ExportRun;
class QSqlError;
class QSqlQuery;
class ResStatistics;
class StoreWriter;
class dataThread;
struct DayCounts;
struct StoreWork;

// The current query: camera, detect and region -1 for all, else an index; a date range.
struct QueryFilter {
    int camera = -1;
    int detect = -1;
    int region = -1;
    QDateTime from;
    QDateTime to;
};

// Outcome of one region in one round: 1 OK, 0 NG, and the start of its round.
struct RoundEntry {
    int result = 0;
    QDateTime roundStart;
    // What the statistics count by, taken from the key and the start when the entry is made
    // (a day's count of a million entries would take seconds on the screen's thread to parse
    // them all again): camera, detect and region position, -1 when not taken (the key is
    // read then); the round start in ms since the epoch.
    qint16 camera = -1;
    qint16 detect = -1;
    qint16 region = -1;
    qint64 startMs = 0;
};

// The round being assembled: the main window sets roundStart and camera, the detection engine
// the rest; each writer copies the store's record, changes its own fields and hands it back.
struct RoundRecord {
    int camera = 0;
    int detect = 0;
    QDateTime roundStart;
    QDateTime detectStart;
    // 1 when the detect as a whole passed, 0 when NG.
    int result = 0;
    // Per inspected region in region order: its detail integers (the first is the tool type,
    // an empty list for the area, similarity and count tools) and its verdict (1 OK, 0 NG).
    QList<QList<int>> roiDetail;
    QList<int> roiResult;
    // Filled by insertRound: "Regular recording" for a regular record, else empty (the only two
    // values of the description column, which the export program selects on).
    QString description;
    // Why the main window's counters leave this inspection out, for column left_out: "Manual
    // capture" (filled by insertRound), "Re-checked" or "Alarm clearing" (by settleCheck); empty
    // when it is counted.
    QString leftOut;
    // Set by the main window: the round was started by a manual capture. Its rows are kept for the
    // chart and the export, but like the main window's counters the statistics leave it out.
    bool manual = false;
};

// How the main window's counters took the inspections of one check.
enum class CheckCount { Counted, ReChecked, AlarmClearing, Manual };

class TemperatureChartData : public QObject {
    Q_OBJECT

public:
    // A point of a temperature series: x = detect start in whole seconds since the epoch,
    // y = the temperature.
    using Series = QVector<QPointF>;

    // Rows of one day read from the files: the temperature series, the region outcomes, and
    // the rows entered (rowIdentity).
    struct DayRows {
        QMap<QString, Series> series;
        QMap<QString, RoundEntry> rounds;
        QSet<QString> ids;
    };

    // Which screen's loader a query pass runs: the temperature chart's series or the
    // statistics screen's counts.
    enum class QueryPass { Temperature, Statistics };

    // Location of the export program, relative to the working directory.
    static const char* const kExportProgram;
    // The left_out marks of the inspections the counters leave out: a manual capture's round, an
    // NG inspection that the next automatic re-check repeats, and the re-check that clears an
    // alarm. Such rows are kept for the chart and the export, but not counted.
    static const char* const kManualCapture;
    static const char* const kReChecked;
    static const char* const kAlarmClearing;
    // The position of column left_out in the rows of `query` (run on res_report), -1 in a file
    // made before the column, whose rows all count.
    static int leftOutColumn(const QSqlQuery& query);
    // Whether the row `query` stands on holds an inspection the counters left out: its left_out
    // is not empty, or (rows of an earlier version, which kept the mark there) its description
    // is one of the three marks.
    static bool leftOutRow(const QSqlQuery& query, int leftOutColumn);

    // The one store, created on first use without a lock (first used by main in the GUI thread).
    static TemperatureChartData* instance();
    // The one store when it has been made, else null.
    static TemperatureChartData* existingInstance();

    // The process uses instance(); tests build their own. Query filter all cameras, detects
    // and regions, the next row marked as regular record, interval 30 minutes (timer idle).
    explicit TemperatureChartData(QObject* parent = nullptr);
    // Waits for a start-up read still running on the pool (tests destroy their stores).
    ~TemperatureChartData() override;

    // Start-up, before the main window exists: names "ResDB" and "ResInsertDB" on
    // ResStatistics.db, sets today's query range (today by the wall clock) and reads today's
    // rows on the global thread pool; loaded becomes 1 when that read ends, also when the file
    // could not be opened, and the rows queued meanwhile are written then. No failure reaches
    // the caller.
    void init();

    // Stores the interval and (re)starts the regular-record timer with minutes x 60000 ms.
    // 0 minutes (or less) means every row is a regular record: no timer runs then, and the mark
    // stays set.
    void setRecordInterval(int minutes);

    // Empty today's region outcomes and today's temperature series: the day's file has just
    // been moved into the archive.
    void clearTodayRounds();
    void clearTodaySeries();

    // Keys of the in-memory maps: "C:%1_D:%2_F:%3" and "T:%1_C:%2_D:%3_F:%4".
    static QString seriesKey(int camera, int detect, int region);
    static QString roundKey(const QString& time, int camera, int detect, int region);

    // The rows of `day` in `fileName` read into today's maps again on the global thread pool,
    // as at start-up: the clock has returned to a day already archived, whose file is open again
    // (a day's rows take seconds to read, too long for the GUI thread). Called on the GUI thread
    // just after today's maps were cleared; loaded is 0 until the read has ended, so the rows
    // queued meanwhile reach the file only after it.
    void reloadToday(QDate day, const QString& fileName);
    // The start-up task and that of reloadToday (pool thread), one at a time: reads the rows of
    // `day` on a connection of its own, made, used and removed in this thread; once no other
    // read is pending, marks the store loaded and has the GUI thread write what was queued
    // meanwhile. `generation` is that of today's maps when the read was started.
    void loadTodayTask(QDate day, QString fileName, int generation);
    // Reads the res_report rows whose round start lies on `day` (compared as the stored text,
    // milliseconds included) into maps of its own, in short read transactions of
    // kLoadWindowRows rows each, and hands them over into todaySeries and todayRounds in one step
    // under dataMutex, with the rounds entered meanwhile on top. Stops, handing over nothing,
    // once today's maps have been cleared after `generation` (a day change while it read: its
    // rows belong to the closed day); -1 never stops.
    // False, handing over nothing, when a statement failed, also in the middle of the rows (a
    // lock, a damaged page, a failing disk: never a day read in part); `error` receives why.
    // `aside`: rows of the day read before from the set-aside copies of the file; the file's
    // rows among them (written again into it after the set-aside) are passed over.
    bool loadToday(QSqlDatabase& db, QDate day, int generation = -1, QSqlError* error = nullptr,
                   const DayRows* aside = nullptr);
    // The writer has set the open file aside (damaged) and started a fresh one: today's figures
    // become those of the files again. Reads the rows of the figures' day from `fileName` on the
    // calling thread (the writer's), then has the GUI thread put them in place of today's maps
    // with the rows not yet in the file on top; a read of the set-aside file still under way hands
    // over nothing. The readable rows of the day's set-aside copies count with them, each row
    // once: `waiting` names the rows (rowIdentity) the writer is about to write into the fresh
    // file, which come with the rows not yet in the file instead. Left to the close when one is
    // handed (it reads today's rows again itself), and to the start's own read before init.
    void rebuildToday(const QString& fileName, const QSet<QString>& waiting = QSet<QString>());
    // What tells one result row from another across files (a round is written into a fresh file
    // again after the file that held it was set aside): its round start, its detect start (as
    // stored), camera and detect.
    static QString rowIdentity(const RoundRecord& row);
    static QString rowIdentity(const QString& roundText, const QString& detectText, int camera, int detect);
    // For tests: called in the reading thread for each row loadToday has read, before it enters
    // it (no lock held); null for none.
    static void setLoadHook(std::function<void()> hook);

    // Copies every field of `record` into round.
    void setRoundInfo(RoundRecord record);
    // Enters round into today's temperature series and, while the real-time curve runs, its new
    // points (the temperature regions), and into today's region outcomes (an NG entry of a round
    // key stays; an OK one gives way to a later NG, as the counters mark a camera's cycle NG
    // when any of its counted inspections is NG).
    void addRoundToSeries();
    // Queues round as one res_report row, handed to the writer when the running event has
    // ended (after the round's outputs are decided).
    void insertRound();
    // The main window has evaluated the check whose rows were handed in since the last call
    // (addRoundToSeries, insertRound) and tells how its counters took it. A check they leave out
    // is taken back out of today's region outcomes and its queued rows are marked left out, so
    // that the statistics, live, read back or searched, count what the counters count. Unless
    // every row is a regular record (interval 0), a regular-record mark such a row carried goes
    // to the next row. GUI thread, before the rows are handed over (at the end of the event).
    void settleCheck(CheckCount how);
    // Hands the queued rows and the hourly store's counts to the writer, one piece of work per
    // day the rounds started on (GUI thread; never waits for the file).
    void handOver();
    // Hands over what waits and the close of day `closed` (the writer moves its file into the
    // archive once the day's rounds are in it and starts `today`'s), and empties today's
    // figures. GUI thread.
    void closeDay(QDate closed, QDate today, quint32 newDayStart);
    // Hands over what waits and waits up to `waitMs` until the writer has written everything;
    // true when nothing waits (tests, and whoever must know the file holds it all).
    bool writeQueue(int waitMs = kFlushWaitMs);
    // The hourly store whose counts are handed over with the rows (set by its constructor,
    // cleared by its destructor); null for none.
    void setHourlyStore(ResStatistics* hourly);
    ResStatistics* hourlyStore() const { return m_hourly; }
    // What waits is handed over once the running event has ended. GUI thread.
    void scheduleWrite();
    // The orderly exit (GUI thread): hands over what waits and waits until the writer has
    // written it or `boundMs` has passed; what waits then is kept beside the store
    // (kKeptRowsFile) and written at the next start. The log says what waited. True when
    // everything reached the file.
    bool writeBeforeExit(int boundMs = kExitWaitMs);
    // The writer of ResStatistics.db, started when missing.
    StoreWriter* startWriter();
    // The writer stops; what it held in memory only is gone, as with the process (tests).
    void dropWriter();
    static void dropInstanceWriter();
    // Rounds (and their rows) handed over and not yet in the file.
    int waitingRounds() const;
    QList<RoundRecord> waitingRows() const;
    // Rounds not yet in the file (handed over or not, kept at the last exit included) that
    // started within `f`'s range, of its camera and detect; `countedOnly`: only those with a
    // row the statistics count. GUI thread.
    int waitingRoundsIn(const QueryFilter& f, bool countedOnly) const;
    // What a screen says of such rounds that its query or export could not include; empty for 0.
    static QString waitingRoundsText(int rounds);
    // What the screen says after `pass`'s last search: the rounds that waited for the file, and
    // the files it could not read (their rows left out); empty when nothing was left out.
    QString searchNoticeText(QueryPass pass);
    // The text of such files alone; empty for none.
    static QString unreadableFilesText(const QStringList& files);
    // The text of the days (yyyy-MM-dd) whose files were damaged and read only up to the damage;
    // empty for none.
    static QString readInPartText(const QStringList& days);
    // What the statistics screen says while kept files that could not be read at this start
    // (moved aside unread, read again at the next start) hold rounds that neither today's
    // figures nor a search include; empty when there are none. GUI thread.
    QString unreadKeptText() const;
    // What the start found of rounds lost before it, neither written nor kept (a full disk, files
    // that took no byte): their count and first and last round starts, or that the file counting
    // them could not be read; empty when nothing was found. GUI thread.
    QString unkeptRoundsText() const;
    // unreadKeptText and unkeptRoundsText, one a line: what the statistics screen says of today.
    QString keptNoticeText() const;
    // From the writer, on this object's thread, at its start: `rounds` were lost before it (round
    // starts from `firstMs` to `lastMs`), or `unreadFile` (the file counting them) could not be read.
    void unkeptFound(int rounds, qint64 firstMs, qint64 lastMs, const QString& unreadFile);
    // From the writer, on this object's thread: rows written (the oldest of insertQueue) and the
    // counts of its open day; on the writer's own thread: a day closed (`reopened`: taken back
    // from the archive; `id`: the close's), after which today's rows are read again once no
    // close handed waits any more.
    void rowsWritten(int rows);
    void countsPublished(const DayCounts& counts);
    // From the writer, on this object's thread, once it has prepared the open file: the day the
    // file holds (its mark), for the hourly store's day check.
    void openDayRead(const QDate& day);
    // From the writer, on this object's thread, once it has looked up the kept rounds in the
    // open file: `ids` are in the file already (the last run wrote them and was cut before it
    // crossed them off), so today's read brought their points, and the points takeKeptRows
    // entered for them go again. The other kept rounds are shown once as they are.
    void keptRoundsInFile(const QStringList& ids);
    void dayClosed(QDate today, const QString& fileName, bool reopened, const QString& id = QString());
    // The writer has set aside `fileName` that a read reported damaged (or found it replaced
    // already): today's rows are read again where such a read waits for it. Writer's thread.
    void damagedFileHandled(const QString& fileName);

    // The series the chart shows: todaySeries (chartSource 0), rangeSeries (2), else none.
    QMap<QString, Series> getSeries();
    // The real-time curve took the new points.
    void clearNewPoints();
    // The compact JSON texts of roi_detail and roi_result, e.g. [[0,12,25,100,3],[]] and [1,0].
    static QString detailToJson(const QList<QList<int>>& detail);
    static QString resultToJson(const QList<int>& result);

    // ---- Date-range queries and statistics ----

    // filter := f (GUI thread).
    void setFilter(QueryFilter f);
    // Starts one pass of `pass`'s loader on queryThread over the filter as it is now. While a
    // pass is under way the request is kept instead (one per pass, the latest filter) and runs
    // once that pass has ended, in the order asked: the screen's thread never waits for a pass,
    // and a pass's results are never emptied under it. GUI thread.
    void startQuery(QueryPass pass);
    // For tests: called on queryThread at the start of every pass; null for none.
    static void setQueryPassHook(std::function<void()> hook);
    // The query pass, on queryThread: loads with a connection of that thread, publishes under
    // dataMutex, then emits readTempFinished or readResFinished.
    void runQueryPass();
    // SELECT of one day file for `f`'s camera and detect, with two bound values for the exact
    // round-start bounds (milliseconds included), in key order (detect start, camera, detect).
    static QString buildSelect(const QueryFilter& f);
    // The temperature series of `f`'s range, read file by file through `db` (query thread).
    QMap<QString, Series> loadTemperatureRange(QSqlDatabase& db, const QueryFilter& f);
    // Counts the rounds of `f`'s range into bins and totals as the rows are read, in key order,
    // without holding them (a year of rows is too many); then publishes the counts (query thread).
    void loadStatisticsRange(QSqlDatabase& db, const QueryFilter& f);
    // The bin axis of the filter's range: up to 24 hourly bins, 24 wider ones beyond a day.
    void buildRangeAxis();
    // The bin axis of today by the wall clock: 24 hourly bins. The filter is not changed.
    void buildDayAxis();
    // Counts the rounds of todayRounds (statisticsSource 0) or rangeRounds (1) into okBins,
    // ngBins and the totals over the present axis and filter.
    void computeStatistics();
    // [okBins, ngBins].
    QList<QList<int>> hourBins();

    // ---- Export ----

    // Starts the export program on the filter's rows: mode 2 only the regular records, any
    // other mode all rows, written into a new "<time>_result" folder in `dir`. Ignored while
    // an export runs; the end is announced by exportFinish. A filter without its start or end
    // time starts nothing and ends at once, not ok, naming the missing time.
    void exportData(int mode, QString dir);
    // A screen's notice of a failed export: `headline`, and the reason on the line below.
    static QString exportFailureText(const QString& headline, const QString& reason);
    // What the last export left out, for the notice of its end: the rounds that waited for the
    // file, the files the program could not read and the days it read only up to their damage;
    // empty when nothing was left out.
    QString exportNoticeText() const;

    dataThread* queryThread = nullptr;
    // The database file the last query pass read (query thread, under dataMutex).
    QString dbFileName;
    QSqlDatabase readDb;    // connection "ResDB", made by init; other threads use their own
    QueryFilter filter;
    // Guards the series and round maps between the start-up read, the queries and the GUI thread.
    QMutex dataMutex;
    QMap<QString, Series> todaySeries;
    // Series of the last date-range query.
    QMap<QString, Series> rangeSeries;
    QMap<QString, RoundEntry> todayRounds;
    // Temperature points added since the real-time curve last took them (GUI thread). Filled only
    // while the curve's 1 s timer runs: a closed or paused chart rebuilds from todaySeries, and
    // points kept meanwhile would grow without bound and be drawn twice.
    QMap<QString, Series> newPoints;
    // The real-time curve's timer runs (set by the curve when it starts and stops it).
    bool curveRunning = false;
    // The round being assembled (GUI thread).
    RoundRecord round;
    // Rows not yet in the file, in order (GUI thread): those of the running event, then those
    // handed to the writer and not yet confirmed written.
    QList<RoundRecord> insertQueue;
    // A write that took longer than this at the exit is logged, in ms.
    static constexpr int kBusyTimeoutMs = 100;
    // How long writeQueue waits for the writer by default, in ms.
    static constexpr int kFlushWaitMs = 10000;
    // How long the exit waits for a busy file before it keeps what waits beside it, in ms; and the
    // pause between its tries.
    static constexpr int kExitWaitMs = 3000;
    static constexpr int kExitRetryMs = 50;
    // Rows an exit could not write, beside ResStatistics.db: one JSON object a row, oldest first.
    static const char* const kKeptRowsFile;
    // Rows read back in one statement (one read transaction) of today's read: a few ms of
    // holding the file.
    static constexpr int kLoadWindowRows = 250;
    // 0: the chart shows todaySeries live; 1: the live curve is paused; 2: it shows rangeSeries.
    int chartSource = 0;
    // 0: statistics count todayRounds; 1: they show the last range query's counts.
    int statisticsSource = 0;
    // Outcomes of date-range rows, keyed by their detect start. The statistics pass counts its
    // rows without keeping them here; computeStatistics counts what it holds.
    QMap<QString, RoundEntry> rangeRounds;
    // Counting results, axis and counting state: under dataMutex.
    int roundCount = 0;
    int ngRoundCount = 0;
    double ngRate = 0;
    double binSeconds = 3600;
    // [start labels, end labels], "MM-dd hh:mm:ss".
    QList<QStringList> axisLabels;
    QList<int> okBins;
    QList<int> ngBins;
    QDateTime axisStart;
    QDateTime axisEnd;
    QDateTime lastRoundStart;
    quint8 roundIsNg = 0;
    // An export process runs (GUI thread).
    quint8 exportBusy = 0;
    // Rounds of the range that were not yet in the file when the last pass of each loader, and
    // the last export, started: they are not in what it read (GUI thread).
    int temperatureWaitingRounds = 0;
    // The files the last pass of each could not read in full (under dataMutex).
    QStringList temperatureUnreadable;
    QStringList statisticsUnreadable;
    // The days each last pass read from damaged files only up to their damage (under dataMutex).
    QStringList temperatureReadInPart;
    QStringList statisticsReadInPart;
    int statisticsWaitingRounds = 0;
    int exportWaitingRounds = 0;
    // The files the last export program could not read (their rows left out), and the days it
    // read only up to their damage, as it named them (GUI thread).
    QStringList exportUnreadable;
    QStringList exportReadInPart;
    // Today's rows have been read (set by the last read of them to end, cleared by reloadToday;
    // read by the GUI thread).
    QAtomicInteger<quint8> loaded{0};
    // A read of today's rows runs, or waits for the writer to reopen the day (any thread).
    bool readingToday() const { return m_loadsRunning.loadAcquire() != 0; }
    QTimer recordTimer;
    // The next row written is a regular record.
    quint8 markNext = 1;
    int intervalMinutes = 30;

signals:
    // The export ended: ok when the program exited with 0 and printed its closing line; not ok
    // when it failed, crashed or could not be started, with `reason`, a short translated text
    // for the operator (empty when ok). A folder the export made and left empty is gone then.
    void exportFinish(bool ok, const QString& reason);
    // Today's rows have been read back and are in today's maps (GUI thread, after the rows
    // queued meanwhile were handed to the file); the screens showing today count them now.
    void todayLoaded();

public slots:
    // Regular-record timer: mark the next row written.
    void markNextRound();

private slots:
    // A piece of the export program's output (merged channels), and its end.
    void exportOutput(const QByteArray& piece);
    void exportDone(int exitCode, bool crashed);
    // The export is over: the run goes, an empty folder of a failed export too, and
    // exportFinish announces the end.
    void endExport(bool ok, const QString& reason);

private:
    // The queued rows and counts not handed over yet, as the works handOver hands.
    std::vector<StoreWork> takeWorks();
    // The work the last run kept goes to the writer first; today's rounds among it into today's
    // figures.
    void takeKeptRows();
    // The rows takeKeptRows entered into today's figures, by the id of their kept work, and
    // today's maps' generation then; until the writer says which of them the file holds
    // (keptRoundsInFile). GUI thread.
    QHash<QString, QList<RoundRecord>> m_keptShown;
    int m_keptShownGeneration = -1;
    // The kept files that could not be read at this start, by name. GUI thread.
    QStringList m_unreadKept;
    // What the writer's start found of rounds lost before it (unkeptFound). GUI thread.
    int m_unkeptRounds = 0;
    qint64 m_unkeptFirstMs = 0;
    qint64 m_unkeptLastMs = 0;
    QString m_unkeptUnreadFile;
    // Ends a running export without announcing it (the store goes away).
    void stopExport();

    // A write of the queue is due once the running event has ended.
    bool m_writeScheduled = false;
    // The check not yet settled: how many rows at the end of insertQueue are its own, and what
    // its entries changed in todayRounds (key, and the entry before, if any), in order.
    struct OutcomeChange {
        QString key;
        bool existed = false;
        RoundEntry before;
    };
    int m_checkRows = 0;
    QList<OutcomeChange> m_checkChanges;
    // The hourly store whose counts go with the rows.
    ResStatistics* m_hourly = nullptr;
    std::unique_ptr<StoreWriter> m_writer;
    // How many rows at the front of insertQueue are with the writer.
    int m_handedRows = 0;
    // Hand-overs of this run, and the run's name in the identifiers of its rounds.
    qint64 m_handSeq = 0;
    const QString m_runId;
    // A day's close was handed: today's rows are read from the files once the writer has
    // applied it and every close handed since (GUI thread), for the day the last one opens.
    // Guards these, m_damagedReads and the writer's pointer while it changes: the writer's thread
    // tells of closes and damaged files directly (the screen's thread may be waiting for it).
    QMutex m_reloadMutex;
    bool m_reloadArmed = false;
    QSet<QString> m_closesPending;
    // The day today's figures are of: the wall clock's at init, then the day the last close
    // handed opens.
    QDate m_reloadDay;
    // Reads of today's rows that met a damaged file, waiting for the writer to set it aside
    // (GUI thread): the file, the day and the generation of the read.
    struct DamagedRead {
        QString fileName;
        QDate day;
        int generation;
    };
    QList<DamagedRead> m_damagedReads;
    // A read met a damaged file: the writer is told, and the read runs again once it has set
    // the file aside (GUI thread).
    void readMetDamage(const DamagedRead& read, quint64 identity);
    // Reads the res_report rows whose round start lies on `day` into `series` and `rounds`, in
    // windows of kLoadWindowRows rows (any thread; loadToday's reading). `dayChanged` is set, and
    // the read stops, once today's maps have been cleared after `generation` (-1: never). False
    // when a statement failed, `error` saying why.
    // `skip`: rows (rowIdentity) passed over; `seen`: receives the rows entered.
    bool readDayRows(QSqlDatabase& db, QDate day, int generation, QMap<QString, Series>* series,
                     QMap<QString, RoundEntry>* rounds, bool* dayChanged, QSqlError* error,
                     const QSet<QString>* skip = nullptr, QSet<QString>* seen = nullptr);
    // Reads into `rows` what SQLite can still read of `day`'s rows in the copies of `fileName`
    // set aside as damaged that are named by that day, passing over the rows in `waiting` (any
    // thread but the GUI thread: each copy is read whole). True when today's maps were cleared
    // after `generation` meanwhile (the read stopped).
    bool readSetAsideDay(const QString& fileName, QDate day, int generation, const QSet<QString>& waiting,
                         DayRows* rows);
    // Puts `series` and `rounds` read of `day` in place of today's maps, with the rounds entered
    // meanwhile on top, unless the maps were cleared after `generation` (any thread).
    void handOverDay(int generation, QMap<QString, Series>& series, QMap<QString, RoundEntry>& rounds);
    // The rows of the kept work this start took in (rowIdentity): shown from the kept file until
    // they are written, so a set-aside copy that holds them is passed over there. Under
    // m_reloadMutex.
    QSet<QString> m_keptRowIds;
    // The rebuilt maps of `day` in place of today's, unless they were cleared since `generation`
    // or a close was handed meanwhile (GUI thread).
    void applyRebuiltToday(QDate day, int generation, QMap<QString, Series> series, QMap<QString, RoundEntry> rounds);
    // Reads of today's rows started by init and reloadToday (GUI thread), and released by each
    // when it has ended.
    QAtomicInt m_loadsStarted{0};
    QSemaphore m_loadsEnded;
    // Reads of today's rows not yet ended; the last to end sets loaded.
    QAtomicInt m_loadsRunning{0};
    // Held by a read of today's rows while it runs, so that a reload follows the read before it.
    QMutex m_loadMutex;
    // Counts the clearings of today's maps (guarded by dataMutex).
    int m_dayGeneration = 0;
    int currentDayGeneration();
    // Frees a closed day's map on the global pool when it is large (else here, at once).
    template <typename Map>
    static void freeAside(Map&& map);
    static constexpr int kFreeAsideEntries = 10000;
    static std::function<void()>& loadHook();

    // The files the running pass could not read in full, and those of them SQLite reported
    // damaged with their identity (query thread).
    QStringList m_passUnreadable;
    // The days it read from damaged files up to their damage (set aside, or met so), by date.
    QStringList m_passReadInPart;
    QList<QPair<QString, quint64>> m_passDamaged;
    // Today's date when the pass started: the open file's day when its rows do not tell it.
    QDate m_passToday;
    // The pass that queryThread runs next, and its filter (set before the thread starts).
    QueryPass m_pass = QueryPass::Statistics;
    QueryFilter m_passFilter;
    // Whether a pass was started and has not yet ended its work (the thread may still be
    // leaving run()); set by the GUI thread at the start, cleared by the pass at its end.
    QAtomicInt m_passUnderWay{0};
    // Passes asked for while one was under way, oldest first, at most one per pass (GUI thread).
    QList<QPair<QueryPass, QueryFilter>> m_pendingPasses;
    // Starts the oldest pending pass once none is under way (GUI thread).
    void startPendingQuery();
    void beginQuery(QueryPass pass, const QueryFilter& f);
    static std::function<void()>& queryPassHook();
    // The running export and all it has printed so far.
    ExportRun* m_export = nullptr;
    QByteArray m_exportOutput;
    // The "<time>_result" folder the running export made (empty when it wrote into a folder
    // that was there before).
    QString m_exportFolder;
};
