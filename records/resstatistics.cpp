#include "records/resstatistics.h"

#include "core/globals.h"
#include "core/shellrunner.h"
#include "core/wallclock.h"
#include "records/temperaturechartdata.h"
#include "widgets/warnbox.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace {

const char* const kStatisticsFile = "ResStatistics.db";
const char* const kConnection = "dbResStatistics";
const char* const kDayStartFile = "restime.txt";
// The production day starts at 08:00 local time.
constexpr int kDayStartHour = 8;
// Text 544: the statistics file cannot be opened.
constexpr int kFileErrorText = 544;

const char* const kReportTable =
    "CREATE TABLE IF NOT EXISTS res_report(idx                INTEGER PRIMARY KEY,"
    "roundstart         VARCHAR(32) NOT NULL,detectstart        VARCHAR(32) NOT NULL,"
    "idx_camera         INT NOT NULL,idx_detect         INT NOT NULL,roi_detail         TEXT NOT NULL,"
    "roi_result         TEXT NOT NULL,result             tinyint NOT NULL,description        TEXT,"
    "left_out           TEXT NOT NULL DEFAULT '')";
// Files made before the column existed get it at the end, where no reader by position looks;
// their rows read as counted.
const char* const kLeftOutColumn = "ALTER TABLE res_report ADD COLUMN left_out TEXT NOT NULL DEFAULT ''";
const char* const kStatisticsTable =
    "CREATE TABLE IF NOT EXISTS resstatistics(name VARCHAR(32) NOT NULL, value1 TEXT, value2 TEXT)";
// The identifiers of the rounds written into the file, entered with their rows: a round kept
// beside the store and taken in again is never written twice.
const char* const kLedgerTable = "CREATE TABLE IF NOT EXISTS store_rounds(id TEXT PRIMARY KEY)";

bool makeReportTable(QSqlDatabase& db)
{
    QSqlQuery create(db);
    bool made = create.exec(QString::fromLatin1(kReportTable));
    if (made && !db.record(QStringLiteral("res_report")).contains(QStringLiteral("left_out")))
        made = create.exec(QString::fromLatin1(kLeftOutColumn));
    create.finish();
    return made;
}

}  // namespace

const char* const ResStatistics::kKeptCountsFile = "ResStatistics.kept-counts.txt";

QString ResStatistics::countsText(const std::array<int, 24>& counts)
{
    QString text;
    for (int v : counts)
        text += QStringLiteral("%1 ").arg(v);
    return text;
}

void ResStatistics::parseCounts(const QString& text, std::array<int, 24>& counts)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < words.size() && i < int(counts.size()); ++i)
        counts[i] = words.at(i).toInt();
}

ResStatistics::ResStatistics()
{
    // Opening takes no lock and runs no statement: it only tells whether the file can be a
    // database at all. The writer makes the tables and reads the counts on its own thread.
    const QString connection = QString::fromLatin1(kConnection);
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::contains(connection)
                              ? QSqlDatabase::database(connection, false)
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QString::fromLatin1(kStatisticsFile));
        opened = db.open();
        if (!opened)
            qCritical("cannot open %s: %s", kStatisticsFile, qPrintable(db.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!opened) {
        Warnbox box;
        box.setText(tableText(kFileErrorText));
        box.exec();
        ShellRunner::run(QStringLiteral("reboot"), {});
    }
    loadDayStart();
    TemperatureChartData* results = TemperatureChartData::instance();
    results->setHourlyStore(this);
    // The writer reads the open day's counts as soon as the file lets it, and publishes them.
    results->startWriter()->prepareAgain();
}

ResStatistics::~ResStatistics()
{
    TemperatureChartData* results = TemperatureChartData::instance();
    if (results->hourlyStore() == this)
        results->setHourlyStore(nullptr);
}

QString ResStatistics::rowKey(int camera, int detect)
{
    return QStringLiteral("C%1_D%2").arg(camera).arg(detect);
}

