// The built program's result store across a midnight on a full disk, on the wire: the program
// under Xvfb in a demo working directory, the IO board simulator on a pseudo-terminal opening and
// closing the mould, the program's wall clock moved by a shim loaded into it, and its disk filled
// by lowering its file size limit (its writes then fail as on a full disk). Two rounds at 23:58:30;
// the disk full; four rounds after midnight, whose first closes the day while nothing can be
// written; then the disk freed and two more rounds, or the program cut while the close is still
// tried. Started again at 00:10, every round whose rows reached the disk is in its own day's
// file, the day before is archived once (no second archive of it), and the open file is the new
// day's.
#include "tests/mainwindow/modbusread.h"
#include "tests/support/eventwait.h"
#include "tests/support/monitorprocess.h"
#include "tests/support/ptypair.h"

#include "ioboardsim.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

#include <sys/resource.h>
#include <sys/types.h>

namespace {

constexpr quint16 kRest = 0x3FF;
// Where a person taps the side menu's "生产统计" on the 1920 x 1080 screen.
const QPoint kStatisticsButton(1870, 445);
const QDate kFirstDay(2026, 12, 20);
const QDate kNextDay(2026, 12, 21);

enum class Cut { KilledOnceWritten, TerminatedAfterTheLastRound, KilledWhileTheCloseIsTried };

struct CutCase {
    const char* name;
    Cut cut;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

// The program's log lines of every run: a start renames the runs before's to glog_*.txt.
QString programLog()
{
    const QDir folder(QStringLiteral("relaydir/workspace/LOG"));
    QString text;
    for (const QString& name : folder.entryList({QStringLiteral("glog_*.txt"), QStringLiteral("log*.log")}, QDir::Files, QDir::Time | QDir::Reversed)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// One value read by the sqlite3 command, which waits for the program's lock on the file.
QString storeValue(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), file, sql});
    if (!p.waitForFinished(kPatientWaitMs))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What the working directory and the program's log say of the store, for a failure's message.
std::string storeState()
{
    QString state = QStringLiteral("files: ") + QDir::current().entryList(QDir::Files).join(QLatin1Char(' '))
                    + QStringLiteral("; archives: ")
                    + QDir(QStringLiteral("ResStatistics")).entryList(QDir::Files).join(QLatin1Char(' '))
                    + QStringLiteral("\nrounds: ");
    for (const QString& file : {QStringLiteral("ResStatistics.db"), QStringLiteral("ResStatistics/2026-12-20.db")})
        state += file + QStringLiteral(" [")
                 + storeValue(file, QStringLiteral("select substr(roundstart, 1, 10), count(distinct roundstart) from res_report group by 1"))
                       .replace(QLatin1Char('\n'), QLatin1Char(' '))
                 + QStringLiteral("] ");
    state += QStringLiteral("\nlog:\n");
    for (const QString& line : programLog().split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("ResStatistics")) || line.contains(QLatin1String("restime"))
            || line.contains(QLatin1String("rename")) || line.contains(QLatin1String("kept")) || line.contains(QLatin1String("day")))
            state += line + QLatin1Char('\n');
    }
    return state.toStdString();
}

// Rounds (distinct round starts) of `day` in `file`, read by the sqlite3 command; -1 when the
// file cannot be read.
int roundsOf(const QString& file, const QDate& day)
{
    if (!QFile::exists(file))
        return 0;
    bool ok = false;
    const int rounds = storeValue(file, QStringLiteral("select count(distinct roundstart) from res_report where roundstart like '%1%'")
                                             .arg(day.toString(Qt::ISODate)))
                           .toInt(&ok);
    return ok ? rounds : -1;
}

int allRounds(const QString& file)
{
    bool ok = false;
    const int rounds = storeValue(file, QStringLiteral("select count(distinct roundstart) from res_report")).toInt(&ok);
    return ok ? rounds : -1;
}

