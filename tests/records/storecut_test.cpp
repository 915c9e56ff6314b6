// Cuts of the statistics writer's path: a child process (this test binary again, running one
// phase) is killed before each commit, rename and removal the writer makes while it writes
// rounds, keeps them beside the store (and halfway through each append to the kept file),
// crosses them off it and closes a day; or the disk fills up at each step of a day's close, is
// freed a while later and the child is killed once what it made is written. Then the next
// start's recovery is cut the same way at each of its steps, and a last start recovers in full
// (also when the open file or a record of the kept file was damaged before it). Nothing
// acknowledged is lost, nothing is written twice, and in every file the counts agree with the
// rows, each day's rows in that day's file (no day archived twice), and today's figures (the
// statistics, the hourly counters and the temperature curve) are today's rows. Real files, read
// back with the sqlite3 command.
#include "core/globals.h"
#include "core/wallclock.h"
#include "records/keptjournal.h"
#include "records/resstatistics.h"
#include "records/storewriter.h"
#include "records/temperaturechartdata.h"
#include "tests/core/paramtestdb.h"
#include "tests/records/resultrows.h"
#include "tests/support/eventwait.h"
#include "tests/support/filesizelimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QProcess>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char* const kPhaseVariable = "MONITOR_STORECUT_PHASE";
const char* const kCutVariable = "MONITOR_STORECUT_AT";
const char* const kDirVariable = "MONITOR_STORECUT_DIR";
// The read of a kept file (counted from the start's first) that fails, once, as a read error of
// the disk does; 0: none.
const char* const kReadFailVariable = "MONITOR_STORECUT_READ_FAIL";
// Written by a child whose read failed as asked, with the failed file's name.
const char* const kReadFailedFile = "read-failed.txt";
const char* const kAckedFile = "acked.txt";
// What the last start showed of today: its rounds, OK and NG counts and the points of its
// temperature curve ("rounds ok ng points").
const char* const kFiguresFile = "figures.txt";

QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute, second));
}

// The rounds of the run phase, in order: two before midnight, two after.
const std::vector<QDateTime> kRounds = {at(1, 23, 59, 0), at(1, 23, 59, 30), at(2, 0, 0, 10), at(2, 0, 1, 0)};
// The rounds of the fill phase: two before midnight, two after it on a full disk (when the fill
// came by then), two once the disk is free again.
const std::vector<QDateTime> kFillRounds = {at(1, 23, 59, 0), at(1, 23, 59, 30), at(2, 0, 0, 10),
                                            at(2, 0, 1, 0),   at(2, 0, 2, 0),    at(2, 0, 2, 30)};
// The day the recovery starts on.
const QDate kToday(2024, 5, 2);

// ---- The child's side ----

QDateTime g_now;
std::atomic<int> g_steps{0};
std::atomic<int> g_reads{0};
// The fill phase: steps are counted from the close on; the disk filled at the step named.
std::mutex g_fillMutex;
bool g_countSteps = false;
std::unique_ptr<FullDiskHere> g_fullDisk;
std::string g_fillStep;

void appendAck(int round)
{
    QFile acked(QString::fromLatin1(kAckedFile));
    if (acked.open(QIODevice::Append)) {
        acked.write(QByteArray::number(round) + '\n');
        acked.flush();
        ::fsync(acked.handle());
    }
}

void handRound(TemperatureChartData* results, ResStatistics* hourly, const QDateTime& start)
{
    for (int c = 0; c < 2; ++c) {
        for (int d = 0; d < 2; ++d) {
            RoundRecord r;
            r.camera = c;
            r.detect = d;
            r.roundStart = start;
            r.detectStart = start.addMSecs(200 + 100 * d);
            r.result = (c + d) % 3 == 0 ? 1 : 0;
            // A defect region and a temperature region, whose point the curve shows.
            r.roiDetail = {{0, 12, 25, 100, 3}, {9, 30 + 2 * c + d, 20, 60, 3}};
            r.roiResult = {r.result, 1};
            results->setRoundInfo(r);
            results->addRoundToSeries();
            results->insertRound();
            hourly->addResult(start, r.result == 1, c, d);
        }
        results->settleCheck(CheckCount::Counted);
    }
    QCoreApplication::processEvents();
}