bool ResStatistics::createReportTable()
{
    const QString connection = QStringLiteral("createResDB");
    bool created = false;
    {
        QSqlDatabase createDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        createDb.setDatabaseName(QString::fromLatin1(kStatisticsFile));
        if (createDb.open()) {
            created = makeReportTable(createDb);
            createDb.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return created;
}

bool ResStatistics::createTables()
{
    const QString connection = QStringLiteral("createResRows");
    bool made = false;
    {
        QSqlDatabase rowsDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        rowsDb.setDatabaseName(QString::fromLatin1(kStatisticsFile));
        made = rowsDb.open() && createTablesOn(rowsDb);
        rowsDb.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return made;
}

QString ResStatistics::dayMark(const QDate& day)
{
    return QStringLiteral("day:") + day.toString(Qt::ISODate);
}

bool ResStatistics::readDayMark(QSqlDatabase& db, QDate* day, QSqlError* error)
{
    *day = QDate();
    QSqlQuery query(db);
    // The last one entered: a file of an earlier version may hold several.
    if (!query.exec(QStringLiteral("SELECT id FROM store_rounds WHERE id LIKE 'day:%' ORDER BY rowid DESC LIMIT 1"))) {
        // A file without the ledger has no mark.
        if (query.lastError().databaseText().contains(QStringLiteral("no such table")))
            return true;
        *error = query.lastError();
        return false;
    }
    if (query.next())
        *day = QDate::fromString(query.value(0).toString().mid(4), Qt::ISODate);
    if (query.lastError().isValid()) {
        *error = query.lastError();
        return false;
    }
    return true;
}

bool ResStatistics::createTablesOn(QSqlDatabase& db, QSqlError* error, const QStringList& ledger)
{
    const QStringList tables = db.tables();
    if (tables.contains(QStringLiteral("res_report")) && tables.contains(QStringLiteral("resstatistics"))
        && tables.contains(QStringLiteral("store_rounds"))
        && db.record(QStringLiteral("res_report")).contains(QStringLiteral("left_out"))) {
        QSqlQuery rows(db);
        bool complete = rows.exec(QStringLiteral("select count(*) from resstatistics")) && rows.next()
                        && rows.value(0).toInt() >= kCells * kCells;
        // A damaged page of the counts is the file's: told, not covered by the statements below.
        if (rows.lastError().isValid() && error) {
            *error = rows.lastError();
            return false;
        }
        rows.finish();
        // Entries the ledger holds already are not written again (a file that can only be read
        // is prepared as it is).
        for (const QString& id : ledger) {
            if (!complete)
                break;
            if (id.startsWith(QLatin1String("day:"))) {
                QDate marked;
                QSqlError markError;
                complete = readDayMark(db, &marked, &markError) && dayMark(marked) == id;
            } else {
                rows.prepare(QStringLiteral("SELECT 1 FROM store_rounds WHERE id = ?"));
                rows.addBindValue(id);
                complete = rows.exec() && rows.next();
                rows.finish();
            }
        }
        if (complete)
            return true;
    }
    QSqlQuery create(db);
    if (!create.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        if (error)
            *error = create.lastError();
        return false;
    }
    bool ok = makeReportTable(db) && create.exec(QString::fromLatin1(kStatisticsTable))
              && create.exec(QString::fromLatin1(kLedgerTable));
    // Rows already there keep their counts.
    const QString zeros = countsText(std::array<int, 24>{});
    ok = ok
         && create.prepare(QStringLiteral("INSERT INTO resstatistics(name, value1, value2) SELECT ?, ?, ? "
                                          "WHERE NOT EXISTS (SELECT 1 FROM resstatistics WHERE name = ?)"));
    for (int c = 0; ok && c < kCells; ++c) {
        for (int d = 0; ok && d < kCells; ++d) {
            create.addBindValue(rowKey(c, d));
            create.addBindValue(zeros);
            create.addBindValue(zeros);
            create.addBindValue(rowKey(c, d));
            ok = create.exec();
        }
    }
    for (const QString& id : ledger) {
        // One mark a file: the day it holds now.
        if (ok && id.startsWith(QLatin1String("day:"))) {
            ok = create.prepare(QStringLiteral("DELETE FROM store_rounds WHERE id LIKE 'day:%' AND id <> ?"));
            create.addBindValue(id);
            ok = ok && create.exec();
        }
        ok = ok && create.prepare(QStringLiteral("INSERT OR IGNORE INTO store_rounds(id) VALUES(?)"));
        create.addBindValue(id);
        ok = ok && create.exec();
    }
    if (!ok) {
        if (error)
            *error = create.lastError();
        else
            qWarning("cannot make the tables of %s: %s", qPrintable(db.databaseName()), qPrintable(create.lastError().text()));
    }
    create.finish();
    if (!create.exec(ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")) && ok) {
        ok = false;
        if (error)
            *error = create.lastError();
    }
    return ok;
}

void ResStatistics::loadDayStart()
{
    QFile file(QString::fromLatin1(kDayStartFile));
    if (file.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const uint value = file.readAll().trimmed().toUInt(&ok);
        if (ok) {
            dayStart = value;
            return;
        }
        // An empty or damaged file is treated as missing rather than as 1970.
        qWarning("%s holds no day start; starting a new one", kDayStartFile);
    }
    QDateTime start = WallClock::now();
    if (start.time().hour() < kDayStartHour)
        start = start.addDays(-1);
    start.setTime(QTime(kDayStartHour, 0));
    dayStart = quint32(start.toSecsSinceEpoch());
    // Written by the writer, on its thread, where the open file names no day either.
    TemperatureChartData::instance()->startWriter()->seedDayStart(dayStart);
}

QDate ResStatistics::openDay() const
{
    return QDateTime::fromSecsSinceEpoch(dayStart).date();
}

quint32 ResStatistics::dayStartOf(const QDate& date)
{
    return quint32(QDateTime(date, QTime(kDayStartHour, 0)).toSecsSinceEpoch());
}

void ResStatistics::checkDay()
{
    const QDateTime now = WallClock::now();
    const QDate startDate = openDay();
    if (startDate != now.date()) {
        closeDay(startDate, now);
        // The writer closes whatever day its file holds into the close's day.
        m_dayKnown = true;
    }
    if (!m_dayKnown) {
        // The day start came from restime.txt alone, which may name another day than the file
        // holds (emptied or lost by a cut): rounds of a later day wait until the file's day is
        // known and its close, if any, handed.
        m_dayCheckWaits = true;
        return;
    }
    if (!m_dayCheckTold) {
        // Rounds kept from a later day than the open one waited for the close this check hands.
        m_dayCheckTold = true;
        TemperatureChartData::instance()->startWriter()->dayChecked();
    }
}

void ResStatistics::openDayRead(const QDate& day)
{
    if (m_dayKnown)
        return;
    m_dayKnown = true;
    if (day.isValid() && day != openDay()) {
        qWarning("%s holds %s, not the day %s named (%s): %s is open", kStatisticsFile,
                 qPrintable(day.toString(Qt::ISODate)), kDayStartFile, qPrintable(openDay().toString(Qt::ISODate)),
                 qPrintable(day.toString(Qt::ISODate)));
        dayStart = dayStartOf(day);
        // The counts shown were of the day restime.txt named: the file's come with the writer's
        // next publication.
        m_havePublished = false;
        recount();
    }
    if (m_dayCheckWaits) {
        m_dayCheckWaits = false;
        checkDay();
    }
}

void ResStatistics::closeDay(const QDate& startDate, const QDateTime& now)
{
    const quint32 next = dayStartOf(now.date());
    // The rounds of the closing day go first; the writer closes the day once they are in its
    // file, then writes the new day start.
    TemperatureChartData::instance()->closeDay(startDate, now.date(), next);
    dayStart = next;
    m_havePublished = false;
    // The closed day's counts no longer count here.
    m_handed.erase(std::remove_if(m_handed.begin(), m_handed.end(),
                                  [&now](const QPair<qint64, QPair<QDate, CountDelta>>& h) { return h.second.first != now.date(); }),
                   m_handed.end());
    recount();
}

bool ResStatistics::addResult(int hour, bool isOk, int camera, int detect)
{
    checkDay();
    count(openDay(), hour, isOk, camera, detect);
    return true;
}

bool ResStatistics::addResult(const QDateTime& roundStart, bool isOk, int camera, int detect)
{
    if (!roundStart.isValid())
        return addResult(WallClock::now().time().hour(), isOk, camera, detect);
    // The day its rows go to is still open: counted there, for every camera of the round;
    // the day check closes it once the round's results are handed over.
    if (roundStart.date() == openDay()) {
        count(roundStart.date(), roundStart.time().hour(), isOk, camera, detect);
        m_dayCheckDue = true;
        return true;
    }
    checkDay();
    // A round of another day (the clock moved) counts where its rows go: in its day's archive
    // when there is one, else in the open file.
    count(roundStart.date(), roundStart.time().hour(), isOk, camera, detect);
    return true;
}

void ResStatistics::count(const QDate& day, int hour, bool isOk, int camera, int detect)
{
    if (hour < 0 || hour >= kHours || camera < 0 || camera >= kCells || detect < 0 || detect >= kCells)
        return;
    m_pending.append({day, CountDelta{qint8(camera), qint8(detect), qint8(hour), isOk}});
    if (day == openDay()) {
        HourCounters& cell = counters[camera][detect];
        ++(isOk ? cell.ok : cell.ng)[hour];
    }
    TemperatureChartData::instance()->scheduleWrite();
}

QList<QPair<QDate, CountDelta>> ResStatistics::takeCounts(qint64 seq)
{
    QList<QPair<QDate, CountDelta>> taken;
    taken.swap(m_pending);
    // Only the open day's counts are counted again until the writer has published them.
    const QDate day = openDay();
    for (const auto& delta : taken)
        if (delta.first == day)
            m_handed.append({seq, delta});
    return taken;
}

void ResStatistics::countsPublished(const DayCounts& counts)
{
    if (counts.day != openDay())
        return;
    m_published = counts;
    m_havePublished = true;
    while (!m_handed.isEmpty() && m_handed.first().first <= counts.seq)
        m_handed.removeFirst();
    recount();
}

void ResStatistics::recount()
{
    for (int c = 0; c < kCells; ++c)
        for (int d = 0; d < kCells; ++d)
            counters[c][d] = m_havePublished ? m_published.cells[c][d] : HourCounters();
    const QDate day = openDay();
    auto add = [this, &day](const QPair<QDate, CountDelta>& delta) {
        if (delta.first != day)
            return;
        const CountDelta& c = delta.second;
        ++(c.ok ? counters[c.camera][c.detect].ok : counters[c.camera][c.detect].ng)[c.hour];
    };
    for (const auto& handed : qAsConst(m_handed))
        add(handed.second);
    for (const auto& pending : qAsConst(m_pending))
        add(pending);
}

void ResStatistics::roundWritten(bool written)
{
    if (!m_dayCheckDue || !written)
        return;
    m_dayCheckDue = false;
    checkDay();
}
