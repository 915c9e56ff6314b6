// The IO board simulator program as the demo runs it: on one end of a socat pty pair, driven by
// text commands through its control FIFO and stdin.
#include "io/ioframe.h"
#include "io/ioserialline.h"
#include "tests/support/ptypair.h"

#include "framelog.h"
#include "ioboardsim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<quint8>;

struct CommandCase {
    const char* line;
    const char* reply;  // expected start of the reply
};

// The cases run in order on one board, so each reply shows the state the earlier lines left. Input
// numbers 1 to 10 stand for bits 0 to 9: "in 1 off" clears 0x001 from 0x321, giving 0x320, and "in
// 10 off" clears 0x200, giving 0x120. The final checks show that the rejected commands changed
// neither the inputs nor the held outputs.
TEST(IOBoardSimText, CommandsAndTheirReplies)
{
    IOBoardSimulator board;
    const CommandCase cases[] = {
        { "inputs 321", "inputs 0x321" },
        { "in 1 off", "inputs 0x320" },
        { "in 10 off", "inputs 0x120" },
        { "in 2 on", "inputs 0x122" },
        { "inputs 0x000", "inputs 0x000" },
        { "hold 3ff", "outputs 0x3FF" },
        { "stuck on", "stuck on" },
        { "words 1 10 20 30", "block 1: 3 words" },
        { "fault split 3", "fault split x3" },
        { "fault silence forever", "fault silence forever" },
        { "fault off", "faults cleared" },
        { "status", "inputs 0x000 outputs 0x3FF frames 0" },
        { "inputs 400", "error" },
        { "in 11 on", "error" },
        { "in 0 on", "error" },
        { "fault bogus", "error" },
        { "words 3 1", "error" },
        { "raw 5F 1FF", "error" },
        { "frobnicate", "error" },
    };
    // rfind with position 0 only matches at the start, so this is a prefix test. On a failure the
    // message also shows the board's status.
    for (const auto& c : cases)
        EXPECT_EQ(board.execute(c.line).rfind(c.reply, 0), 0u) << c.line << " -> " << board.execute("status");
    EXPECT_EQ(board.inputs(), 0x000);
    EXPECT_EQ(board.heldOutputs(), 0x3FF);
}

// Reads `n` bytes from the line within `timeoutMs`.
Bytes readBytes(IOSerialLine& line, size_t n, int timeoutMs = 3000)
{
    Bytes got;
    QElapsedTimer timer;
    timer.start();
    // Each read asks for no more than the bytes still wanted, so nothing past n is taken from the
    // line. An empty read sleeps briefly instead of spinning. On timeout the shorter result is
    // returned, and the callers' size checks catch it.
    while (got.size() < n && timer.elapsed() < timeoutMs) {
        quint8 buf[64];
        const int r = line.read(buf, int(qMin(sizeof buf, n - got.size())));
        got.insert(got.end(), buf, buf + r);
        if (r == 0)
            QThread::msleep(2);
    }
    return got;
}

// Sends one poll frame and collects the 8-byte reply frame.
Bytes poll(IOSerialLine& line)
{
    EXPECT_TRUE(line.writeIOFrame(kPollInputs, 0));
    return readBytes(line, 8);
}

class IOBoardSimProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulator owns the device end of the pty pair and the test talks through the host
        // end. The first stdout line is awaited before the host end is opened, so the program is
        // up before any frame is sent. Subclasses fill extraArguments before calling this.
        ASSERT_TRUE(pty.start());
        fifo = QDir::current().filePath(QStringLiteral("board.ctl"));
        record = QDir::current().filePath(QStringLiteral("frames.log"));
        sim.start(QStringLiteral(MONITOR_BINARY_DIR "/tools/ioboard-sim/ioboard-sim"),
                  QStringList{ QStringLiteral("--device"), pty.deviceEnd(), QStringLiteral("--control"), fifo,
                               QStringLiteral("--record"), record }
                      + extraArguments);
        ASSERT_TRUE(sim.waitForStarted(5000));
        ASSERT_TRUE(sim.waitForReadyRead(5000));
        ASSERT_TRUE(sim.readLine().startsWith("ioboard-sim on "));
        ASSERT_TRUE(line.open(pty.hostEnd()));
    }
    void TearDown() override
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(3000);
        }
    }
    // Waits for the simulator's stdout reply to the command and drops it, so the command has taken
    // effect before the next poll.
    void control(const QByteArray& command)
    {
        QFile f(fifo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(command + "\n");
        f.close();
        ASSERT_TRUE(sim.waitForReadyRead(3000)) << command.constData();
        sim.readAll();
    }

    PtyPair pty;
    QProcess sim;
    QString fifo, record;
    // Further arguments of a test's own.
    QStringList extraArguments;
    IOSerialLine line;
};

