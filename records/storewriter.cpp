#include "records/storewriter.h"

#include "core/atomicfile.h"
#include "records/damagedstore.h"
#include "records/dayarchive.h"
#include "records/keptjournal.h"
#include "records/lockwait.h"
#include "records/resstatistics.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <QMetaObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <map>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kFile = "ResStatistics.db";
const char* const kArchiveFolder = "ResStatistics";
const char* const kDayStartFile = "restime.txt";
// Files of earlier versions: result rows and the whole grid of counts an exit kept.
const char* const kOldKeptCounts = "ResStatistics.kept-counts.txt";
const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";
const char* const kInsert =
    "INSERT INTO res_report (roundstart, detectstart, idx_camera, idx_detect, roi_detail, roi_result, result, "
    "description, left_out) values(?, ?, ?, ?, ?, ?, ?, ?, ?)";
// One try holds the file's lock for at most this long before the writer looks at what else is
// due (keeping what waits, stopping), in ms.
constexpr int kTryMs = 200;
// Between two tries that failed for another reason than a lock (a file that cannot be moved or
// opened), in ms.
constexpr int kPauseMs = 100;
// Rounds written in one transaction at most.
constexpr int kBatchRounds = 500;

constexpr int kSqliteError = 1;
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteTooBig = 18;
constexpr int kSqliteConstraint = 19;
constexpr int kSqliteMismatch = 20;
constexpr int kSqliteRange = 25;

std::atomic<int> g_keepAfterMs{StoreWriter::kKeepAfterMs};

std::function<void(const char*)>& cutHook()
{
    static std::function<void(const char*)> hook;
    return hook;
}

std::mutex& cutHookMutex()
{
    static std::mutex mutex;
    return mutex;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

enum class Failure { Passing, MissingTable, Damaged, Content };

// Only what is wrong with one statement's values is a row's own failure (the row can never go
// in: it is left out and the rest written); everything else is the file's (locked, read only,
// moved, full, failing I/O, out of memory, cannot be opened), and the work waits whole for it.
Failure classify(const QSqlError& error)
{
    if (isDamagedStoreError(error))
        return Failure::Damaged;
    // The driver's own complaint about a statement (no SQLite code): that statement's.
    if (error.nativeErrorCode().isEmpty())
        return Failure::Content;
    switch (error.nativeErrorCode().toInt() & 0xFF) {
    case kSqliteConstraint:
    case kSqliteTooBig:
    case kSqliteMismatch:
    case kSqliteRange:
        return Failure::Content;
    case kSqliteError:
        if (error.databaseText().contains(QStringLiteral("no such table"))
            || error.databaseText().contains(QStringLiteral("has no column named")))
            return Failure::MissingTable;
        return Failure::Content;
    default:
        return Failure::Passing;
    }
}

QString rowText(const RoundRecord& row)
{
    return QStringLiteral("camera %1, detect %2, round %3")
        .arg(row.camera)
        .arg(row.detect)
        .arg(row.roundStart.toString(QString::fromLatin1(kTimeFormat)));
}

QJsonObject rowToJson(const RoundRecord& row)
{
    const QString format = QString::fromLatin1(kTimeFormat);
    QJsonObject object;
    object.insert(QStringLiteral("roundstart"), row.roundStart.toString(format));
    object.insert(QStringLiteral("detectstart"), row.detectStart.toString(format));
    object.insert(QStringLiteral("camera"), row.camera);
    object.insert(QStringLiteral("detect"), row.detect);
    object.insert(QStringLiteral("roi_detail"), TemperatureChartData::detailToJson(row.roiDetail));
    object.insert(QStringLiteral("roi_result"), TemperatureChartData::resultToJson(row.roiResult));
    object.insert(QStringLiteral("result"), row.result);
    object.insert(QStringLiteral("description"), row.description);
    object.insert(QStringLiteral("left_out"), row.leftOut);
    object.insert(QStringLiteral("manual"), row.manual);
    return object;
}

bool rowFromJson(const QJsonObject& object, RoundRecord* row)
{
    const QString format = QString::fromLatin1(kTimeFormat);
    row->roundStart = QDateTime::fromString(object.value(QStringLiteral("roundstart")).toString(), format);
    row->detectStart = QDateTime::fromString(object.value(QStringLiteral("detectstart")).toString(), format);
    row->camera = object.value(QStringLiteral("camera")).toInt();
    row->detect = object.value(QStringLiteral("detect")).toInt();
    const QJsonArray detail = QJsonDocument::fromJson(object.value(QStringLiteral("roi_detail")).toString().toUtf8()).array();
    for (const QJsonValue& element : detail) {
        QList<int> values;
        for (const QJsonValue& v : element.toArray())
            values << v.toInt();
        row->roiDetail << values;
    }
    const QJsonArray results = QJsonDocument::fromJson(object.value(QStringLiteral("roi_result")).toString().toUtf8()).array();
    for (const QJsonValue& v : results)
        row->roiResult << v.toInt();
    row->result = object.value(QStringLiteral("result")).toInt();
    row->description = object.value(QStringLiteral("description")).toString();
    row->leftOut = object.value(QStringLiteral("left_out")).toString();
    row->manual = object.value(QStringLiteral("manual")).toBool();
    return row->roundStart.isValid() && row->detectStart.isValid();
}

// A work as one record of the kept file.
QByteArray workPayload(const StoreWork& work)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), work.id);
    object.insert(QStringLiteral("day"), work.day.toString(Qt::ISODate));
    if (work.kind == StoreWork::Kind::CloseDay) {
        object.insert(QStringLiteral("kind"), QStringLiteral("close"));
        object.insert(QStringLiteral("today"), work.today.toString(Qt::ISODate));
        object.insert(QStringLiteral("daystart"), qint64(work.newDayStart));
    } else {
        object.insert(QStringLiteral("kind"), QStringLiteral("round"));
        QJsonArray rows;
        for (const RoundRecord& row : work.rows)
            rows.append(rowToJson(row));
        object.insert(QStringLiteral("rows"), rows);
        QJsonArray counts;
        for (const CountDelta& c : work.counts)
            counts.append(QJsonArray{int(c.camera), int(c.detect), int(c.hour), c.ok ? 1 : 0});
        object.insert(QStringLiteral("counts"), counts);
        if (!work.floors.isEmpty()) {
            QJsonArray floors;
            for (const CountFloor& f : work.floors)
                floors.append(QJsonArray{int(f.camera), int(f.detect), int(f.hour), f.ok ? 1 : 0, f.count});
            object.insert(QStringLiteral("floors"), floors);
        }
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const char* const kOldGridId = "kept-counts:";

// The ledger's entry naming the day a close opened the file for.
QString dayMark(const QDate& day)
{
    return QStringLiteral("day:") + day.toString(Qt::ISODate);
}

// The round that stands for the grid of counts an earlier version kept.
bool isOldGrid(const StoreWork& work)
{
    return work.id.startsWith(QLatin1String(kOldGridId));
}

bool cutHookSet()
{
    std::lock_guard<std::mutex> lock(cutHookMutex());
    return bool(cutHook());
}

// A work (or a row an earlier version kept, one a line) from one object of the kept file; false
// when it names none.
bool workFromObject(const QJsonObject& object, StoreWork* work)
{
    if (object.contains(QStringLiteral("roundstart"))) {
        // A row an earlier version kept, one a line: the round is named by its row.
        RoundRecord row;
        if (!rowFromJson(object, &row))
            return false;
        work->id = QStringLiteral("row:%1:%2:%3:%4")
                       .arg(row.roundStart.toString(QString::fromLatin1(kTimeFormat)),
                            row.detectStart.toString(QString::fromLatin1(kTimeFormat)))
                       .arg(row.camera)
                       .arg(row.detect);
        work->day = row.roundStart.date();
        work->rows << row;
        return true;
    }
    work->id = object.value(QStringLiteral("id")).toString();
    work->day = QDate::fromString(object.value(QStringLiteral("day")).toString(), Qt::ISODate);
    if (work->id.isEmpty() || !work->day.isValid())
        return false;
    if (object.value(QStringLiteral("kind")).toString() == QLatin1String("close")) {
        work->kind = StoreWork::Kind::CloseDay;
        work->today = QDate::fromString(object.value(QStringLiteral("today")).toString(), Qt::ISODate);
        work->newDayStart = quint32(object.value(QStringLiteral("daystart")).toVariant().toLongLong());
        return work->today.isValid();
    }
    for (const QJsonValue& v : object.value(QStringLiteral("rows")).toArray()) {
        RoundRecord row;
        if (rowFromJson(v.toObject(), &row))
            work->rows << row;
    }
    for (const QJsonValue& v : object.value(QStringLiteral("counts")).toArray()) {
        const QJsonArray c = v.toArray();
        if (c.size() == 4)
            work->counts << CountDelta{qint8(c.at(0).toInt()), qint8(c.at(1).toInt()), qint8(c.at(2).toInt()), c.at(3).toInt() != 0};
    }
    for (const QJsonValue& v : object.value(QStringLiteral("floors")).toArray()) {
        const QJsonArray f = v.toArray();
        if (f.size() == 5)
            work->floors << CountFloor{qint8(f.at(0).toInt()), qint8(f.at(1).toInt()), qint8(f.at(2).toInt()),
                                       f.at(3).toInt() != 0, f.at(4).toInt()};
    }
    return true;
}

// A line of the older format that does not read whole: the first bytes of an append a full disk
// cut short, with its retry's first line glued to them. The object that reads whole from one of
// its "{" on to the line's end is that retry's; `skipped` gets the torn bytes before it.
QJsonObject salvageLine(const QByteArray& line, int* skipped)
{
    for (int at = line.indexOf('{', 1); at > 0; at = line.indexOf('{', at + 1)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.mid(at), &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            *skipped = at;
            return document.object();
        }
    }
    *skipped = line.size();
    return QJsonObject();
}

