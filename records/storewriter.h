// The writer of ResStatistics.db: one thread of its own that writes, in the order they were
// handed over, the result rows and hourly counts of each round and the closing of each day. The
// screen's thread only hands work over; the writer waits for the file as long as another
// connection holds it. What has waited longer than a second is kept on disk beside the store
// (ResStatistics.kept-rows.txt) and taken in at the next start; every round carries an
// identifier that is entered in the file with its rows, so a round is never written twice, also
// when the program is cut between writing it and crossing it off the kept file. A kept file with
// damage in it is kept aside at the start (never deleted) and written anew with what reads; one
// that cannot be read at all is moved aside unread, never cut nor removed, and read again at the
// next start (a fresh kept file takes what waits meanwhile).
#pragma once

#include "records/keptjournal.h"
#include "records/repeatedwarning.h"
#include "records/storedayfiles.h"
#include "records/storesqlwriter.h"
#include "records/storework.h"
#include "records/temperaturechartdata.h"
#include "records/unkeptcount.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class QSqlDatabase;
class QSqlError;

// What readKept found of the kept files besides their work.
struct KeptFilesFound {
    // The kept file is there and could not be read: nothing of it is taken in.
    bool unread = false;
    QString error;
    // Kept files an earlier start set aside unread: those that read now (their work is among
    // readKept's) and those that still do not.
    QStringList readCopies;
    QStringList unreadCopies;
};

class StoreWriter {
public:
    // The file the writer keeps what waits in, beside ResStatistics.db.
    static const char* const kKeptFile;
    // What has waited this long goes on disk (ms).
    static constexpr int kKeepAfterMs = 1000;

