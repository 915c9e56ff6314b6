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
// Files of earlier versions: result rows and the whole grid of counts an exit kept.
const char* const kOldKeptCounts = "ResStatistics.kept-counts.txt";
const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";
// Between two tries that failed for another reason than a lock (a file that cannot be moved or
// opened), in ms.
constexpr int kPauseMs = 100;
// Rounds written in one transaction at most.
constexpr int kBatchRounds = 500;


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
    , m_unkept(m_dir + QLatin1Char('/') + QLatin1String(UnkeptCount::kFile))
    , m_sql(this)
    , m_days(m_dir, results, m_sql, m_warnings,
             StoreDayFiles::Hooks{[this](const QSqlError& error, const QString& file) { return failed(error, file); },
                                  [this]() { prepareAgain(); }, [this]() { m_countsRead = false; }})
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

void StoreWriter::hand(std::vector<StoreWork> works)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const qint64 now = steadyMs();
        for (StoreWork& work : works) {
            if (work.seq > 0)
                m_lastSeq = std::max(m_lastSeq, work.seq);
            else
                work.seq = ++m_lastSeq;
            work.handedMs = now;
            if (work.kind == StoreWork::Kind::CloseDay) {
                for (StoreWork& earlier : m_queue)
                    earlier.afterLoad = false;
            }
            m_queue.push_back(std::move(work));
        }
    }
    m_changed.notify_all();
}

void StoreWriter::dayChecked()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_dayChecked)
            return;
        m_dayChecked = true;
    }
    m_changed.notify_all();
}

QStringList StoreWriter::handKept(QList<StoreWork> kept, bool rewrite, bool damaged, const KeptFiles& files)
{
    QStringList unread;
    {
        std::lock_guard<std::mutex> keptLock(m_keptMutex);
        if (files.unread) {
            // Never cut, compacted nor removed: moved aside as it is, read again at the next
            // start; what waits meanwhile goes into a fresh kept file.
            cutPoint("keep-unread");
            QString copy;
            if (m_journal.setAsideUnread(&copy)) {
                if (!copy.isEmpty()) {
                    qCritical("%s cannot be read: kept as %s, read again at the next start", kKeptFile,
                              qPrintable(QFileInfo(copy).fileName()));
                    m_unreadKept << QFileInfo(copy).fileName();
                }
            } else {
                qCritical("%s cannot be read and cannot be moved aside: it stays as it is, appended to only, and is "
                          "read again at the next start",
                          kKeptFile);
                m_unreadKept << QString::fromLatin1(kKeptFile);
            }
        }
        bool rewritten = false;
        if (rewrite && !m_journal.unread()) {
            // Written anew in the present format: nothing after it is ever appended to a torn or
            // an older line. A file with damage in it is kept aside first, as it is.
            QList<QByteArray> payloads;
            for (const StoreWork& work : kept)
                if (!isOldGrid(work))
                    payloads << workPayload(work);
            bool keptAside = true;
            if (damaged) {
                cutPoint("keep-aside");
                QString copy;
                keptAside = m_journal.keepAside(&copy);
                if (keptAside)
                    qWarning("%s cannot be read whole: kept as %s; a new one holds the %d records that read", kKeptFile,
                             qPrintable(QFileInfo(copy).fileName()), int(payloads.size()));
                else
                    qCritical("%s cannot be read whole and cannot be kept aside: it stays as it is, appended to only",
                              kKeptFile);
            }
            if (keptAside) {
                cutPoint("convert");
                rewritten = payloads.isEmpty() ? m_journal.remove() : m_journal.replace(payloads);
                if (!rewritten)
                    qWarning("%s could not be written anew; what it keeps is read from it as it is", kKeptFile);
            }
        }
        // The copies that read now are in the kept file: kept under a damaged copy's name, never
        // read again. One not in it (the kept file could not be written) is read again later.
        for (const QString& copy : files.readCopies) {
            const QString name = QFileInfo(copy).fileName();
            QString retired;
            if (rewritten) {
                cutPoint("retire-unread");
                if (m_journal.retireUnreadCopy(copy, &retired)) {
                    qWarning("what %s keeps is taken into %s; the file is kept as %s", qPrintable(name), kKeptFile,
                             qPrintable(QFileInfo(retired).fileName()));
                    continue;
                }
            }
            qWarning("what %s keeps waits here; the file stays as it is and is read again at the next start",
                     qPrintable(name));
        }
        for (const QString& copy : files.unreadCopies)
            m_unreadKept << QFileInfo(copy).fileName();
        m_unreadKept.removeDuplicates();
        unread = m_unreadKept;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const qint64 now = steadyMs();
        // The batch being written stays first: it is crossed off the queue by its place there.
        const auto at = m_queue.begin() + std::ptrdiff_t(m_busy ? std::min(m_inFlight, m_queue.size()) : 0);
        for (StoreWork& work : kept) {
            work.kept = true;
            work.written = false;
            work.seq = 0;
            work.handedMs = now;
        }
        // The last run may have written some of it before a cut came ahead of crossing it off:
        // looked up in the open file's ledger before it counts as waiting.
        if (!kept.isEmpty())
            ++m_keptHanded;
        m_queue.insert(at, std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    }
    m_changed.notify_all();
    return unread;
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

void StoreWriter::seedDayStart(quint32 dayStart)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_daySeed = dayStart;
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
        if (!work.written)
            rows += work.rows;
    return rows;
}

void StoreWriter::waitingRounds(const std::function<bool(const RoundRecord&)>& match, QSet<qint64>* rounds) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const StoreWork& work : m_queue) {
        if (work.written)
            continue;
        for (const RoundRecord& row : work.rows)
            if (match(row))
                rounds->insert(row.roundStart.toMSecsSinceEpoch());
    }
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

