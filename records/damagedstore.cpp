#include "records/damagedstore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QThread>
#include <QVariant>

#include <sys/stat.h>

namespace {

constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;
// Files SQLite keeps beside a database; a journal left beside the fresh file would be played
// back into it, so each goes with the damaged copy.
const char* const kCompanions[] = {"-journal", "-wal", "-shm"};
// One name per thread: the writer of the statistics and the screen's thread both look.
QString probeConnection()
{
    return QStringLiteral("damagedStoreProbe-%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
}

}  // namespace

bool isDamagedStoreError(const QSqlError& error)
{
    // Extended codes carry the primary code in their low byte.
    const int code = error.nativeErrorCode().toInt() & 0xFF;
    return code == kSqliteCorrupt || code == kSqliteNotADatabase;
}

bool storeFileDamaged(const QString& file)
{
    if (!QFileInfo(file).isFile())
        return false;
    bool damaged = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probeConnection());
        db.setDatabaseName(file);
        // Read only: the probe must not change (nor create) what it looks at.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            // Reading the schema checks the header, and the page count against the file's
            // length, so a file of other bytes or a cut one fails here.
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
                damaged = isDamagedStoreError(query.lastError());
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(probeConnection());
    return damaged;
}

StoreCheck quickCheckStore(QSqlDatabase& db, QSqlError* error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA quick_check"))) {
        *error = query.lastError();
        return isDamagedStoreError(*error) ? StoreCheck::Damaged : StoreCheck::Failed;
    }
    // One row "ok", or a row per fault found.
    StoreCheck check = StoreCheck::Failed;
    if (query.next())
        check = query.value(0).toString() == QLatin1String("ok") ? StoreCheck::Sound : StoreCheck::Damaged;
    if (check == StoreCheck::Failed) {
        *error = query.lastError();
        if (isDamagedStoreError(*error))
            check = StoreCheck::Damaged;
    }
    query.finish();
    return check;
}

quint64 storeFileIdentity(const QString& file)
{
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return 0;
    return quint64(info.st_ino);
}

QString damagedCopyPath(const QString& file)
{
    return damagedCopyPath(file, QString());
}

QString damagedCopyPath(const QString& file, const QString& label)
{
    const QFileInfo info(file);
    const QString date = label.isEmpty() ? info.lastModified().date().toString(QStringLiteral("yyyy-MM-dd")) : label;
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".damaged-") + date;
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString path = base + suffix;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QStringLiteral("_%1").arg(n) + suffix;
    return path;
}

bool replaceDamagedStore(const QString& file, const std::function<bool()>& makeFresh)
{
    if (!storeFileDamaged(file))
        return false;
    return setDamagedStoreAside(file, makeFresh);
}

bool setDamagedStoreAside(const QString& file, const std::function<bool()>& makeFresh, QString* copyPath)
{
    return setDamagedStoreAside(file, makeFresh, copyPath, QString());
}

bool setDamagedStoreAside(const QString& file, const std::function<bool()>& makeFresh, QString* copyPath,
                          const QString& label)
{
    const QString copy = damagedCopyPath(file, label);
    if (!QFile::rename(file, copy)) {
        qWarning("%s is damaged and cannot be moved aside to %s; it stays in use", qPrintable(file), qPrintable(copy));
        return false;
    }
    for (const char* companion : kCompanions) {
        const QString from = file + QLatin1String(companion);
        // A companion that cannot follow must still not meet the fresh file.
        if (QFileInfo::exists(from) && !QFile::rename(from, copy + QLatin1String(companion)))
            QFile::remove(from);
    }
    if (copyPath)
        *copyPath = copy;
    const bool made = makeFresh();
    if (!QFileInfo::exists(file))
        qWarning("%s is damaged: kept as %s", qPrintable(file), qPrintable(copy));
    else
        qWarning("%s is damaged: kept as %s, a new %s is started%s", qPrintable(file), qPrintable(copy),
                 qPrintable(file), made ? "" : " (its tables could not be made yet)");
    return true;
}
