// The result export: our stand-in of the export program run as a process on seeded day files,
// and the store's exportData with it, with a failing script and without any program.
#include "records/temperaturechartdata.h"

#include "core/wallclock.h"
#include "tests/core/paramtestdb.h"
#include "tests/records/resultrows.h"
#include "tests/support/eventwait.h"
#include "tests/support/processlocale.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTime>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Path of the built export program in the build tree. runProgram starts it from here, and
// installProgram copies it to kInstalled for the store's tests.
const char* const kBuiltProgram = MONITOR_BINARY_DIR "/relaydir/export_temperature/temperature_export.exe";
// The exact first line every written CSV must have. Its ten names match the ten comma-separated
// fields of each row, which is why section(-3) in the counting test picks out description,
// left_out and counted.
const QString kHeader =
    QStringLiteral("roundstart,detectstart,camera,detect,roi_detail,roi_result,result,description,left_out,counted");

// Every time in this file falls in May 2024, so day 1 belongs in the archive
// ResStatistics/2024-05-01.db and day 2 in the open ResStatistics.db, as seedTwoDays places them.
QDateTime at(int day, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2024, 5, day), QTime(h, m, s, ms));
}

// The detect start is always 250 ms after the round start and the verdict is always 1, so the
// tests tell rows apart only by round start, camera, detect and description. For example,
// row(at(2, 8, 30), 1, 1) gives a detectstart of 08:30:00.250, as the full-row check expects.
SeedRow row(const QDateTime& round, int camera, int detect, const char* description = "")
{
    return {round, round.addMSecs(250), camera, detect, QStringLiteral("[[0,5,25,100,3],[9,41,20,60,3]]"),
            QStringLiteral("[1,1]"), 1, QString::fromLatin1(description)};
}

// 1 May in its archive, 2 May in the open file.
void seedTwoDays()
{
    // The 23:59:59.999 row sits on the last millisecond of 1 May. It shows whether a range ending
    // inside 2 May still reads the archive up to its very end.
    seedRows(QStringLiteral("ResStatistics/2024-05-01.db"),
             {row(at(1, 8, 0), 0, 0, "Regular recording"), row(at(1, 8, 0), 1, 0), row(at(1, 9, 0), 0, 1),
              row(at(1, 23, 59, 59, 999), 1, 1)});
    // The 10:00:00.001 row lies one millisecond after the first test's range end of 2 May 10:00.
    // It must be left out there, and it is the only row the one-millisecond case finds.
    seedRows(QStringLiteral("ResStatistics.db"),
             {row(at(2, 8, 0), 0, 0), row(at(2, 8, 30), 1, 1, "Regular recording"), row(at(2, 10, 0, 0, 1), 0, 0)});
}

// What one run leaves behind. An exitCode of -1 means the process did not finish within the wait,
// and written false means no out/result.csv could be opened.
struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QStringList lines;  // of the CSV file, without the header
    bool written = false;
};

// Runs the program synchronously. Because it always reads the fixed path out/result.csv, a file
// left by an earlier run is read as this run's unless the caller removed ./out first.
ProgramRun runProgram(const QStringList& arguments)
{
    QProcess process;
    process.start(QString::fromUtf8(kBuiltProgram), arguments);
    ProgramRun run;
    // On a 20 s timeout the default ProgramRun is returned, so the tests fail on its exitCode of
    // -1 instead of waiting longer.
    if (!process.waitForFinished(20000))
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    QFile csv(QStringLiteral("out/result.csv"));
    if (csv.open(QIODevice::ReadOnly)) {
        run.written = true;
        // The program ends rows with CRLF. SkipEmptyParts drops the empty piece after the last
        // terminator, so lines holds the header plus one entry per row.
        run.lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    return run;
}

// The positions matter to the failure test. Index 1 is the from stamp, index 4 the camera value
// and index 8 the -dir path. The -w pair is last, so mid(0, 9) drops it. A camera or detect of -1
// is used for "all".
QStringList rangeArguments(const QDateTime& from, const QDateTime& to, int camera, int detect)
{
    return {QStringLiteral("-t"), stampOf(from), stampOf(to), QStringLiteral("-c"), QString::number(camera),
            QStringLiteral("-d"), QString::number(detect), QStringLiteral("-dir"), QDir::currentPath() + "/out/",
            QStringLiteral("-w"), QDir::currentPath() + QLatin1Char('/')};
}

// The round starts of the written rows.
QStringList roundStarts(const ProgramRun& run)
{
    QStringList starts;
    // mid(1) skips the header. Section 0 is the text before the first comma, which is the
    // roundstart field.
    for (const QString& line : run.lines.mid(1))
        starts << line.section(QLatin1Char(','), 0, 0);
    return starts;
}

}  // namespace