QList<StoreWork> StoreWriter::readKept(bool* rewrite, bool* damaged, KeptFiles* files)
{
    QList<StoreWork> kept;
    const QString live = QString::fromLatin1(kKeptFile);
    KeptFiles found;
    // The copies an earlier start set aside unread hold older work than the kept file made
    // since: read first. One that still cannot be read waits, untouched, for a later start.
    struct Source {
        QString name;
        KeptJournal::Content content;
    };
    QList<Source> sources;
    for (const QString& copy : KeptJournal::unreadCopies(live)) {
        const KeptJournal::Content content = KeptJournal::read(copy);
        const QString name = QFileInfo(copy).fileName();
        if (content.failed) {
            qCritical("%s (a kept file set aside unread) cannot be read still (%s): what it keeps waits for a later start",
                      qPrintable(name), qPrintable(content.error));
            found.unreadCopies << copy;
            continue;
        }
        qInfo("%s (a kept file set aside unread) reads now: what it keeps is taken in", qPrintable(name));
        found.readCopies << copy;
        sources << Source{name, content};
    }
    const KeptJournal::Content content = KeptJournal::read(live);
    if (content.failed) {
        // Nothing of it is known: neither written nor lost. It is moved aside as it is.
        found.unread = true;
        found.error = content.error;
        qCritical("%s cannot be read (%s): it is kept as it is under a name of its own and read again at the next start; "
                  "a fresh one keeps what waits meanwhile",
                  kKeptFile, qPrintable(content.error));
    } else {
        sources << Source{live, content};
    }
    // Anything but whole records of the present format in the kept file is written anew at the
    // start; a file with anything in it that cannot be read, or a torn end, is kept aside first.
    bool clean = true;
    bool lost = false;
    bool torn = false;
    QSet<QString> crossedOff;
    QSet<QString> ids;
    for (const Source& source : qAsConst(sources)) {
        const bool isLive = source.name == live;
        const QByteArray name = source.name.toLocal8Bit();
        const KeptJournal::Content& read = source.content;
        if (read.unreadable > 0) {
            qCritical("%s holds records that cannot be read (%d, %lld bytes damaged on the disk): what they kept is lost",
                      name.constData(), read.unreadable, read.damagedBytes);
            if (isLive) {
                clean = false;
                lost = true;
            }
        }
        if (read.validEnd < read.size) {
            // An append a cut or a full disk stopped, or the end of a record lost on the disk:
            // which one cannot be told, so its bytes are kept aside, never cut off.
            qWarning("%s ends in a torn record of %lld bytes (an append a cut or a full disk stopped, or the end of a "
                     "record lost on the disk): the records before it are read, its bytes are kept aside",
                     name.constData(), read.size - read.validEnd);
            torn = torn || isLive;
        }
        for (int i = 0; i < read.payloads.size(); ++i) {
            const QByteArray& payload = read.payloads.at(i);
            QJsonObject object = QJsonDocument::fromJson(payload).object();
            if (read.older.at(i)) {
                clean = clean && !isLive;
                if (object.isEmpty()) {
                    int skipped = 0;
                    object = salvageLine(payload, &skipped);
                    lost = lost || (isLive && object.isEmpty());
                    if (object.isEmpty())
                        qCritical("a line of %s cannot be read (%d bytes): what it kept is lost", name.constData(),
                                  payload.size());
                    else
                        qWarning("a torn line of %s (%d bytes of an append cut short) is passed over; the append after it "
                                 "is read",
                                 name.constData(), skipped);
                }
            }
            if (object.contains(QStringLiteral("done"))) {
                for (const QJsonValue& id : object.value(QStringLiteral("done")).toArray())
                    crossedOff.insert(id.toString());
                continue;
            }
            StoreWork work;
            if (object.isEmpty() || !workFromObject(object, &work)) {
                if (!object.isEmpty()) {
                    qCritical("a record of %s names no round nor close: left out", name.constData());
                    clean = clean && !isLive;
                    lost = lost || isLive;
                }
                continue;
            }
            // Twice in the files (an earlier version's retry after a torn append, a cut between
            // taking a copy in and renaming it): once.
            if (ids.contains(work.id))
                continue;
            ids.insert(work.id);
            kept << work;
        }
    }
    if (!crossedOff.isEmpty())
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [&crossedOff](const StoreWork& work) { return crossedOff.contains(work.id); }),
                   kept.end());
    // The work of copies that read now goes into the kept file before they are renamed.
    if (rewrite)
        *rewrite = !clean || torn || !found.readCopies.isEmpty() || (kept.isEmpty() && content.size > 0);
    if (damaged)
        *damaged = lost || torn;
    if (files)
        *files = found;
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