std::unique_ptr<ResStatistics> startChild(TemperatureChartData* results)
{
    results->init();
    waitUntil([results] { return results->loaded == 1; }, kPatientWaitMs);
    auto hourly = std::make_unique<ResStatistics>();
    hourly->checkDay();
    // The writer tells the open file's day, which the day check goes by.
    waitUntil([&hourly] { return hourly->dayKnown(); }, kPatientWaitMs);
    QCoreApplication::processEvents();
    return hourly;
}

// What the screens show of today once everything is written and read back: the rounds of the
// statistics, the hourly OK and NG counts of the cameras and checks in use, and the points of the
// temperature curve.
void writeFigures(TemperatureChartData* results, ResStatistics* hourly)
{
    waitUntil([results, hourly] { return results->loaded == 1 && hourly->countsRead(); }, kPatientWaitMs);
    QCoreApplication::processEvents();
    int ok = 0;
    int ng = 0;
    for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 2; ++d)
            for (int h = 0; h < 24; ++h) {
                ok += hourly->counters[c][d].ok[h];
                ng += hourly->counters[c][d].ng[h];
            }
    const int rounds = todaysFigure(*results, g_now.date()).first;
    int points = 0;
    results->chartSource = 0;
    for (const TemperatureChartData::Series& series : results->getSeries())
        points += series.size();
    QFile figures(QString::fromLatin1(kFiguresFile));
    if (figures.open(QIODevice::WriteOnly))
        figures.write(QStringLiteral("%1 %2 %3 %4").arg(rounds).arg(ok).arg(ng).arg(points).toLatin1());
}

// The fill phase: the disk fills up at the `fillAt`-th step counted from the close's hand-over.
// True when it did (the child is then killed once what it made is written).
bool runFillPhase(TemperatureChartData* results, int fillAt)
{
    ::signal(SIGXFSZ, SIG_IGN);
    StoreWriter::setCutHook([fillAt](const char* step) {
        std::lock_guard<std::mutex> lock(g_fillMutex);
        if (g_countSteps && !g_fullDisk && ++g_steps == fillAt) {
            g_fillStep = step;
            g_fullDisk = std::make_unique<FullDiskHere>();
        }
    });
    const auto filled = [] {
        std::lock_guard<std::mutex> lock(g_fillMutex);
        return bool(g_fullDisk);
    };
    g_now = kFillRounds[0];
    auto hourly = startChild(results);
    for (int k = 0; k < 6; ++k) {
        g_now = kFillRounds[size_t(k)];
        if (k == 2) {
            std::lock_guard<std::mutex> lock(g_fillMutex);
            g_countSteps = true;
        }
        hourly->checkDay();
        handRound(results, hourly.get(), kFillRounds[size_t(k)]);
        if (k < 2 && results->writeQueue(kPatientWaitMs))
            appendAck(k);
        if (k == 3) {
            // Until the disk is full or everything is written; then the writer tries on the full
            // disk for a while before it is freed.
            waitUntil([&] { return filled() || results->writeQueue(20); }, kPatientWaitMs);
            if (filled())
                results->writeQueue(300);
            std::lock_guard<std::mutex> lock(g_fillMutex);
            g_countSteps = false;
            g_fullDisk.reset();
        }
    }
    if (results->writeQueue(kPatientWaitMs))
        for (int k = 2; k < 6; ++k)
            appendAck(k);
    StoreWriter::setCutHook(nullptr);
    if (g_fillStep.empty()) {
        results->writeBeforeExit(kPatientWaitMs);
        hourly.reset();
        return false;
    }
    QFile named(QStringLiteral("cut-step.txt"));
    if (named.open(QIODevice::WriteOnly))
        named.write(g_fillStep.c_str());
    named.close();
    return true;
}