// Each case expects exit 0, exactly the closing line on standard output, the header, and the
// listed round starts in order. For example, "camera 1" keeps 1 May 08:00, 1 May 23:59:59.999 and
// 2 May 08:30, the three camera-1 rows of the range.
TEST(ExportProgram, WritesExactlyTheSelectedRows)
{
    seedTwoDays();
    const QDateTime from = at(1, 0, 0);
    const QDateTime to = at(2, 10, 0);
    const struct {
        const char* name;
        QStringList arguments;
        QStringList rounds;
    } cases[] = {
        {"all cameras and detects of both days, the archived last millisecond included",
         rangeArguments(from, to, -1, -1),
         {stampOf(at(1, 8, 0)), stampOf(at(1, 8, 0)), stampOf(at(1, 9, 0)), stampOf(at(1, 23, 59, 59, 999)),
          stampOf(at(2, 8, 0)), stampOf(at(2, 8, 30))}},
        {"camera 1", rangeArguments(from, to, 1, -1),
         {stampOf(at(1, 8, 0)), stampOf(at(1, 23, 59, 59, 999)), stampOf(at(2, 8, 30))}},
        {"detect 0 of camera 0", rangeArguments(from, to, 0, 0), {stampOf(at(1, 8, 0)), stampOf(at(2, 8, 0))}},
        {"regular records only", rangeArguments(from, to, -1, -1) + QStringList{"-detail", "Regular recording"},
         {stampOf(at(1, 8, 0)), stampOf(at(2, 8, 30))}},
        {"a range of one millisecond", rangeArguments(at(2, 10, 0, 0, 1), at(2, 10, 0, 0, 1), -1, -1),
         {stampOf(at(2, 10, 0, 0, 1))}},
    };
    // ./out is emptied before each case because runProgram reads out/result.csv whatever the run
    // did.
    for (const auto& c : cases) {
        QDir(QStringLiteral("out")).removeRecursively();
        QDir().mkpath(QStringLiteral("out"));
        const ProgramRun run = runProgram(c.arguments);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        EXPECT_EQ(run.out, QByteArray("export finished\r\n"));
        ASSERT_TRUE(run.written);
        EXPECT_EQ(run.lines.value(0), kHeader);
        EXPECT_EQ(roundStarts(run), c.rounds);
    }
    // A row in full: the JSON columns quoted, since they hold commas.
    const ProgramRun run = runProgram(rangeArguments(at(2, 8, 30), at(2, 8, 30), -1, -1));
    // The last two fields are empty and 1: these files were seeded without the left_out column, so
    // the row has no mark and is counted.
    EXPECT_EQ(run.lines.value(1), QStringLiteral("2024-05-02 08:30:00.000,2024-05-02 08:30:00.250,1,1,"
                                                 "\"[[0,5,25,100,3],[9,41,20,60,3]]\",\"[1,1]\",1,Regular recording,,1"));
}