// The record that crosses written work off the kept file.
QByteArray crossOffPayload(const QStringList& ids)
{
    QJsonObject object;
    object.insert(QStringLiteral("done"), QJsonArray::fromStringList(ids));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The grid of table resstatistics in the file open on `db`.
bool readGrid(QSqlDatabase& db, DayCounts* counts, QSqlError* error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select name, value1, value2 from resstatistics"))) {
        *error = query.lastError();
        return false;
    }
    for (auto& row : counts->cells)
        for (HourCounters& cell : row)
            cell = HourCounters();
    while (query.next()) {
        const QString name = query.value(0).toString();
        for (int c = 0; c < ResStatistics::kCells; ++c)
            for (int d = 0; d < ResStatistics::kCells; ++d)
                if (name == ResStatistics::rowKey(c, d)) {
                    ResStatistics::parseCounts(query.value(1).toString(), counts->cells[c][d].ok);
                    ResStatistics::parseCounts(query.value(2).toString(), counts->cells[c][d].ng);
                }
    }
    return true;
}

QString connectionName(const void* writer, const char* what)
{
    return QStringLiteral("storewriter-%1-%2").arg(quintptr(writer), 0, 16).arg(QLatin1String(what));
}

}  // namespace

const char* const StoreWriter::kKeptFile = "ResStatistics.kept-rows.txt";

void StoreWriter::setCutHook(std::function<void(const char*)> hook)
{
    std::lock_guard<std::mutex> lock(cutHookMutex());
    cutHook() = std::move(hook);
}

void StoreWriter::setKeepAfterMs(int ms)
{
    g_keepAfterMs = ms;
}

void StoreWriter::cutPoint(const char* step)
{
    // A test sets the hook while the writer runs: called from a copy, outside the lock.
    std::function<void(const char*)> hook;
    {
        std::lock_guard<std::mutex> lock(cutHookMutex());
        hook = cutHook();
    }
    if (hook)
        hook(step);
}

StoreWriter::StoreWriter(TemperatureChartData* results)
    : m_results(results)
    , m_dir(QDir::currentPath())
    , m_journal(m_dir + QLatin1Char('/') + QLatin1String(kKeptFile))
{
    m_thread = std::thread([this] { run(); });
}

StoreWriter::~StoreWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

QString StoreWriter::path(const char* name) const
{
    return m_dir + QLatin1Char('/') + QLatin1String(name);
}

void StoreWriter::hand(StoreWork work)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The hand-over numbers are the result store's: the counts it publishes are matched by them.
        if (work.seq > 0)
            m_lastSeq = std::max(m_lastSeq, work.seq);
        else
            work.seq = ++m_lastSeq;
        work.handedMs = steadyMs();
        // The close clears today's figures and drops any read of the closed day still running:
        // nothing handed before it waits for that read any more. (Kept waiting, it would stand
        // before the close for good when the close starts a read of a day taken back.)
        if (work.kind == StoreWork::Kind::CloseDay) {
            for (StoreWork& earlier : m_queue)
                earlier.afterLoad = false;
        }
        m_queue.push_back(std::move(work));
    }
    m_changed.notify_all();
}

