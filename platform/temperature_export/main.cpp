// Our stand-in for the external result export program:
//   temperature_export.exe -t FROM TO -c CAMERA -d DETECT -dir FOLDER/ -w WORKDIR/ [-detail TEXT]
// FROM and TO are round starts "yyyy-MM-dd hh:mm:ss.zzz" (both included), CAMERA and DETECT an
// index or -1 for all, WORKDIR the monitor's working directory with ResStatistics.db and the
// ResStatistics/ archive, TEXT the description of the rows wanted. Writes the rows, oldest
// first, as FOLDER/result.csv (UTF-8, a header row, CRLF lines), then prints
// "export finished\r\n" and exits 0. It reads the day files the statistics search reads: a file
// it cannot read is left out, a damaged one (or one set aside as damaged) read up to its damage,
// and each is named on a line of its own before the closing line (records/exportnotes.h). Bad
// arguments (exit 2) or a folder that cannot be written (4): a message on standard error and no
// closing line.
// After the table's own columns each row carries left_out, why the statistics leave it out
// (empty when they count it), and counted, 1 when they count it, else 0: the statistics screen's
// totals of the same range can then be worked out from the file (README.md says how).
#include "records/damagedstore.h"
#include "records/dayarchive.h"
#include "records/exportnotes.h"
#include "records/leftoutmarks.h"
#include "records/readablerows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <cstdio>

namespace {

const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";
const char* const kOutputFile = "result.csv";
constexpr int kBadArguments = 2;
constexpr int kWriteFailed = 4;
// The table's columns from roundstart to description, written as they are stored.
constexpr int kTableColumns = 8;

struct Request {
    QDateTime from;
    QDateTime to;
    int camera = -1;
    int detect = -1;
    QString folder;
    QString workDir;
    bool byDescription = false;
    QString description;
};

int fail(int code, const QString& message)
{
    std::fprintf(stderr, "temperature_export: %s\n", qPrintable(message));
    return code;
}

// False with `error` set when the arguments are not those of the command line above.
bool parseArguments(const QStringList& args, Request* r, QString* error)
{
    const QString format = QString::fromLatin1(kTimeFormat);
    bool haveRange = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& option = args.at(i);
        const int values = option == QLatin1String("-t") ? 2 : 1;
        if (i + values >= args.size()) {
            *error = QStringLiteral("%1 needs %2 value(s)").arg(option).arg(values);
            return false;
        }
        bool ok = true;
        if (option == QLatin1String("-t")) {
            r->from = QDateTime::fromString(args.at(i + 1), format);
            r->to = QDateTime::fromString(args.at(i + 2), format);
            ok = r->from.isValid() && r->to.isValid();
            haveRange = true;
        } else if (option == QLatin1String("-c")) {
            r->camera = args.at(i + 1).toInt(&ok);
            ok = ok && r->camera >= -1;
        } else if (option == QLatin1String("-d")) {
            r->detect = args.at(i + 1).toInt(&ok);
            ok = ok && r->detect >= -1;
        } else if (option == QLatin1String("-dir")) {
            r->folder = args.at(i + 1);
        } else if (option == QLatin1String("-w")) {
            r->workDir = args.at(i + 1);
        } else if (option == QLatin1String("-detail")) {
            r->byDescription = true;
            r->description = args.at(i + 1);
        } else {
            *error = QStringLiteral("unknown argument %1").arg(option);
            return false;
        }
        if (!ok) {
            *error = QStringLiteral("bad value for %1").arg(option);
            return false;
        }
        i += values;
    }
    if (!haveRange || r->folder.isEmpty() || r->workDir.isEmpty()) {
        *error = QStringLiteral("-t, -dir and -w are required");
        return false;
    }
    return true;
}