// One phase in this process, cut (SIGKILL) at its `cutAt`-th step when that comes; its
// `failRead`-th read of a kept file fails when that comes.
void runPhase(const QByteArray& phase, int cutAt, int failRead)
{
    if (failRead > 0) {
        KeptJournal::setReadFault([failRead](const QString& path) {
            if (++g_reads != failRead)
                return false;
            QFile named(QString::fromLatin1(kReadFailedFile));
            if (named.open(QIODevice::WriteOnly))
                named.write(QFileInfo(path).fileName().toUtf8());
            return true;
        });
    }
    cameraCount = 2;
    detectsPerCamera = 2;
    WallClock::setForTests([] { return g_now; });
    // Every round goes on disk before it is written: each round passes every step.
    StoreWriter::setKeepAfterMs(0);
    StoreWriter::setCutHook([cutAt](const char* step) {
        if (++g_steps == cutAt) {
            // Named for the parent's report of the cut.
            QFile named(QStringLiteral("cut-step.txt"));
            if (named.open(QIODevice::WriteOnly))
                named.write(step);
            named.close();
            ::kill(::getpid(), SIGKILL);
        }
    });
    TemperatureChartData* results = TemperatureChartData::instance();
    if (phase == "fill") {
        // Cut once what was made is written, as a power cut after the disk was freed.
        if (runFillPhase(results, cutAt))
            ::kill(::getpid(), SIGKILL);
    } else if (phase == "run") {
        g_now = kRounds[0];
        auto hourly = startChild(results);
        for (int k = 0; k < 4; ++k) {
            g_now = kRounds[k];
            hourly->checkDay();
            handRound(results, hourly.get(), kRounds[k]);
            if (results->writeQueue(kPatientWaitMs))
                appendAck(k);
        }
        results->writeBeforeExit(kPatientWaitMs);
        hourly.reset();
    } else {
        // A recovery in the small hours, or in the morning (08:00 or later: a day start seeded
        // anew names the new day).
        g_now = phase == "recover-morning" ? at(2, 9, 0) : at(2, 0, 5);
        auto hourly = startChild(results);
        // The start ends its work (the file checked and prepared, what was kept written), however
        // long a loaded machine makes it take: today's figures are read once it is done, not while
        // a kept round still waits for its look-up in the file.
        waitUntil([&results] { return results->writeQueue(1000); }, 6 * kPatientWaitMs);
        writeFigures(results, hourly.get());
        results->writeBeforeExit(kPatientWaitMs);
        hourly.reset();
    }
    StoreWriter::setCutHook(nullptr);
    KeptJournal::setReadFault(nullptr);
    QFile steps(QStringLiteral("steps.txt"));
    if (steps.open(QIODevice::WriteOnly))
        steps.write(QByteArray::number(g_steps.load()));
}

// ---- The parent's side ----

// Runs `phase` in a child process in `dir`, cut at step `cutAt` (0: none), its `failRead`-th
// read of a kept file failing (0: none); true when the cut came, false when the phase ended
// before it.
bool runChild(const QString& dir, const char* phase, int cutAt, int failRead = 0)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPhaseVariable), QString::fromLatin1(phase));
    env.insert(QString::fromLatin1(kCutVariable), QString::number(cutAt));
    env.insert(QString::fromLatin1(kDirVariable), dir);
    env.insert(QString::fromLatin1(kReadFailVariable), QString::number(failRead));
    child.setProcessEnvironment(env);
    // Its log is of no use here and would fill a pipe nobody reads.
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StoreCutChild.Phase"), QStringLiteral("--gtest_brief=1")});
    EXPECT_TRUE(child.waitForFinished(120000)) << phase << " cut at " << cutAt << " did not end";
    if (child.exitStatus() == QProcess::CrashExit)
        return true;
    EXPECT_EQ(child.exitCode(), 0) << phase << " cut at " << cutAt;
    return false;
}

// The name of the step a child was cut at in `dir`.
std::string cutStep(const QString& dir)
{
    QFile named(dir + QStringLiteral("/cut-step.txt"));
    return named.open(QIODevice::ReadOnly) ? named.readAll().toStdString() : std::string("?");
}

QStringList databaseFiles(const QString& dir)
{
    QStringList files;
    if (QFile::exists(dir + QStringLiteral("/ResStatistics.db")))
        files << dir + QStringLiteral("/ResStatistics.db");
    const QDir archive(dir + QStringLiteral("/ResStatistics"));
    for (const QString& name : archive.entryList({QStringLiteral("*.db")}, QDir::Files))
        files << archive.absoluteFilePath(name);
    return files;
}