void StoreWriter::handKept(QList<StoreWork> kept, bool rewrite)
{
    if (rewrite) {
        // Written anew in the present format: nothing after it is ever appended to a torn or an
        // older line.
        std::lock_guard<std::mutex> keptLock(m_keptMutex);
        QList<QByteArray> payloads;
        for (const StoreWork& work : kept)
            if (!isOldGrid(work))
                payloads << workPayload(work);
        cutPoint("convert");
        if (!(payloads.isEmpty() ? m_journal.remove() : m_journal.replace(payloads)))
            qWarning("%s could not be written anew; what it keeps is read from it as it is", kKeptFile);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const qint64 now = steadyMs();
        // The batch being written stays first: it is crossed off the queue by its place there.
        const auto at = m_queue.begin() + std::ptrdiff_t(m_busy ? std::min(m_inFlight, m_queue.size()) : 0);
        for (StoreWork& work : kept) {
            work.kept = true;
            work.seq = 0;
            work.handedMs = now;
        }
        m_queue.insert(at, std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    }
    m_changed.notify_all();
}

void StoreWriter::wake()
{
    m_changed.notify_all();
}

void StoreWriter::prepareAgain()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_prepareAsked;
    }
    m_changed.notify_all();
}

bool StoreWriter::flush(int boundMs, bool prepared)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.notify_all();
    return m_drained.wait_for(lock, std::chrono::milliseconds(boundMs), [this, prepared] {
        return m_queue.empty() && !m_busy && (!prepared || m_prepareDone == m_prepareAsked);
    });
}

bool StoreWriter::keepNow()
{
    return keepWaiting(true);
}

int StoreWriter::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_queue.size());
}

QList<RoundRecord> StoreWriter::waitingRows() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<RoundRecord> rows;
    for (const StoreWork& work : m_queue)
        rows += work.rows;
    return rows;
}

void StoreWriter::waitingRounds(const std::function<bool(const RoundRecord&)>& match, QSet<qint64>* rounds) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const StoreWork& work : m_queue)
        for (const RoundRecord& row : work.rows)
            if (match(row))
                rounds->insert(row.roundStart.toMSecsSinceEpoch());
}

namespace {

// The grid of counts an earlier version kept at an exit (its day's date, then one line per cell:
// the key, the 24 OK counts, the 24 NG counts) as one round of that day that raises the day's
// file to them; false when the file is not there or names no day.
bool readOldKeptCounts(StoreWork* work)
{
    QFile file(QString::fromLatin1(kOldKeptCounts));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    const QList<QByteArray> lines = content.split('\n');
    work->day = QDate::fromString(QString::fromLatin1(lines.value(0)), Qt::ISODate);
    if (!work->day.isValid()) {
        qWarning("%s names no day: left as it is", kOldKeptCounts);
        return false;
    }
    // The same grid taken in again (a cut before its file was removed) is the same round.
    work->id = QStringLiteral("%1%2:%3")
                   .arg(QLatin1String(kOldGridId), work->day.toString(Qt::ISODate),
                        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
    for (const QByteArray& line : lines.mid(1)) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3)
            continue;
        for (int c = 0; c < ResStatistics::kCells; ++c) {
            for (int d = 0; d < ResStatistics::kCells; ++d) {
                if (ResStatistics::rowKey(c, d) != QLatin1String(fields.at(0)))
                    continue;
                HourCounters cell;
                ResStatistics::parseCounts(QString::fromLatin1(fields.at(1)), cell.ok);
                ResStatistics::parseCounts(QString::fromLatin1(fields.at(2)), cell.ng);
                for (int h = 0; h < ResStatistics::kHours; ++h) {
                    if (cell.ok[h] > 0)
                        work->floors << CountFloor{qint8(c), qint8(d), qint8(h), true, cell.ok[h]};
                    if (cell.ng[h] > 0)
                        work->floors << CountFloor{qint8(c), qint8(d), qint8(h), false, cell.ng[h]};
                }
            }
        }
    }
    return true;
}

}  // namespace

QList<StoreWork> StoreWriter::readKept(bool* rewrite)
{
    QList<StoreWork> kept;
    const KeptJournal::Content content = KeptJournal::read(QString::fromLatin1(kKeptFile));
    // Anything but whole records of the present format is written anew at the start.
    bool clean = content.unreadable == 0;
    if (content.unreadable > 0)
        qCritical("%d records of %s cannot be read (damaged on the disk): what they kept is lost", content.unreadable,
                  kKeptFile);
    if (content.validEnd < content.size)
        qWarning("%s ends in a torn record of %lld bytes (an append a cut or a full disk stopped, never reported kept): "
                 "it is cut off",
                 kKeptFile, content.size - content.validEnd);
    QSet<QString> crossedOff;
    QSet<QString> ids;
    for (int i = 0; i < content.payloads.size(); ++i) {
        const QByteArray& payload = content.payloads.at(i);
        QJsonObject object = QJsonDocument::fromJson(payload).object();
        if (content.older.at(i)) {
            clean = false;
            if (object.isEmpty()) {
                int skipped = 0;
                object = salvageLine(payload, &skipped);
                if (object.isEmpty())
                    qCritical("a line of %s cannot be read (%d bytes): what it kept is lost", kKeptFile, payload.size());
                else
                    qWarning("a torn line of %s (%d bytes of an append cut short) is passed over; the append after it is "
                             "read",
                             kKeptFile, skipped);
            }
        }
        if (object.contains(QStringLiteral("done"))) {
            for (const QJsonValue& id : object.value(QStringLiteral("done")).toArray())
                crossedOff.insert(id.toString());
            continue;
        }
        StoreWork work;
        if (object.isEmpty() || !workFromObject(object, &work)) {
            if (!object.isEmpty())
                qCritical("a record of %s names no round nor close: left out", kKeptFile);
            continue;
        }
        // Twice in the file (an earlier version's retry after a torn append): once.
        if (ids.contains(work.id))
            continue;
        ids.insert(work.id);
        kept << work;
    }
    if (!crossedOff.isEmpty())
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [&crossedOff](const StoreWork& work) { return crossedOff.contains(work.id); }),
                   kept.end());
    if (rewrite)
        *rewrite = !clean || (kept.isEmpty() && content.size > 0);
    // The grid an earlier version kept is a round of its day, after the rows it kept with it and
    // ahead of a close of that day kept since (a run that never got the file).
    StoreWork grid;
    if (readOldKeptCounts(&grid)
        && std::none_of(kept.cbegin(), kept.cend(), [&grid](const StoreWork& work) { return work.id == grid.id; })) {
        const auto close = std::find_if(kept.begin(), kept.end(), [&grid](const StoreWork& work) {
            return work.kind == StoreWork::Kind::CloseDay && work.day == grid.day;
        });
        kept.insert(close, grid);
    }
    return kept;
}