namespace {

// A round of a later day than the open one: its rows and counts wait for the close that opens
// their day (a kept close lost with a damaged record, or the start's own close not handed yet).
bool ofLaterDay(const StoreWork& work, const QDate& open)
{
    return work.kind == StoreWork::Kind::Round && open.isValid() && work.day.isValid() && work.day > open;
}

}  // namespace

void StoreWriter::orderLaterDays(const QDate& open)
{
    size_t waiting = 0;
    while (waiting < m_queue.size() && ofLaterDay(m_queue[waiting], open))
        ++waiting;
    if (waiting == 0 || waiting == m_queue.size())
        return;
    const StoreWork& next = m_queue[waiting];
    if (next.kind == StoreWork::Kind::CloseDay) {
        // A close past the first waiting day (the day's own close was lost): that day opens
        // first, so its rounds go into its own file, and the close then closes it in turn.
        QDate first;
        for (size_t k = 0; k < waiting; ++k)
            if (m_queue[k].day < next.today && (!first.isValid() || m_queue[k].day < first))
                first = m_queue[k].day;
        if (first.isValid()) {
            StoreWork between;
            between.kind = StoreWork::Kind::CloseDay;
            between.id = QStringLiteral("%1:%2").arg(next.id, first.toString(Qt::ISODate));
            between.day = open;
            between.today = first;
            between.newDayStart = ResStatistics::dayStartOf(first);
            between.handedMs = steadyMs();
            m_queue.push_front(std::move(between));
            return;
        }
    }
    // The close, or a round of the open day (or an earlier one), goes ahead of them.
    std::rotate(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(waiting), m_queue.begin() + std::ptrdiff_t(waiting) + 1);
}

