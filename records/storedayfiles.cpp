#include "records/storedayfiles.h"

#include "core/atomicfile.h"
#include "records/damagedstore.h"
#include "records/dayarchive.h"
#include "records/lockwait.h"
#include "records/resstatistics.h"
#include "records/storewriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>

namespace {

const char* const kFile = "ResStatistics.db";
const char* const kArchiveFolder = "ResStatistics";
const char* const kDayStartFile = "restime.txt";

// The ledger's entry naming the day a close opened the file for.
QString dayMark(const QDate& day)
{
    return QStringLiteral("day:") + day.toString(Qt::ISODate);
}

}  // namespace

StoreDayFiles::StoreDayFiles(QString dir, TemperatureChartData* results, StoreSqlWriter& sql, RepeatedWarning& warnings,
                             Hooks hooks)
    : m_dir(std::move(dir))
    , m_results(results)
    , m_sql(sql)
    , m_warnings(warnings)
    , m_hooks(std::move(hooks))
{
}

QString StoreDayFiles::path(const char* name) const
{
    return m_dir + QLatin1Char('/') + QLatin1String(name);
}

void StoreDayFiles::forgetOpenDay()
{
    m_openDayRead = false;
}

QDate StoreDayFiles::openDay()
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

QString StoreDayFiles::fileFor(const QDate& day, bool* openFile)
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

void StoreDayFiles::adoptNextDayFile()
{
    // A close cut after it archived the day and made the next day's file, before that file was
    // put in place: the file the close made (its close entered) is the open one. Made anew here,
    // the close would be applied again and archive it as a second file of the closed day.
    const QString file = path(kFile);
    // A fresh file a cut stopped while it was being made beside a damaged one is nothing.
    for (const char* suffix : {".fresh", ".fresh-journal"})
        QFile::remove(file + QLatin1String(suffix));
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

bool StoreDayFiles::setDamagedAside(const QString& file, bool freshArchive)
{
    const QString name = m_sql.connectionName("write");
    if (QSqlDatabase::contains(name))
        QSqlDatabase::database(name, false).close();
    QString copy;
    StoreWriter::cutPoint("aside");
    const bool moved = setDamagedStoreAside(
        file,
        [&file, freshArchive, this]() {
            // An archive a search met is only set aside; one that rounds of its day are written
            // into is started afresh for them.
            if (!freshArchive && file != path(kFile))
                return true;
            StoreWriter::cutPoint("fresh");
            // Made beside it with its tables and put in place whole: a cut leaves no file there,
            // or a store, never a file without its tables (an archive is never prepared again).
            const QString next = file + QStringLiteral(".fresh");
            for (const char* suffix : {"", "-journal"})
                QFile::remove(next + QLatin1String(suffix));
            const QString fresh = m_sql.connectionName("fresh");
            bool made = false;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fresh);
                db.setDatabaseName(next);
                made = db.open();
                StoreWriter::cutPoint("fresh-tables");
                made = made && ResStatistics::createTablesOn(db);
                db.close();
            }
            QSqlDatabase::removeDatabase(fresh);
            // A reader's open may have made an empty file there meanwhile: it gives way.
            const bool free = !QFileInfo::exists(file) || QFileInfo(file).size() == 0;
            if (!made || !free || ::rename(QFile::encodeName(next).constData(), QFile::encodeName(file).constData()) != 0) {
                QFile::remove(next);
                return false;
            }
            flushPath(QFileInfo(file).absolutePath());
            return true;
        },
        &copy);
    if (!moved)
        return false;
    // What the copy holds of the day stays there for the service engineer.
    const QDate day = file == path(kFile) ? openDay() : QDate::fromString(QFileInfo(file).baseName().left(10), Qt::ISODate);
    const QString counter = m_sql.connectionName("damaged");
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
        m_hooks.countsStale();
    return true;
}

StoreOutcome StoreDayFiles::closeDay(const StoreWork& work)
{
    const QDate open = openDay();
    const QString file = path(kFile);
    bool applied = false;
    if (open != work.today && !closeEntered(work, &applied))
        return StoreOutcome::Paused;
    if (open == work.today || applied) {
        // The day is open already: a close applied before a cut that came before it was crossed
        // off (restime.txt may not name the day yet), or a second close to the same day. Whoever
        // waits for the close to read the open day back still hears of it.
        if (open != work.today)
            writeDayStart(work);
        notifyDayClosed(work.id, work.today, false);
        return StoreOutcome::Done;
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
        QSqlDatabase db = m_sql.connection(file);
        if (!db.open())
            return m_hooks.failed(db.lastError(), file);
        LockWait wait;
        wait.attach(db);
        wait.start(StoreSqlWriter::kTryMs);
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
                    m_hooks.prepareAgain();
                    return StoreOutcome::Paused;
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
                    return StoreOutcome::Done;
                }
                query.finish();
                target = freeArchivePath(folder, closed);
                qInfo("%s", qPrintable(target));
                StoreWriter::cutPoint("close");
                moved = QFile::rename(file, target);
            } else {
                error = query.lastError();
            }
            query.finish();
            query.exec(QStringLiteral("ROLLBACK"));
        }
        db.close();
        if (error.isValid()) {
            if (StoreSqlWriter::classify(error) == StoreSqlWriter::Failure::Damaged) {
                setDamagedAside(file);
                return StoreOutcome::Retry;
            }
            return m_hooks.failed(error, file);
        }
        if (!moved) {
            m_warnings.warn("rename", QStringLiteral("fail rename %1 to %2: the day %3 stays open until it can be moved")
                                          .arg(file, target, closed));
            return StoreOutcome::Paused;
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
            StoreWriter::cutPoint("newday");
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
    return StoreOutcome::Done;
}

void StoreDayFiles::writeDayStart(const StoreWork& work)
{
    StoreWriter::cutPoint("daystart");
    replaceFileContent(path(kDayStartFile), QByteArray::number(work.newDayStart));
    m_openDay = work.today;
    m_openDayRead = true;
    m_hooks.countsStale();
}

bool StoreDayFiles::closeEntered(const StoreWork& work, bool* entered)
{
    *entered = false;
    const QString file = path(kFile);
    if (!QFile::exists(file))
        return true;
    QSqlDatabase db = m_sql.connection(file);
    if (!db.open())
        return false;
    LockWait wait;
    wait.attach(db);
    wait.start(StoreSqlWriter::kTryMs);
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
        if (!read && StoreSqlWriter::classify(query.lastError()) == StoreSqlWriter::Failure::MissingTable)
            read = true;
        if (!read && StoreSqlWriter::classify(query.lastError()) == StoreSqlWriter::Failure::Damaged) {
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

bool StoreDayFiles::enterCloses(const QString& file, const QStringList& closes)
{
    const QString fresh = m_sql.connectionName("fresh");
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

void StoreDayFiles::notifyDayClosed(const QString& id, QDate today, bool reopened)
{
    // Directly: the screen's thread may be waiting for the writer, which waits for that read.
    m_results->dayClosed(today, QString::fromLatin1(kFile), reopened, id);
}
