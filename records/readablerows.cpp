#include "records/readablerows.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace {

// Rows read in one statement.
constexpr int kWindowRows = 500;
constexpr qint64 kLastId = std::numeric_limits<qint64>::max();

// Whether the rows from row id `id` on can be reached: a seek whose way leads through a damaged
// page fails, one that passes beside it does not.
bool reachable(QSqlQuery& probe, qint64 id)
{
    probe.addBindValue(id);
    bool ok = probe.exec();
    if (ok) {
        probe.next();
        ok = !probe.lastError().isValid();
    }
    probe.finish();
    return ok;
}

// The first row id after `failed` (where a read failed) from which rows can be reached again,
// into `next`: found by doubling the step, then halving the last one. False when no row id
// beyond it can be reached (the rest of the table is damaged, or there is no more of it).
bool nextReachable(QSqlQuery& probe, qint64 failed, qint64* next)
{
    qint64 unreachable = failed;
    qint64 step = 1;
    qint64 found = 0;
    for (;;) {
        if (kLastId - unreachable < step)
            return false;
        found = unreachable + step;
        if (reachable(probe, found))
            break;
        unreachable = found;
        if (step > kLastId / 2)
            return false;
        step *= 2;
    }
    while (found - unreachable > 1) {
        const qint64 middle = unreachable + (found - unreachable) / 2;
        if (reachable(probe, middle))
            found = middle;
        else
            unreachable = middle;
    }
    *next = found;
    return true;
}

ReadableRows copyRows(QSqlDatabase& from, QSqlDatabase& into)
{
    ReadableRows copied;
    QString create;
    {
        QSqlQuery schema(from);
        if (!schema.exec(QStringLiteral("select sql from sqlite_master where type = 'table' and name = 'res_report'"))
            || !schema.next())
            return copied;
        create = schema.value(0).toString();
    }
    QSqlQuery insert(into);
    if (create.isEmpty() || !insert.exec(create))
        return copied;
    copied.table = true;
    QSqlQuery window(from);
    window.setForwardOnly(true);
    QSqlQuery probe(from);
    probe.setForwardOnly(true);
    if (!window.prepare(QStringLiteral("select rowid, * from res_report where rowid >= ? order by rowid limit ?"))
        || !probe.prepare(QStringLiteral("select rowid from res_report where rowid >= ? order by rowid limit 1")))
        return copied;
    into.transaction();
    int columns = -1;
    qint64 next = std::numeric_limits<qint64>::min();
    for (;;) {
        window.addBindValue(next);
        window.addBindValue(kWindowRows);
        bool failed = !window.exec();
        if (!failed && columns < 0) {
            // The table's own columns, after the row id.
            columns = window.record().count() - 1;
            QStringList marks;
            for (int c = 0; c < columns; ++c)
                marks << QStringLiteral("?");
            insert.prepare(QStringLiteral("insert into res_report values (%1)").arg(marks.join(QLatin1Char(','))));
        }
        int fetched = 0;
        qint64 last = next;
        while (!failed && window.next()) {
            ++fetched;
            last = window.value(0).toLongLong();
            for (int c = 1; c <= columns; ++c)
                insert.addBindValue(window.value(c));
            if (insert.exec())
                ++copied.rows;
        }
        failed = failed || window.lastError().isValid();
        window.finish();
        if (!failed) {
            if (fetched < kWindowRows || last == kLastId)
                break;
            next = last + 1;
            continue;
        }
        // The rows read before the damage are kept; the read goes on behind it.
        ++copied.gaps;
        // Row ids are given from 1 on: a failure before any row was read is looked past from 0.
        const qint64 failedAt = std::max<qint64>(fetched > 0 && last < kLastId ? last + 1 : next, 0);
        if (!nextReachable(probe, failedAt, &next))
            break;
    }
    insert.finish();
    into.commit();
    return copied;
}

}  // namespace

ReadableRows copyReadableRows(const QString& file, QSqlDatabase& into, const QString& connection)
{
    ReadableRows copied;
    {
        QSqlDatabase from = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        from.setDatabaseName(file);
        // Read only: a damaged file is never written, and no file is made where none is.
        from.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (from.open()) {
            copied = copyRows(from, into);
            from.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return copied;
}