QDate StoreWriter::openDay()
{
    if (!m_openDayRead) {
        QFile file(path(kDayStartFile));
        if (file.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const uint value = file.readAll().trimmed().toUInt(&ok);
            if (ok)
                m_openDay = QDateTime::fromSecsSinceEpoch(value).date();
        }
        m_openDayRead = true;
    }
    return m_openDay;
}

QString StoreWriter::fileFor(const QDate& day, bool* openFile)
{
    *openFile = true;
    const QDate open = openDay();
    if (!open.isValid() || !day.isValid() || day == open)
        return path(kFile);
    // A round of a closed day (the clock was set back past it, or it was kept over a restart)
    // goes into that day's archive; a day without one into the open file.
    const QString archive = latestArchiveOf(QDir(path(kArchiveFolder)), day.toString(Qt::ISODate));
    if (archive.isEmpty())
        return path(kFile);
    *openFile = false;
    return archive;
}

bool StoreWriter::takeBatch(std::vector<StoreWork>& batch)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto runnable = [this] {
        if (m_queue.empty())
            return false;
        const StoreWork& front = m_queue.front();
        return front.kind == StoreWork::Kind::CloseDay || !front.afterLoad || m_results->loaded;
    };
    if (!m_stop && !runnable()) {
        if (m_queue.empty() && !m_busy && m_prepareDone == m_prepareAsked)
            m_drained.notify_all();
        // Idle: a look now and then, for what waits to be kept in time.
        m_changed.wait_for(lock, std::chrono::milliseconds(m_queue.empty() ? 500 : 20));
    }
    if (m_stop || !runnable() || !m_damageReports.empty())
        return false;
    batch.clear();
    if (m_queue.front().kind == StoreWork::Kind::CloseDay) {
        batch.push_back(m_queue.front());
    } else {
        const QDate day = m_queue.front().day;
        for (const StoreWork& work : m_queue) {
            if (work.kind != StoreWork::Kind::Round || work.day != day || int(batch.size()) >= kBatchRounds
                || (work.afterLoad && !m_results->loaded))
                break;
            batch.push_back(work);
        }
    }
    m_busy = true;
    m_inFlight = batch.size();
    return true;
}

void StoreWriter::run()
{
    std::vector<StoreWork> batch;
    while (true) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                break;
        }
        keepWaiting(false);
        setReportedFilesAside();
        qint64 asked = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            asked = m_prepareDone == m_prepareAsked ? 0 : m_prepareAsked;
        }
        if (asked > 0 && prepareFile()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_prepareDone = std::max(m_prepareDone, asked);
            if (m_queue.empty() && !m_busy && m_prepareDone == m_prepareAsked)
                m_drained.notify_all();
            asked = 0;
        }
        if (asked > 0) {
            // Nothing is written into, nor is a day closed on, a file not yet checked and given
            // its tables (a close would archive a day that has none): tried again after a pause,
            // what waits meanwhile is kept on disk.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::milliseconds(kPauseMs), [this] { return m_stop; });
            continue;
        }
        if (!takeBatch(batch)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                break;
            continue;
        }
        Outcome outcome = Outcome::Retry;
        for (int tries = 0; outcome == Outcome::Retry && tries < 3; ++tries) {
            if (batch.front().kind == StoreWork::Kind::CloseDay) {
                outcome = closeDay(batch.front());
            } else {
                bool openFile = true;
                const QString file = fileFor(batch.front().day, &openFile);
                outcome = writeRounds(batch, file, openFile);
            }
        }
        if (outcome == Outcome::Done) {
            finished(batch);
        } else {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_busy = false;
            }
            // A lock waits inside the try; anything else is tried again after a pause.
            if (outcome != Outcome::WaitedForLock && outcome != Outcome::Retry) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait_for(lock, std::chrono::milliseconds(kPauseMs), [this] { return m_stop; });
            }
        }
    }
    QSqlDatabase::removeDatabase(connectionName(this, "write"));
}

QSqlDatabase StoreWriter::writeConnection(const QString& file)
{
    const QString name = connectionName(this, "write");
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                    : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    return db;
}

bool StoreWriter::prepareFile()
{
    // A start (again) reads the open day anew: the day start file may have moved on meanwhile.
    m_openDayRead = false;
    const QString file = path(kFile);
    adoptNextDayFile();
    for (int tries = 0; tries < 2; ++tries) {
        QSqlDatabase db = writeConnection(file);
        if (!db.open()) {
            failed(db.lastError(), file);
            return false;
        }
        LockWait wait;
        wait.attach(db);
        wait.start(kTryMs);
        // A damaged page anywhere in the file (today's rows too, where inserts never go) is found
        // now, not by a read in the middle of the day: the whole file is read once. The read
        // also rolls back what a cut left in a journal.
        QSqlError error;
        StoreCheck check = quickCheckStore(db, &error);
        bool prepared = false;
        if (check == StoreCheck::Sound) {
            cutPoint("tables");
            prepared = ResStatistics::createTablesOn(db, &error);
            if (!prepared && classify(error) == Failure::Damaged)
                check = StoreCheck::Damaged;
        }
        if (prepared) {
            DayCounts counts;
            QSqlError gridError;
            if (readGrid(db, &counts, &gridError)) {
                m_counts = counts;
                m_countsRead = true;
            }
        }
        db.close();
        if (check == StoreCheck::Damaged) {
            if (tries == 0 && setDamagedAside(file))
                continue;
            failed(error, file);
            return false;
        }
        if (!prepared) {
            m_warnings.warn("tables", QStringLiteral("cannot make the tables of %1: %2").arg(QLatin1String(kFile), error.text()));
            return false;
        }
        if (m_countsRead)
            publishCounts();
        return true;
    }
    return false;
}

void StoreWriter::adoptNextDayFile()
{
    // A close cut after it archived the day and made the next day's file, before that file was
    // put in place: the file the close made (its close entered) is the open one. Made anew here,
    // the close would be applied again and archive it as a second file of the closed day.
    const QString file = path(kFile);
    const QString next = file + QStringLiteral(".next");
    if (!QFileInfo::exists(next) || (QFileInfo::exists(file) && QFileInfo(file).size() > 0))
        return;
    // A journal beside it: its closes were never committed, it is only a start.
    if (QFileInfo::exists(next + QStringLiteral("-journal"))) {
        QFile::remove(next + QStringLiteral("-journal"));
        QFile::remove(next);
        return;
    }
    if (::rename(QFile::encodeName(next).constData(), QFile::encodeName(file).constData()) == 0) {
        flushPath(m_dir);
        qInfo("the new %s a cut left beside it is put in place", kFile);
    }
}

