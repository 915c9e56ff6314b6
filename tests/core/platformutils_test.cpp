#include "core/platformutils.h"
#include "core/abruptend.h"
#include "core/shellrunner.h"
#include "core/terminationsignal.h"
#include "tests/support/dryrunlog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

const QString kMounts = QStringLiteral("mounts");
const char* const kBaseMounts = "sysfs /sys sysfs rw 0 0\n/dev/sda2 / ext4 rw,relatime 0 0\n";

void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

ShellResult answered(const QByteArray& output)
{
    ShellResult result;
    result.started = result.finished = true;
    result.exitCode = 0;
    result.output = output;
    return result;
}

struct MountCase {
    const char* name;
    const char* blkid;          // what blkid prints
    const char* mountsBefore;   // mount table lines besides the base ones
    const char* mountsAfterMount;  // lines the kernel adds when the mount command runs
    const char* expected;       // mountUDisk's result
    QStringList commands;       // commands run, in order
};

class MountUDisk : public ::testing::Test {
protected:
    // The panel PC's mount point; the dry run mounts nothing there.
    void SetUp() override
    {
        m_previous = qgetenv("MONITOR_USB_MOUNT");
        qputenv("MONITOR_USB_MOUNT", "/mnt");
    }
    void TearDown() override
    {
        ShellRunner::setDryRunResponder(nullptr);
        qputenv("MONITOR_USB_MOUNT", m_previous);
    }

private:
    QByteArray m_previous;
};

}  // namespace

TEST_F(MountUDisk, FindsAndMountsTheUsbPartition)
{
    const QString blkid = QStringLiteral("bash -c blkid");
    const MountCase cases[] = {
        {"USB partition after the system disk is mounted",
         "/dev/sda1: UUID=\"1A2B\" TYPE=\"vfat\" PARTUUID=\"1\"\n/dev/sda2: UUID=\"c0ffee\" TYPE=\"ext4\"\n"
         "/dev/sdb1: LABEL=\"EXPORT\" UUID=\"55AA\" TYPE=\"vfat\"\n",
         "", "/dev/sdb1 /mnt vfat rw 0 0\n", "/mnt", {blkid, "bash -c mount /dev/sdb1 /mnt"}},
        {"vfat listed before the first ext4 is never taken",
         "/dev/sdb1: UUID=\"55AA\" TYPE=\"vfat\"\n/dev/sda1: UUID=\"c0ffee\" TYPE=\"ext4\"\n", "", "", "", {blkid}},
        {"earlier mounts on /mnt are unmounted first",
         "/dev/sda2: TYPE=\"ext4\"\n/dev/sdc1: TYPE=\"exfat\"\n",
         "/dev/sdb1 /mnt vfat rw 0 0\n/dev/sdd1 /mnt ntfs rw 0 0\n", "/dev/sdc1 /mnt exfat rw 0 0\n", "/mnt",
         {blkid, "bash -c umount /mnt", "bash -c umount /mnt", "bash -c mount /dev/sdc1 /mnt"}},
        {"other partitions of a system disk with two-digit numbers are skipped",
         "/dev/sda10: TYPE=\"ext4\"\n/dev/sda11: TYPE=\"vfat\"\n/dev/sdb1: TYPE=\"ntfs\"\n", "",
         "/dev/sdb1 /mnt fuseblk rw 0 0\n", "/mnt", {blkid, "bash -c mount /dev/sdb1 /mnt"}},
        {"failed mount reports no disk", "/dev/sda2: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n", "", "", "",
         {blkid, "bash -c mount /dev/sdb1 /mnt"}},
        {"the device on a folder below /mnt is not the disk on /mnt",
         "/dev/sda2: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n", "", "/dev/sdb1 /mnt/usb vfat rw 0 0\n", "",
         {blkid, "bash -c mount /dev/sdb1 /mnt"}},
        {"swap and system partitions only", "/dev/sda1: TYPE=\"ext4\"\n/dev/sda3: TYPE=\"swap\"\n", "", "", "", {blkid}},
        {"blkid prints nothing", "", "", "", "", {blkid}},
    };
    for (const MountCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
        writeFile(kMounts, QByteArray(kBaseMounts) + c.mountsBefore);
        const QByteArray afterMount = QByteArray(kBaseMounts) + c.mountsBefore + c.mountsAfterMount;
        ShellRunner::setDryRunResponder([&](const QString& line) {
            if (line == QLatin1String("bash -c blkid"))
                return answered(c.blkid);
            if (line.startsWith(QLatin1String("bash -c mount ")))
                writeFile(kMounts, afterMount);
            return answered({});
        });

        EXPECT_EQ(mountUDisk(kMounts), QString::fromLatin1(c.expected));
        EXPECT_EQ(DryRunLog::recordedCommands(), c.commands);
    }
}