QString csvField(QString text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Appends the rows of the range in the file open on `db`; false with `error` set when a
// statement failed (the rows read before it stay appended), `damaged` when SQLite called the file
// damaged. `appended` counts the rows.
bool appendRows(QSqlDatabase& db, const Request& r, QByteArray* csv, QString* error, bool* damaged, int* appended)
{
    // A file made before the left_out column has its rows' marks in description only.
    const bool hasLeftOut = db.record(QStringLiteral("res_report")).contains(QStringLiteral("left_out"));
    QString text = QStringLiteral("select roundstart, detectstart, idx_camera, idx_detect, roi_detail, "
                                  "roi_result, result, description, %1 from res_report "
                                  "where roundstart >= ? and roundstart <= ?")
                       .arg(hasLeftOut ? QStringLiteral("left_out") : QStringLiteral("''"));
    if (r.camera >= 0)
        text += QStringLiteral(" and idx_camera = ?");
    if (r.detect >= 0)
        text += QStringLiteral(" and idx_detect = ?");
    if (r.byDescription)
        text += QStringLiteral(" and description = ?");
    text += QStringLiteral(" order by roundstart, idx");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    bool ok = query.prepare(text);
    if (ok) {
        const QString format = QString::fromLatin1(kTimeFormat);
        query.addBindValue(r.from.toString(format));
        query.addBindValue(r.to.toString(format));
        if (r.camera >= 0)
            query.addBindValue(r.camera);
        if (r.detect >= 0)
            query.addBindValue(r.detect);
        if (r.byDescription)
            query.addBindValue(r.description);
        ok = query.exec();
    }
    while (ok && query.next()) {
        QStringList fields;
        for (int c = 0; c < kTableColumns; ++c)
            fields << csvField(query.value(c).toString());
        // Description is the last of the table's columns.
        const QString reason =
            leftOutReason(query.value(kTableColumns).toString(), query.value(kTableColumns - 1).toString());
        fields << csvField(reason) << QString::number(reason.isEmpty() ? 1 : 0);
        *csv += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
        ++*appended;
    }
    if (!query.lastError().isValid())
        return true;
    *error = query.lastError().text();
    *damaged = isDamagedStoreError(query.lastError());
    return false;
}

// Appends the rows of the range that SQLite can still read in the damaged `path`.
void appendReadableRows(const QString& path, const Request& r, QByteArray* csv)
{
    const QString connection = QStringLiteral("readable");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (db.open()) {
            QString error;
            bool damaged = false;
            int appended = 0;
            if (copyReadableRows(path, db, QStringLiteral("readable-source")).table
                && !appendRows(db, r, csv, &error, &damaged, &appended))
                std::fprintf(stderr, "temperature_export: readable rows of %s: %s\n", qPrintable(path), qPrintable(error));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
}

// How one file was read.
enum class FileRead { Whole, InPart, LeftOut };

// Appends the rows of one day file: whole; in part, up to its damage (a damaged archive, or a
// damaged file whose sorted statement fails before its first row); or left out, with `error`
// saying why (rows read before a later failure stay, as the statistics search keeps them).
FileRead readFile(const QString& path, bool openFile, const Request& r, QByteArray* csv, QString* error)
{
    const QString connection = QStringLiteral("export");
    FileRead read = FileRead::LeftOut;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            *error = QStringLiteral("cannot open %1: %2").arg(path, db.lastError().text());
        } else {
            // An archive is checked whole first, as the statistics search does.
            QSqlError checkError;
            bool damaged = !openFile && quickCheckStore(db, &checkError) == StoreCheck::Damaged;
            int appended = 0;
            if (!damaged) {
                QString failure;
                if (appendRows(db, r, csv, &failure, &damaged, &appended)) {
                    read = FileRead::Whole;
                } else {
                    *error = QStringLiteral("cannot read %1: %2").arg(path, failure);
                    damaged = damaged && appended == 0;
                }
            }
            if (damaged)
                read = FileRead::InPart;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (read == FileRead::InPart)
        appendReadableRows(path, r, csv);
    return read;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Request r;
    QString error;
    if (!parseArguments(app.arguments(), &r, &error))
        return fail(kBadArguments, error);

    const QDir work(r.workDir);
    QByteArray csv = "roundstart,detectstart,camera,detect,roi_detail,roi_result,result,description,"
                     "left_out,counted\r\n";
    // A file that cannot be read is left out and named, never a reason to write nothing: the rows
    // of the others are written, as the statistics search counts them.
    QStringList notes;
    if (r.from <= r.to) {
        const QDir archives(work.filePath(QStringLiteral("ResStatistics")));
        const QString openFile = work.filePath(QStringLiteral("ResStatistics.db"));
        const QList<DayFileSpan> files = dayFilesMeeting(archives, openFile, r.from.date(), r.to.date());
        QList<SetAsideFile> copies = setAsideFilesMeeting(archives, openFile, r.from.date(), r.to.date());
        auto readInPart = [&notes](const QDate& day) {
            const QString note = QLatin1String(kExportReadInPartNote) + day.toString(Qt::ISODate);
            if (!notes.contains(note))
                notes << note;
        };
        auto copiesBefore = [&](const QDate& day) {
            while (!copies.isEmpty() && (!day.isValid() || copies.first().day < day)) {
                const SetAsideFile copy = copies.takeFirst();
                readInPart(copy.day);
                appendReadableRows(copy.path, r, &csv);
            }
        };
        for (const DayFileSpan& file : files) {
            if (file.first.isValid())
                copiesBefore(file.first);
            const bool isOpen = file.path == openFile;
            switch (readFile(file.path, isOpen, r, &csv, &error)) {
            case FileRead::Whole:
                break;
            case FileRead::InPart:
                // The open file's day is its own (its mark, or restime.txt the monitor wrote),
                // not this program's clock, which need not be the monitor's: the clock only
                // where neither can be read.
                if (isOpen && !file.last.isValid()) {
                    const QDate day = openFileDay(openFile);
                    readInPart(day.isValid() ? day : QDate::currentDate());
                } else {
                    readInPart(isOpen ? file.last : file.first);
                }
                break;
            case FileRead::LeftOut:
                std::fprintf(stderr, "temperature_export: %s\n", qPrintable(error));
                notes << QLatin1String(kExportLeftOutNote) + file.path;
                break;
            }
        }
        copiesBefore(QDate());
    }

    QSaveFile out(QDir(r.folder).filePath(QString::fromLatin1(kOutputFile)));
    if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size() || !out.commit())
        return fail(kWriteFailed, QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
    for (const QString& note : notes)
        std::fprintf(stdout, "%s\r\n", note.toUtf8().constData());
    std::fputs("export finished\r\n", stdout);
    return 0;
}