class StoreMidnightEndToEnd : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override
    {
        QProcess prepare;
        prepare.start(QStringLiteral("bash"), {QStringLiteral(MONITOR_SOURCE_DIR "/scripts/prepare-demo.sh"), QDir::currentPath()});
        ASSERT_TRUE(prepare.waitForFinished(kProgramStartWaitMs));
        ASSERT_EQ(prepare.exitCode(), 0);
        ASSERT_TRUE(pty.start());
        std::string error;
        ASSERT_TRUE(board.open(pty.deviceEnd().toStdString(), &error)) << error;
        // Outside the working directory: the shim reads it while the disk is full.
        ASSERT_TRUE(clockDir.isValid());
        clockFile = clockDir.filePath(QStringLiteral("clock-offset"));
        program.setEnv(QStringLiteral("MONITOR_SERIAL_PORT"), pty.hostEnd());
        program.setEnv(QStringLiteral("MONITOR_MODBUS_PORT"), QString::number(MonitorProcess::freeTcpPort()));
        program.setEnv(QStringLiteral("LD_PRELOAD"), QStringLiteral(MONITOR_WALLCLOCK_SHIM));
        program.setEnv(QStringLiteral("MONITOR_SHIM_CLOCK_OFFSET"), clockFile);
        // A program built with AddressSanitizer finds the shim loaded before its runtime.
        program.setEnv(QStringLiteral("ASAN_OPTIONS"),
                       QString::fromLocal8Bit(qgetenv("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    }
    void TearDown() override
    {
        program.stop();
        board.close();
    }
    // The program's wall clock shows `at` now and runs on from there.
    void setClock(const QDateTime& at)
    {
        QFile file(clockFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::number(QDateTime::currentDateTime().secsTo(at)));
    }
    // Writes beyond `bytes` fail for the program from now on (0: the disk is full; RLIM_INFINITY:
    // free again).
    void limitFiles(rlim_t bytes)
    {
        struct rlimit limit {};
        ASSERT_EQ(::prlimit(pid_t(program.pid()), RLIMIT_FSIZE, nullptr, &limit), 0);
        limit.rlim_cur = bytes;
        ASSERT_EQ(::prlimit(pid_t(program.pid()), RLIMIT_FSIZE, &limit, nullptr), 0);
    }
    void startProgram()
    {
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(program.answerStartupQuestion());
        ASSERT_TRUE(waitUntil([this] { return (board.heldOutputs() & kRest) == kRest; }, kProgramStartWaitMs))
            << "detecting, outputs at rest";
    }
    int countedCycles() const
    {
        const std::vector<int> counters = readRegisters(quint16(program.modbusPort()), 50, 2);
        return counters.size() == 2u ? counters[1] : -1;
    }
    // One mould opening, checked and counted, and the mould closed again.
    void playRound()
    {
        int before = -1;
        ASSERT_TRUE(waitUntil([&] { return (before = countedCycles()) >= 0; }, kPatientWaitMs));
        board.setInputs(board.inputs() | 1);
        ASSERT_TRUE(waitUntil([&] { return countedCycles() == before + 1; }, kPatientWaitMs)) << "the opening counted";
        ++played;
        const size_t polls = board.hostFrameCount(2);
        board.setInputs(board.inputs() & ~1u);
        ASSERT_TRUE(board.waitForHostFrames(2, polls + 4, kPatientWaitMs)) << "the program stopped polling";
    }
    void playRounds(int count)
    {
        for (int i = 0; i < count; ++i) {
            playRound();
            if (HasFatalFailure())
                return;
        }
    }
    // The statistics screen opened on today's figures, pictured into MONITOR_SHOTS when set.
    void pictureTodaysFigures(const QString& name)
    {
        const QByteArray shots = qgetenv("MONITOR_SHOTS");
        if (shots.isEmpty())
            return;
        // The first touch after a start may only wake the screen; a second one meets the open
        // screen's modal dialog and does nothing. The screen reads today's figures when it
        // opens: a picture a moment later shows them.
        program.click(kStatisticsButton);
        QThread::msleep(1000);
        program.click(kStatisticsButton);
        QThread::msleep(3000);
        QProcess grab;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), program.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        grab.setProcessEnvironment(env);
        grab.start(QStringLiteral(MONITOR_SCREEN_GRAB),
                   {QString::fromLocal8Bit(shots) + QStringLiteral("/%1-%2.png").arg(QLatin1String(GetParam().name), name)});
        EXPECT_TRUE(grab.waitForFinished(kPatientWaitMs));
    }

    PtyPair pty;
    IOBoardSimulator board;
    MonitorProcess program;
    QTemporaryDir clockDir{QStringLiteral("/dev/shm/monitor-clock-XXXXXX")};
    QString clockFile;
    int played = 0;
};

TEST_P(StoreMidnightEndToEnd, EveryRoundOnDiskIsInItsDaysFileAndTheDayIsArchivedOnce)
{
    const Cut cut = GetParam().cut;
    const QString openFile = QStringLiteral("ResStatistics.db");
    const QString archive = QStringLiteral("ResStatistics/%1.db").arg(kFirstDay.toString(Qt::ISODate));

    setClock(QDateTime(kFirstDay, QTime(23, 58, 30)));
    startProgram();
    playRounds(2);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return roundsOf(openFile, kFirstDay) == 2; }, kPatientWaitMs)) << "the first day's rounds written";

    limitFiles(0);
    setClock(QDateTime(kNextDay, QTime(0, 0, 20)));
    playRounds(4);
    ASSERT_FALSE(HasFatalFailure());
    // The close is tried and cannot be done: the first day stays open, nothing is archived. (The
    // open file is not read meanwhile: a reader would roll back the journal a failed write left.)
    EXPECT_FALSE(QFile::exists(archive));

    int onDisk = 6;  // rounds of the next day that must be in its file at the end
    if (cut == Cut::KilledWhileTheCloseIsTried) {
        // Nothing of the next day could be put on the disk.
        onDisk = 0;
        ::kill(pid_t(program.pid()), SIGKILL);
        program.waitForExit(kProgramStartWaitMs);
    } else {
        limitFiles(RLIM_INFINITY);
        playRounds(2);
        ASSERT_FALSE(HasFatalFailure());
        if (cut == Cut::KilledOnceWritten) {
            ASSERT_TRUE(waitUntil([&] { return roundsOf(openFile, kNextDay) == 6; }, kPatientWaitMs))
                << "the next day's rounds written once the disk is free: " << roundsOf(openFile, kNextDay) << "\n" << storeState();
            ::kill(pid_t(program.pid()), SIGKILL);
            program.waitForExit(kProgramStartWaitMs);
        } else {
            ::kill(pid_t(program.pid()), SIGTERM);
            EXPECT_EQ(program.waitForExit(kProgramStartWaitMs), 0);
        }
    }
    program.stop();
    const QStringList afterCut = QDir(QStringLiteral("ResStatistics")).entryList(QDir::Files);

    setClock(QDateTime(kNextDay, QTime(0, 10)));
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    // The start's day check closes the first day if the run before could not.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(archive); }, kPatientWaitMs)) << "archives after the cut: " << afterCut.join(QLatin1Char(' ')).toStdString() << "\n" << storeState();
    ASSERT_TRUE(waitUntil([&] { return roundsOf(openFile, kNextDay) == onDisk; }, kPatientWaitMs))
        << roundsOf(openFile, kNextDay) << " rounds of the next day in " << openFile.toStdString() << "\n" << storeState();
    pictureTodaysFigures(QStringLiteral("after-start"));

    EXPECT_EQ(QDir(QStringLiteral("ResStatistics")).entryList(QDir::Files), QStringList{archive.section(QLatin1Char('/'), 1)})
        << "one archive of the first day, nothing else";
    EXPECT_EQ(roundsOf(archive, kFirstDay), 2);
    EXPECT_EQ(allRounds(archive), 2) << "only the first day's rounds in its archive";
    EXPECT_EQ(allRounds(openFile), onDisk) << "only the next day's rounds in the open file";
    EXPECT_EQ(storeValue(openFile, QStringLiteral("select count(*) from (select roundstart, idx_camera, idx_detect from res_report "
                                                   "group by 1, 2, 3 having count(*) > 1)")),
              QStringLiteral("0"))
        << "a round written twice";
    EXPECT_FALSE(programLog().contains(QStringLiteral("fail rename")));
    std::printf("[ store ] played %d rounds; %s: %d rounds; %s: %d rounds; files: %s\n", played, qPrintable(archive),
                allRounds(archive), qPrintable(openFile), allRounds(openFile),
                qPrintable(QDir::current().entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' '))));
}

INSTANTIATE_TEST_SUITE_P(Cuts, StoreMidnightEndToEnd,
                         ::testing::Values(CutCase{"KilledOnceWritten", Cut::KilledOnceWritten},
                                           CutCase{"TerminatedAfterTheLastRound", Cut::TerminatedAfterTheLastRound},
                                           CutCase{"KilledWhileTheCloseIsTried", Cut::KilledWhileTheCloseIsTried}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

}  // namespace