// The rows of `file` as "roundstart/camera/detect", one each.
QStringList rowNames(const QString& file)
{
    return sqliteValue(file, QStringLiteral("select roundstart || '/' || idx_camera || '/' || idx_detect from res_report"))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The round starts the kept file names, as stored.
QSet<QString> keptRounds(const QString& dir)
{
    QSet<QString> rounds;
    QFile kept(dir + QLatin1Char('/') + QLatin1String(StoreWriter::kKeptFile));
    if (kept.open(QIODevice::ReadOnly))
        for (const QByteArray& line : kept.readAll().split('\n'))
            for (const QJsonValue& row : QJsonDocument::fromJson(line).object().value(QStringLiteral("rows")).toArray())
                rounds.insert(row.toObject().value(QStringLiteral("roundstart")).toString());
    return rounds;
}

// Every file's counts agree with its rows, each row once across the files, each day's rows in
// that day's file; every acknowledged round is there, every round the kept file named before
// the recovery too, and the rounds there have no gap. `setAside`: rows of a file made unreadable
// before the recovery, which stay in its damaged copy (they count as there unless written
// anew); `kept`: the rounds the kept file named then; `made`: the rounds the run made; `lost`:
// rounds of a kept record damaged before the recovery, which may be missing (unless acknowledged)
// without leaving a gap.
void expectWhole(const QString& dir, const std::string& trace, const QSet<QString>& setAside, const QSet<QString>& kept,
                 const std::vector<QDateTime>& made, const QSet<QString>& lost = {})
{
    SCOPED_TRACE(trace);
    QMap<QString, int> copies;
    for (const QString& file : databaseFiles(dir)) {
        SCOPED_TRACE(file.toStdString());
        const QString rows = sqliteValue(file, QStringLiteral("select roundstart || '/' || idx_camera || '/' || idx_detect "
                                                              "from res_report"));
        for (const QString& row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ++copies[row];
        const QString name = QFileInfo(file).fileName();
        // The clock never goes back here: each day is closed once, into one archive (a close
        // applied again after a cut archives a file that is not that day's).
        EXPECT_FALSE(name.contains(QLatin1Char('_'))) << "a day closed twice";
        // Every file is a store: it reads whole and has its tables (an archive a close made of
        // a file that never got them, or of one a cut left unreadable, is not).
        EXPECT_EQ(sqliteValue(file, QStringLiteral("pragma quick_check")), QStringLiteral("ok")) << "not a sound store";
        EXPECT_EQ(sqliteValue(file, QStringLiteral("select count(*) from sqlite_master where name in "
                                                    "('res_report', 'resstatistics', 'store_rounds')")),
                  QStringLiteral("3"))
            << "a store without its tables";
        // The open file is the recovery day's: the day before is closed by then.
        EXPECT_EQ(sqliteValue(file, QStringLiteral("select count(*) from res_report where substr(roundstart, 1, 10) <> '%1'")
                                        .arg(name == QLatin1String("ResStatistics.db") ? kToday.toString(Qt::ISODate)
                                                                                          : name.left(10)))
                      .toInt(),
                  0)
            << "rows of another day in the file";
        // The rows by cell, verdict and hour, against the stored counts.
        int counted[2][2][2][24] = {};
        const QString groups = sqliteValue(
            file, QStringLiteral("select idx_camera, idx_detect, result, cast(substr(roundstart, 12, 2) as int), count(*) "
                                 "from res_report group by 1, 2, 3, 4"));
        for (const QString& line : groups.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList v = line.split(QLatin1Char('|'));
            ASSERT_EQ(v.size(), 5) << line.toStdString();
            counted[v[0].toInt()][v[1].toInt()][v[2].toInt()][v[3].toInt()] = v[4].toInt();
        }
        const QString stored = sqliteValue(file, QStringLiteral("select name, value1, value2 from resstatistics"));
        for (int c = 0; c < 2; ++c) {
            for (int d = 0; d < 2; ++d) {
                for (int ok = 0; ok < 2; ++ok) {
                    QString expected;
                    for (int h = 0; h < 24; ++h)
                        expected += QString::number(counted[c][d][ok][h]) + QLatin1Char(' ');
                    QString text;
                    for (const QString& line : stored.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                        if (line.startsWith(QStringLiteral("C%1_D%2|").arg(c).arg(d)))
                            text = line.section(QLatin1Char('|'), ok ? 1 : 2, ok ? 1 : 2);
                    // A file that never got its tables holds no rows either.
                    if (text.isEmpty() && expected == QString(QStringLiteral("0 ")).repeated(24))
                        continue;
                    EXPECT_EQ(text.toStdString(), expected.toStdString()) << "cell C" << c << "_D" << d << " ok " << ok;
                }
            }
        }
    }
    for (auto it = copies.cbegin(); it != copies.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "written twice: " << it.key().toStdString();

    QFile acked(dir + QLatin1Char('/') + QLatin1String(kAckedFile));
    QList<int> ackedRounds;
    if (acked.open(QIODevice::ReadOnly))
        for (const QByteArray& line : acked.readAll().split('\n'))
            if (!line.isEmpty())
                ackedRounds << line.toInt();
    bool gap = false;
    for (int k = 0; k < int(made.size()); ++k) {
        const QString stamp = made[size_t(k)].toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        int present = 0;
        int aside = 0;
        for (int c = 0; c < 2; ++c) {
            for (int d = 0; d < 2; ++d) {
                const QString row = QStringLiteral("%1/%2/%3").arg(stamp).arg(c).arg(d);
                present += copies.value(row);
                aside += setAside.contains(row) ? 1 : 0;
            }
        }
        if (kept.contains(stamp)) {
            EXPECT_EQ(present, 4) << "round " << k << " kept before the recovery lost";
        }
        if (present == 0)
            present = aside;
        if (ackedRounds.contains(k)) {
            EXPECT_EQ(present, 4) << "acknowledged round " << k << " lost";
        }
        EXPECT_TRUE(present == 0 || present == 4) << "round " << k << " in part";
        if (present == 0 && lost.contains(stamp))
            continue;
        if (present == 0) {
            gap = true;
        } else {
            EXPECT_FALSE(gap) << "round " << k << " is there, an earlier one is not";
        }
    }

    // Today's figures of the last start are today's rows in the open file.
    QFile figures(dir + QLatin1Char('/') + QLatin1String(kFiguresFile));
    ASSERT_TRUE(figures.open(QIODevice::ReadOnly)) << "the last start showed no figures";
    const QString open = dir + QStringLiteral("/ResStatistics.db");
    const QString today = kToday.toString(Qt::ISODate);
    // Every row holds one temperature region: one point each.
    const QString rows = QFile::exists(open) ? sqliteValue(open, QStringLiteral("select count(distinct roundstart), "
                                                                                   "coalesce(sum(result = 1), 0), "
                                                                                   "coalesce(sum(result = 0), 0), "
                                                                                   "count(*) from "
                                                                                   "res_report where roundstart like '%1%'")
                                                                        .arg(today))
                                             : QStringLiteral("0|0|0|0");
    EXPECT_EQ(QString::fromLatin1(figures.readAll()).toStdString(), rows.split(QLatin1Char('|')).join(QLatin1Char(' ')).toStdString())
        << "today's figures (rounds, OK and NG counts, temperature points) are not today's rows";
}

}  // namespace

// The phase a parent asked for, in the folder it named; skipped when run on its own.
TEST(StoreCutChild, Phase)
{
    const QByteArray phase = qgetenv(kPhaseVariable);
    if (phase.isEmpty())
        GTEST_SKIP() << "run by StoreCutTest in a child process";
    QDir::setCurrent(QString::fromLocal8Bit(qgetenv(kDirVariable)));
    runPhase(phase, qEnvironmentVariableIntValue(kCutVariable), qEnvironmentVariableIntValue(kReadFailVariable));
    QCoreApplication::processEvents();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
}

namespace {

// What is damaged on the disk between the cut run and its recovery.
enum class Damage {
    None,
    // The open file made unreadable: the recovery sets it aside as well.
    OpenFile,
    // The length in the header of the kept file's first round changed: the recovery keeps the
    // file aside and writes the rounds of every other record.
    KeptLength,
    // restime.txt emptied, and (in a second recovery of the same cut) removed, after a cut: the
    // recovery, in the morning, goes by the open file's day mark.
    DayStart,
};

// The steps of a day's close, where a cut may leave restime.txt behind the files.
const std::set<std::string> kCloseSteps = {"newday-tables", "close", "newday", "daystart"};

// The payload of the first record of the kept file in `dir` that holds rows; empty when none does.
QByteArray firstKeptRound(const QString& dir)
{
    for (const QByteArray& payload : KeptJournal::read(dir + QLatin1Char('/') + QLatin1String(StoreWriter::kKeptFile)).payloads)
        if (!QJsonDocument::fromJson(payload).object().value(QStringLiteral("rows")).toArray().isEmpty())
            return payload;
    return QByteArray();
}

// The kept file in `dir` with the length of its first round's record changed; the rounds that
// record held into `lost`, the file's bytes after the change into `bytes`.
void damageFirstKeptRound(const QString& dir, QSet<QString>* lost, QByteArray* bytes)
{
    const QByteArray payload = firstKeptRound(dir);
    ASSERT_FALSE(payload.isEmpty());
    QFile file(dir + QLatin1Char('/') + QLatin1String(StoreWriter::kKeptFile));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    *bytes = file.readAll();
    const int header = bytes->indexOf(KeptJournal::frame(payload));
    ASSERT_GE(header, 0);
    // The first digit of the length: the record now ends elsewhere, or past the file's end.
    (*bytes)[header + 1] = bytes->at(header + 1) == '9' ? '8' : '9';
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(*bytes), bytes->size());
    for (const QJsonValue& row : QJsonDocument::fromJson(payload).object().value(QStringLiteral("rows")).toArray())
        lost->insert(row.toObject().value(QStringLiteral("roundstart")).toString());
}

QStringList keptCopies(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("ResStatistics.kept-rows.damaged-*")}, QDir::Files);
}

// The writer cut at each of its steps (the fill phase: the disk filled at each step of a close);
// after each cut the next start's recovery cut at each of its steps, a last start recovering in
// full, after `damage` done between the run and the recovery.
void cutEveryStep(Damage damage, const char* phase = "run")
{
    const std::vector<QDateTime>& made = qstrcmp(phase, "fill") == 0 ? kFillRounds : kRounds;
    const bool damaged = damage == Damage::OpenFile;
    const QString base = QDir::currentPath();
    int runCuts = 0;
    std::set<std::string> runSteps;
    std::set<std::string> recoverySteps;
    for (int cutAt = 1;; ++cutAt) {
        const QString dir = base + QStringLiteral("/run-%1").arg(cutAt);
        const auto fresh = [&](const QString& d) {
            QDir(d).removeRecursively();
            QDir().mkpath(d);
        };
        fresh(dir);
        if (!runChild(dir, phase, cutAt))
            break;
        ++runCuts;
        const std::string runStep = cutStep(dir);
        runSteps.insert(runStep);
        // No round kept at this cut: its recovery is the one without damage.
        if (damage == Damage::KeptLength && firstKeptRound(dir).isEmpty()) {
            QDir(dir).removeRecursively();
            continue;
        }
        // The recovery, cut at each of its steps in a copy of the cut run's folder. With
        // restime.txt spoiled, to keep the time sane: after a cut in the close, emptied with the
        // recovery cut at each step, then removed with a whole recovery; after any other cut,
        // emptied or removed (by turns) with a whole recovery. Both read as no day start.
        const bool inClose = kCloseSteps.count(runStep) == 1;
        // 0: restime.txt emptied, 1: removed.
        int firstSpoil = 0;
        int lastSpoil = 0;
        if (damage == Damage::DayStart) {
            firstSpoil = inClose ? 0 : cutAt % 2;
            lastSpoil = inClose ? 1 : firstSpoil;
        }
        for (int spoil = firstSpoil; spoil <= lastSpoil; ++spoil) {
            const bool cutRecovery = damage != Damage::DayStart || (inClose && spoil == 0);
            for (int recoverAt = cutRecovery ? 1 : 0;; ++recoverAt) {
                const QString again = dir + QStringLiteral("-recover-%1").arg(recoverAt);
                fresh(again);
                QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), dir + QStringLiteral("/."), again});
                const char* recovery = "recover";
                std::string spoiled;
                if (damage == Damage::DayStart) {
                    recovery = "recover-morning";
                    const QString dayStart = again + QStringLiteral("/restime.txt");
                    QFile::remove(dayStart);
                    if (spoil == 0) {
                        QFile empty(dayStart);
                        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
                    }
                    spoiled = spoil == 0 ? ", restime.txt emptied" : ", restime.txt removed";
                }
                QSet<QString> setAside;
                const QString open = again + QStringLiteral("/ResStatistics.db");
                if (damaged && QFileInfo(open).size() > 0) {
                    for (const QString& row : rowNames(open))
                        setAside.insert(row);
                    QFile file(open);
                    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                    file.write(QByteArray(100, 'x'));
                    file.close();
                }
                QSet<QString> kept = keptRounds(again);
                QSet<QString> lost;
                QByteArray damagedKept;
                if (damage == Damage::KeptLength) {
                    damageFirstKeptRound(again, &lost, &damagedKept);
                    ASSERT_FALSE(::testing::Test::HasFatalFailure());
                    kept.subtract(lost);
                }
                QFile::remove(again + QStringLiteral("/cut-step.txt"));
                const bool cut = runChild(again, recovery, recoverAt);
                const std::string recoverStep = cut ? cutStep(again) : std::string("none");
                recoverySteps.insert(recoverStep);
                if (cut)
                    runChild(again, recovery, 0);
                expectWhole(again,
                            std::string(phase) + " at " + std::to_string(cutAt) + " (" + runStep + ")" + spoiled
                                + ", recovery cut at " + std::to_string(recoverAt) + " (" + recoverStep + ")",
                            setAside, kept, made, lost);
                if (damage == Damage::KeptLength) {
                    // The damaged file once, as it was (a recovery cut inside an append to the fresh
                    // kept file leaves a torn end there, which the last start keeps aside too).
                    const QStringList copies = keptCopies(again);
                    int asItWas = 0;
                    for (const QString& name : copies) {
                        QFile copy(again + QLatin1Char('/') + name);
                        asItWas += copy.open(QIODevice::ReadOnly) && copy.readAll() == damagedKept ? 1 : 0;
                    }
                    EXPECT_EQ(asItWas, 1) << "the damaged kept file was not kept aside once as it was; run cut at " << cutAt
                                          << ", recovery cut at " << recoverAt << ": "
                                          << copies.join(QLatin1Char(' ')).toStdString();
                }
                if (damaged && !setAside.isEmpty()) {
                    EXPECT_EQ(QDir(again).entryList({QStringLiteral("ResStatistics.damaged-*.db")}, QDir::Files).size(), 1)
                        << "the unreadable file was not set aside once; run cut at " << cutAt << ", recovery cut at "
                        << recoverAt << ": " << QDir(again).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
                }
                QDir(again).removeRecursively();
                if (!cut || recoverAt == 0 || ::testing::Test::HasFailure())
                    break;
            }
        }
        if (::testing::Test::HasFailure())
            break;
        QDir(dir).removeRecursively();
    }
    EXPECT_GE(runCuts, qstrcmp(phase, "fill") == 0 ? 4 : 8) << "the " << phase << " passed fewer steps than it should";
    if (damage == Damage::DayStart) {
        // Which step of the close a cut's number meets varies with what the writer kept first:
        // some of them at least.
        std::string passed;
        int closeCuts = 0;
        for (const std::string& step : runSteps) {
            passed += " " + step;
            closeCuts += int(kCloseSteps.count(step));
        }
        EXPECT_GE(closeCuts, 2) << "the run was cut at" << passed;
    }
    if (damage == Damage::None && qstrcmp(phase, "run") == 0) {
        // The run and the recovery were each cut before a commit of kept work and before its
        // cross-off off the kept file (whether an append is cut halfway depends on whether the
        // writer kept the work before it could write it).
        for (const char* step : {"commit", "unkeep"})
            EXPECT_EQ(runSteps.count(step), 1u) << "the run was never cut at " << step;
        for (const char* step : {"commit", "unkeep"})
            EXPECT_EQ(recoverySteps.count(step), 1u) << "the recovery was never cut at " << step;
    }
    if (damage == Damage::KeptLength) {
        // The recovery was cut before it kept the damaged file aside and before it wrote it anew.
        EXPECT_EQ(recoverySteps.count("keep-aside"), 1u);
        EXPECT_EQ(recoverySteps.count("convert"), 1u);
    }
}

}  // namespace

