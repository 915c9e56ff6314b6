#include "records/temperaturechartdata.h"

#include "core/atomicfile.h"
#include "core/wallclock.h"
#include "records/damagedstore.h"
#include "records/datalock.h"
#include "records/datathread.h"
#include "records/resstatistics.h"
#include "records/dayarchive.h"
#include "records/readablerows.h"
#include "records/storewriter.h"

#include <QDate>
#include <QDir>
#include <QSet>
#include <QUuid>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QTime>

#include <atomic>
#include <climits>
#include <limits>

namespace {

const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";
const char* const kResultFile = "ResStatistics.db";
// The start-up read's own connection, made and removed in the pool thread.
const char* const kLoadConnection = "ResLoadDB";
// A roi_detail element that starts with this tool type holds a temperature.
constexpr int kTemperatureTool = 9;

const char* const kRegularRecord = "Regular recording";
// SQLite's codes of a file held by another connection.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
// Between two reads of today's rows that met another connection's lock, in ms.
constexpr int kLoadRetryMs = 200;
// Tries of today's read that failed for another reason than a lock before it gives up.
constexpr int kLoadFailureTries = 5;

QSqlDatabase connectionNamed(const QString& name)
{
    return QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
}

// A text that is not a JSON array reads as an empty array.
QJsonArray jsonArray(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

}  // namespace

const char* const TemperatureChartData::kKeptRowsFile = StoreWriter::kKeptFile;

namespace {
std::atomic<TemperatureChartData*> g_instance{nullptr};
}

TemperatureChartData* TemperatureChartData::instance()
{
    static TemperatureChartData* store = [] {
        auto* made = new TemperatureChartData;
        g_instance = made;
        return made;
    }();
    return store;
}

TemperatureChartData* TemperatureChartData::existingInstance()
{
    return g_instance.load();
}

TemperatureChartData::TemperatureChartData(QObject* parent)
    : QObject(parent)
    , m_runId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

TemperatureChartData::~TemperatureChartData()
{
    // The writer first: it posts to this store.
    m_writer.reset();
    m_loadsEnded.acquire(m_loadsStarted.loadAcquire());
    if (queryThread) {
        queryThread->wait();
        delete queryThread;
    }
    stopExport();
}

void TemperatureChartData::init()
{
    readDb = connectionNamed(QStringLiteral("ResDB"));
    dbFileName = QString::fromLatin1(kResultFile);
    readDb.setDatabaseName(dbFileName);
    // Today by the wall clock, taken here: the pool thread does not read it. Taken before the
    // kept rows go to the writer, which may set a damaged file aside at once and rebuild today.
    const QDate today = WallClock::now().date();
    {
        QMutexLocker lock(&m_reloadMutex);
        m_reloadDay = today;
    }
    // What the last run could not write goes first.
    takeKeptRows();

    if (!queryThread)
        queryThread = new dataThread(this);
    {
        DataLock lock(&dataMutex);
        filter.from = QDateTime(today, QTime(0, 0));
        filter.to = QDateTime(today, QTime(23, 59, 59, 999));
    }
    buildDayAxis();

    m_loadsRunning.ref();
    ++m_loadsStarted;
    const QString file = dbFileName;
    const int generation = currentDayGeneration();
    QThreadPool::globalInstance()->start([this, today, file, generation]() { loadTodayTask(today, file, generation); });

    connect(&recordTimer, &QTimer::timeout, this, &TemperatureChartData::markNextRound, Qt::UniqueConnection);
}

void TemperatureChartData::reloadToday(QDate day, const QString& fileName)
{
    // Counted first: a read still running that ends now must not mark the store loaded.
    m_loadsRunning.ref();
    loaded = 0;
    ++m_loadsStarted;
    const int generation = currentDayGeneration();
    QThreadPool::globalInstance()->start([this, day, fileName, generation]() { loadTodayTask(day, fileName, generation); });
}

int TemperatureChartData::currentDayGeneration()
{
    DataLock lock(&dataMutex);
    return m_dayGeneration;
}

void TemperatureChartData::loadTodayTask(QDate day, QString fileName, int generation)
{
    bool damaged = false;
    quint64 identity = 0;
    {
        QMutexLocker serial(&m_loadMutex);
        const QString name = QString::fromLatin1(kLoadConnection);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(fileName);
            // Read only: the file may be moved away (a close archives it) while the read waits
            // for a lock with it open, and a connection that may write would play the journal of
            // a write to the new file under its name into the moved one. Nor does it make an
            // empty file where none is.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            // What the day's set-aside copies still hold counts first: a damaged page costs the
            // rounds on it, not the day. The kept rounds this start shows are passed over there.
            QSet<QString> kept;
            {
                QMutexLocker lock(&m_reloadMutex);
                kept = m_keptRowIds;
            }
            DayRows aside;
            const bool changed = readSetAsideDay(fileName, day, generation, kept, &aside);
            // Taken before the open: a file the writer puts in its place meanwhile is newer, and
            // a damage met is never told of it.
            const quint64 opened = storeFileIdentity(fileName);
            if (changed) {
                // Cleared while the copies were read: their rows belong to the closed day.
            } else if (!QFileInfo::exists(fileName)) {
                // No file yet: nothing of today but what the copies hold.
                if (!aside.ids.isEmpty())
                    handOverDay(generation, aside.series, aside.rounds);
            } else if (db.open()) {
                // Another connection's lock holds the read back: it is read again once the file
                // lets it (the rows of the day are never shown as none). Another failure is
                // tried a few times; a damaged file goes to the writer to be set aside.
                bool logged = false;
                int failures = 0;
                QSqlError error;
                while (!loadToday(db, day, generation, &error, &aside)) {
                    const int code = error.nativeErrorCode().toInt() & 0xFF;
                    if (isDamagedStoreError(error)) {
                        damaged = true;
                        identity = opened;
                        qWarning("today's results not read: a damaged page of %s (%s)", qPrintable(fileName),
                                 qPrintable(error.text()));
                        break;
                    }
                    if (code != kSqliteBusy && code != kSqliteLocked && ++failures >= kLoadFailureTries) {
                        qWarning("today's results not read: %s", qPrintable(error.text()));
                        break;
                    }
                    if (!logged)
                        qWarning("today's results wait for %s to be free", qPrintable(fileName));
                    logged = true;
                    QThread::msleep(kLoadRetryMs);
                    DataLock lock(&dataMutex);
                    if (generation >= 0 && generation != m_dayGeneration)
                        break;
                }
                db.close();
            } else {
                // Nothing of today is shown; the rounds of this run are written all the same.
                qWarning("cannot open %s: today's results are not read back", qPrintable(fileName));
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    if (damaged) {
        // Still running: read again once the writer has set the file aside.
        readMetDamage(DamagedRead{fileName, day, generation}, identity);
    } else if (!m_loadsRunning.deref()) {
        loaded = 1;
        // The rows queued meanwhile are written by the GUI thread, and the screens are told.
        QMetaObject::invokeMethod(
            this,
            [this]() {
                // The rows handed over meanwhile may go into the file now.
                if (m_writer)
                    m_writer->wake();
                handOver();
                if (loaded)
                    emit todayLoaded();
            },
            Qt::QueuedConnection);
    }
    m_loadsEnded.release();
}

void TemperatureChartData::readMetDamage(const DamagedRead& read, quint64 identity)
{
    QMutexLocker lock(&m_reloadMutex);
    m_damagedReads.append(read);
    if (m_writer) {
        m_writer->reportDamaged(read.fileName, identity);
        return;
    }
    // No writer yet: the screen's thread makes it.
    QMetaObject::invokeMethod(
        this, [this, read, identity]() { startWriter()->reportDamaged(read.fileName, identity); }, Qt::QueuedConnection);
}

void TemperatureChartData::damagedFileHandled(const QString& fileName)
{
    QMutexLocker lock(&m_reloadMutex);
    for (int i = 0; i < m_damagedReads.size();) {
        if (m_damagedReads.at(i).fileName != fileName) {
            ++i;
            continue;
        }
        const DamagedRead read = m_damagedReads.takeAt(i);
        ++m_loadsStarted;
        QThreadPool::globalInstance()->start(
            [this, read]() { loadTodayTask(read.day, read.fileName, read.generation); });
    }
}

QString TemperatureChartData::rowIdentity(const QString& roundText, const QString& detectText, int camera, int detect)
{
    return QStringLiteral("%1|%2|%3|%4").arg(roundText, detectText).arg(camera).arg(detect);
}

QString TemperatureChartData::rowIdentity(const RoundRecord& row)
{
    const QString format = QString::fromLatin1(kTimeFormat);
    return rowIdentity(row.roundStart.toString(format), row.detectStart.toString(format), row.camera, row.detect);
}

bool TemperatureChartData::readSetAsideDay(const QString& fileName, QDate day, int generation,
                                           const QSet<QString>& waiting, DayRows* rows)
{
    const QFileInfo open(fileName);
    const QDir beside = open.absoluteDir();
    const QString name = QStringLiteral("ResAsideDB-%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
    // The copies of the open file only: an archive's copy is of a closed day's file.
    for (const SetAsideFile& copy : setAsideFilesMeeting(QDir(beside.filePath(QStringLiteral("ResStatistics"))),
                                                         open.absoluteFilePath(), day, day)) {
        if (QFileInfo(copy.path).absoluteDir() != beside)
            continue;
        bool changed = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QStringLiteral(":memory:"));
            if (db.open()) {
                const ReadableRows copied = copyReadableRows(copy.path, db, name + QStringLiteral("-source"));
                QSqlError error;
                if (copied.table
                    && !readDayRows(db, day, generation, &rows->series, &rows->rounds, &changed, &error, &waiting,
                                    &rows->ids))
                    qWarning("readable rows of %s not read: %s", qPrintable(copy.path), qPrintable(error.text()));
                db.close();
            } else {
                qWarning("no database in memory for the readable rows of %s", qPrintable(copy.path));
            }
        }
        QSqlDatabase::removeDatabase(name);
        if (changed)
            return true;
    }
    return false;
}

void TemperatureChartData::rebuildToday(const QString& fileName, const QSet<QString>& waiting)
{
    QDate day;
    {
        // A close handed reads today's rows from the files anyway once it is applied.
        QMutexLocker lock(&m_reloadMutex);
        if (m_reloadArmed || !m_closesPending.isEmpty() || !m_reloadDay.isValid())
            return;
        // The day the figures are of, not the open file's: a close an earlier run kept may still
        // have to archive that one, and today's rounds then wait for the file (the kept ones too).
        day = m_reloadDay;
    }
    const int generation = currentDayGeneration();
    // The copies first (the one just set aside among them), without the rounds about to be
    // written into the fresh file: those come with the rows not yet in the file.
    DayRows aside;
    if (readSetAsideDay(fileName, day, generation, waiting, &aside))
        return;
    QMap<QString, Series>& series = aside.series;
    QMap<QString, RoundEntry>& rounds = aside.rounds;
    bool dayChanged = false;
    bool read = true;
    QSqlError error;
    const QString name = QStringLiteral("ResRebuildDB-%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // No file (its tables not made yet): nothing of the day is in the files.
        if (QFileInfo::exists(fileName)) {
            read = db.open() && readDayRows(db, day, generation, &series, &rounds, &dayChanged, &error, &aside.ids);
            if (!read && !error.isValid())
                error = db.lastError();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!read) {
        qWarning("today's results not read again from %s: %s", qPrintable(fileName), qPrintable(error.text()));
        return;
    }
    if (dayChanged)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, day, generation, series = std::move(series), rounds = std::move(rounds)]() {
            applyRebuiltToday(day, generation, series, rounds);
        },
        Qt::QueuedConnection);
}

void TemperatureChartData::applyRebuiltToday(QDate day, int generation, QMap<QString, Series> series,
                                             QMap<QString, RoundEntry> rounds)
{
    {
        QMutexLocker lock(&m_reloadMutex);
        if (m_reloadArmed || !m_closesPending.isEmpty())
            return;
    }
    const QString format = QString::fromLatin1(kTimeFormat);
    int entries = 0;
    {
        DataLock lock(&dataMutex);
        // Cleared or read again since: what stands now is newer.
        if (generation != m_dayGeneration)
            return;
        // A read of today's rows still under way read the file set aside: it hands over nothing.
        ++m_dayGeneration;
        // The rows not yet in the file (handed to the writer or not), as they were entered.
        for (const RoundRecord& row : qAsConst(insertQueue)) {
            if (row.roundStart.date() != day)
                continue;
            const QString roundText = row.roundStart.toString(format);
            const double x = double(row.detectStart.toSecsSinceEpoch());
            const int n = qMin(row.roiDetail.size(), row.roiResult.size());
            for (int i = 0; i < n; ++i) {
                const QList<int>& element = row.roiDetail.at(i);
                if (element.size() >= 2 && element.at(0) == kTemperatureTool)
                    series[seriesKey(row.camera, row.detect, i)].append(QPointF(x, double(element.at(1))));
                if (row.manual || !row.leftOut.isEmpty())
                    continue;
                const QString key = roundKey(roundText, row.camera, row.detect, i);
                auto it = rounds.find(key);
                if (it == rounds.end())
                    rounds.insert(key, RoundEntry{row.result, row.roundStart, qint16(row.camera), qint16(row.detect),
                                                  qint16(i), row.roundStart.toMSecsSinceEpoch()});
                else if (row.result == 0)
                    it->result = 0;
            }
        }
        todaySeries.swap(series);
        todayRounds.swap(rounds);
        entries = todayRounds.size();
    }
    qInfo("today's results read again from the files after a set-aside: %d region outcomes", entries);
    if (loaded)
        emit todayLoaded();
}

void TemperatureChartData::setRecordInterval(int minutes)
{
    intervalMinutes = minutes;
    if (minutes <= 0) {
        // A zero-interval timer would fire without pause; every row is regular anyway.
        recordTimer.stop();
        markNext = 1;
        return;
    }
    const qint64 ms = qint64(minutes) * 60000;
    recordTimer.setSingleShot(false);
    recordTimer.start(static_cast<int>(qMin<qint64>(ms, INT_MAX)));
}

void TemperatureChartData::markNextRound()
{
    markNext = 1;
}

void TemperatureChartData::clearTodayRounds()
{
    QMap<QString, RoundEntry> closed;
    {
        DataLock lock(&dataMutex);
        ++m_dayGeneration;
        closed.swap(todayRounds);
        // A check of the closed day not yet settled has nothing left to take back.
        m_checkChanges.clear();
    }
    freeAside(std::move(closed));
}

void TemperatureChartData::clearTodaySeries()
{
    QMap<QString, Series> closed;
    {
        DataLock lock(&dataMutex);
        ++m_dayGeneration;
        closed.swap(todaySeries);
    }
    freeAside(std::move(closed));
}

template <typename Map>
void TemperatureChartData::freeAside(Map&& map)
{
    // A large day's maps take a good part of a second to free: not on the GUI thread.
    if (map.size() < kFreeAsideEntries)
        return;
    QThreadPool::globalInstance()->start([closed = std::forward<Map>(map)]() mutable { closed.clear(); });
}

QString TemperatureChartData::seriesKey(int camera, int detect, int region)
{
    return QStringLiteral("C:%1_D:%2_F:%3").arg(camera).arg(detect).arg(region);
}

QString TemperatureChartData::roundKey(const QString& time, int camera, int detect, int region)
{
    return QStringLiteral("T:%1_C:%2_D:%3_F:%4").arg(time).arg(camera).arg(detect).arg(region);
}

void TemperatureChartData::setRoundInfo(RoundRecord record)
{
    round = std::move(record);
}

void TemperatureChartData::addRoundToSeries()
{
    const QString roundText = round.roundStart.toString(QString::fromLatin1(kTimeFormat));
    const double x = double(round.detectStart.toSecsSinceEpoch());
    const int n = qMin(round.roiDetail.size(), round.roiResult.size());
    DataLock lock(&dataMutex);
    for (int i = 0; i < n; ++i) {
        const QList<int>& element = round.roiDetail.at(i);
        if (element.size() >= 2 && element.at(0) == kTemperatureTool) {
            const QString key = seriesKey(round.camera, round.detect, i);
            const QPointF point(x, double(element.at(1)));
            todaySeries[key].append(point);
            if (curveRunning)
                newPoints[key].append(point);
        }
        if (round.manual)
            continue;
        const QString rkey = roundKey(roundText, round.camera, round.detect, i);
        auto it = todayRounds.find(rkey);
        if (it == todayRounds.end()) {
            m_checkChanges.append(OutcomeChange{rkey, false, RoundEntry()});
            todayRounds.insert(rkey, RoundEntry{round.result, round.roundStart, qint16(round.camera), qint16(round.detect),
                                                qint16(i), round.roundStart.toMSecsSinceEpoch()});
        } else if (it->result != 0 && round.result == 0) {
            m_checkChanges.append(OutcomeChange{rkey, true, *it});
            it->result = 0;
        }
    }
}

void TemperatureChartData::settleCheck(CheckCount how)
{
    const int rows = qMin(m_checkRows, int(insertQueue.size()));
    m_checkRows = 0;
    QList<OutcomeChange> changes;
    changes.swap(m_checkChanges);
    if (how == CheckCount::Counted)
        return;
    {
        // Undone from the last change back, so a key changed twice gets its first entry again.
        DataLock lock(&dataMutex);
        for (int i = changes.size() - 1; i >= 0; --i) {
            const OutcomeChange& change = changes.at(i);
            if (change.existed)
                todayRounds.insert(change.key, change.before);
            else
                todayRounds.remove(change.key);
        }
    }
    const QString mark = QString::fromLatin1(how == CheckCount::ReChecked       ? kReChecked
                                             : how == CheckCount::AlarmClearing ? kAlarmClearing
                                                                                : kManualCapture);
    for (int i = insertQueue.size() - rows; i < insertQueue.size(); ++i) {
        RoundRecord& row = insertQueue[i];
        // A manual capture's rows keep their own mark.
        if (row.manual)
            continue;
        row.leftOut = mark;
        // The regular record is a row of a counted inspection: the mark waits for the next one.
        // With an interval of 0 every row is one.
        if (intervalMinutes > 0 && row.description == QLatin1String(kRegularRecord)) {
            markNext = 1;
            row.description = QString::fromLatin1("");
        }
    }
}

void TemperatureChartData::insertRound()
{
    // A manual capture is no regular record (unless every row is one): the mark waits for the
    // next round of the machine. Both columns hold the empty text, not NULL, when unmarked.
    const bool regular = markNext && (!round.manual || intervalMinutes <= 0);
    round.description = QString::fromLatin1(regular ? kRegularRecord : "");
    round.leftOut = QString::fromLatin1(round.manual ? kManualCapture : "");
    insertQueue.append(round);
    m_checkRows = qMin(m_checkRows + 1, int(insertQueue.size() - m_handedRows));
    // Handed to the writer once the running event has ended, also before today's rows are
    // read back (the writer holds them until then, on disk when that takes long).
    scheduleWrite();
    if (!loaded)
        return;
    // The mark goes with this row as though it were written now: the next row of the round is
    // not a regular record. An interval of 0 makes every row one.
    round.description.clear();
    round.leftOut.clear();
    if (intervalMinutes > 0 && !round.manual)
        markNext = 0;
}

void TemperatureChartData::setHourlyStore(ResStatistics* hourly)
{
    m_hourly = hourly;
}

void TemperatureChartData::scheduleWrite()
{
    if (m_writeScheduled)
        return;
    m_writeScheduled = true;
    QTimer::singleShot(0, this, [this]() {
        handOver();
        if (m_hourly)
            m_hourly->roundWritten(true);
    });
}

StoreWriter* TemperatureChartData::startWriter()
{
    if (!m_writer) {
        auto writer = std::make_unique<StoreWriter>(this);
        QMutexLocker lock(&m_reloadMutex);
        m_writer = std::move(writer);
    }
    return m_writer.get();
}

void TemperatureChartData::dropWriter()
{
    std::unique_ptr<StoreWriter> writer;
    {
        QMutexLocker lock(&m_reloadMutex);
        writer.swap(m_writer);
    }
    // Outside the lock: the writer's thread may be telling of a close as it ends.
    writer.reset();
    m_handedRows = 0;
    QMutexLocker lock(&m_reloadMutex);
    // The closes it held are gone with it: no read waits for them.
    m_closesPending.clear();
    m_damagedReads.clear();
    if (m_reloadArmed) {
        m_reloadArmed = false;
        if (!m_loadsRunning.deref())
            loaded = 1;
    }
}

void TemperatureChartData::dropInstanceWriter()
{
    if (TemperatureChartData* store = existingInstance()) {
        store->dropWriter();
        store->insertQueue.clear();
    }
}

void TemperatureChartData::handOver()
{
    std::vector<StoreWork> works = takeWorks();
    if (!works.empty())
        startWriter()->hand(std::move(works));
}

std::vector<StoreWork> TemperatureChartData::takeWorks()
{
    m_writeScheduled = false;
    m_handedRows = qBound(0, m_handedRows, int(insertQueue.size()));
    const bool rows = m_handedRows < insertQueue.size();
    if (!rows && !(m_hourly && m_hourly->unsaved()))
        return {};
    const qint64 seq = ++m_handSeq;
    // One piece of work per day the rounds started on (one, but at a change of the date).
    QMap<QDate, StoreWork> works;
    for (int i = m_handedRows; i < insertQueue.size(); ++i) {
        const RoundRecord& row = insertQueue.at(i);
        works[row.roundStart.date()].rows.append(row);
    }
    m_handedRows = insertQueue.size();
    m_checkRows = 0;
    if (m_hourly) {
        for (const auto& delta : m_hourly->takeCounts(seq))
            works[delta.first].counts.append(delta.second);
    }
    std::vector<StoreWork> taken;
    for (auto it = works.begin(); it != works.end(); ++it) {
        StoreWork& work = it.value();
        work.id = QStringLiteral("%1-%2-%3").arg(m_runId).arg(seq).arg(it.key().toString(Qt::ISODate));
        work.day = it.key();
        work.afterLoad = !loaded;
        work.seq = seq;
        taken.push_back(std::move(work));
    }
    return taken;
}

void TemperatureChartData::closeDay(QDate closed, QDate today, quint32 newDayStart)
{
    // What waits goes with the close in one step: the writer never sees rows of the new day
    // without the close that opens their day behind them.
    std::vector<StoreWork> works = takeWorks();
    StoreWork work;
    work.kind = StoreWork::Kind::CloseDay;
    work.id = QStringLiteral("%1-close-%2").arg(m_runId).arg(++m_handSeq);
    work.day = closed;
    work.today = today;
    work.newDayStart = newDayStart;
    work.seq = m_handSeq;
    StoreWriter* writer = startWriter();
    {
        QMutexLocker lock(&m_reloadMutex);
        m_closesPending.insert(work.id);
        m_reloadDay = today;
    }
    works.push_back(std::move(work));
    writer->hand(std::move(works));
    // Today's figures start again at once, as the counters do.
    clearTodayRounds();
    clearTodaySeries();
    // Today's figures are read from the files again once the writer has closed the day (and every
    // close handed since): they hold what the files hold of the new day then (the rounds kept at
    // an exit, a date taken back from the archive), with the rounds of this run on top. The rows
    // handed meanwhile wait for that read.
    QMutexLocker lock(&m_reloadMutex);
    if (!m_reloadArmed && !m_closesPending.isEmpty()) {
        m_reloadArmed = true;
        m_loadsRunning.ref();
        loaded = 0;
    }
}

void TemperatureChartData::dayClosed(QDate today, const QString& fileName, bool reopened, const QString& id)
{
    Q_UNUSED(reopened);
    Q_UNUSED(today);
    QMutexLocker lock(&m_reloadMutex);
    m_closesPending.remove(id);
    if (!m_reloadArmed || !m_closesPending.isEmpty())
        return;
    m_reloadArmed = false;
    ++m_loadsStarted;
    const int generation = currentDayGeneration();
    const QDate day = m_reloadDay;
    QThreadPool::globalInstance()->start([this, day, fileName, generation]() { loadTodayTask(day, fileName, generation); });
}

void TemperatureChartData::rowsWritten(int rows)
{
    const int n = qMin(rows, m_handedRows);
    insertQueue.erase(insertQueue.begin(), insertQueue.begin() + qMin(n, int(insertQueue.size())));
    m_handedRows -= n;
}

void TemperatureChartData::keptRoundsInFile(const QStringList& ids)
{
    // One answer per start: the rounds not in the file are written with their rows as shown.
    QHash<QString, QList<RoundRecord>> shown;
    shown.swap(m_keptShown);
    if (ids.isEmpty() || shown.isEmpty())
        return;
    DataLock lock(&dataMutex);
    // Today's maps were cleared or read again since: they hold none of these points twice.
    if (m_keptShownGeneration != m_dayGeneration)
        return;
    int taken = 0;
    for (const QString& id : ids) {
        for (const RoundRecord& row : shown.value(id)) {
            const double x = double(row.detectStart.toSecsSinceEpoch());
            const int n = qMin(row.roiDetail.size(), row.roiResult.size());
            for (int i = 0; i < n; ++i) {
                const QList<int>& element = row.roiDetail.at(i);
                if (element.size() < 2 || element.at(0) != kTemperatureTool)
                    continue;
                const QString key = seriesKey(row.camera, row.detect, i);
                const QPointF point(x, double(element.at(1)));
                // The copy entered at the start is the later one of the two (today's read puts
                // the file's in front of it), or the only one while that read runs.
                for (QMap<QString, Series>* map : {&todaySeries, &newPoints}) {
                    auto it = map->find(key);
                    const int at = it == map->end() ? -1 : it->lastIndexOf(point);
                    if (at < 0)
                        continue;
                    it->remove(at);
                    if (it->isEmpty())
                        map->erase(it);
                    taken += map == &todaySeries ? 1 : 0;
                }
            }
        }
    }
    if (taken > 0)
        qInfo("%d temperature points of kept rounds already in %s are shown once", taken, kResultFile);
}

void TemperatureChartData::unkeptFound(int rounds, qint64 firstMs, qint64 lastMs, const QString& unreadFile)
{
    m_unkeptRounds = rounds;
    m_unkeptFirstMs = firstMs;
    m_unkeptLastMs = lastMs;
    m_unkeptUnreadFile = unreadFile;
}

void TemperatureChartData::openDayRead(const QDate& day)
{
    if (m_hourly)
        m_hourly->openDayRead(day);
}

void TemperatureChartData::countsPublished(const DayCounts& counts)
{
    if (m_hourly)
        m_hourly->countsPublished(counts);
}

int TemperatureChartData::waitingRounds() const
{
    if (!m_writer)
        return 0;
    QSet<QString> rounds;
    for (const RoundRecord& row : m_writer->waitingRows())
        rounds.insert(row.roundStart.toString(QString::fromLatin1(kTimeFormat)));
    return rounds.size();
}

QList<RoundRecord> TemperatureChartData::waitingRows() const
{
    return m_writer ? m_writer->waitingRows() : QList<RoundRecord>();
}

int TemperatureChartData::waitingRoundsIn(const QueryFilter& f, bool countedOnly) const
{
    if (!f.from.isValid() || !f.to.isValid())
        return 0;
    const auto match = [&f, countedOnly](const RoundRecord& row) {
        return row.roundStart >= f.from && row.roundStart <= f.to && (f.camera < 0 || row.camera == f.camera)
            && (f.detect < 0 || row.detect == f.detect) && !(countedOnly && (row.manual || !row.leftOut.isEmpty()));
    };
    // The writer's own queue (it knows at once what it wrote), and what is not handed over yet.
    QSet<qint64> rounds;
    if (m_writer)
        m_writer->waitingRounds(match, &rounds);
    for (int i = qBound(0, m_handedRows, int(insertQueue.size())); i < insertQueue.size(); ++i)
        if (match(insertQueue.at(i)))
            rounds.insert(insertQueue.at(i).roundStart.toMSecsSinceEpoch());
    return rounds.size();
}

QString TemperatureChartData::waitingRoundsText(int rounds)
{
    return rounds > 0 ? tr("另有 %1 轮检测记录等待写入，未包含在内").arg(rounds) : QString();
}

bool TemperatureChartData::writeQueue(int waitMs)
{
    handOver();
    if (!m_writer)
        return !(m_hourly && m_hourly->unsaved());
    return m_writer->flush(waitMs);
}

bool TemperatureChartData::writeBeforeExit(int boundMs)
{
    QElapsedTimer waited;
    waited.start();
    handOver();
    if (!m_writer)
        return true;
    // Today's rows may still be read back: at the exit the rows go without waiting for that.
    loaded = 1;
    m_writer->wake();
    // The file's check and counts concern the run, not what it leaves behind.
    if (m_writer->flush(boundMs, false)) {
        if (waited.elapsed() > kBusyTimeoutMs)
            qInfo("at the exit the results were written after %lld ms", waited.elapsed());
        return true;
    }
    const int rows = m_writer->waitingRows().size();
    qWarning("at the exit %s stayed busy for %lld ms: %d result rows and their hourly counts wait for the next start",
             kResultFile, waited.elapsed(), rows);
    if (!m_writer->keepNow())
        qCritical("%d result rows could not be kept in %s: they are lost", rows, StoreWriter::kKeptFile);
    return false;
}

void TemperatureChartData::takeKeptRows()
{
    bool rewrite = false;
    bool damaged = false;
    StoreWriter::KeptFiles files;
    m_keptShown.clear();
    m_unreadKept.clear();
    // The writer started below says what it finds of rounds lost before this start.
    m_unkeptRounds = 0;
    m_unkeptUnreadFile.clear();
    {
        QMutexLocker lock(&m_reloadMutex);
        m_keptRowIds.clear();
    }
    QList<StoreWork> kept = StoreWriter::readKept(&rewrite, &damaged, &files);
    if (kept.isEmpty()) {
        // A kept file whose every record is written (a cut before it went) goes now; one that
        // cannot be read whole is kept aside, one that cannot be read at all moved aside unread.
        if (rewrite || files.unread || !files.unreadCopies.isEmpty())
            m_unreadKept = startWriter()->handKept({}, rewrite, damaged, files);
        return;
    }
    int rows = 0;
    QList<RoundRecord> keptRows;
    const QDate today = WallClock::now().date();
    for (StoreWork& work : kept) {
        work.afterLoad = true;
        keptRows += work.rows;
        rows += work.rows.size();
        // Today's rounds among them count in today's figures before they are in the file (they
        // go in after today's read, so they are counted once).
        if (work.day != today)
            continue;
        const RoundRecord live = round;
        for (const RoundRecord& row : qAsConst(work.rows)) {
            if (row.manual || !row.leftOut.isEmpty()) {
                round = row;
                round.manual = true;  // series only
            } else {
                round = row;
            }
            addRoundToSeries();
        }
        round = live;
        m_checkChanges.clear();
        m_keptShown.insert(work.id, work.rows);
    }
    m_keptShownGeneration = currentDayGeneration();
    {
        QSet<QString> ids;
        for (const RoundRecord& row : qAsConst(keptRows))
            ids.insert(rowIdentity(row));
        QMutexLocker lock(&m_reloadMutex);
        m_keptRowIds = std::move(ids);
    }
    qInfo("%d result rows kept at the last exit wait for the store", rows);
    // Older than every row of this run.
    insertQueue = keptRows + insertQueue;
    m_handedRows += keptRows.size();
    m_unreadKept = startWriter()->handKept(kept, rewrite, damaged, files);
}

QMap<QString, TemperatureChartData::Series> TemperatureChartData::getSeries()
{
    DataLock lock(&dataMutex);
    switch (chartSource) {
    case 0:
        return todaySeries;
    case 2:
        return rangeSeries;
    default:
        return {};
    }
}

void TemperatureChartData::clearNewPoints()
{
    DataLock lock(&dataMutex);
    newPoints.clear();
}

QString TemperatureChartData::detailToJson(const QList<QList<int>>& detail)
{
    QJsonArray outer;
    for (const QList<int>& element : detail) {
        QJsonArray inner;
        for (int v : element)
            inner.append(v);
        outer.append(inner);
    }
    return QString::fromUtf8(QJsonDocument(outer).toJson(QJsonDocument::Compact));
}

QString TemperatureChartData::resultToJson(const QList<int>& result)
{
    QJsonArray array;
    for (int v : result)
        array.append(v);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::function<void()>& TemperatureChartData::loadHook()
{
    static std::function<void()> hook;
    return hook;
}

void TemperatureChartData::setLoadHook(std::function<void()> hook)
{
    loadHook() = std::move(hook);
}

bool TemperatureChartData::readDayRows(QSqlDatabase& db, QDate day, int generation, QMap<QString, Series>* series,
                                       QMap<QString, RoundEntry>* rounds, bool* dayChanged, QSqlError* error,
                                       const QSet<QString>* skip, QSet<QString>* seen)
{
    *dayChanged = false;
    const QString format = QString::fromLatin1(kTimeFormat);
    // The stored texts compare in time order; the whole last second of the day is included.
    const QString from = QDateTime(day, QTime(0, 0)).toString(format);
    const QString to = QDateTime(day, QTime(23, 59, 59, 999)).toString(format);
    auto changedSince = [this, generation]() {
        DataLock lock(&dataMutex);
        return generation >= 0 && generation != m_dayGeneration;
    };

    // The rows are read in windows of kLoadWindowRows in row id order, each its own statement,
    // finished before its rows are parsed: a read transaction holds the file for one window, so
    // that a write of the GUI thread (the hourly counts, the result rows) waits a few ms at
    // most, not the day. The day is picked from the window's rows here: a filter in the
    // statement would scan the whole file in one statement when it holds another day.
    QSqlQuery query(db);
    // The texts of one window's rows of the day, parsed once its statement has ended.
    struct RawRow {
        QString roundText;
        QString detectText;
        int camera;
        int detect;
        QString detail;
        QString results;
        bool uncounted;
    };
    QVector<RawRow> window;
    bool ran = query.prepare(QStringLiteral("select * from res_report where idx > ? order by idx limit ?"));
    // A file not given its tables yet holds no rows of the day.
    const bool noTable = !ran && query.lastError().databaseText().contains(QStringLiteral("no such table"));
    if (noTable)
        ran = true;
    qint64 after = std::numeric_limits<qint64>::min();
    for (int fetched = noTable ? 0 : kLoadWindowRows; ran && fetched == kLoadWindowRows;) {
        query.addBindValue(after);
        query.addBindValue(kLoadWindowRows);
        if (!query.exec()) {
            ran = false;
            break;
        }
        const int leftOutAt = leftOutColumn(query);
        window.clear();
        fetched = 0;
        while (query.next()) {
            ++fetched;
            after = query.value(0).toLongLong();
            const QString roundText = query.value(1).toString();
            if (roundText < from || roundText > to)
                continue;
            window.append(RawRow{roundText, query.value(2).toString(), query.value(3).toInt(), query.value(4).toInt(),
                                 query.value(5).toString(), query.value(6).toString(), leftOutRow(query, leftOutAt)});
        }
        // A step that failed (a damaged page, a read error) ends the rows as the last one does.
        if (query.lastError().isValid()) {
            ran = false;
            break;
        }
        query.finish();

        for (const RawRow& row : window) {
            if (loadHook())
                loadHook()();
            // A row another file gave already (or one that comes with the waiting rows): once.
            if ((skip && !skip->isEmpty()) || seen) {
                const QString identity = rowIdentity(row.roundText, row.detectText, row.camera, row.detect);
                if (skip && skip->contains(identity))
                    continue;
                if (seen)
                    seen->insert(identity);
            }
            const QDateTime roundStart = QDateTime::fromString(row.roundText, format);
            const double x = double(QDateTime::fromString(row.detectText, format).toSecsSinceEpoch());
            const QJsonArray detail = jsonArray(row.detail);
            const QJsonArray results = jsonArray(row.results);
            for (int i = 0; i < detail.size(); ++i) {
                const QJsonArray element = detail.at(i).toArray();
                if (element.size() >= 2 && element.at(0).toInt() == kTemperatureTool)
                    (*series)[seriesKey(row.camera, row.detect, i)].append(QPointF(x, element.at(1).toDouble()));
            }
            // As live: only inspections the counters counted, and an NG one of a round key stays.
            for (int i = 0; i < results.size() && !row.uncounted; ++i) {
                const QString key = roundKey(row.roundText, row.camera, row.detect, i);
                const int result = results.at(i).toInt();
                auto it = rounds->find(key);
                if (it == rounds->end())
                    rounds->insert(key, RoundEntry{result, roundStart, qint16(row.camera), qint16(row.detect), qint16(i),
                                                  roundStart.toMSecsSinceEpoch()});
                else if (result == 0)
                    it->result = 0;
            }
        }
        if (changedSince()) {
            *dayChanged = true;
            return true;
        }
    }
    if (!ran && error)
        *error = query.lastError();
    return ran;
}

bool TemperatureChartData::loadToday(QSqlDatabase& db, QDate day, int generation, QSqlError* error, const DayRows* aside)
{
    // The day is read into maps of this thread's own and handed over in one step at the end:
    // the GUI thread never waits for dataMutex behind the read, and no screen counts half a day.
    QMap<QString, Series> series = aside ? aside->series : QMap<QString, Series>();
    QMap<QString, RoundEntry> rounds = aside ? aside->rounds : QMap<QString, RoundEntry>();
    bool dayChanged = false;
    const bool ran =
        readDayRows(db, day, generation, &series, &rounds, &dayChanged, error, aside ? &aside->ids : nullptr);
    if (dayChanged) {
        qInfo("today's results: the day changed while they were read; the rest is left out");
        return true;
    }
    if (!ran) {
        // Nothing of a day read in part is shown.
        return false;
    }
    handOverDay(generation, series, rounds);
    return true;
}

void TemperatureChartData::handOverDay(int generation, QMap<QString, Series>& series, QMap<QString, RoundEntry>& rounds)
{
    {
        DataLock lock(&dataMutex);
        if (generation >= 0 && generation != m_dayGeneration) {
            qInfo("today's results: the day changed while they were read; the rest is left out");
            return;
        }
        // The rounds of this run entered meanwhile are later than the read ones: their points go
        // after them, and their outcomes on top (an NG one of a round key stays). A few against
        // the day's many, so the lock is held for those only; the maps themselves are swapped.
        for (auto it = todaySeries.cbegin(); it != todaySeries.cend(); ++it)
            series[it.key()].append(it.value());
        for (auto it = todayRounds.cbegin(); it != todayRounds.cend(); ++it) {
            auto read = rounds.find(it.key());
            if (read == rounds.end())
                rounds.insert(it.key(), it.value());
            else if (it->result == 0)
                read->result = 0;
        }
        todaySeries.swap(series);
        todayRounds.swap(rounds);
    }
    // The maps of this run's rounds alone are freed here, outside the lock.
    qInfo("finish read");
}