void StoreWriter::reportDamaged(const QString& file, quint64 identity)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_damageReports.push_back({file, identity});
    }
    m_changed.notify_all();
}

void StoreWriter::setReportedFilesAside()
{
    std::vector<std::pair<QString, quint64>> reports;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reports.swap(m_damageReports);
    }
    for (const auto& report : reports) {
        // Set aside already (the reader met it before the writer did): the fresh file is another.
        const QString absolute = QDir(m_dir).absoluteFilePath(report.first);
        if (report.second != 0 && storeFileIdentity(absolute) == report.second)
            setDamagedAside(absolute, false);
        m_results->damagedFileHandled(report.first);
    }
}

StoreWriter::Outcome StoreWriter::writeRounds(const std::vector<StoreWork>& batch, const QString& file, bool openFile)
{
    QSqlDatabase db = writeConnection(file);
    if (!db.open())
        return failed(db.lastError(), file);
    LockWait wait;
    wait.attach(db);
    wait.start(kTryMs);

    Outcome outcome = Outcome::Done;
    QSqlError lastError;
    DayCounts grid;
    bool gridRead = false;
    {
        QSqlQuery query(db);
        auto judge = [&](const QSqlError& error) {
            switch (classify(error)) {
            case Failure::Passing:
                return Outcome::WaitedForLock;
            case Failure::MissingTable:
                return Outcome::MissingTable;
            case Failure::Damaged:
                return Outcome::Damaged;
            case Failure::Content:
                break;
            }
            return Outcome::Done;
        };
        // A statement that is not about one row's values (the transaction's own) never lets the
        // batch go on: the work waits whole.
        auto judgeFile = [&](const QSqlError& error) {
            const Outcome outcome = judge(error);
            return outcome == Outcome::Done ? Outcome::WaitedForLock : outcome;
        };
        const QString format = QString::fromLatin1(kTimeFormat);
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            outcome = judgeFile(query.lastError());
        if (outcome == Outcome::Done) {
            for (const StoreWork& work : batch) {
                const bool ledger = query.prepare(QStringLiteral("select 1 from store_rounds where id = ?"));
                query.addBindValue(work.id);
                if (!ledger || !query.exec()) {
                    outcome = judge(query.lastError());
                    if (outcome == Outcome::Done)
                        qWarning("written rounds of %s not read: %s", qPrintable(file), qPrintable(query.lastError().text()));
                    else
                        break;
                } else if (query.next()) {
                    // Written before a cut that came ahead of crossing it off the kept file.
                    query.finish();
                    continue;
                }
                query.finish();
                if (!work.rows.isEmpty() && !query.prepare(QString::fromLatin1(kInsert))) {
                    outcome = judge(query.lastError());
                    if (outcome != Outcome::Done)
                        break;
                }
                for (const RoundRecord& row : work.rows) {
                    query.addBindValue(row.roundStart.toString(format));
                    query.addBindValue(row.detectStart.toString(format));
                    query.addBindValue(row.camera);
                    query.addBindValue(row.detect);
                    query.addBindValue(TemperatureChartData::detailToJson(row.roiDetail));
                    query.addBindValue(TemperatureChartData::resultToJson(row.roiResult));
                    query.addBindValue(row.result);
                    query.addBindValue(row.description);
                    query.addBindValue(row.leftOut);
                    if (query.exec())
                        continue;
                    outcome = judge(query.lastError());
                    if (outcome != Outcome::Done)
                        break;
                    qWarning("result row of %s dropped: %s", qPrintable(rowText(row)), qPrintable(query.lastError().text()));
                }
                if (outcome != Outcome::Done)
                    break;
                // The counts of the round, cell by cell.
                std::map<std::pair<int, int>, HourCounters> cells;
                for (const CountDelta& c : work.counts) {
                    if (c.camera < 0 || c.camera >= ResStatistics::kCells || c.detect < 0 || c.detect >= ResStatistics::kCells
                        || c.hour < 0 || c.hour >= ResStatistics::kHours)
                        continue;
                    HourCounters& cell = cells[{c.camera, c.detect}];
                    ++(c.ok ? cell.ok : cell.ng)[c.hour];
                }
                std::map<std::pair<int, int>, HourCounters> floors;
                for (const CountFloor& f : work.floors) {
                    if (f.camera < 0 || f.camera >= ResStatistics::kCells || f.detect < 0 || f.detect >= ResStatistics::kCells
                        || f.hour < 0 || f.hour >= ResStatistics::kHours)
                        continue;
                    cells[{f.camera, f.detect}];
                    int& floor = (f.ok ? floors[{f.camera, f.detect}].ok : floors[{f.camera, f.detect}].ng)[f.hour];
                    floor = std::max(floor, f.count);
                }
                for (const auto& cell : cells) {
                    const QString key = ResStatistics::rowKey(cell.first.first, cell.first.second);
                    HourCounters now;
                    bool present = false;
                    query.prepare(QStringLiteral("select value1, value2 from resstatistics where name = ?"));
                    query.addBindValue(key);
                    if (!query.exec()) {
                        outcome = judge(query.lastError());
                        if (outcome != Outcome::Done)
                            break;
                        qWarning("hourly counts of %s not written: %s", qPrintable(key), qPrintable(query.lastError().text()));
                        continue;
                    }
                    if (query.next()) {
                        present = true;
                        ResStatistics::parseCounts(query.value(0).toString(), now.ok);
                        ResStatistics::parseCounts(query.value(1).toString(), now.ng);
                    }
                    query.finish();
                    const auto floor = floors.find(cell.first);
                    for (int h = 0; h < ResStatistics::kHours; ++h) {
                        now.ok[h] += cell.second.ok[h];
                        now.ng[h] += cell.second.ng[h];
                        if (floor != floors.end()) {
                            now.ok[h] = std::max(now.ok[h], floor->second.ok[h]);
                            now.ng[h] = std::max(now.ng[h], floor->second.ng[h]);
                        }
                    }
                    query.prepare(present ? QStringLiteral("update resstatistics set value1 = ?, value2 = ? where name = ?")
                                          : QStringLiteral("insert into resstatistics(value1, value2, name) values(?, ?, ?)"));
                    query.addBindValue(ResStatistics::countsText(now.ok));
                    query.addBindValue(ResStatistics::countsText(now.ng));
                    query.addBindValue(key);
                    if (!query.exec()) {
                        outcome = judge(query.lastError());
                        if (outcome != Outcome::Done)
                            break;
                        // A count the file can never take: the rows go on without it.
                        qWarning("hourly counts of %s not written: %s", qPrintable(key), qPrintable(query.lastError().text()));
                    }
                }
                if (outcome != Outcome::Done)
                    break;
                query.prepare(QStringLiteral("insert into store_rounds(id) values(?)"));
                query.addBindValue(work.id);
                if (!query.exec()) {
                    outcome = judge(query.lastError());
                    if (outcome != Outcome::Done)
                        break;
                    qWarning("round %s not entered as written: %s", qPrintable(work.id), qPrintable(query.lastError().text()));
                }
            }
        }
        if (outcome == Outcome::Done && openFile) {
            QSqlError error;
            gridRead = readGrid(db, &grid, &error);
            if (!gridRead && classify(error) != Failure::Content)
                outcome = judge(error);
        }
        query.finish();
        if (outcome == Outcome::Done) {
            cutPoint("commit");
            if (!query.exec(QStringLiteral("COMMIT")))
                outcome = judgeFile(query.lastError());
        }
        if (outcome != Outcome::Done) {
            lastError = query.lastError();
            query.exec(QStringLiteral("ROLLBACK"));
        }
        query.finish();
    }
    db.close();

    switch (outcome) {
    case Outcome::Done:
        if (gridRead) {
            grid.day = openDay();
            m_counts = grid;
            m_countsRead = true;
        }
        if (m_warnings.clear())
            qInfo("result rows and hourly counts are written again");
        return Outcome::Done;
    case Outcome::MissingTable:
        // The file was replaced by one without the tables: they are made again.
        if (db.open()) {
            ResStatistics::createTablesOn(db);
            db.close();
        }
        return Outcome::Retry;
    case Outcome::Damaged:
        if (setDamagedAside(file))
            return Outcome::Retry;
        return failed(lastError, file);
    default:
        return failed(lastError, file);
    }
}

