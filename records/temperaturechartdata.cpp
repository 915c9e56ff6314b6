#include "records/temperaturechartdata.h"

#include "core/atomicfile.h"
#include "core/wallclock.h"
#include "records/damagedstore.h"
#include "records/datalock.h"
#include "records/datathread.h"
#include "records/resstatistics.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QTime>

#include <climits>
#include <limits>

namespace {

const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";
const char* const kResultFile = "ResStatistics.db";
// The start-up read's own connection, made and removed in the pool thread.
const char* const kLoadConnection = "ResLoadDB";
// A roi_detail element that starts with this tool type holds a temperature.
constexpr int kTemperatureTool = 9;

// SQLite's primary result codes that pass: another connection holds the file, or the file
// cannot be opened, written or grown just now.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
// The generic code, which "no such table" and "has no column named" also carry.
constexpr int kSqliteError = 1;

const char* const kInsert =
    "INSERT INTO res_report (roundstart, detectstart, idx_camera, idx_detect, roi_detail, roi_result, result, "
    "description, left_out) values(?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* const kRegularRecord = "Regular recording";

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

// MissingTable: res_report, or a column of it, is missing (a file made before the column).
enum class Failure { Passing, MissingTable, Damaged, Permanent };

Failure classify(const QSqlError& error)
{
    if (isDamagedStoreError(error))
        return Failure::Damaged;
    const int code = error.nativeErrorCode().toInt() & 0xFF;
    switch (code) {
    case kSqliteBusy:
    case kSqliteLocked:
    case kSqliteCantOpen:
    case kSqliteIoErr:
    case kSqliteFull:
        return Failure::Passing;
    case kSqliteError:
        if (error.databaseText().contains(QStringLiteral("no such table"))
            || error.databaseText().contains(QStringLiteral("has no column named")))
            return Failure::MissingTable;
        return Failure::Permanent;
    default:
        return Failure::Permanent;
    }
}

QString rowText(const RoundRecord& row)
{
    return QStringLiteral("camera %1, detect %2, round %3")
        .arg(row.camera)
        .arg(row.detect)
        .arg(row.roundStart.toString(QString::fromLatin1(kTimeFormat)));
}

}  // namespace

const char* const TemperatureChartData::kKeptRowsFile = "ResStatistics.kept-rows.txt";

TemperatureChartData* TemperatureChartData::instance()
{
    static TemperatureChartData* store = new TemperatureChartData;
    return store;
}

TemperatureChartData::TemperatureChartData(QObject* parent)
    : QObject(parent)
{
}