// The archive rows keep their marks only in description, while the open-file rows carry a left_out
// column. The expected tails show both read the same way. In old rows a mark in description is
// copied to left_out with counted 0, and "Regular recording" stays counted 1. In new rows counted
// is 0 exactly when left_out is not empty, whatever the description says.
TEST(ExportProgram, EveryRowSaysWhetherTheStatisticsCountIt)
{
    // Today's file has the left_out column; 1 May's was made before it, when the marks were kept
    // in the description.
    auto marked = [](const QDateTime& round, const char* leftOut, const char* description = "") {
        // Only left_out differs from a plain row. seedRows writes it only because the open file is
        // created with the column, the trailing true below.
        SeedRow r = row(round, 0, 0, description);
        r.leftOut = QString::fromLatin1(leftOut);
        return r;
    };
    seedRows(QStringLiteral("ResStatistics/2024-05-01.db"),
             {row(at(1, 8, 0), 0, 0, "Regular recording"), row(at(1, 8, 1), 0, 0, "Manual capture"),
              row(at(1, 8, 2), 0, 0, "Re-checked"), row(at(1, 8, 3), 0, 0, "Alarm clearing")});
    seedRows(QStringLiteral("ResStatistics.db"),
             {marked(at(2, 8, 0), ""), marked(at(2, 8, 1), "Manual capture"), marked(at(2, 8, 2), "Re-checked"),
              marked(at(2, 8, 3), "Alarm clearing", "Regular recording"), marked(at(2, 8, 4), "", "Regular recording")},
             true);
    QDir().mkpath(QStringLiteral("out"));
    const ProgramRun run = runProgram(rangeArguments(at(1, 0, 0), at(2, 23, 0), -1, -1));
    // These are assertions, so the tail comparison never runs on a failed run or a missing header.
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    ASSERT_EQ(run.lines.value(0), kHeader);
    // description, left_out, counted: the last three fields of each row.
    QStringList tails;
    // section(-3) counts fields from the right. This works because no description or mark contains
    // a comma, while the quoted JSON columns further left do.
    for (const QString& line : run.lines.mid(1))
        tails << line.section(QLatin1Char(','), -3);
    EXPECT_EQ(tails, (QStringList{"Regular recording,,1", "Manual capture,Manual capture,0",
                                  "Re-checked,Re-checked,0", "Alarm clearing,Alarm clearing,0", ",,1",
                                  ",Manual capture,0", ",Re-checked,0", "Regular recording,Alarm clearing,0",
                                  "Regular recording,,1"}));
}

// The open file holds 1 May's 10:00 and 11:00 rows even though archives for 2 May and 11 June
// exist. The expected starts require those rows after the 1 May archive's own row.
TEST(ExportProgram, FindsTheOpenFilesRowsWhateverArchivesExist)
{
    // An archive dated 40 days ahead (a run with the clock set forward), and 2 May closed when
    // the clock was set back to 1 May: the open file holds 1 May's later rows.
    seedRows(QStringLiteral("ResStatistics/2024-05-01.db"), {row(at(1, 8, 0), 0, 0)});
    seedRows(QStringLiteral("ResStatistics/2024-05-02.db"), {row(at(2, 8, 0), 0, 0)});
    // This archive lies outside the requested range, so its row must not appear.
    seedRows(QStringLiteral("ResStatistics/2024-06-11.db"), {row(QDateTime(QDate(2024, 6, 11), QTime(8, 0)), 0, 0)});
    seedRows(QStringLiteral("ResStatistics.db"), {row(at(1, 10, 0), 0, 0), row(at(1, 11, 0), 1, 0)});
    QDir().mkpath(QStringLiteral("out"));
    const ProgramRun run = runProgram(rangeArguments(at(1, 0, 0), at(1, 23, 59, 59, 999), -1, -1));
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(roundStarts(run), (QStringList{stampOf(at(1, 8, 0)), stampOf(at(1, 10, 0)), stampOf(at(1, 11, 0))}));
}