StoreWriter::Outcome StoreWriter::failed(const QSqlError& error, const QString& file)
{
    int rows = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const StoreWork& work : m_queue)
            rows += work.rows.size();
    }
    m_warnings.warn("write", QStringLiteral("%1 result rows and their hourly counts wait for %2: %3")
                                 .arg(rows)
                                 .arg(QFileInfo(file).fileName(), error.text()));
    const int code = error.nativeErrorCode().toInt() & 0xFF;
    return code == kSqliteBusy || code == kSqliteLocked ? Outcome::WaitedForLock : Outcome::Paused;
}

bool StoreWriter::setDamagedAside(const QString& file, bool freshArchive)
{
    const QString name = connectionName(this, "write");
    if (QSqlDatabase::contains(name))
        QSqlDatabase::database(name, false).close();
    QString copy;
    cutPoint("aside");
    const bool moved = setDamagedStoreAside(
        file,
        [&file, freshArchive, this]() {
            // An archive a search met is only set aside; one that rounds of its day are written
            // into is started afresh for them.
            if (!freshArchive && file != path(kFile))
                return true;
            cutPoint("fresh");
            const QString fresh = connectionName(this, "fresh");
            bool made = false;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fresh);
                db.setDatabaseName(file);
                made = db.open() && ResStatistics::createTablesOn(db);
                db.close();
            }
            QSqlDatabase::removeDatabase(fresh);
            return made;
        },
        &copy);
    if (!moved)
        return false;
    // What the copy holds of the day stays there for the service engineer.
    const QDate day = file == path(kFile) ? openDay() : QDate::fromString(QFileInfo(file).baseName().left(10), Qt::ISODate);
    const QString counter = connectionName(this, "damaged");
    QString held;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), counter);
        db.setDatabaseName(copy);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            const QString dayText = day.isValid() ? day.toString(Qt::ISODate) : QString();
            query.prepare(QStringLiteral("select count(distinct roundstart) from res_report where roundstart like ?"));
            query.addBindValue(dayText + QLatin1Char('%'));
            if (query.exec() && query.next())
                held = QStringLiteral("%1 rounds of %2").arg(query.value(0).toInt()).arg(day.isValid() ? dayText : QStringLiteral("the day"));
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(counter);
    qWarning("%s holds %s", qPrintable(QFileInfo(copy).fileName()),
             held.isEmpty() ? "rounds of the day that could not be counted" : qPrintable(held));
    if (file == path(kFile))
        m_countsRead = false;
    return true;
}