TEST_F(IOBoardSimProgram, AnswersThePollsAndFollowsItsControlFifo)
{
    // The reply is 0x5F, type 0x02, the inputs as low then high byte, two output bytes, a checksum
    // and 0xF5. The checksum is the byte sum: 0x5F + 0x02 = 0x61 here, and 0x61 + 0x21 + 0x03 =
    // 0x85 after "inputs 321".
    EXPECT_EQ(poll(line), (Bytes { 0x5F, 0x02, 0x00, 0x00, 0x00, 0x00, 0x61, 0xF5 }));

    control("inputs 321");
    EXPECT_EQ(poll(line), (Bytes { 0x5F, 0x02, 0x21, 0x03, 0x00, 0x00, 0x85, 0xF5 }));

    // The frame carries the value's low bytes 05 FC (see the record's third line), and the
    // simulator reports outputs 0x005. The next reply's checksum becomes 0x85 + 0x05 = 0x8A.
    ASSERT_TRUE(line.writeIOFrame(kSetOutputs, 0xFFFFFC05u));
    ASSERT_TRUE(sim.waitForReadyRead(3000));
    EXPECT_EQ(sim.readLine().trimmed(), QByteArray("outputs 0x005"));
    EXPECT_EQ(poll(line), (Bytes { 0x5F, 0x02, 0x21, 0x03, 0x05, 0x00, 0x8A, 0xF5 }));

    control("fault checksum");
    // The checksum fault shows as a checksum one above the correct 0x8A.
    EXPECT_EQ(poll(line), (Bytes { 0x5F, 0x02, 0x21, 0x03, 0x05, 0x00, 0x8B, 0xF5 }));

    ASSERT_TRUE(line.writeIOFrame(kReadBlock1, 0));
    // The block reply is eight 8-byte frames, and its first frame has type 3, like the request.
    const Bytes block = readBytes(line, 8 * 8);
    ASSERT_EQ(block.size(), 64u);
    EXPECT_EQ(block[1], 3);

    // Every host frame is on record with its time.
    QFile log(record);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    // The six host frames are four polls, the set-outputs frame and the block request. Control
    // commands are not recorded.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].endsWith(" 5F 02 00 00 61 F5")) << lines[0].constData();
    EXPECT_TRUE(lines[2].endsWith(" 5F 01 05 FC 61 F5")) << lines[2].constData();
    EXPECT_TRUE(lines[5].endsWith(" 5F 03 00 00 62 F5")) << lines[5].constData();

    sim.write("quit\n");
    ASSERT_TRUE(sim.waitForFinished(3000));
    EXPECT_EQ(sim.exitCode(), 0);
}

// The record of frames keeps within its limit: a line that would take the file past it first
// moves the file to FILE.1 (the older FILE.1 goes), so the newest frames are always in FILE,
// FILE.1 holds the ones just before them, and there is never a third file.
TEST(IOBoardSimFrameLog, KeepsWithinItsLimitAndOneOlderFile)
{
    const QString path = QDir::current().filePath(QStringLiteral("frames.log"));
    // The earlier line and each frame line are 20 bytes each, so the file holds exactly five
    // lines. After the earlier line and frames 000 to 003 it is at 100 bytes, and frame 004 moves
    // it to FILE.1.
    constexpr long kLimit = 100;
    // Left by an earlier run: appended to until the limit.
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier 00000000000\n");
    }
    FrameLog log(path.toStdString(), kLimit);
    std::string error;
    ASSERT_TRUE(log.open(&error)) << error;
    auto lines = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n') : QList<QByteArray>();
    };
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        log.append(QStringLiteral("frame %1 .........\n").arg(i, 3, 10, QLatin1Char('0')).toStdString());
        EXPECT_LE(QFileInfo(path).size(), kLimit);
        EXPECT_LE(QFileInfo(path + QStringLiteral(".1")).size(), kLimit);
        const QList<QByteArray> current = lines(path);
        ASSERT_FALSE(current.isEmpty());
        EXPECT_EQ(current.last(), QStringLiteral("frame %1 .........").arg(i, 3, 10, QLatin1Char('0')).toLatin1());
    }
    // No frame lost at the seam between the two files.
    const QList<QByteArray> older = lines(path + QStringLiteral(".1"));
    const QList<QByteArray> newer = lines(path);
    ASSERT_FALSE(older.isEmpty());
    // Characters 6 to 8 of a line are the frame number, so the last frame in FILE.1 must directly
    // precede the first one in FILE.
    EXPECT_EQ(older.last().mid(6, 3).toInt() + 1, newer.first().mid(6, 3).toInt());
    EXPECT_EQ(QDir::current().entryList({QStringLiteral("frames.log*")}, QDir::Files).size(), 2);
}

class IOBoardSimLimitedRecord : public IOBoardSimProgram {
protected:
    void SetUp() override
    {
        // Set before the base SetUp so that the program starts with a record limit of 100 bytes.
        extraArguments = QStringList{ QStringLiteral("--record-limit"), QStringLiteral("100") };
        IOBoardSimProgram::SetUp();
    }
};

TEST_F(IOBoardSimLimitedRecord, RecordOfFramesStaysWithinItsLimit)
{
    // Each poll adds one recorded line. Twelve of them are enough to fill the record past its
    // limit, so both the current and the older file end up non-empty and within 100 bytes.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(poll(line).size(), 8u);
    EXPECT_LE(QFileInfo(record).size(), 100);
    EXPECT_GT(QFileInfo(record).size(), 0);
    EXPECT_LE(QFileInfo(record + QStringLiteral(".1")).size(), 100);
    EXPECT_GT(QFileInfo(record + QStringLiteral(".1")).size(), 0);

    sim.write("quit\n");
    ASSERT_TRUE(sim.waitForFinished(3000));
    EXPECT_EQ(sim.exitCode(), 0);
}

}  // namespace