namespace {

// The writer cut at each of its steps; after each cut the next start's reads of the kept files
// fail, one at a time, each read once (a transient read error, a bad block), and the start
// after it reads everything. No read that failed is taken for an empty file: nothing the kept
// file held is lost, nothing written twice, and no kept file is left unread.
void failEveryReadOfTheStart()
{
    const QString base = QDir::currentPath();
    int runCuts = 0;
    int failedReads = 0;
    for (int cutAt = 1;; ++cutAt) {
        const QString dir = base + QStringLiteral("/run-%1").arg(cutAt);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        if (!runChild(dir, "run", cutAt))
            break;
        ++runCuts;
        const std::string runStep = cutStep(dir);
        for (int failRead = 1;; ++failRead) {
            const QString again = dir + QStringLiteral("-read-%1").arg(failRead);
            QDir(again).removeRecursively();
            QDir().mkpath(again);
            QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), dir + QStringLiteral("/."), again});
            QFile::remove(again + QStringLiteral("/cut-step.txt"));
            const QSet<QString> kept = keptRounds(again);
            runChild(again, "recover", 0, failRead);
            QFile failed(again + QLatin1Char('/') + QLatin1String(kReadFailedFile));
            const bool readFailed = failed.open(QIODevice::ReadOnly);
            const std::string failedFile = readFailed ? failed.readAll().toStdString() : std::string("none");
            failed.close();
            failedReads += readFailed ? 1 : 0;
            // A start whose reads all succeeded is the last start already.
            if (readFailed)
                runChild(again, "recover", 0);
            const std::string trace = "run at " + std::to_string(cutAt) + " (" + runStep + "), read " +
                                      std::to_string(failRead) + " of the start failed (" + failedFile + ")";
            expectWhole(again, trace, {}, kept, kRounds);
            EXPECT_TRUE(QDir(again).entryList({QStringLiteral("ResStatistics.kept-rows.unread-*")}, QDir::Files).isEmpty())
                << "a kept file is left unread; " << trace;
            QDir(again).removeRecursively();
            if (!readFailed || ::testing::Test::HasFailure())
                break;
        }
        if (::testing::Test::HasFailure())
            break;
        QDir(dir).removeRecursively();
    }
    EXPECT_GE(runCuts, 8) << "the run passed fewer steps than it should";
    EXPECT_GE(failedReads, runCuts) << "fewer reads failed than starts were made";
}

}  // namespace