    // Starts the thread. `results` receives, on its own thread, what was written (rows) and the
    // counts of the open day.
    explicit StoreWriter(TemperatureChartData* results);
    // Stops the thread once its present try has ended; what waits stays in the kept file when
    // it is there, else it is lost (only tests destroy a writer).
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Hands work over (any thread; the screen's thread never waits here for the file).
    void hand(StoreWork work);
    // Hands works over in one step, in their order: the writer never sees a part of them.
    void hand(std::vector<StoreWork> works);
    // The day check of this start has run (the close it hands, if any, is handed): rounds of a
    // later day than the open one no longer wait for it.
    void dayChecked();
    using KeptFiles = KeptFilesFound;
    // Work taken from the kept file at the start: goes before everything handed after it (after
    // a batch being written). `rewrite`: the file is written anew with it first (readKept found
    // it in an older format, torn or damaged, or work of a copy set aside unread); `damaged`: it
    // is kept aside before that; `files.unread`: it is moved aside unread first. Returns the
    // names of the kept files that cannot be read, whose work waits for a later start.
    QStringList handKept(QList<StoreWork> kept, bool rewrite = false, bool damaged = false,
                         const KeptFiles& files = KeptFiles());
    // Today's rows have been read back: work that waited for it may go.
    void wake();
    // A statement of another thread (today's read-back, a search) reported `file` as damaged;
    // `identity` is storeFileIdentity of the file it read. The writer sets that file aside (a
    // fresh one is started where it was the open file) unless it has been replaced since, and
    // then tells the results (damagedFileHandled) on their thread.
    void reportDamaged(const QString& file, quint64 identity);
    // The program starts (again): the file is checked for damage and given its tables anew.
    void prepareAgain();
    // The day start the hourly store took at its start, where restime.txt named none: the open
    // day when the open file carries no mark either (restime.txt is written to name it then).
    void seedDayStart(quint32 dayStart);
    // Waits until nothing waits (no work and, with `prepared`, the file prepared as last asked)
    // or `boundMs` has passed; true when nothing waits.
    bool flush(int boundMs, bool prepared = true);
    // Keeps everything that waits on disk now (the program ends); false when it could not.
    bool keepNow();
    // Work waiting, and the rounds (distinct round starts of rows) among it.
    int waiting() const;
    QList<RoundRecord> waitingRows() const;
    // The round starts (ms since the epoch) of the waiting rows that `match` takes, into `rounds`
    // (nothing is copied: the queue may hold hours of rounds).
    void waitingRounds(const std::function<bool(const RoundRecord&)>& match, QSet<qint64>* rounds) const;

    // The kept file parsed (the present format and that of earlier versions), and after it the
    // grid of hourly counts an earlier version kept beside its rows, as one round of its day;
    // `rows` counts the result rows in it.
    // Work crossed off is left out; a record that cannot be read is logged. `rewrite` is set when
    // the file should be written anew (older format, a torn or damaged record in it), `damaged`
    // when something in it cannot be read (it is then kept aside first).
    // The copies set aside unread that read now go first (older work), each record once; `files`
    // receives what could not be read.
    static QList<StoreWork> readKept(bool* rewrite = nullptr, bool* damaged = nullptr, KeptFiles* files = nullptr);

    // For tests: called on the writer's thread before each step that changes a file for good
    // (a commit, the making of tables, a rename, an append to or removal of the kept file), with
    // the step's name.
    static void setCutHook(std::function<void(const char*)> hook);
    // For tests: what waits goes on disk after this many ms instead of kKeepAfterMs.
    static void setKeepAfterMs(int ms);
    // A step that changes a file for good is about to be taken (the hook of setCutHook).
    static void cutPoint(const char* step);

private:
    using Outcome = StoreOutcome;
    void run();
    // The open file checked for damage and given its tables, and its counts read; false when
    // the tables could not be made yet.
    bool prepareFile();
    // The front of the queue that may go now: consecutive rounds of one day, or one close.
    // Waits a little when there is none; false then.
    bool takeBatch(std::vector<StoreWork>& batch);
    // Under m_mutex, between batches: rounds of a later day than `open` at the front wait for
    // the close that opens their day; a close (or other work) behind them goes first, and a
    // close past their day opens their day first.
    void orderLaterDays(const QDate& open);
    // The close last done is told to the results, unless kept rounds of the day it opened are
    // about to be written (a read of the day then finds them).
    void tellDayClosedWhenDue();
    Outcome writeRounds(const std::vector<StoreWork>& batch, const QString& file, bool openFile);
    // A failure of the file, logged once with what waits for it.
    Outcome failed(const QSqlError& error, const QString& file);
    // The damaged `file` set aside (StoreDayFiles::setDamagedAside); today's figures are read
    // again from the files when it was the open file.
    bool setAside(const QString& file, bool freshArchive = true);
    // The files other threads reported damaged, set aside.
    void setReportedFilesAside();
    // The counts of the open file, when it can be read now.
    bool readOpenCounts();
    // The open day's counts, with the work still waiting for it, to the result store's thread.
    void publishCounts();
    // The kept rounds of the open day that `db` (open on the open file) holds in its ledger are
    // marked written (`marked` of them), and the results are told which (keptRoundsInFile), so
    // that neither counts them a second time; false when the ledger could not be read (looked
    // up again later).
    bool markWrittenKept(QSqlDatabase& db, int* marked = nullptr);
    // The same on a connection of its own, once kept work came after the file was prepared;
    // true when rounds were marked.
    bool checkWrittenKept();
    // The batch's work is written: off the queue and the kept file; the rows are confirmed.
    void finished(const std::vector<StoreWork>& batch);
    // Appends the waiting work not kept yet to the kept file, once some of it has waited too
    // long (`all`: now).
    bool keepWaiting(bool all);
    // The kept work `ids` is written: crossed off the kept file by a record, or the file goes
    // when nothing kept waits any more (compacted once most of it is crossed off); the grid of
    // counts an earlier version kept goes once it is written (`gridWritten`).
    void crossOffKept(const QStringList& ids, bool gridWritten);
    // Under m_keptMutex: a record crossing `ids` off the kept file, with the written work an
    // earlier one could not cross off; false (logged once) when it cannot be appended, and the
    // ids then wait for the next record the file takes.
    bool appendCrossOff(const QStringList& ids);
    QString path(const char* name) const;
    // At the start: the count of rounds not kept that an earlier run left is said (the log, and
    // the results for the screen), and its file made ready for this run.
    void startUnkeptCount();
    // Under m_keptMutex: the count's file holds what is not kept now (and what a start found
    // there and has not yet said); false when it could not be written.
    bool noteUnkept();
    // Under m_keptMutex: once the results have taken what the start found, it is cleared.
    void clearSaidUnkept();
    // The rounds of the queue that are neither written nor kept since the kept file refused work
    // (none otherwise: what is not kept yet then goes into it within a second).
    UnkeptCount::Tally unkeptNow();

    TemperatureChartData* m_results;
    // The working directory when the writer was made: its files are there.
    const QString m_dir;
    mutable std::mutex m_mutex;
    // Held while the kept file is appended to or rewritten (taken before m_mutex, never after).
    std::mutex m_keptMutex;
    // Under m_keptMutex: the kept file; the work crossed off it since it was last written whole;
    // the warning that it cannot be appended to, and the note that work waits in it.
    KeptJournal m_journal;
    int m_keptCrossedOff = 0;
    // Written work still named as waiting by the kept file: its cross-off could not be appended
    // (a full disk). A start meanwhile finds it in the file's ledger and writes it once.
    QStringList m_uncrossed;
    RepeatedWarning m_crossOffWarnings;
    RepeatedWarning m_keptWarnings;
    RepeatedWarning m_keptNotes;
    // The kept files that could not be read at the start (moved aside unread, or left in place):
    // what they keep waits for a later start, so the kept work is never said to be all written.
    QStringList m_unreadKept;
    // Under m_keptMutex: the count of rounds not kept, what its file says (when known), what a
    // start found there and has not cleared yet, and its warning.
    UnkeptCount m_unkept;
    UnkeptCount::Tally m_unkeptWritten;
    bool m_unkeptKnown = false;
    UnkeptCount::Tally m_unkeptCarried;
    bool m_unkeptToClear = false;
    RepeatedWarning m_unkeptWarnings;
    // Set on the results' thread once they have taken what the start found.
    std::shared_ptr<std::atomic<bool>> m_unkeptSaid = std::make_shared<std::atomic<bool>>(false);
    // Crossed-off records that make the kept file be written anew with what still waits.
    static constexpr int kCompactAfter = 2000;
    std::condition_variable m_changed;
    std::condition_variable m_drained;
    std::deque<StoreWork> m_queue;
    // Files reported damaged by other threads, with their identity then.
    std::vector<std::pair<QString, quint64>> m_damageReports;
    qint64 m_lastSeq = 0;
    bool m_stop = false;
    bool m_dayChecked = false;
    bool m_busy = false;  // a batch is being written
    size_t m_inFlight = 0;  // the first works of the queue that batch holds
    // The kept file refused the last work to keep: what is due is written without waiting for it.
    bool m_keepRefused = false;
    // The kept file refused work, and rounds neither written nor kept are counted (in the count's
    // file) until none is left.
    bool m_countUnkept = false;
    // Preparations asked for (the first by the start of the thread) and the last one that
    // ended with the file checked and given its tables: one is due while they differ. A start
    // asked for while a preparation runs is one more, never folded into the running one.
    // seedDayStart's day start, used by the next preparation (0: none).
    quint32 m_daySeed = 0;
    qint64 m_prepareAsked = 1;
    qint64 m_prepareDone = 0;
    // Kept work handed (handKept with work, a fresh open file set in place) and the last of
    // those whose rounds were looked up in the open file's ledger (markWrittenKept): a look is
    // due while they differ.
    qint64 m_keptHanded = 0;
    qint64 m_keptChecked = 0;
    // Writer thread only:
    // The open file's counts as last read, and whether they are current.
    DayCounts m_counts;
    bool m_countsRead = false;
    // The failure that stands, logged once until writing goes on again.
    RepeatedWarning m_warnings;
    // The SQLite writer, and the day files with their closing.
    StoreSqlWriter m_sql;
    StoreDayFiles m_days;
    std::thread m_thread;
};