bool StoreWriter::takeBatch(std::vector<StoreWork>& batch)
{
    // Read before the lock: the screen's thread never waits behind a file read.
    const QDate open = m_days.openDay();
    std::unique_lock<std::mutex> lock(m_mutex);
    // Kept work handed since the open file's ledger was last looked up may be in the file already
    // (written before a cut): it waits for the look-up, however late this thread wakes to it
    // (today's read may have ended meanwhile), so that the results hear which of it they show
    // twice. The loop looks it up before it comes here again.
    const auto lookUpDue = [this](const StoreWork& work) {
        return work.kept && !work.written && m_keptChecked != m_keptHanded;
    };
    const auto runnable = [this, &open, &lookUpDue] {
        if (m_queue.empty())
            return false;
        orderLaterDays(open);
        const StoreWork& front = m_queue.front();
        if (lookUpDue(front))
            return false;
        if (front.kind == StoreWork::Kind::CloseDay)
            return true;
        // With no close behind them, they go once the start's day check has handed none.
        if (ofLaterDay(front, open) && !m_dayChecked)
            return false;
        return !front.afterLoad || m_results->loaded;
    };
    if (!m_stop && !runnable()) {
        if (m_queue.empty() && !m_busy && m_prepareDone == m_prepareAsked)
            m_drained.notify_all();
        // Idle: a look now and then, for what waits to be kept in time.
        m_changed.wait_for(lock, std::chrono::milliseconds(m_queue.empty() ? 500 : 20));
    }
    if (m_stop || !runnable() || !m_damageReports.empty())
        return false;
    // Work that has waited long enough to be kept goes on disk before it is written, whenever it
    // came: the loop keeps it first. (Taken now, work that came during the wait above, or just
    // after the loop's keeping, would be written unkept.)
    if (!m_keepRefused) {
        const qint64 due = steadyMs() - g_keepAfterMs;
        for (const StoreWork& work : m_queue)
            if (!work.kept && work.handedMs <= due)
                return false;
    }
    batch.clear();
    if (m_queue.front().kind == StoreWork::Kind::CloseDay) {
        batch.push_back(m_queue.front());
    } else {
        const QDate day = m_queue.front().day;
        for (const StoreWork& work : m_queue) {
            if (work.kind != StoreWork::Kind::Round || work.day != day || int(batch.size()) >= kBatchRounds
                || (work.afterLoad && !m_results->loaded) || lookUpDue(work))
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
    startUnkeptCount();
    while (true) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                break;
        }
        keepWaiting(false);
        if (m_unkeptToClear && m_unkeptSaid->load()) {
            std::lock_guard<std::mutex> keptLock(m_keptMutex);
            clearSaidUnkept();
        }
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
        bool keptToCheck = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            keptToCheck = m_keptChecked != m_keptHanded;
        }
        if (keptToCheck && checkWrittenKept() && m_countsRead)
            publishCounts();
        if (!takeBatch(batch)) {
            tellDayClosedWhenDue();
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                break;
            continue;
        }
        Outcome outcome = Outcome::Retry;
        for (int tries = 0; outcome == Outcome::Retry && tries < 3; ++tries) {
            if (batch.front().kind == StoreWork::Kind::CloseDay) {
                outcome = m_days.closeDay(batch.front());
            } else {
                bool openFile = true;
                const QString file = m_days.fileFor(batch.front().day, &openFile);
                outcome = writeRounds(batch, file, openFile);
            }
        }
        if (outcome == Outcome::Done) {
            finished(batch);
            tellDayClosedWhenDue();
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
}

void StoreWriter::tellDayClosedWhenDue()
{
    if (!m_days.closeToTell())
        return;
    const QDate open = m_days.openDay();
    bool hold = false;
    {
        // The close cleared today's figures: the kept rounds of the new day are in the file
        // before it is read back, or they would be missing from them.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_queue.empty()) {
            const StoreWork& front = m_queue.front();
            hold = front.kind == StoreWork::Kind::Round && front.kept && front.day == open
                   && (!front.afterLoad || m_results->loaded);
        }
    }
    if (!hold)
        m_days.tellDayClosed();
}