TemperatureChartData::~TemperatureChartData()
{
    m_loadsEnded.acquire(m_loadsStarted);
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
    nameInsertDb();
    // What the last exit could not write goes first.
    takeKeptRows();

    // Today by the wall clock, taken here: the pool thread does not read it.
    const QDate today = WallClock::now().date();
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

void TemperatureChartData::nameInsertDb()
{
    if (insertDb.isValid() && insertDb.connectionName() == QLatin1String("ResInsertDB"))
        return;
    insertDb = connectionNamed(QStringLiteral("ResInsertDB"));
    insertDb.setDatabaseName(QString::fromLatin1(kResultFile));
    // Qt's default of 5 s would stall the GUI thread behind another connection's lock; the
    // batch's own wait (m_lockWait) replaces this once the file is open.
    insertDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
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
    {
        QMutexLocker serial(&m_loadMutex);
        const QString name = QString::fromLatin1(kLoadConnection);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(fileName);
            if (db.open()) {
                loadToday(db, day, generation);
                db.close();
            } else {
                // Nothing of today is shown; the rounds of this run are written all the same.
                qWarning("cannot open %s: today's results are not read back", qPrintable(fileName));
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    if (!m_loadsRunning.deref()) {
        loaded = 1;
        // The rows queued meanwhile are written by the GUI thread, and the screens are told.
        QMetaObject::invokeMethod(
            this,
            [this]() {
                writeQueue();
                if (loaded)
                    emit todayLoaded();
            },
            Qt::QueuedConnection);
    }
    m_loadsEnded.release();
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
    if (insertQueue.size() >= kQueueLimit) {
        qWarning("result rows queue full: row of %s dropped", qPrintable(rowText(insertQueue.first())));
        insertQueue.removeFirst();
    }
    insertQueue.append(round);
    m_checkRows = qMin(m_checkRows + 1, int(insertQueue.size()));
    if (!loaded)
        return;
    // The mark goes with this row as though it were written now: the next row of the round is
    // not a regular record. An interval of 0 makes every row one.
    round.description.clear();
    round.leftOut.clear();
    if (intervalMinutes > 0 && !round.manual)
        markNext = 0;
    scheduleWrite();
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
        const bool written = writeQueue();
        if (m_hourly)
            m_hourly->roundWritten(written);
    });
}

bool TemperatureChartData::rowsMayBeWritten() const
{
    return !insertQueue.isEmpty() && (loaded || m_exiting);
}

bool TemperatureChartData::writeQueue()
{
    m_writeScheduled = false;
    const auto nothingWaits = [this]() { return insertQueue.isEmpty() && !(m_hourly && m_hourly->unsaved()); };
    if (!rowsMayBeWritten() && !(m_hourly && m_hourly->unsaved()))
        return nothingWaits();
    const BatchOutcome outcome = writeBatch();
    if (outcome == BatchOutcome::MissingTable) {
        // The file was replaced by one without the tables: make them again and try once more.
        ResStatistics::createTables();
        if (writeBatch() == BatchOutcome::MissingTable)
            qWarning("the tables cannot be made in %s; result rows and hourly counts wait",
                     qPrintable(insertDb.databaseName()));
    } else if (outcome == BatchOutcome::Damaged) {
        // SQLite cannot read the file: it is kept aside and the rows go into a fresh one. When
        // it cannot be moved the rows wait.
        if (ResStatistics::replaceDamagedFile())
            writeBatch();
    }
    return nothingWaits();
}

bool TemperatureChartData::writeBeforeExit(int boundMs)
{
    QElapsedTimer waited;
    waited.start();
    m_exiting = true;
    bool written = writeQueue();
    while (!written && waited.elapsed() < boundMs) {
        QThread::msleep(kExitRetryMs);
        written = writeQueue();
    }
    m_exiting = false;
    const bool counts = m_hourly && m_hourly->unsaved();
    if (written) {
        if (m_writeFailing || waited.elapsed() > kBusyTimeoutMs)
            qInfo("at the exit the results were written after %lld ms", waited.elapsed());
        return true;
    }
    qWarning("at the exit %s stayed busy for %lld ms: %d result rows%s wait for the next start",
             kResultFile, waited.elapsed(), int(insertQueue.size()), counts ? " and the hourly counts" : "");
    if (!insertQueue.isEmpty() && !keepQueuedRows())
        qCritical("%d result rows could not be kept in %s: they are lost", int(insertQueue.size()), kKeptRowsFile);
    if (counts)
        m_hourly->keepUnsavedCounts();
    return false;
}

bool TemperatureChartData::keepQueuedRows()
{
    const QString format = QString::fromLatin1(kTimeFormat);
    QByteArray content;
    for (const RoundRecord& row : qAsConst(insertQueue)) {
        QJsonObject object;
        object.insert(QStringLiteral("roundstart"), row.roundStart.toString(format));
        object.insert(QStringLiteral("detectstart"), row.detectStart.toString(format));
        object.insert(QStringLiteral("camera"), row.camera);
        object.insert(QStringLiteral("detect"), row.detect);
        object.insert(QStringLiteral("roi_detail"), detailToJson(row.roiDetail));
        object.insert(QStringLiteral("roi_result"), resultToJson(row.roiResult));
        object.insert(QStringLiteral("result"), row.result);
        object.insert(QStringLiteral("description"), row.description);
        object.insert(QStringLiteral("left_out"), row.leftOut);
        object.insert(QStringLiteral("manual"), row.manual);
        content += QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
    return replaceFileContent(QString::fromLatin1(kKeptRowsFile), content);
}

void TemperatureChartData::takeKeptRows()
{
    QFile file(QString::fromLatin1(kKeptRowsFile));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString format = QString::fromLatin1(kTimeFormat);
    QList<RoundRecord> kept;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        RoundRecord row;
        row.roundStart = QDateTime::fromString(object.value(QStringLiteral("roundstart")).toString(), format);
        row.detectStart = QDateTime::fromString(object.value(QStringLiteral("detectstart")).toString(), format);
        row.camera = object.value(QStringLiteral("camera")).toInt();
        row.detect = object.value(QStringLiteral("detect")).toInt();
        for (const QJsonValue& element : jsonArray(object.value(QStringLiteral("roi_detail")).toString())) {
            QList<int> values;
            for (const QJsonValue& v : element.toArray())
                values << v.toInt();
            row.roiDetail << values;
        }
        for (const QJsonValue& v : jsonArray(object.value(QStringLiteral("roi_result")).toString()))
            row.roiResult << v.toInt();
        row.result = object.value(QStringLiteral("result")).toInt();
        row.description = object.value(QStringLiteral("description")).toString();
        row.leftOut = object.value(QStringLiteral("left_out")).toString();
        row.manual = object.value(QStringLiteral("manual")).toBool();
        if (row.roundStart.isValid() && row.detectStart.isValid())
            kept << row;
    }
    // Older than every row of this run; the file goes once they are in the store.
    qInfo("%d result rows kept at the last exit wait for the store", int(kept.size()));
    insertQueue = kept + insertQueue;
}

TemperatureChartData::BatchOutcome TemperatureChartData::rowsWait(const QSqlError& error)
{
    // Logged when the writes start failing, not at every round after.
    if (!m_writeFailing)
        qWarning("%d result rows%s wait for the next write: %s", int(insertQueue.size()),
                 m_hourly && m_hourly->unsaved() ? " and the hourly counts" : "", qPrintable(error.text()));
    m_writeFailing = true;
    return BatchOutcome::Waiting;
}

TemperatureChartData::BatchOutcome TemperatureChartData::writeBatch()
{
    nameInsertDb();
    if (!insertDb.isOpen() && !insertDb.open())
        return rowsWait(insertDb.lastError());
    // However many statements, the batch waits for a busy file this long in all.
    m_lockWait.attach(insertDb);
    m_lockWait.start(kBusyTimeoutMs);
    const bool rows = rowsMayBeWritten();
    bool counts = m_hourly && m_hourly->unsaved();

    // What a failed statement means for the batch; Written: the statement's rows are dropped
    // and the batch goes on.
    auto judge = [this](const QSqlError& error) {
        switch (classify(error)) {
        case Failure::Passing:
            return rowsWait(error);
        case Failure::MissingTable:
            return BatchOutcome::MissingTable;
        case Failure::Damaged:
            return BatchOutcome::Damaged;
        case Failure::Permanent:
            break;
        }
        return BatchOutcome::Written;
    };

    BatchOutcome outcome = BatchOutcome::Written;
    {
        QSqlQuery query(insertDb);
        if (!insertDb.transaction()) {
            outcome = rowsWait(insertDb.lastError());
        } else if (!rows) {
        } else if (!query.prepare(QString::fromLatin1(kInsert))) {
            outcome = judge(query.lastError());
            if (outcome == BatchOutcome::Written)
                qWarning("%d result rows dropped: %s", int(insertQueue.size()), qPrintable(query.lastError().text()));
        } else {
            const QString format = QString::fromLatin1(kTimeFormat);
            for (int i = 0; i < insertQueue.size() && outcome == BatchOutcome::Written; ++i) {
                const RoundRecord& row = insertQueue.at(i);
                query.addBindValue(row.roundStart.toString(format));
                query.addBindValue(row.detectStart.toString(format));
                query.addBindValue(row.camera);
                query.addBindValue(row.detect);
                query.addBindValue(detailToJson(row.roiDetail));
                query.addBindValue(resultToJson(row.roiResult));
                query.addBindValue(row.result);
                query.addBindValue(row.description);
                query.addBindValue(row.leftOut);
                if (query.exec())
                    continue;
                outcome = judge(query.lastError());
                if (outcome == BatchOutcome::Written)
                    qWarning("result row of %s dropped: %s", qPrintable(rowText(row)),
                             qPrintable(query.lastError().text()));
            }
        }
        query.finish();
        if (outcome == BatchOutcome::Written && counts) {
            const QSqlError error = m_hourly->writeCounts(insertDb);
            if (error.isValid()) {
                outcome = judge(error);
                // A statement that can never run: the counts stay in memory, the rows go on.
                if (outcome == BatchOutcome::Written) {
                    qWarning("hourly counts not written: %s", qPrintable(error.text()));
                    counts = false;
                }
            }
        }
        if (outcome == BatchOutcome::Written && !insertDb.commit())
            outcome = rowsWait(insertDb.lastError());
        // Nothing of a failed batch is in the file: every row stays queued, in order.
        if (outcome != BatchOutcome::Written)
            insertDb.rollback();
    }
    // Closed between batches: the roll-over moves the file.
    insertDb.close();
    if (outcome == BatchOutcome::Written) {
        if (rows) {
            insertQueue.clear();
            m_checkRows = 0;
            // What an exit kept is in the store now.
            if (QFile::exists(QString::fromLatin1(kKeptRowsFile)) && QFile::remove(QString::fromLatin1(kKeptRowsFile)))
                qInfo("the result rows kept at the last exit are written");
        }
        if (counts)
            m_hourly->countsWritten();
        if (m_writeFailing)
            qInfo("result rows and hourly counts are written again");
        m_writeFailing = false;
    }
    return outcome;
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

void TemperatureChartData::loadToday(QSqlDatabase& db, QDate day, int generation)
{
    const QString format = QString::fromLatin1(kTimeFormat);
    // The stored texts compare in time order; the whole last second of the day is included.
    const QString from = QDateTime(day, QTime(0, 0)).toString(format);
    const QString to = QDateTime(day, QTime(23, 59, 59, 999)).toString(format);
    // The day is read into maps of this thread's own and handed over in one step at the end:
    // the GUI thread never waits for dataMutex behind the read, and no screen counts half a day.
    QMap<QString, Series> series;
    QMap<QString, RoundEntry> rounds;
    auto dayChanged = [this, generation]() {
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
    qint64 after = std::numeric_limits<qint64>::min();
    for (int fetched = kLoadWindowRows; ran && fetched == kLoadWindowRows;) {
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
        query.finish();

        for (const RawRow& row : window) {
            if (loadHook())
                loadHook()();
            const QDateTime roundStart = QDateTime::fromString(row.roundText, format);
            const double x = double(QDateTime::fromString(row.detectText, format).toSecsSinceEpoch());
            const QJsonArray detail = jsonArray(row.detail);
            const QJsonArray results = jsonArray(row.results);
            for (int i = 0; i < detail.size(); ++i) {
                const QJsonArray element = detail.at(i).toArray();
                if (element.size() >= 2 && element.at(0).toInt() == kTemperatureTool)
                    series[seriesKey(row.camera, row.detect, i)].append(QPointF(x, element.at(1).toDouble()));
            }
            // As live: only inspections the counters counted, and an NG one of a round key stays.
            for (int i = 0; i < results.size() && !row.uncounted; ++i) {
                const QString key = roundKey(row.roundText, row.camera, row.detect, i);
                const int result = results.at(i).toInt();
                auto it = rounds.find(key);
                if (it == rounds.end())
                    rounds.insert(key, RoundEntry{result, roundStart, qint16(row.camera), qint16(row.detect), qint16(i),
                                                  roundStart.toMSecsSinceEpoch()});
                else if (result == 0)
                    it->result = 0;
            }
        }
        if (dayChanged()) {
            qInfo("today's results: the day changed while they were read; the rest is left out");
            return;
        }
    }
    if (!ran)
        qWarning("today's results not read: %s", qPrintable(query.lastError().text()));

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