TEST_F(MountUDisk, UnreadableMountTableMeansNoDisk)
{
    ShellRunner::setDryRunResponder([](const QString& line) {
        return answered(line.endsWith(QLatin1String("blkid")) ? "/dev/sda1: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n"
                                                              : QByteArray());
    });
    EXPECT_EQ(mountUDisk(QStringLiteral("no-such-mounts")), QString());
    EXPECT_EQ(DryRunLog::recordedCommands(), QStringList{"bash -c blkid"});
}

TEST_F(MountUDisk, ConfiguredMountPointIsUsedAndQuoted)
{
    const QByteArray mountPoint = "/media/usb disk";
    qputenv("MONITOR_USB_MOUNT", mountPoint);
    writeFile(kMounts, kBaseMounts);
    ShellRunner::setDryRunResponder([&](const QString& line) {
        if (line.endsWith(QLatin1String("blkid")))
            return answered("/dev/sda2: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n");
        if (line.startsWith(QLatin1String("bash -c mount ")))
            writeFile(kMounts, QByteArray(kBaseMounts) + "/dev/sdb1 /media/usb\\040disk vfat rw 0 0\n");
        return answered({});
    });
    EXPECT_EQ(mountUDisk(kMounts), QString::fromLatin1(mountPoint));
    unmountUDisk();
    EXPECT_EQ(DryRunLog::recordedCommands(),
              (QStringList{"bash -c blkid", "bash -c mount /dev/sdb1 '/media/usb disk'", "sync", "umount /media/usb disk"}));
}

// In a dry run a folder stands in for the USB disk: found while it exists, "mounted" on itself
// through the logged commands and the mount table, as a real disk is.
TEST_F(MountUDisk, DryRunFolderStandsInForTheDiskWhileItExists)
{
    // A blank in the path: the mount table writes it escaped, the command line quoted.
    const QString disk = QDir::current().filePath(QStringLiteral("usb disk"));
    qputenv("MONITOR_DRY_RUN_USB_DISK", "usb disk");
    const QString mountCommand = QStringLiteral("bash -c mount /dev/sdb1 '%1'").arg(disk);
    const QString umountShell = QStringLiteral("bash -c umount '%1'").arg(disk);
    EXPECT_EQ(usbMountPoint(), disk) << "in place of MONITOR_USB_MOUNT";

    // Not plugged in: no disk, nothing mounted.
    EXPECT_EQ(mountUDisk(), QString());
    EXPECT_EQ(DryRunLog::recordedCommands(), QStringList{"bash -c blkid"});

    // Plugged in: found on the real mount table's path; twice without an unmount, the second
    // mount unmounts it first, as it stands in the table.
    ASSERT_TRUE(QDir().mkpath(disk));
    QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
    EXPECT_EQ(mountUDisk(), disk);
    EXPECT_EQ(mountUDisk(), disk);
    unmountUDisk();
    EXPECT_EQ(mountUDisk(), disk);
    unmountUDisk();
    EXPECT_EQ(DryRunLog::recordedCommands().join(QLatin1Char('\n')),
              (QStringList{"bash -c blkid", mountCommand, "bash -c blkid", umountShell, mountCommand, "sync",
                           QStringLiteral("umount ") + disk, "bash -c blkid", mountCommand, "sync",
                           QStringLiteral("umount ") + disk})
                  .join(QLatin1Char('\n')));

    // Pulled out again.
    ASSERT_TRUE(QDir(disk).removeRecursively());
    EXPECT_EQ(mountUDisk(), QString());
    qunsetenv("MONITOR_DRY_RUN_USB_DISK");
    EXPECT_EQ(usbMountPoint(), QStringLiteral("/mnt"));
}

TEST(FixedPaths, PanelPcDefaultsUnlessTheEnvironmentNamesOthers)
{
    const QByteArray install = qgetenv("MONITOR_INSTALL_DIR");
    const QByteArray mount = qgetenv("MONITOR_USB_MOUNT");
    qunsetenv("MONITOR_INSTALL_DIR");
    qunsetenv("MONITOR_USB_MOUNT");
    EXPECT_EQ(installFolder(), QStringLiteral("/root/bin-VAV"));
    EXPECT_EQ(usbMountPoint(), QStringLiteral("/mnt"));
    qputenv("MONITOR_INSTALL_DIR", "/opt/monitor");
    qputenv("MONITOR_USB_MOUNT", "/media/usb");
    EXPECT_EQ(installFolder(), QStringLiteral("/opt/monitor"));
    EXPECT_EQ(usbMountPoint(), QStringLiteral("/media/usb"));
    qputenv("MONITOR_INSTALL_DIR", install);
    qputenv("MONITOR_USB_MOUNT", mount);
}