bool StoreWriter::prepareFile()
{
    // A start (again) reads the open day anew: the day start file may have moved on meanwhile.
    m_days.forgetOpenDay();
    const QString file = path(kFile);
    m_days.adoptNextDayFile();
    for (int tries = 0; tries < 2; ++tries) {
        QSqlDatabase db = m_sql.connection(file);
        if (!db.open()) {
            failed(db.lastError(), file);
            return false;
        }
        LockWait wait;
        wait.attach(db);
        wait.start(StoreSqlWriter::kTryMs);
        // A damaged page anywhere in the file (today's rows too, where inserts never go) is found
        // now, not by a read in the middle of the day: the whole file is read once. The read
        // also rolls back what a cut left in a journal.
        QSqlError error;
        StoreCheck check = quickCheckStore(db, &error);
        bool prepared = false;
        QDate marked;
        if (check == StoreCheck::Sound) {
            // The file carries the mark of its day: one that has none (made by an open, or by an
            // earlier version) is the file of the day restime.txt names.
            prepared = ResStatistics::readDayMark(db, &marked, &error);
            QDate open = m_days.openDay();
            if (prepared && !marked.isValid() && !open.isValid()) {
                quint32 seed = 0;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    std::swap(seed, m_daySeed);
                }
                if (seed != 0)
                    open = m_days.seedOpenDay(seed);
            }
            cutPoint("tables");
            prepared = prepared
                       && ResStatistics::createTablesOn(db, &error,
                                                        !marked.isValid() && open.isValid()
                                                            ? QStringList{ResStatistics::dayMark(open)}
                                                            : QStringList());
            if (!prepared && StoreSqlWriter::classify(error) == StoreSqlWriter::Failure::Damaged)
                check = StoreCheck::Damaged;
        }
        if (prepared) {
            m_days.adoptMarkedDay(marked);
            // The day check of the screen's thread goes by the file's day, not restime.txt's.
            TemperatureChartData* results = m_results;
            const QDate day = m_days.openDay();
            QMetaObject::invokeMethod(
                m_results, [results, day]() { results->openDayRead(day); }, Qt::QueuedConnection);
        }
        if (prepared) {
            // Kept rounds the file holds already count once in what is published below.
            bool keptToCheck = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                keptToCheck = m_keptChecked != m_keptHanded;
            }
            if (keptToCheck)
                markWrittenKept(db);
            DayCounts counts;
            QSqlError gridError;
            if (StoreSqlWriter::readGrid(db, &counts, &gridError)) {
                m_counts = counts;
                m_countsRead = true;
            }
        }
        db.close();
        if (check == StoreCheck::Damaged) {
            if (tries == 0 && setAside(file))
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

bool StoreWriter::setAside(const QString& file, bool freshArchive)
{
    if (!m_days.setDamagedAside(file, freshArchive))
        return false;
    // Today's figures may hold rows of the file set aside (read back at the start, or entered
    // before): they are read again from the fresh one, here, before anything else is written.
    if (QFileInfo(file).absoluteFilePath() == QFileInfo(path(kFile)).absoluteFilePath()) {
        // Every row waiting here goes into the fresh file and counts with the rows not yet in
        // the file: the copy's readable rows count without them.
        QSet<QString> waiting;
        {
            // The kept rounds the copy held are written into the fresh file again: they wait.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (StoreWork& work : m_queue) {
                work.written = false;
                for (const RoundRecord& row : qAsConst(work.rows))
                    waiting.insert(TemperatureChartData::rowIdentity(row));
            }
            ++m_keptHanded;
        }
        m_results->rebuildToday(path(kFile), waiting);
    }
    return true;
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
            setAside(absolute, false);
        m_results->damagedFileHandled(report.first);
    }
}