StoreWriter::Outcome StoreWriter::closeDay(const StoreWork& work)
{
    const QDate open = openDay();
    const QString file = path(kFile);
    bool applied = false;
    if (open != work.today && !closeEntered(work, &applied))
        return Outcome::Paused;
    if (open == work.today || applied) {
        // The day is open already: a close applied before a cut that came before it was crossed
        // off (restime.txt may not name the day yet), or a second close to the same day. Whoever
        // waits for the close to read the open day back still hears of it.
        if (open != work.today)
            writeDayStart(work);
        notifyDayClosed(work.id, work.today, false);
        return Outcome::Done;
    }
    // The day open now closes, whichever it is: a close handed before the open day moved on (kept
    // at an exit, then a start days later closing the day restime.txt named) closes the open day
    // into its own archive, so that every day's rounds and counts stay in that day's file.
    const QDate closing = open.isValid() ? open : work.day;
    const QString closed = closing.toString(Qt::ISODate);
    const QDir folder(path(kArchiveFolder));
    // The closes that opened the file, carried into the next one: a close met again after a cut
    // (kept, not yet crossed off) is known as applied.
    QStringList closes{work.id, dayMark(work.today)};
    if (QFile::exists(file)) {
        if (!folder.exists())
            QDir().mkpath(folder.absolutePath());
        // The file is moved whole: no other connection is inside a transaction while it goes.
        QSqlDatabase db = writeConnection(file);
        if (!db.open())
            return failed(db.lastError(), file);
        LockWait wait;
        wait.attach(db);
        wait.start(kTryMs);
        bool moved = false;
        QString target;
        QSqlError error;
        {
            QSqlQuery query(db);
            // BEGIN EXCLUSIVE takes the lock under which a journal left by a cut is rolled back.
            // The file is archived only as a store with its tables: a file that never got them
            // (made by an open, cut before its tables) gets them first.
            if (query.exec(QStringLiteral("BEGIN EXCLUSIVE"))
                && query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'store_rounds'"))
                && query.next()) {
                const bool prepared = query.value(0).toInt() == 1;
                query.finish();
                if (prepared && query.exec(QStringLiteral("SELECT id FROM store_rounds WHERE id LIKE '%-close-%' "
                                                          "ORDER BY rowid DESC LIMIT 20"))) {
                    while (query.next())
                        closes << query.value(0).toString();
                }
                query.finish();
                if (!prepared) {
                    query.exec(QStringLiteral("ROLLBACK"));
                    db.close();
                    prepareAgain();
                    return Outcome::Paused;
                }
                // A file that holds nothing, of a day archived already, is not archived again: it
                // was started after that day's close (a damaged file set aside after a cut that
                // came before restime.txt named the new day) and goes on as the new day's file.
                if (!latestArchiveOf(folder, closed).isEmpty()
                    && query.exec(QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM res_report) AND NOT EXISTS (SELECT 1 "
                                                 "FROM resstatistics WHERE trim(replace(value1, '0', '')) <> '' OR "
                                                 "trim(replace(value2, '0', '')) <> '')"))
                    && query.next() && query.value(0).toInt() == 1) {
                    query.finish();
                    query.exec(QStringLiteral("ROLLBACK"));
                    query.finish();
                    db.close();
                    enterCloses(file, closes);
                    writeDayStart(work);
                    m_warnings.clear();
                    notifyDayClosed(work.id, work.today, false);
                    return Outcome::Done;
                }
                query.finish();
                target = freeArchivePath(folder, closed);
                qInfo("%s", qPrintable(target));
                cutPoint("close");
                moved = QFile::rename(file, target);
            } else {
                error = query.lastError();
            }
            query.finish();
            query.exec(QStringLiteral("ROLLBACK"));
        }
        db.close();
        if (error.isValid()) {
            if (classify(error) == Failure::Damaged) {
                setDamagedAside(file);
                return Outcome::Retry;
            }
            return failed(error, file);
        }
        if (!moved) {
            m_warnings.warn("rename", QStringLiteral("fail rename %1 to %2: the day %3 stays open until it can be moved")
                                          .arg(file, target, closed));
            return Outcome::Paused;
        }
        for (const char* suffix : {"-journal", "-wal"}) {
            const QString companion = file + QLatin1String(suffix);
            if (QFile::exists(companion) && !QFile::rename(companion, target + QLatin1String(suffix)))
                QFile::remove(companion);
        }
        flushPath(folder.absolutePath());
        flushPath(m_dir);
        qInfo("rename %s.db success", qPrintable(closed));
    }
    // A date closed before (the clock set back to it) goes on in its own file.
    const QString earlier = latestArchiveOf(folder, work.today.toString(Qt::ISODate));
    const bool reopened = !earlier.isEmpty() && reopenDayFile(file, earlier);
    if (reopened) {
        enterCloses(file, closes);
    } else {
        // The new day's file is made beside it with its tables and the closes entered, and put in
        // place whole: a cut leaves no file, or a prepared one, never one without its tables.
        const QString next = file + QStringLiteral(".next");
        for (const char* suffix : {"", "-journal"})
            QFile::remove(next + QLatin1String(suffix));
        if (enterCloses(next, closes)) {
            cutPoint("newday");
            // A reader's open may have made an empty file there meanwhile: it gives way.
            const bool free = !QFileInfo::exists(file) || QFileInfo(file).size() == 0;
            if (!free || ::rename(QFile::encodeName(next).constData(), QFile::encodeName(file).constData()) != 0) {
                qWarning("the new %s could not be put in place; it is given its tables where it is", kFile);
                QFile::remove(next);
                enterCloses(file, closes);
            }
            flushPath(m_dir);
        } else {
            qWarning("the tables of the new %s could not be made yet", kFile);
        }
    }
    writeDayStart(work);
    m_warnings.clear();
    notifyDayClosed(work.id, work.today, reopened);
    return Outcome::Done;
}

void StoreWriter::writeDayStart(const StoreWork& work)
{
    cutPoint("daystart");
    replaceFileContent(path(kDayStartFile), QByteArray::number(work.newDayStart));
    m_openDay = work.today;
    m_openDayRead = true;
    m_countsRead = false;
}

bool StoreWriter::closeEntered(const StoreWork& work, bool* entered)
{
    *entered = false;
    const QString file = path(kFile);
    if (!QFile::exists(file))
        return true;
    QSqlDatabase db = writeConnection(file);
    if (!db.open())
        return false;
    LockWait wait;
    wait.attach(db);
    wait.start(kTryMs);
    bool read = false;
    {
        QSqlQuery query(db);
        // Its own id, or the mark of the day it opens: a close of the same day handed by a later
        // run (the close was applied, a cut came before restime.txt named the day) is applied.
        query.prepare(QStringLiteral("SELECT 1 FROM store_rounds WHERE id = ? OR id = ?"));
        query.addBindValue(work.id);
        query.addBindValue(dayMark(work.today));
        read = query.exec();
        *entered = read && query.next();
        // A file without the ledger (an earlier version's, or one not yet prepared) has none.
        if (!read && classify(query.lastError()) == Failure::MissingTable)
            read = true;
        if (!read && classify(query.lastError()) == Failure::Damaged) {
            query.finish();
            db.close();
            setDamagedAside(file);
            return false;
        }
        query.finish();
    }
    db.close();
    return read;
}

bool StoreWriter::enterCloses(const QString& file, const QStringList& closes)
{
    const QString fresh = connectionName(this, "fresh");
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fresh);
        db.setDatabaseName(file);
        made = db.open() && ResStatistics::createTablesOn(db);
        if (made) {
            QSqlQuery query(db);
            made = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
            query.prepare(QStringLiteral("INSERT OR IGNORE INTO store_rounds(id) VALUES(?)"));
            for (const QString& id : closes) {
                query.addBindValue(id);
                made = made && query.exec();
            }
            made = made && query.exec(QStringLiteral("COMMIT"));
            if (!made)
                query.exec(QStringLiteral("ROLLBACK"));
            query.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(fresh);
    return made;
}

void StoreWriter::notifyDayClosed(const QString& id, QDate today, bool reopened)
{
    // Directly: the screen's thread may be waiting for the writer, which waits for that read.
    m_results->dayClosed(today, QString::fromLatin1(kFile), reopened, id);
}

bool StoreWriter::readOpenCounts()
{
    QSqlDatabase db = writeConnection(path(kFile));
    if (!db.open())
        return false;
    LockWait wait;
    wait.attach(db);
    wait.start(kTryMs);
    DayCounts counts;
    QSqlError error;
    const bool read = readGrid(db, &counts, &error);
    db.close();
    if (read) {
        counts.day = openDay();
        m_counts = counts;
        m_countsRead = true;
    }
    return read;
}