// The board keeps its last word after the process: whatever ends the program in order (the exit
// button, SIGTERM from the system's shutdown, Ctrl-C, Ctrl-\ or a closed terminal) first runs
// what the IO side set for the end (it latches the clamp withdrawn and waits for the board to
// show it).
TEST(ExitApplicationDeathTest, TheProgramsOwnEndsRunWhatIsSetBeforeTheEnd)
{
    static int owner;
    const auto setBeforeEnd = [] {
        ShellRunner::setBeforeProcessEnd(&owner, [] { std::fputs("the clamp latched before the end\n", stderr); });
    };
    EXPECT_EXIT(
        {
            setBeforeEnd();
            exitApplication(0);
        },
        ::testing::ExitedWithCode(0), "the clamp latched before the end");
    const struct {
        const char* name;
        int signal;
    } endingSignals[] = {
        {"system shutdown", SIGTERM},
        {"Ctrl-C", SIGINT},
        {"terminal or ssh session closed", SIGHUP},
        {"Ctrl-\\", SIGQUIT},
    };
    for (const auto& s : endingSignals) {
        SCOPED_TRACE(s.name);
        EXPECT_EXIT(
            {
                // As a program started by hand finds it, whatever the test's own starter ignored.
                std::signal(s.signal, SIG_DFL);
                setBeforeEnd();
                TerminationSignal::install();
                TerminationSignal::setCloser([] {});
                ::raise(s.signal);
                QElapsedTimer waited;
                waited.start();
                while (waited.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                std::_Exit(9);
            },
            ::testing::ExitedWithCode(0), "the clamp latched before the end");
    }
}

// Threads that live as long as the process (the picture writer, the Modbus server, the IO
// thread) still run when the program ends in order: the end leaves them alone and tears down
// nothing they may be using, so the program ends with its status, never a crash.
TEST(ExitApplicationDeathTest, TheEndTearsDownNothingAThreadStillRunningUses)
{
    // Returns once the thread has saved its first picture.
    const auto encodeForever = [] {
        static std::atomic<bool> started{false};
        std::thread([] {
            const QImage picture(1280, 1024, QImage::Format_RGB32);
            for (;;) {
                QBuffer bytes;
                bytes.open(QIODevice::WriteOnly);
                picture.save(&bytes, "JPG");
                started = true;
            }
        }).detach();
        while (!started)
            QThread::msleep(5);
    };
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(trial);
        EXPECT_EXIT(
            {
                encodeForever();
                exitApplication(0);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_EXIT(
            {
                encodeForever();
                std::signal(SIGTERM, SIG_DFL);
                TerminationSignal::install();
                TerminationSignal::setCloser([] {});
                ::raise(SIGTERM);
                QElapsedTimer waited;
                waited.start();
                while (waited.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                std::_Exit(9);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A signal its starter set to be ignored (nohup, a background job) stays ignored: it ends nothing.
TEST(ExitApplicationDeathTest, AnIgnoredHangupEndsNothing)
{
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            TerminationSignal::install();
            TerminationSignal::setCloser([] { std::fputs("closed\n", stderr); });
            ::raise(SIGHUP);
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 1000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::fputs("still running\n", stderr);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "still running");
}

// Qt's X11 connection says the display server is gone and then calls exit(1). The program ends
// in order first, with that status: the clamp latched, the stores closed, and no static object
// torn down under the threads that still run (exit() would).
TEST(ExitApplicationDeathTest, TheDisplaysLossEndsInOrderWithStatusOne)
{
    static int owner;
    EXPECT_EXIT(
        {
            ShellRunner::setBeforeProcessEnd(&owner, [] { std::fputs("the clamp latched before the end\n", stderr); });
            TerminationSignal::install();
            TerminationSignal::setCloser([] { std::fputs("the stores closed\n", stderr); });
            AbruptEnd::install();
            qWarning("The X11 connection broke (error 1). Did the X11 server die?");
            std::_Exit(9);
        },
        ::testing::ExitedWithCode(1), "the clamp latched before the end\nthe stores closed");
    // Any other warning ends nothing.
    EXPECT_EXIT(
        {
            TerminationSignal::install();
            TerminationSignal::setCloser([] { std::fputs("the stores closed\n", stderr); });
            AbruptEnd::install();
            qWarning("The X11 server is slow");
            std::fputs("still running\n", stderr);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "still running");
}

TEST(ExitApplicationDeathTest, WaitsASecondAndEndsWithTheStatus)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_EXIT(exitApplication(3), ::testing::ExitedWithCode(3), "");
    EXPECT_GE(clock.elapsed(), 1000);
}