// Every bad argument list must give a non-zero exit code, output without the closing line, and
// some text on standard error. Code 2 is expected for argument errors and 4 for an output folder
// that cannot be written.
TEST(ExportProgram, FailuresEndWithoutTheClosingLine)
{
    seedTwoDays();
    QDir().mkpath(QStringLiteral("out"));
    const QStringList good = rangeArguments(at(1, 0, 0), at(2, 10, 0), -1, -1);
    // The first nine entries keep everything up to the -dir path and drop -w with its value.
    QStringList noWorkDir = good.mid(0, 9);
    QStringList badTime = good;
    // Index 1 is the from stamp.
    badTime[1] = QStringLiteral("yesterday");
    QStringList badCamera = good;
    // Index 4 is the camera value following -c.
    badCamera[4] = QStringLiteral("first");
    // In the last case, good.mid(0, 8) ends at "-dir", a path under /proc takes the folder's
    // place, and the working directory is appended again.
    const struct {
        const char* name;
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {"no working directory", noWorkDir, 2},
        {"a time that does not read", badTime, 2},
        {"a camera that is no number", badCamera, 2},
        {"an unknown argument", good + QStringList{"-x"}, 2},
        {"a value missing at the end", good + QStringList{"-detail"}, 2},
        {"a folder that cannot be written", good.mid(0, 8) + QStringList{"/proc/no-such/", "-w", good.last()}, 4},
    };
    for (const auto& c : cases) {
        const ProgramRun run = runProgram(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_FALSE(run.out.contains("export finished")) << c.name;
        EXPECT_FALSE(run.err.isEmpty()) << c.name;
    }
}

// A day file it cannot read is left out and named on a line of its own before the closing line,
// never a reason to write nothing; a damaged one (met damaged, or set aside as such) is read up to
// its damage and its day named. The other days' rows are written whole.
TEST(ExportProgram, ADayItCannotReadIsLeftOutAndNamedAndTheRestWritten)
{
    // The range spans both days completely, so 1 May's count depends only on what the archive lets
    // the program read.
    const QDateTime from = at(1, 0, 0);
    const QDateTime to = at(2, 23, 59, 59, 999);
    // 1 May: 120 rounds of two rows in its archive; 2 May: three rows in the open file.
    QList<SeedRow> firstDay;
    // 120 rounds 10 s apart from 08:00, two cameras each, give 240 rows in the archive.
    // damageMiddleRowPage needs more than four leaf pages to pick one in the middle.
    for (int k = 0; k < 120; ++k) {
        firstDay << row(at(1, 8, 0).addSecs(10 * k), 0, 0) << row(at(1, 8, 0).addSecs(10 * k), 1, 0);
    }
    const QString archive = QStringLiteral("ResStatistics/2024-05-01.db");
    const QStringList secondDay{stampOf(at(2, 8, 0)), stampOf(at(2, 8, 30)), stampOf(at(2, 10, 0, 0, 1))};
    const struct {
        const char* name;
        std::function<void()> spoil;
        QByteArray note;  // the line naming the day, empty for none
        int firstDayRows;  // -1: some, but fewer than all
    } cases[] = {
        {"a sound archive", [] {}, {}, 240},
        {"an empty archive without tables",
         [&] {
             // A zero-byte file has no tables. It is expected to be named by its absolute path
             // under "left out:" and to contribute no rows.
             QFile::remove(archive);
             QFile empty(archive);
             ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
         },
         "left out: " + QFile::encodeName(QDir::current().absoluteFilePath(archive)) + "\r\n", 0},
        {"an archive of other bytes: damaged whole",
         [&] {
             // 4096 non-database bytes make the whole file unreadable. It is still named by its
             // day as "read in part", with zero rows.
             QFile broken(archive);
             ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
             broken.write(QByteArray(4096, 'x'));
         },
         "read in part: 2024-05-01\r\n", 0},
        {"a damaged page in the archive", [&] { damageMiddleRowPage(archive); }, "read in part: 2024-05-01\r\n", -1},
        {"the damaged archive set aside",
         [&] {
             // After damage the archive is renamed to the .damaged- name. The expectation is
             // unchanged, so the program must find 1 May under that name as well.
             damageMiddleRowPage(archive);
             ASSERT_TRUE(QFile::rename(archive, QStringLiteral("ResStatistics/2024-05-01.damaged-2024-05-02.db")));
         },
         "read in part: 2024-05-01\r\n", -1},
    };
    // Each case reseeds both files from scratch, so one case's damage never carries into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("ResStatistics")).removeRecursively();
        QFile::remove(QStringLiteral("ResStatistics.db"));
        seedRows(archive, firstDay);
        seedRows(QStringLiteral("ResStatistics.db"), {row(at(2, 8, 0), 0, 0), row(at(2, 8, 30), 1, 1),
                                                      row(at(2, 10, 0, 0, 1), 0, 0)});
        // spoil runs after seeding, so every case damages the same sound archive.
        c.spoil();
        QDir(QStringLiteral("out")).removeRecursively();
        QDir().mkpath(QStringLiteral("out"));
        const ProgramRun run = runProgram(rangeArguments(from, to, -1, -1));
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        // Any note about 1 May must come before the closing line, which is always last.
        EXPECT_EQ(run.out, c.note + "export finished\r\n");
        ASSERT_TRUE(run.written) << "nothing written";
        const QStringList starts = roundStarts(run);
        // 2 May's three rows are the last three whatever happened to 1 May.
        EXPECT_EQ(starts.mid(starts.size() - 3), secondDay) << "the open file's rows";
        // Everything before those three rows came from the 1 May archive.
        const int firstDayRows = starts.size() - 3;
        if (c.firstDayRows >= 0) {
            EXPECT_EQ(firstDayRows, c.firstDayRows);
        } else {
            // For a damaged middle page, more than 120 rows shows the rows before the damage were
            // kept. Fewer than 240 shows the damaged page was actually met.
            EXPECT_GT(firstDayRows, 240 / 2) << "the damaged page cost the day";
            EXPECT_LT(firstDayRows, 240) << "the damaged page was not met";
        }
    }
}