TEST(StoreCutTest, CutAtEveryStepOfTheWriterThenAReadErrorAtEachReadOfTheStartLosesAndDoublesNothing)
{
    failEveryReadOfTheStart();
}

TEST(StoreCutTest, CutAtEveryStepOfTheWriterAndOfItsRecoveryLosesAndDoublesNothing)
{
    cutEveryStep(Damage::None);
}

TEST(StoreCutTest, CutAtEveryStepOfARecoveryThatSetsADamagedFileAsideLosesAndDoublesNothing)
{
    cutEveryStep(Damage::OpenFile);
}

// A damaged length in the kept file: each recovery, cut at each of its steps (keeping the file
// aside and writing it anew among them), loses that record's round only.
TEST(StoreCutTest, CutAtEveryStepOfARecoveryThatKeepsADamagedKeptFileAsideLosesOnlyTheDamagedRecord)
{
    cutEveryStep(Damage::KeptLength);
}

// restime.txt emptied or removed after a cut at each step of the run (its close among them): the
// recovery, on the next morning (cut at each of its steps after a cut in the close), files each
// day's rounds in that day's file.
TEST(StoreCutTest, DayStartFileEmptiedOrRemovedAfterACutAtEveryStepOfTheRunAndItsCloseMisfilesNothing)
{
    cutEveryStep(Damage::DayStart);
}

TEST(StoreCutTest, DiskFullAtEveryStepOfACloseThenACutAndACutRecoveryLosesDoublesAndMisfilesNothing)
{
    cutEveryStep(Damage::None, "fill");
}
