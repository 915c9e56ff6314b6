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
// The closes of the files before, carried into each new day's file, at most.
constexpr int kCarriedCloses = 20;

QString dayMark(const QDate& day)
{
    return ResStatistics::dayMark(day);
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

void StoreDayFiles::adoptMarkedDay(const QDate& day)
{
    if (!day.isValid())
        return;
    if (openDay() != day) {
        qInfo("%s is the file of %s (restime.txt names %s)", kFile, qPrintable(day.toString(Qt::ISODate)),
              m_openDay.isValid() ? qPrintable(m_openDay.toString(Qt::ISODate)) : "no day");
        // restime.txt is only a hint at the open day: it is rebuilt from the mark, whole, so that
        // the next start reads the day the file holds even before the file can be read.
        if (!replaceFileContent(path(kDayStartFile), QByteArray::number(ResStatistics::dayStartOf(day))))
            qWarning("%s cannot be rebuilt from the day %s holds", kDayStartFile, kFile);
    }
    m_openDay = day;
    m_openDayRead = true;
}

QDate StoreDayFiles::seedOpenDay(quint32 dayStart)
{
    if (!replaceFileContent(path(kDayStartFile), QByteArray::number(dayStart)))
        qWarning("%s cannot be written", kDayStartFile);
    m_openDay = QDateTime::fromSecsSinceEpoch(dayStart).date();
    m_openDayRead = true;
    return m_openDay;
}

QDate StoreDayFiles::dayOf(const QString& file)
{
    if (file == path(kFile))
        return openDay();
    return QDate::fromString(QFileInfo(file).fileName().left(10), Qt::ISODate);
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

QDate StoreDayFiles::markOf(const QString& file)
{
    const QString connection = m_sql.connectionName("mark");
    QDate day;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        // Read only: nothing of a damaged file is changed before it is set aside.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlError error;
        if (!db.open() || !ResStatistics::readDayMark(db, &day, &error))
            day = QDate();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return day;
}

bool StoreDayFiles::setDamagedAside(const QString& file, bool freshArchive, bool freshOpenFile)
{
    const QString name = m_sql.connectionName("write");
    if (QSqlDatabase::contains(name))
        QSqlDatabase::database(name, false).close();
    // The day it holds, taken before it goes: its own mark names the copy (searches and exports
    // count the copy's rounds under that day). Where the mark cannot be read, the name says so
    // and carries the day the file was taken for: its archive's date, or the open day.
    QDate day = markOf(file);
    QString label;
    if (day.isValid()) {
        label = day.toString(Qt::ISODate);
    } else {
        day = dayOf(file);
        label = (day.isValid() ? day : QFileInfo(file).lastModified().date()).toString(Qt::ISODate)
                + QLatin1String(kUnmarkedCopyLabel);
        qWarning("no day mark can be read in the damaged %s: its copy is named for %s, %s",
                 file == path(kFile) ? kFile : "archive", qPrintable(label.left(10)),
                 day.isValid() ? "the day it was taken for" : "its last change (no day was known)");
    }
    QString copy;
    StoreWriter::cutPoint("aside");
    const bool moved = setDamagedStoreAside(
        file,
        [&file, &day, freshArchive, freshOpenFile, this]() {
            // An archive a search met is only set aside; one that rounds of its day are written
            // into is started afresh for them. The open file the close met is not started again:
            // the new day's file takes its place.
            if (file == path(kFile) ? !freshOpenFile : !freshArchive)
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
                made = made && ResStatistics::createTablesOn(db, nullptr, day.isValid() ? QStringList{dayMark(day)} : QStringList());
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
        &copy, label);
    if (!moved)
        return false;
    // What the copy holds of the day stays there for the service engineer.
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
    QDate marked;
    if (open != work.today) {
        const StoreOutcome read = closeEntered(work, &applied, &marked);
        if (read != StoreOutcome::Done)
            return read;
    }
    if (open == work.today || applied) {
        // The day is open already: a close applied before a cut that came before it was crossed
        // off (restime.txt may not name the day yet), or a second close to the same day. Whoever
        // waits for the close to read the open day back still hears of it. A close whose file
        // has been closed since (its id carried into the next day's file) leaves restime.txt as
        // the later close wrote it.
        const bool closedSince = marked.isValid() && marked != work.today;
        if (open != work.today && !closedSince && !writeDayStart(work))
            return StoreOutcome::Paused;
        m_warnings.clear();
        noteDayClosed(work.id, work.today, false);
        return StoreOutcome::Done;
    }
    // The day open now closes, whichever it is: a close handed before the open day moved on (kept
    // at an exit, then a start days later closing the day restime.txt named) closes the open day
    // into its own archive, so that every day's rounds and counts stay in that day's file.
    QDate closing = open.isValid() ? open : work.day;
    const QDir folder(path(kArchiveFolder));
    // The closes that opened the file, carried into the next one: a close met again after a cut
    // (kept, not yet crossed off) is known as applied.
    QStringList closes{work.id};
    QString earlier;
    if (QFile::exists(file)) {
        if (!folder.exists() && !QDir().mkpath(folder.absolutePath())) {
            m_warnings.warn("archive-folder", QStringLiteral("fail rename: the folder %1 cannot be made; the day %2 stays open "
                                                             "until it can be moved")
                                                  .arg(folder.absolutePath(), closing.toString(Qt::ISODate)));
            return StoreOutcome::Paused;
        }
        // The file is moved whole: no other connection is inside a transaction while it goes.
        QSqlDatabase db = m_sql.connection(file);
        if (!db.open())
            return m_hooks.failed(db.lastError(), file);
        LockWait wait;
        wait.attach(db);
        wait.start(StoreSqlWriter::kTryMs);
        QSqlError error;
        bool prepared = false;
        bool damaged = false;
        bool empty = false;
        bool moved = false;
        StoreOutcome made = StoreOutcome::Done;
        QString target;
        {
            QSqlQuery query(db);
            // Every step's failure is the close's: a statement whose error is only seen on its
            // first row (a damaged page) is read to its end here.
            const auto run = [&query, &error](const QString& sql) {
                if (!query.exec(sql)) {
                    error = query.lastError();
                    return false;
                }
                return true;
            };
            const auto value = [&query, &error, &run](const QString& sql, QVariant* result) {
                if (!run(sql))
                    return false;
                *result = query.next() ? query.value(0) : QVariant();
                if (query.lastError().isValid()) {
                    error = query.lastError();
                    return false;
                }
                query.finish();
                return true;
            };
            QVariant result;
            // BEGIN EXCLUSIVE takes the lock under which a journal left by a cut is rolled back.
            // The file is archived only as a store with its tables: a file that never got them
            // (made by an open, cut before its tables) gets them first.
            bool ok = run(QStringLiteral("BEGIN EXCLUSIVE"))
                      && value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'store_rounds'"), &result);
            prepared = ok && result.toInt() == 1;
            // The day is archived only as a sound store: a damaged page of its rows or of its
            // ledger (met here or by any step below) sets it aside instead.
            if (ok && prepared) {
                const StoreCheck check = quickCheckStore(db, &error);
                damaged = check == StoreCheck::Damaged;
                ok = check == StoreCheck::Sound;
            }
            if (ok && prepared) {
                ok = run(QStringLiteral("SELECT id FROM store_rounds WHERE id LIKE '%-close-%' ORDER BY rowid DESC LIMIT %1")
                             .arg(kCarriedCloses));
                while (ok && query.next())
                    closes << query.value(0).toString();
                if (ok && query.lastError().isValid()) {
                    error = query.lastError();
                    ok = false;
                }
                query.finish();
            }
            // The file says which day it holds: restime.txt may name an earlier one (a cut came
            // after a close put the file in place, before restime.txt named its day).
            QDate marked;
            if (ok && prepared) {
                ok = ResStatistics::readDayMark(db, &marked, &error);
                if (marked.isValid())
                    closing = marked;
            }
            // A file that holds nothing, of a day archived already, is not archived again: it
            // was started after that day's close (a damaged file set aside after a cut that
            // came before restime.txt named the new day) and goes on as the new day's file.
            if (ok && prepared && !latestArchiveOf(folder, closing.toString(Qt::ISODate)).isEmpty()) {
                ok = value(QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM res_report) AND NOT EXISTS (SELECT 1 FROM "
                                          "resstatistics WHERE trim(replace(value1, '0', '')) <> '' OR "
                                          "trim(replace(value2, '0', '')) <> '')"),
                           &result);
                empty = ok && result.toInt() == 1;
            }
            if (ok && prepared && !empty) {
                // The new day's file is on the disk before the day's file is moved: a close that
                // cannot make it (a full disk) leaves both where they were.
                made = prepareNewDayFile(work, closes, &earlier);
                if (made == StoreOutcome::Done) {
                    target = freeArchivePath(folder, closing.toString(Qt::ISODate));
                    qInfo("%s", qPrintable(target));
                    StoreWriter::cutPoint("close");
                    moved = QFile::rename(file, target);
                }
            }
            if (!ok && !damaged)
                damaged = StoreSqlWriter::classify(error) == StoreSqlWriter::Failure::Damaged;
            query.finish();
            query.exec(QStringLiteral("ROLLBACK"));
            if (!ok && !damaged && !error.isValid())
                error = query.lastError();
        }
        db.close();
        if (damaged)
            return setAsideAtClose(file, error);
        if (error.isValid())
            return m_hooks.failed(error, file);
        if (!prepared) {
            m_hooks.prepareAgain();
            return StoreOutcome::Paused;
        }
        if (empty) {
            QSqlError entering;
            StoreWriter::cutPoint("newday");
            if (!enterCloses(file, work.today, closes, &entering))
                return StoreSqlWriter::classify(entering) == StoreSqlWriter::Failure::Damaged ? setAsideAtClose(file, entering)
                                                                                            : m_hooks.failed(entering, file);
            if (!writeDayStart(work))
                return StoreOutcome::Paused;
            m_warnings.clear();
            noteDayClosed(work.id, work.today, false);
            return StoreOutcome::Done;
        }
        if (made != StoreOutcome::Done)
            return made;
        if (!moved) {
            m_warnings.warn("rename", QStringLiteral("fail rename %1 to %2: the day %3 stays open until it can be moved")
                                          .arg(file, target, closing.toString(Qt::ISODate)));
            return StoreOutcome::Paused;
        }
        for (const char* suffix : {"-journal", "-wal"}) {
            const QString companion = file + QLatin1String(suffix);
            if (QFile::exists(companion) && !QFile::rename(companion, target + QLatin1String(suffix)))
                QFile::remove(companion);
        }
        flushPath(folder.absolutePath());
        flushPath(m_dir);
        qInfo("rename %s.db success", qPrintable(closing.toString(Qt::ISODate)));
    } else {
        const StoreOutcome made = prepareNewDayFile(work, closes, &earlier);
        if (made != StoreOutcome::Done)
            return made;
    }
    // The new day's file into place.
    const bool reopened = !earlier.isEmpty();
    if (reopened) {
        // A date closed before (the clock set back to it) goes on in its own file.
        if (!reopenDayFile(file, earlier)) {
            m_warnings.warn("reopen", QStringLiteral("%1 cannot be taken back as %2: the day %3 opens once it can be")
                                          .arg(earlier, file, work.today.toString(Qt::ISODate)));
            return StoreOutcome::Paused;
        }
    } else {
        const QString next = file + QStringLiteral(".next");
        StoreWriter::cutPoint("newday");
        // A reader's open may have made an empty file there meanwhile: it gives way.
        const bool free = !QFileInfo::exists(file) || QFileInfo(file).size() == 0;
        if (!free || ::rename(QFile::encodeName(next).constData(), QFile::encodeName(file).constData()) != 0) {
            m_warnings.warn("newday", QStringLiteral("the new %1 cannot be put in place: the day %2 opens once it can be")
                                          .arg(QLatin1String(kFile), work.today.toString(Qt::ISODate)));
            return StoreOutcome::Paused;
        }
    }
    if (!flushPath(m_dir)) {
        m_warnings.warn("newday-flush", QStringLiteral("the folder of the new %1 cannot be brought to the disk: the day %2 "
                                                       "opens once it can be")
                                            .arg(QLatin1String(kFile), work.today.toString(Qt::ISODate)));
        return StoreOutcome::Paused;
    }
    if (!writeDayStart(work))
        return StoreOutcome::Paused;
    m_warnings.clear();
    noteDayClosed(work.id, work.today, reopened);
    return StoreOutcome::Done;
}

StoreOutcome StoreDayFiles::prepareNewDayFile(const StoreWork& work, const QStringList& closes, QString* earlier)
{
    const QString file = path(kFile);
    *earlier = latestArchiveOf(QDir(path(kArchiveFolder)), work.today.toString(Qt::ISODate));
    QSqlError error;
    if (!earlier->isEmpty()) {
        // The archive of a date closed before gets the closes and its mark before it is taken
        // back: in place, it is known as the file that close opened.
        StoreWriter::cutPoint("newday-tables");
        if (enterCloses(*earlier, work.today, closes, &error))
            return StoreOutcome::Done;
        if (StoreSqlWriter::classify(error) != StoreSqlWriter::Failure::Damaged)
            return m_hooks.failed(error, *earlier);
        // A damaged archive is set aside; the date goes on in a new file.
        if (!setDamagedAside(*earlier, false, false))
            return StoreOutcome::Paused;
        earlier->clear();
    }
    // The new day's file is made beside the open one with its tables and the closes entered, and
    // put in place whole: a cut leaves no file, or a prepared one, never one without its tables.
    const QString next = file + QStringLiteral(".next");
    for (const char* suffix : {"", "-journal"})
        QFile::remove(next + QLatin1String(suffix));
    StoreWriter::cutPoint("newday-tables");
    if (!enterCloses(next, work.today, closes, &error)) {
        for (const char* suffix : {"", "-journal"})
            QFile::remove(next + QLatin1String(suffix));
        m_warnings.warn("newday-tables", QStringLiteral("the file of %1 cannot be made: %2; the day %3 stays open and what "
                                                        "waits for %1 waits")
                                             .arg(work.today.toString(Qt::ISODate), error.text(),
                                                  openDay().isValid() ? openDay().toString(Qt::ISODate) : QStringLiteral("open")));
        return StoreSqlWriter::outcomeOf(error) == StoreOutcome::WaitedForLock ? StoreOutcome::WaitedForLock
                                                                               : StoreOutcome::Paused;
    }
    return StoreOutcome::Done;
}

StoreOutcome StoreDayFiles::setAsideAtClose(const QString& file, const QSqlError& error)
{
    const QDate day = openDay();
    if (!setDamagedAside(file, false, false))
        return StoreOutcome::Paused;
    qWarning("the day %s closes without its archive: %s is damaged (%s) and set aside",
             day.isValid() ? qPrintable(day.toString(Qt::ISODate)) : "open", kFile,
             error.isValid() ? qPrintable(error.text()) : "its check finds damaged pages");
    return StoreOutcome::Retry;
}

bool StoreDayFiles::writeDayStart(const StoreWork& work)
{
    StoreWriter::cutPoint("daystart");
    if (!replaceFileContent(path(kDayStartFile), QByteArray::number(work.newDayStart))) {
        m_warnings.warn("daystart", QStringLiteral("%1 cannot be written: the close to %2 is done once it names the day")
                                        .arg(QLatin1String(kDayStartFile), work.today.toString(Qt::ISODate)));
        return false;
    }
    m_openDay = work.today;
    m_openDayRead = true;
    m_hooks.countsStale();
    return true;
}

StoreOutcome StoreDayFiles::closeEntered(const StoreWork& work, bool* entered, QDate* marked)
{
    *entered = false;
    *marked = QDate();
    const QString file = path(kFile);
    if (!QFile::exists(file))
        return StoreOutcome::Done;
    QSqlDatabase db = m_sql.connection(file);
    if (!db.open())
        return m_hooks.failed(db.lastError(), file);
    LockWait wait;
    wait.attach(db);
    wait.start(StoreSqlWriter::kTryMs);
    QSqlError error;
    bool read = false;
    {
        QSqlQuery query(db);
        // Its own id, or the mark of the day it opens: a close of the same day handed by a later
        // run (the close was applied, a cut came before restime.txt named the day) is applied.
        query.prepare(QStringLiteral("SELECT 1 FROM store_rounds WHERE id = ?"));
        query.addBindValue(work.id);
        read = query.exec();
        *entered = read && query.next();
        if (read && query.lastError().isValid())
            read = false;
        error = query.lastError();
        query.finish();
        if (read) {
            read = ResStatistics::readDayMark(db, marked, &error);
            *entered = *entered || (read && *marked == work.today);
        }
        // A file without the ledger (an earlier version's, or one not yet prepared) has none.
        if (!read && StoreSqlWriter::classify(error) == StoreSqlWriter::Failure::MissingTable)
            read = true;
    }
    db.close();
    if (read)
        return StoreOutcome::Done;
    if (StoreSqlWriter::classify(error) == StoreSqlWriter::Failure::Damaged)
        return setAsideAtClose(file, error);
    return m_hooks.failed(error, file);
}

bool StoreDayFiles::enterCloses(const QString& file, const QDate& day, const QStringList& closes, QSqlError* error)
{
    const QString fresh = m_sql.connectionName("fresh");
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fresh);
        db.setDatabaseName(file);
        made = db.open();
        if (!made) {
            *error = db.lastError();
        } else {
            LockWait wait;
            wait.attach(db);
            wait.start(StoreSqlWriter::kTryMs);
            made = ResStatistics::createTablesOn(db, error, QStringList(closes) << dayMark(day));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(fresh);
    return made;
}

void StoreDayFiles::noteDayClosed(const QString& id, QDate today, bool reopened)
{
    // Two closes without a word between them: the first is told now (nothing read waits for it
    // any more than for the second).
    if (m_told.pending)
        tellDayClosed();
    m_told = DayClosedNotice{true, id, today, reopened};
}

void StoreDayFiles::tellDayClosed()
{
    if (!m_told.pending)
        return;
    const DayClosedNotice notice = m_told;
    m_told = DayClosedNotice();
    // Directly: the screen's thread may be waiting for the writer, which waits for that read.
    m_results->dayClosed(notice.today, QString::fromLatin1(kFile), notice.reopened, notice.id);
}