StoreWriter::Outcome StoreWriter::writeRounds(const std::vector<StoreWork>& batch, const QString& file, bool openFile)
{
    DayCounts grid;
    bool gridRead = false;
    QSqlError lastError;
    switch (m_sql.writeBatch(batch, file, openFile, m_days.dayOf(file), &grid, &gridRead, &lastError)) {
    case Outcome::Done:
        if (gridRead) {
            grid.day = m_days.openDay();
            m_counts = grid;
            m_countsRead = true;
        }
        if (m_warnings.clear())
            qInfo("result rows and hourly counts are written again");
        return Outcome::Done;
    case Outcome::Retry:
        return Outcome::Retry;
    case Outcome::Damaged:
        if (setAside(file))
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
            if (!work.written)
                rows += work.rows.size();
    }
    m_warnings.warn("write", QStringLiteral("%1 result rows and their hourly counts wait for %2: %3")
                                 .arg(rows)
                                 .arg(QFileInfo(file).fileName(), error.text()));
    return StoreSqlWriter::outcomeOf(error);
}

bool StoreWriter::readOpenCounts()
{
    QSqlDatabase db = m_sql.connection(path(kFile));
    if (!db.open())
        return false;
    LockWait wait;
    wait.attach(db);
    wait.start(StoreSqlWriter::kTryMs);
    DayCounts counts;
    QSqlError error;
    const bool read = StoreSqlWriter::readGrid(db, &counts, &error);
    db.close();
    if (read) {
        counts.day = m_days.openDay();
        m_counts = counts;
        m_countsRead = true;
    }
    return read;
}

bool StoreWriter::markWrittenKept(QSqlDatabase& db, int* marked)
{
    const QDate open = m_days.openDay();
    qint64 handed = 0;
    QStringList ids;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handed = m_keptHanded;
        for (const StoreWork& work : m_queue)
            if (work.kept && !work.written && work.kind == StoreWork::Kind::Round && open.isValid() && work.day == open)
                ids << work.id;
    }
    // Only this thread enters rounds in the ledger: what it says now holds until the batch that
    // would write them, which passes them over in its own transaction.
    QSet<QString> written;
    QSqlQuery query(db);
    for (const QString& id : qAsConst(ids)) {
        const bool ran = query.prepare(QStringLiteral("select 1 from store_rounds where id = ?"));
        query.addBindValue(id);
        if (!ran || !query.exec()) {
            // A file without the ledger holds none of them.
            if (query.lastError().databaseText().contains(QStringLiteral("no such table")))
                break;
            return false;
        }
        if (query.next())
            written.insert(id);
        query.finish();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (StoreWork& work : m_queue)
            if (work.kept && written.contains(work.id))
                work.written = true;
        m_keptChecked = std::max(m_keptChecked, handed);
    }
    if (marked)
        *marked = written.size();
    if (!written.isEmpty())
        qInfo("%d rounds kept beside %s are in it already (written before a cut, not yet crossed off): they count once",
              int(written.size()), kFile);
    TemperatureChartData* results = m_results;
    const QStringList inFile = written.values();
    QMetaObject::invokeMethod(
        m_results, [results, inFile]() { results->keptRoundsInFile(inFile); }, Qt::QueuedConnection);
    return true;
}

bool StoreWriter::checkWrittenKept()
{
    QSqlDatabase db = m_sql.connection(path(kFile));
    if (!db.open())
        return false;
    LockWait wait;
    wait.attach(db);
    wait.start(StoreSqlWriter::kTryMs);
    int marked = 0;
    const bool read = markWrittenKept(db, &marked);
    db.close();
    return read && marked > 0;
}