// The open file damaged whole (no row's date can be read): the export names it by the day the
// monitor's restime.txt names, not by the export program's own clock.
TEST(ExportProgram, ADamagedOpenFileIsNamedByTheMonitorsDay)
{
    // Only the one archive and the unreadable open file exist, so the note can only come from the
    // open file.
    QDir(QStringLiteral("ResStatistics")).removeRecursively();
    seedRows(QStringLiteral("ResStatistics/2024-05-01.db"), {row(at(1, 8, 0), 0, 0)});
    QFile open(QStringLiteral("ResStatistics.db"));
    ASSERT_TRUE(open.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // With no readable row in the open file, its day must come from elsewhere.
    open.write(QByteArray(4096, 'x'));
    open.close();
    QFile dayStart(QStringLiteral("restime.txt"));
    ASSERT_TRUE(dayStart.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // restime.txt holds 2 May 08:00 as decimal seconds since the epoch. The expected note names
    // 2024-05-02 from it, while the program's clock is never set here.
    dayStart.write(QByteArray::number(at(2, 8, 0).toSecsSinceEpoch()));
    dayStart.close();
    QDir(QStringLiteral("out")).removeRecursively();
    QDir().mkpath(QStringLiteral("out"));
    const ProgramRun run = runProgram(rangeArguments(at(1, 0, 0), at(2, 23, 59, 59, 999), -1, -1));
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out.toStdString(), "read in part: 2024-05-02\r\nexport finished\r\n");
    // Only the archive's row survives.
    EXPECT_EQ(roundStarts(run), QStringList{stampOf(at(1, 8, 0))});
}

namespace {

// The path both installers write to. exportData failing before installProgram and succeeding after
// it shows the store runs the file found here.
const QString kInstalled = QString::fromLatin1(TemperatureChartData::kExportProgram);

void installProgram()
{
    QDir().mkpath(QStringLiteral("relaydir/export_temperature"));
    // QFile::copy does not overwrite an existing file, so the file from an earlier test or script
    // is removed first.
    QFile::remove(kInstalled);
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(kBuiltProgram), kInstalled));
}