void StoreWriter::publishCounts()
{
    DayCounts counts = m_counts;
    counts.day = openDay();
    {
        // The work still waiting for the open file counts there already.
        std::lock_guard<std::mutex> lock(m_mutex);
        QDate day = counts.day;
        for (const StoreWork& work : m_queue) {
            if (work.kind == StoreWork::Kind::CloseDay) {
                if (work.day == day || !day.isValid())
                    break;
                continue;
            }
            if (day.isValid() && work.day != day)
                continue;
            for (const CountDelta& c : work.counts) {
                if (c.camera < 0 || c.camera >= ResStatistics::kCells || c.detect < 0 || c.detect >= ResStatistics::kCells
                    || c.hour < 0 || c.hour >= ResStatistics::kHours)
                    continue;
                ++(c.ok ? counts.cells[c.camera][c.detect].ok : counts.cells[c.camera][c.detect].ng)[c.hour];
            }
            for (const CountFloor& f : work.floors) {
                if (f.camera < 0 || f.camera >= ResStatistics::kCells || f.detect < 0 || f.detect >= ResStatistics::kCells
                    || f.hour < 0 || f.hour >= ResStatistics::kHours)
                    continue;
                int& count = (f.ok ? counts.cells[f.camera][f.detect].ok : counts.cells[f.camera][f.detect].ng)[f.hour];
                count = std::max(count, f.count);
            }
        }
        counts.seq = m_lastSeq;
    }
    TemperatureChartData* results = m_results;
    QMetaObject::invokeMethod(
        m_results, [results, counts]() { results->countsPublished(counts); }, Qt::QueuedConnection);
}

void StoreWriter::finished(const std::vector<StoreWork>& batch)
{
    bool anyKept = false;
    bool gridWritten = false;
    QStringList keptIds;
    int rows = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < batch.size() && !m_queue.empty(); ++i) {
            const StoreWork& work = m_queue.front();
            anyKept = anyKept || work.kept;
            gridWritten = gridWritten || isOldGrid(work);
            if (work.kept && !isOldGrid(work))
                keptIds << work.id;
            rows += work.rows.size();
            m_queue.pop_front();
        }
    }
    // Crossed off the kept file only now that the file holds them.
    if (anyKept)
        crossOffKept(keptIds, gridWritten);
    TemperatureChartData* results = m_results;
    QMetaObject::invokeMethod(
        m_results, [results, rows]() { results->rowsWritten(rows); }, Qt::QueuedConnection);
    if (m_countsRead)
        publishCounts();
    else if (readOpenCounts())
        publishCounts();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = false;
        if (m_queue.empty())
            m_drained.notify_all();
    }
}

bool StoreWriter::keepWaiting(bool all)
{
    // The exit keeps on the screen's thread while the writer may cross kept work off: what one
    // of them appends is never lost to what the other does with the file.
    std::lock_guard<std::mutex> keptLock(m_keptMutex);
    std::vector<StoreWork> toKeep;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const qint64 due = steadyMs() - g_keepAfterMs;
        bool overdue = all;
        for (const StoreWork& work : m_queue)
            if (!work.kept && work.handedMs <= due)
                overdue = true;
        if (!overdue)
            return true;
        for (const StoreWork& work : m_queue)
            if (!work.kept)
                toKeep.push_back(work);
    }
    if (toKeep.empty())
        return true;
    QList<QByteArray> payloads;
    int rows = 0;
    for (const StoreWork& work : toKeep) {
        payloads << workPayload(work);
        rows += work.rows.size();
    }
    cutPoint("keep");
    std::function<void()> halfway;
    if (cutHookSet())
        halfway = [] { cutPoint("keep-torn"); };
    if (!m_journal.append(payloads, halfway)) {
        m_keptWarnings.warn("keep",
                            QStringLiteral("%1 result rows waiting for %2 could not be kept in %3")
                                .arg(rows)
                                .arg(QLatin1String(kFile), QLatin1String(kKeptFile)),
                            RepeatedWarning::Level::Critical);
        return false;
    }
    m_keptWarnings.clear();
    if (rows > 0)
        m_keptNotes.warn("kept", QStringLiteral("%1 result rows and their hourly counts wait for %2: kept in %3")
                                     .arg(rows)
                                     .arg(QLatin1String(kFile), QLatin1String(kKeptFile)));
    else
        m_keptNotes.warn("kept-counts", QStringLiteral("hourly counts or a day's close wait for %1: kept in %2")
                                            .arg(QLatin1String(kFile), QLatin1String(kKeptFile)));
    std::lock_guard<std::mutex> lock(m_mutex);
    for (StoreWork& work : m_queue)
        for (const StoreWork& kept : toKeep)
            if (work.id == kept.id)
                work.kept = true;
    return true;
}

void StoreWriter::crossOffKept(const QStringList& ids, bool gridWritten)
{
    std::lock_guard<std::mutex> keptLock(m_keptMutex);
    int waiting = 0;
    int crossedOff = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const StoreWork& work : m_queue)
            if (work.kept && !isOldGrid(work))
                ++waiting;
        m_keptCrossedOff += ids.size();
        crossedOff = m_keptCrossedOff;
    }
    cutPoint("unkeep");
    if (waiting == 0) {
        // Nothing kept waits: the file goes.
        if (QFile::exists(path(kKeptFile)) && m_journal.remove())
            qInfo("the result rows and hourly counts kept beside %s are written", kFile);
        m_keptCrossedOff = 0;
        m_keptNotes.clear();
    } else if (crossedOff >= kCompactAfter && crossedOff >= 4 * waiting) {
        // Four fifths of the file are written: what still waits is written anew (the file never
        // grows for good while some work always waits).
        QList<QByteArray> payloads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const StoreWork& work : m_queue)
                if (work.kept && !isOldGrid(work))
                    payloads << workPayload(work);
        }
        cutPoint("compact");
        if (m_journal.replace(payloads))
            m_keptCrossedOff = 0;
    } else if (!ids.isEmpty()) {
        // A cut before this record is met at the next start by the ledger of written rounds.
        m_journal.append({crossOffPayload(ids)});
    }
    // The grid an earlier version kept goes once it is written.
    const QString oldGrid = path(kOldKeptCounts);
    if (gridWritten && QFile::exists(oldGrid) && QFile::remove(oldGrid)) {
        flushPath(m_dir);
        qInfo("the hourly counts an earlier version kept beside %s are written", kFile);
    }
}