void StoreWriter::publishCounts()
{
    DayCounts counts = m_counts;
    counts.day = m_days.openDay();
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
            // In the file's counts already.
            if ((day.isValid() && work.day != day) || work.written)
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
    {
        // Written rounds are no longer counted as not kept.
        std::lock_guard<std::mutex> keptLock(m_keptMutex);
        noteUnkept();
    }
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
    // Written work an earlier cross-off could not strike out is struck out as soon as the file
    // takes a record again.
    if (!m_uncrossed.isEmpty()) {
        cutPoint("unkeep");
        appendCrossOff({});
    }
    std::vector<StoreWork> toKeep;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const qint64 due = steadyMs() - g_keepAfterMs;
        bool overdue = all;
        for (const StoreWork& work : m_queue)
            if (!work.kept && work.handedMs <= due)
                overdue = true;
        if (!overdue && !m_countUnkept)
            return true;
        if (overdue) {
            for (const StoreWork& work : m_queue)
                if (!work.kept)
                    toKeep.push_back(work);
        }
    }
    // While the kept file refuses work, what came since its last try is counted as not kept
    // right away, not a second later.
    if (toKeep.empty()) {
        noteUnkept();
        return true;
    }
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
    const bool appended = m_journal.append(payloads, halfway);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_keepRefused = !appended;
        m_countUnkept = !appended;
    }
    if (!appended) {
        m_keptWarnings.warn("keep",
                            QStringLiteral("%1 result rows waiting for %2 could not be kept in %3")
                                .arg(rows)
                                .arg(QLatin1String(kFile), QLatin1String(kKeptFile)),
                            RepeatedWarning::Level::Critical);
        // Lost with a cut from now on: their count goes where a full disk still takes it.
        noteUnkept();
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (StoreWork& work : m_queue)
            for (const StoreWork& kept : toKeep)
                if (work.id == kept.id)
                    work.kept = true;
    }
    noteUnkept();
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
        // Nothing kept waits: the file goes; one that cannot go is told what is written.
        const bool present = QFile::exists(path(kKeptFile));
        if (!present || m_journal.remove()) {
            // Never said while rounds wait in a kept file that could not be read.
            if (present && m_unreadKept.isEmpty())
                qInfo("the result rows and hourly counts kept beside %s are written", kFile);
            else if (present)
                qInfo("the result rows and hourly counts kept beside %s since the start are written; %s cannot be read "
                      "yet: what it keeps waits for the next start",
                      kFile, qPrintable(m_unreadKept.join(QStringLiteral(", "))));
            m_keptCrossedOff = 0;
            m_uncrossed.clear();
            m_crossOffWarnings.clear();
            m_keptNotes.clear();
        } else {
            appendCrossOff(ids);
        }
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
        if (m_journal.replace(payloads)) {
            m_keptCrossedOff = 0;
            m_uncrossed.clear();
            m_crossOffWarnings.clear();
        } else {
            appendCrossOff(ids);
        }
    } else {
        // A cut before this record is met at the next start by the ledger of written rounds.
        appendCrossOff(ids);
    }
    // The grid an earlier version kept goes once it is written.
    const QString oldGrid = path(kOldKeptCounts);
    if (gridWritten && QFile::exists(oldGrid) && QFile::remove(oldGrid)) {
        flushPath(m_dir);
        qInfo("the hourly counts an earlier version kept beside %s are written", kFile);
    }
}

bool StoreWriter::appendCrossOff(const QStringList& ids)
{
    const QStringList all = m_uncrossed + ids;
    if (all.isEmpty())
        return true;
    std::function<void()> halfway;
    if (cutHookSet())
        halfway = [] { cutPoint("unkeep-torn"); };
    if (m_journal.append({crossOffPayload(all)}, halfway)) {
        m_uncrossed.clear();
        if (m_crossOffWarnings.clear())
            qInfo("the written rounds are crossed off %s again", kKeptFile);
        return true;
    }
    m_uncrossed = all;
    m_crossOffWarnings.warn("cross-off",
                            QStringLiteral("%1 written rounds cannot be crossed off %2: it names them as waiting until it "
                                           "can be appended to (a start meanwhile finds them written and writes them once)")
                                .arg(all.size())
                                .arg(QLatin1String(kKeptFile)));
    return false;
}