void installScript(const QByteArray& body)
{
    QDir().mkpath(QStringLiteral("relaydir/export_temperature"));
    QFile script(kInstalled);
    QFile::remove(kInstalled);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The body follows a shebang line, so the shell runs it.
    script.write("#!/bin/sh\n" + body);
    script.close();
    // The owner execute bit is added so the store can start the script as a program.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

// One export, waited for; the outcome it announced.
bool exportOnce(TemperatureChartData& store, int mode)
{
    // The spy is attached before exportData so the finish signal is caught even if it is emitted
    // quickly.
    QSignalSpy finished(&store, &TemperatureChartData::exportFinish);
    store.exportData(mode, QDir::currentPath() + QStringLiteral("/usb"));
    // exportBusy reads 1 while the run is under way and 0 after the finish signal.
    EXPECT_EQ(store.exportBusy, 1);
    EXPECT_TRUE(finished.wait(20000));
    EXPECT_EQ(store.exportBusy, 0);
    // The first argument of the first emission is the outcome. When no signal arrived, false is
    // returned.
    return !finished.isEmpty() && finished.first().first().toBool();
}

// The CSV lines of the only export folder in ./usb.
QStringList exportedLines()
{
    // The store names the folder. Anything other than exactly one folder returns a single
    // diagnostic line, which fails the caller's size check.
    const QStringList folders = QDir(QStringLiteral("usb")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (folders.size() != 1)
        return {QStringLiteral("folders: %1").arg(folders.join(' '))};
    QFile csv(QStringLiteral("usb/%1/result.csv").arg(folders.first()));
    if (!csv.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

}  // namespace

TEST(ResultExport, ReportsTheOutcomeAndLetsTheNextExportStart)
{
    seedTwoDays();
    // The wall clock is fixed, so the export folder's name is known in advance.
    WallClock::setForTests([]() { return at(2, 12, 0); });
    TemperatureChartData store;
    QueryFilter f;
    f.camera = 1;
    f.from = at(1, 0, 0);
    f.to = at(2, 23, 59, 59, 999);
    store.setFilter(f);

    // No program: the start fails, the export ends not ok and the next one may start.
    EXPECT_FALSE(exportOnce(store, 1));

    // Mode 2 with the camera-1 filter is expected to give the header and one row, the 2 May 08:30
    // row.
    installProgram();
    EXPECT_TRUE(exportOnce(store, 2));
    const QStringList lines = exportedLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(1).startsWith(stampOf(at(2, 8, 30)))) << lines.at(1).toStdString();
    // The folder is named by the wall clock's time, milliseconds included.
    EXPECT_TRUE(QDir(QStringLiteral("usb/2024-05-02_12.00.00.000_result")).exists());

    // The outcome is ok only when the closing line appears and the exit code is 0. Split across
    // two writes 0.3 s apart, or sent to standard error, the line still counts.
    const struct {
        const char* name;
        QByteArray script;
        bool ok;
    } scripts[] = {
        {"closing line, then exit 3", "printf 'export finished\\r\\n'; exit 3\n", false},
        {"exit 0 without the closing line", "echo done; exit 0\n", false},
        {"closing line in two pieces", "printf 'export fin'; sleep 0.3; printf 'ished\\r\\n'; exit 0\n", true},
        {"closing line on standard error", "printf 'export finished\\r\\n' >&2\n", true},
    };
    for (const auto& s : scripts) {
        // Each script replaces the previous one at kInstalled before the next export.
        installScript(s.script);
        EXPECT_EQ(exportOnce(store, 1), s.ok) << s.name;
    }
}

// The script keeps the first export busy for 0.5 s. The second call, made with a clock 1 ms later,
// would create a differently named folder if it were not ignored.
TEST(ResultExport, SecondExportWhileOneRunsIsIgnored)
{
    installScript("sleep 0.5; printf 'export finished\\r\\n'\n");
    WallClock::setForTests([]() { return at(2, 12, 0); });
    TemperatureChartData store;
    QueryFilter f;
    f.from = at(2, 0, 0);
    f.to = at(2, 23, 59, 59, 999);
    store.setFilter(f);
    QSignalSpy finished(&store, &TemperatureChartData::exportFinish);
    store.exportData(1, QDir::currentPath() + QStringLiteral("/usb"));
    WallClock::setForTests([]() { return at(2, 12, 0, 1); });
    store.exportData(1, QDir::currentPath() + QStringLiteral("/usb"));
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(finished.first().first().toBool());
    // No second finish arrives within 800 ms, and only one folder exists, so the second call
    // started nothing.
    EXPECT_FALSE(finished.wait(800));
    EXPECT_EQ(QDir(QStringLiteral("usb")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    // The test clock is cleared so later tests see the real time.
    WallClock::setForTests(nullptr);
}

// With an interval of 0 every round is written with description "Regular recording". The check
// type decides only the left_out mark: Counted leaves it empty, ReChecked gives Re-checked,
// AlarmClearing gives Alarm clearing, and Manual gives Manual capture.
TEST(ResultExport, WithEveryRowRegularTheRegularExportHasEveryRowTheStoreWrote)
{
    // Interval 0: every row is a regular record, counted or left out.
    WallClock::setForTests([]() { return at(2, 12, 0); });
    TemperatureChartData store;
    store.init();
    ASSERT_TRUE(waitUntil([&store] { return store.loaded == 1; }, kPatientWaitMs));
    store.setRecordInterval(0);
    const struct {
        const char* name;
        int result;
        bool manual;
        CheckCount how;
    } checks[] = {
        {"counted OK", 1, false, CheckCount::Counted},
        {"NG that a re-check repeats", 0, false, CheckCount::ReChecked},
        {"the re-check, NG: the alarm", 0, false, CheckCount::Counted},
        {"the alarm-clearing re-check", 1, false, CheckCount::AlarmClearing},
        {"a manual capture", 0, true, CheckCount::Manual},
    };
    int second = 0;
    for (const auto& c : checks) {
        RoundRecord r;
        // Rounds start one second apart, 09:00:00 to 09:00:04, so each is its own row.
        r.roundStart = at(2, 9, 0, second++);
        r.detectStart = r.roundStart.addMSecs(100);
        r.result = c.result;
        r.roiDetail = {{9, 40, 20, 60, 3}};
        r.roiResult = {c.result};
        r.manual = c.manual;
        store.setRoundInfo(r);
        store.addRoundToSeries();
        store.insertRound();
        store.settleCheck(c.how);
    }
    // The queue is written to ResStatistics.db before the database is queried.
    ASSERT_TRUE(store.writeQueue());
    // The description column keeps its two values; left_out holds the marks.
    EXPECT_EQ(sqliteValue(QStringLiteral("ResStatistics.db"),
                          QStringLiteral("select group_concat(quote(description) || ' ' || quote(left_out), ';') "
                                         "from res_report")),
              QStringLiteral("'Regular recording' '';'Regular recording' 'Re-checked';'Regular recording' '';"
                             "'Regular recording' 'Alarm clearing';'Regular recording' 'Manual capture'"));

    QDir().mkpath(QStringLiteral("out"));
    const ProgramRun run =
        runProgram(rangeArguments(at(2, 0, 0), at(2, 23, 59, 59, 999), -1, -1) + QStringList{"-detail", "Regular recording"});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    // The header plus all five rows: filtering on "Regular recording" keeps the left-out rows too.
    EXPECT_EQ(run.lines.size(), 1 + 5);
    WallClock::setForTests(nullptr);
}

// A USB folder of a Chinese name chosen on a monitor started without LANG, in the C locale: the
// program is handed the folder as UTF-8 and takes it so, whatever the monitor's locale.
TEST(ResultExport, WritesIntoAFolderOfAChineseNameWhateverTheLocale)
{
    seedTwoDays();
    WallClock::setForTests([]() { return at(2, 12, 0); });
    installProgram();
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        // Each pass runs the store under a different process locale. The folder name is the same
        // non-ASCII text in both passes.
        const ProcessLocale inLocale(locale);
        ASSERT_TRUE(inLocale.set());
        TemperatureChartData store;
        QueryFilter f;
        f.camera = 1;
        f.from = at(1, 0, 0);
        f.to = at(2, 23, 59, 59, 999);
        store.setFilter(f);
        // The locale suffix gives each pass its own folder, so the second pass cannot find the
        // first pass's CSV.
        const QString folder = QDir::currentPath() + QStringLiteral("/usb/导出数据-") + QLatin1String(locale);
        QDir().mkpath(folder);
        QSignalSpy finished(&store, &TemperatureChartData::exportFinish);
        store.exportData(2, folder);
        ASSERT_TRUE(finished.wait(20000));
        // The second signal argument is printed if the export reports a failure.
        EXPECT_TRUE(finished.first().first().toBool()) << finished.first().value(1).toString().toStdString();
        // The export folder is named from the fixed wall clock, 2 May 12:00:00.000.
        QFile csv(folder + QStringLiteral("/2024-05-02_12.00.00.000_result/result.csv"));
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        EXPECT_TRUE(csv.readAll().startsWith(kHeader.toUtf8()));
    }
    WallClock::setForTests(nullptr);
}