UnkeptCount::Tally StoreWriter::unkeptNow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    UnkeptCount::Tally tally;
    if (!m_countUnkept)
        return tally;
    QSet<qint64> rounds;
    for (const StoreWork& work : m_queue) {
        if (work.kept || work.kind != StoreWork::Kind::Round)
            continue;
        qint64 previous = -1;
        for (const RoundRecord& row : work.rows) {
            // The rows of a round stand together: its start is looked up once.
            const qint64 start = row.roundStart.toMSecsSinceEpoch();
            if (start == previous)
                continue;
            previous = start;
            if (rounds.contains(start))
                continue;
            rounds.insert(start);
            tally.firstMs = tally.rounds == 0 ? start : std::min(tally.firstMs, start);
            tally.lastMs = tally.rounds == 0 ? start : std::max(tally.lastMs, start);
            ++tally.rounds;
        }
    }
    // All written: what comes next has its second to be kept, as ever.
    if (tally.rounds == 0)
        m_countUnkept = false;
    return tally;
}

bool StoreWriter::noteUnkept()
{
    if (!m_unkept.allocated())
        return false;
    const UnkeptCount::Tally tally = m_unkeptCarried.plus(unkeptNow());
    if (m_unkeptKnown && tally == m_unkeptWritten)
        return true;
    if (!m_unkept.write(tally)) {
        m_unkeptWarnings.warn("unkept-count",
                              QStringLiteral("%1 cannot be written: %2 rounds neither written nor kept are not counted "
                                             "for the next start")
                                  .arg(QLatin1String(UnkeptCount::kFile))
                                  .arg(tally.rounds),
                              RepeatedWarning::Level::Critical);
        m_unkeptKnown = false;
        return false;
    }
    m_unkeptWarnings.clear();
    m_unkeptWritten = tally;
    m_unkeptKnown = true;
    return true;
}

void StoreWriter::clearSaidUnkept()
{
    // What the start found is said: from now on the file counts this run's rounds alone.
    const UnkeptCount::Tally carried = m_unkeptCarried;
    m_unkeptCarried = UnkeptCount::Tally();
    m_unkeptKnown = false;
    if (noteUnkept()) {
        m_unkeptToClear = false;
        return;
    }
    // Not cleared yet: counted on (so no later write drops it) and tried again.
    m_unkeptCarried = carried;
}

void StoreWriter::startUnkeptCount()
{
    UnkeptCount::Tally found;
    QString error;
    const UnkeptCount::Found state = m_unkept.read(&found, &error);
    const QString name = QString::fromLatin1(UnkeptCount::kFile);
    std::lock_guard<std::mutex> keptLock(m_keptMutex);
    const bool unreadable = state == UnkeptCount::Found::Unreadable;
    if (unreadable) {
        qCritical("%s cannot be read (%s): rounds may have been lost before this start (neither written into %s nor "
                  "kept in %s) without a count",
                  UnkeptCount::kFile, qPrintable(error), kFile, kKeptFile);
    } else if (found.rounds > 0) {
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        qCritical("%d rounds started between %s and %s were neither written into %s nor kept in %s before this start "
                  "(a full disk, or files that took no byte): they are lost",
                  found.rounds, qPrintable(QDateTime::fromMSecsSinceEpoch(found.firstMs).toString(format)),
                  qPrintable(QDateTime::fromMSecsSinceEpoch(found.lastMs).toString(format)), kFile, kKeptFile);
    }
    if (state == UnkeptCount::Found::Read) {
        m_unkeptWritten = found;
        m_unkeptKnown = true;
    }
    if (unreadable || found.rounds > 0) {
        // Counted on until the results have it; cleared then.
        m_unkeptCarried = found;
        m_unkeptToClear = true;
        TemperatureChartData* results = m_results;
        const std::shared_ptr<std::atomic<bool>> said = m_unkeptSaid;
        QMetaObject::invokeMethod(
            m_results,
            [results, said, found, unreadable, name]() {
                results->unkeptFound(found.rounds, found.firstMs, found.lastMs, unreadable ? name : QString());
                said->store(true);
            },
            Qt::QueuedConnection);
    }
    if (!m_unkept.allocate(&error)) {
        qCritical("%s cannot be made ready (%s): rounds this run could neither write nor keep would not be counted",
                  UnkeptCount::kFile, qPrintable(error));
        return;
    }
    if (state == UnkeptCount::Found::Missing) {
        // Made now, it counts none.
        m_unkeptWritten = UnkeptCount::Tally();
        m_unkeptKnown = true;
    }
}
