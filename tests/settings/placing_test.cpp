// Placing a package as the pending one, as the USB update and the factory reset do: a cancel
// at any point of the copy, the check and the adoption, what the screen says afterwards, one
// placing at a time under a modal notice, the USB disk's commands off the screen's thread, and
// SIGTERM in the middle of a large placing.
#include "core/globals.h"
#include "core/platformutils.h"
#include "core/runaside.h"
#include "core/shellrunner.h"
#include "core/terminationsignal.h"
#include "settings/advanceparamwidget.h"
#include "settings/pendingpackage.h"
#include "settings/systemparamdialog.h"
#include "settings/vselectbox.h"
#include "tests/settings/scratchfiles.h"
#include "tests/settings/settingsfixture.h"
#include "tests/support/eventwait.h"
#include "tests/support/forkalone.h"
#include "tests/support/packagearchives.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Texts in failure messages as their text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace {

class PlacingTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        install = QDir::current().filePath(QStringLiteral("scratch/bin-VAV"));
        mountPoint = QDir::current().filePath(QStringLiteral("scratch/usb"));
        QDir().mkpath(install);
        QDir().mkpath(mountPoint);
        qputenv("MONITOR_INSTALL_DIR", install.toLocal8Bit());
        qputenv("MONITOR_USB_MOUNT", mountPoint.toLocal8Bit());
        dialog = std::make_unique<SystemParamDialog>();
        page = static_cast<AdvanceParamWidget*>(dialog->pages().at(3));
    }
    void TearDown() override
    {
        PendingPackage::setCopyHook(nullptr);
        PendingPackage::setCheckHook(nullptr);
        PendingPackage::setStepHook(nullptr);
        dialog.reset();
        ShellRunner::setDryRunResponder(nullptr);
        setMountsTable(QStringLiteral("/proc/mounts"));
        qputenv("MONITOR_INSTALL_DIR", "/nonexistent/install-folder");
        qputenv("MONITOR_USB_MOUNT", "/nonexistent/usb-mount");
        SettingsFixture::TearDown();
    }

    // The install folder holding only `name` with `bytes`.
    void resetInstall(const QString& name, const QByteArray& bytes)
    {
        QDir(install).removeRecursively();
        QDir().mkpath(install);
        writeFile(install + QLatin1Char('/') + name, bytes);
    }

    QString install;
    QString mountPoint;
    std::unique_ptr<SystemParamDialog> dialog;
    AdvanceParamWidget* page = nullptr;
};

// A package as the tree of the install folder shows it (packageTree).
QString entry(const QString& name, const QByteArray& bytes)
{
    return name + QLatin1Char('=') + unpackedAs(bytes, name.endsWith(QLatin1String(".xz")));
}

// The visible notice of a placing or a USB command, if any.
v_SelectBox* visibleNotice()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto box = qobject_cast<v_SelectBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Waits in a worker's hook until the screen's thread has set `flag`; false when it never did.
bool waitInWorker(const std::atomic<bool>& flag)
{
    for (int i = 0; i < kPatientWaitMs / 5 && !flag; ++i)
        QThread::msleep(5);
    return flag;
}

}  // namespace

// Every point where a placing looks at its cancel, in the order a placing passes them: each block
// of the copy, each block of the check, each step of the adoption. A cancel set at any of them up
// to the adoption's first rename (the earlier package set aside, or the new one renamed over it)
// keeps the earlier package byte for byte and leaves no partial copy; one set later is too late
// and the new package stands whole.
TEST_F(PlacingTest, ACancelUpToTheFirstRenameKeepsTheEarlierPackageAndOneAfterItPlacesTheNewOne)
{
    const QByteArray package = QByteArray::fromStdString(
        PackageArchives::make(PackageArchives::Kind::TarGz, PackageArchives::programFiles(1 << 19)));
    const QString source = QDir::current().filePath(QStringLiteral("fresh.tar.gz"));
    writeFile(source, package);
    const char* const earlierNames[] = {"newupdate.rar", "newupdate.tar.gz"};
    for (const char* earlierName : earlierNames) {
        const QString earlier = QLatin1String(earlierName);
        SCOPED_TRACE(earlierName);
        // The points a whole placing passes.
        QStringList points;
        std::atomic<int> copies{0};
        std::atomic<int> checks{0};
        PendingPackage::setCopyHook([&] { points << QStringLiteral("copy %1").arg(++copies); });
        PendingPackage::setCheckHook([&] { points << QStringLiteral("check %1").arg(++checks); });
        PendingPackage::setStepHook([&](const QString& step) { points << step; });
        resetInstall(earlier, "earlier");
        ASSERT_TRUE(PendingPackage::write(source, QStringLiteral("newupdate.tar.gz")));
        ASSERT_GE(copies, 3);
        ASSERT_GE(checks, 3);
        int firstRename = -1;
        for (int i = 0; i < points.size() && firstRename < 0; ++i)
            if (points[i].startsWith(QLatin1String("supersede ")) || points[i] == QLatin1String("rename"))
                firstRename = i;
        ASSERT_GE(firstRename, 0) << points.join(QLatin1Char(',')).toStdString();
        ASSERT_EQ(points[firstRename], earlier == QLatin1String("newupdate.rar") ? QStringLiteral("supersede newupdate.rar")
                                                                                 : QStringLiteral("rename"));

        for (int at = 0; at < points.size(); ++at) {
            SCOPED_TRACE(("cancel at " + points[at]).toStdString());
            resetInstall(earlier, "earlier");
            std::atomic<bool> cancel{false};
            int passed = 0;
            const auto pass = [&] {
                if (passed++ == at)
                    cancel = true;
            };
            PendingPackage::setCopyHook(pass);
            PendingPackage::setCheckHook(pass);
            PendingPackage::setStepHook([&](const QString&) { pass(); });
            QString why;
            const bool placed = PendingPackage::write(source, QStringLiteral("newupdate.tar.gz"), &why, &cancel);
            if (at <= firstRename) {
                EXPECT_FALSE(placed);
                EXPECT_EQ(why.toStdString(), "检查已取消");
                EXPECT_EQ(packageTree(install), QStringList{entry(earlier, "earlier")});
            } else {
                EXPECT_TRUE(placed) << why.toStdString();
                EXPECT_EQ(packageTree(install), QStringList{entry(QStringLiteral("newupdate.tar.gz"), package)});
                // Readable as a plain copy is, not only by its owner as the temporary copy was.
                EXPECT_TRUE(QFileInfo(install + QStringLiteral("/newupdate.tar.gz")).permissions() & QFileDevice::ReadOther);
            }
        }
    }
}

// The notice's bar moves on through the whole placing: after the package sent is read, the
// written package is ended, its gzip stream read back against its checksums and both packages
// listed by GNU tar, about 40 % of the time, and the bar once stood still at 70 % through all of
// it. Seen from the check's own steps, it goes up only, and on through the read-back: the check's
// share beyond its reading (600 to 850; the adoption's flush follows).
TEST_F(PlacingTest, TheBarMovesOnThroughTheReadBackOfTheWrittenPackage)
{
    const QByteArray package = QByteArray::fromStdString(
        PackageArchives::make(PackageArchives::Kind::TarGz, PackageArchives::programFiles(4 << 20)));
    const QString source = QDir::current().filePath(QStringLiteral("fresh.tar.gz"));
    writeFile(source, package);
    std::atomic<int> progress{0};
    std::vector<int> seen;  // by the check's thread, read once it has ended
    PendingPackage::setCheckHook([&] { seen.push_back(progress); });
    QString why;
    ASSERT_TRUE(PendingPackage::write(source, QStringLiteral("newupdate.tar.gz"), &why, nullptr, &progress))
        << why.toStdString();
    EXPECT_EQ(progress, 1000);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    std::set<int> lastQuarter;
    for (const int value : seen)
        if (value >= 600 && value < 850)
            lastQuarter.insert(value);
    EXPECT_GE(lastQuarter.size(), 3u) << "the highest step seen: " << (seen.empty() ? 0 : seen.back());
}

// The notice's bar follows the bytes each step of a placing reads, for a package of small files
// with a large incompressible one last, as a program folder with its program: GNU tar lists every
// line but the last at once and then reads the large file, which once held the bar at 999 for a
// third of the placing; the copy's read-back for its digest held it at 150 and the adoption's flush
// at 1000. Seen at each step's reports: the bar goes up only, moves whenever any step has read
// another tenth of its bytes, and moves in proportion to the bytes through the copy, its read-back
// and the flush, which run on their own.
TEST_F(PlacingTest, TheBarMovesWithTheBytesOfEveryStepOfAPlacing)
{
    PackageArchives::Files files;
    for (int i = 0; i < 1500; ++i)
        files.push_back({"bin-VAV/d" + std::to_string(i / 100) + "/f" + std::to_string(i), "content " + std::to_string(i)});
    std::string large(size_t(12) << 20, '\0');
    unsigned state = 12345;
    for (char& c : large) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    files.push_back({"bin-VAV/mould-monitor", large});
    const QString source = QDir::current().filePath(QStringLiteral("program.tar.gz"));
    writeFile(source, QByteArray::fromStdString(PackageArchives::make(PackageArchives::Kind::TarGz, files)));

    struct Seen {
        std::string step;
        qint64 read;
        qint64 total;
        int bar;
    };
    std::atomic<int> progress{0};
    std::mutex lock;
    std::vector<Seen> seen;  // in the order the working threads told them
    PendingPackage::setBytesHook([&](const char* step, qint64 read, qint64 total) {
        const std::lock_guard<std::mutex> hold(lock);
        seen.push_back({step, read, total, progress});
    });
    QString why;
    ASSERT_TRUE(PendingPackage::write(source, QStringLiteral("newupdate.tar.gz"), &why, nullptr, &progress))
        << why.toStdString();
    PendingPackage::setBytesHook(nullptr);
    EXPECT_EQ(progress, 1000);

    const std::vector<std::string> steps = {"copy",        "read-back",       "reading", "listing",
                                            "gzip stream", "written listing", "flush"};
    for (size_t i = 1; i < seen.size(); ++i)
        ASSERT_LE(seen[i - 1].bar, seen[i].bar) << "at a report of " << seen[i].step;
    for (const std::string& step : steps) {
        SCOPED_TRACE(step);
        std::vector<Seen> of;
        for (const Seen& s : seen)
            if (s.step == step)
                of.push_back(s);
        ASSERT_FALSE(of.empty());
        EXPECT_EQ(of.back().read, of.back().total);
        // Any tenth of the step's bytes moves the bar.
        for (size_t i = 0; i < of.size(); ++i) {
            for (size_t j = i + 1; j < of.size(); ++j) {
                if (of[j].read - of[i].read >= of[i].total / 10) {
                    ASSERT_LT(of[i].bar, of[j].bar) << "from " << of[i].read << " to " << of[j].read << " of "
                                                    << of[i].total << " bytes the bar stood at " << of[i].bar;
                }
            }
        }
        if (step != "copy" && step != "read-back" && step != "flush")
            continue;
        // On its own, in proportion to its bytes.
        const Seen& first = of.front();
        const Seen& last = of.back();
        ASSERT_GT(last.read, first.read);
        for (const Seen& s : of) {
            const double expected =
                first.bar + double(last.bar - first.bar) * double(s.read - first.read) / double(last.read - first.read);
            EXPECT_NEAR(s.bar, expected, 2 + 0.05 * (last.bar - first.bar)) << "at " << s.read << " of " << s.total;
        }
    }
}

// The operator who pressed 取消 (the notice closes on the press) or waited for the end reads
// whether the next boot applies a package: the USB update and the factory reset each end with a
// box either way. The press here comes at the adoption's flush, the last moment before the first
// rename. A factory reset without its archive says that the archive is missing.
TEST_F(PlacingTest, TheScreenSaysWhatTheNextBootDoesAndTheNoticeStaysUpOnEsc)
{
    const QByteArray package = QByteArray::fromStdString(
        PackageArchives::make(PackageArchives::Kind::TarGz, PackageArchives::programFiles()));
    writeFile(mountPoint + QStringLiteral("/x.tar.gz"), package);
    writeFile(mountPoint + QStringLiteral("/damaged.tar.gz"), package.left(package.size() / 2));
    const QString archive = QStringLiteral("paraGroup/default/20clearsh.tar.gz");
    plugUsbDisk(mountPoint);
    const QString updateQuestion = tableText(323);
    const QString resetQuestion = tableText(551) + QLatin1Char('?');
    const QString kept = QStringLiteral("原安装包保留，重启后自动更新");
    const QString none = QStringLiteral("无待更新的安装包，重启后不更新");
    const struct {
        const char* name;
        bool update;  // else the factory reset
        const char* file;  // on the disk, or the factory archive (none: no archive)
        bool pending;  // a package is pending before
        bool press;    // Esc, then 取消, at the adoption's flush
        QStringList boxes;
        bool placed;
    } cases[] = {
        {"update placed", true, "x.tar.gz", true, false, {updateQuestion, "更新成功\n重启后自动更新"}, true},
        {"update cancelled at the flush", true, "x.tar.gz", true, true, {updateQuestion, "更新已取消\n" + kept}, false},
        {"update cancelled with no package pending", true, "x.tar.gz", false, true,
         {updateQuestion, "更新已取消\n" + none}, false},
        {"update of a damaged package", true, "damaged.tar.gz", true, false,
         {updateQuestion, "更新失败\n安装包已损坏\n" + kept}, false},
        {"update of a damaged package with no package pending", true, "damaged.tar.gz", false, false,
         {updateQuestion, "更新失败\n安装包已损坏\n" + none}, false},
        {"reset placed", false, "x.tar.gz", true, false, {resetQuestion, "重置成功\n重启后恢复出厂设置"}, true},
        {"reset cancelled at the flush", false, "x.tar.gz", true, true, {resetQuestion, "重置已取消\n" + kept}, false},
        {"reset cancelled with no package pending", false, "x.tar.gz", false, true,
         {resetQuestion, "重置已取消\n" + none}, false},
        {"reset of a damaged archive", false, "damaged.tar.gz", false, false,
         {resetQuestion, "重置失败\n安装包已损坏\n" + none}, false},
        {"reset without its archive", false, nullptr, true, false,
         {resetQuestion, "重置失败\n出厂安装包不存在\n" + kept}, false},
    };
    const QString shots = qEnvironmentVariable("MONITOR_SHOT_DIR");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pending) {
            resetInstall(QStringLiteral("newupdate.tar.gz"), "older package");
        } else {
            QDir(install).removeRecursively();
            QDir().mkpath(install);
        }
        QFile::remove(archive);
        const QString file = c.file ? mountPoint + QLatin1Char('/') + QLatin1String(c.file) : QString();
        if (!c.update && c.file)
            writeFile(archive, fileBytes(file));
        std::atomic<bool> reached{false};
        std::atomic<bool> pressed{false};
        bool missed = false;
        PendingPackage::setStepHook([&](const QString& step) {
            if (!c.press || step != QLatin1String("flush"))
                return;
            reached = true;
            missed = !waitInWorker(pressed);
        });
        Qt::WindowModality modality = Qt::NonModal;
        bool heldOnEsc = false;
        QTimer operatorHand;
        QObject::connect(&operatorHand, &QTimer::timeout, [&]() {
            v_SelectBox* notice = visibleNotice();
            if (!reached || pressed || !notice)
                return;
            modality = notice->windowModality();
            // A keyboard's Esc leaves the notice up while the placing runs.
            QTest::keyClick(notice, Qt::Key_Escape);
            heldOnEsc = notice->isVisible();
            if (QPushButton* button = notice->findChild<QPushButton*>())
                button->click();
            pressed = true;
        });
        operatorHand.start(10);
        FilePicker picker(c.update ? file : mountPoint + QStringLiteral("/x.tar.gz"));
        ModalScript script({1, 1}, !shots.isEmpty());
        if (c.update)
            page->SlotUpdateApp();
        else
            page->SlotRestoreFactorySet();
        operatorHand.stop();
        PendingPackage::setStepHook(nullptr);
        EXPECT_FALSE(missed) << "取消 was never pressed while the adoption waited";
        if (c.press) {
            EXPECT_EQ(modality, Qt::ApplicationModal);
            EXPECT_TRUE(heldOnEsc) << "Esc closed the notice while its placing ran";
        }
        EXPECT_EQ(script.texts, c.boxes);
        QStringList expected;
        if (c.placed)
            expected << entry(QStringLiteral("newupdate.tar.gz"), package);
        else if (c.pending)
            expected << entry(QStringLiteral("newupdate.tar.gz"), "older package");
        EXPECT_EQ(packageTree(install), expected);
        if (!shots.isEmpty() && !script.pictures.isEmpty())
            script.pictures.last().save(shots + QStringLiteral("/placing-%1.png").arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'))));
    }
}

TEST_F(PlacingTest, LeftoversOfAPlacingOrDownloadCutShortAreRemovedAtStart)
{
    resetInstall(QStringLiteral("newupdate.tar.gz"), "pending package");
    for (const char* name : {"pending-package-Ab12Cd.part", "pending-package.part", "pending-download.part",
                             "superseded-newupdate.rar", "superseded-newupdate.tar.xz", "mould-monitor",
                             "pending-package-notes.txt"})
        writeFile(install + QLatin1Char('/') + QLatin1String(name), "left");
    PendingPackage::removeLeftovers();
    EXPECT_EQ(packageTree(install), (QStringList{"mould-monitor=left", "newupdate.tar.gz=pending package",
                                          "pending-package-notes.txt=left"}));
}

TEST_F(PlacingTest, ASecondPlacingOrAnExportWhileOneRunsIsRefused)
{
    const QByteArray good = QByteArray::fromStdString(
        PackageArchives::make(PackageArchives::Kind::TarGz, PackageArchives::programFiles(1 << 19)));
    const QString goodSource = QDir::current().filePath(QStringLiteral("good.tar.gz"));
    const QString damagedSource = QDir::current().filePath(QStringLiteral("damaged.tar.gz"));
    writeFile(goodSource, good);
    writeFile(damagedSource, good.left(good.size() / 2));
    plugUsbDisk(mountPoint);
    resetInstall(QStringLiteral("newupdate.tar.gz"), "older package");

    const char* const stages[] = {"copy", "flush"};
    for (const char* stage : stages) {
        SCOPED_TRACE(std::string("second ones during the ") + stage);
        resetInstall(QStringLiteral("newupdate.tar.gz"), "older package");
        std::atomic<bool> reached{false};
        std::atomic<bool> secondDone{false};
        bool missed = false;
        const auto holdOnce = [&] {
            if (reached.exchange(true))
                return;
            missed = !waitInWorker(secondDone);
        };
        if (QLatin1String(stage) == QLatin1String("copy"))
            PendingPackage::setCopyHook(holdOnce);
        else
            PendingPackage::setStepHook([&](const QString& step) {
                if (step == QLatin1String("flush"))
                    holdOnce();
            });
        bool secondPlaced = true;
        QString secondWhy;
        QStringList exportBoxes;
        QTimer screen;
        QObject::connect(&screen, &QTimer::timeout, [&]() {
            if (!reached || secondDone)
                return;
            screen.stop();
            secondPlaced = PendingPackage::write(damagedSource, QStringLiteral("newupdate.tar.gz"), &secondWhy);
            ModalScript script({0, 0});
            page->SlotExportData();
            exportBoxes = script.texts;
            secondDone = true;
        });
        screen.start(10);
        QString firstWhy;
        const bool firstPlaced = PendingPackage::write(goodSource, QStringLiteral("newupdate.tar.gz"), &firstWhy);
        screen.stop();
        PendingPackage::setCopyHook(nullptr);
        PendingPackage::setStepHook(nullptr);
        ASSERT_FALSE(missed) << "the screen's thread never ran while the first placing waited";
        EXPECT_TRUE(firstPlaced) << firstWhy.toStdString();
        EXPECT_FALSE(secondPlaced);
        EXPECT_EQ(secondWhy.toStdString(), "另一项操作正在进行，请稍后再试");
        EXPECT_EQ(exportBoxes, QStringList{"另一项操作正在进行，请稍后再试"});
        EXPECT_EQ(packageTree(install), QStringList{entry(QStringLiteral("newupdate.tar.gz"), good)});
        EXPECT_EQ(QDir(mountPoint).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
            << "nothing exported";
    }
}

// The USB update with a disk whose lookup (blkid) and mount each take 0.9 s, within their 1 s
// limits: they run aside, and a 10 ms timer of the screen's thread ticks while each of them runs.
// A command that runs aside lasts until the screen's thread has ticked meanwhile, however late
// the loaded machine lets it; one held in place cannot see a tick. The longest gap between the
// ticks from the tap to the last box is measured and printed, not asserted.
TEST_F(PlacingTest, AUsbUpdateWithSlowDiskCommandsLeavesTheScreensThreadRunning)
{
    const QByteArray package = QByteArray::fromStdString(
        PackageArchives::make(PackageArchives::Kind::TarGz, PackageArchives::programFiles()));
    writeFile(mountPoint + QStringLiteral("/x.tar.gz"), package);
    writeFile(install + QStringLiteral("/newupdate.rar"), "older package");
    writeFile(QStringLiteral("mounts"), "/dev/sdb1 " + mountPoint.toLocal8Bit() + " vfat rw 0 0\n");
    setMountsTable(QDir::current().filePath(QStringLiteral("mounts")));
    std::atomic<int> ticks{0};
    std::atomic<int> slowCommands{0};
    std::atomic<int> slowAside{0};
    std::atomic<int> tickedWhileSlow{0};
    const auto slowCommand = [&] {
        const int from = ticks.load();
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            QThread::msleep(900);
        } else {
            ++slowAside;
            QElapsedTimer running;
            running.start();
            while (running.elapsed() < kPatientWaitMs && (running.elapsed() < 900 || ticks.load() - from < 3))
                QThread::msleep(5);
        }
        if (ticks.load() - from >= 3)
            ++tickedWhileSlow;
        ++slowCommands;
    };
    ShellRunner::setDryRunResponder([&](const QString& line) {
        ShellResult r;
        r.started = r.finished = true;
        r.exitCode = 0;
        if (line.endsWith(QLatin1String("blkid"))) {
            slowCommand();
            r.output = "/dev/sda1: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n";
        } else if (line.contains(QRegularExpression(QStringLiteral("\\bmount ")))) {
            slowCommand();
        }
        return r;
    });
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer watch;
    const QString shots = qEnvironmentVariable("MONITOR_SHOT_DIR");
    QObject::connect(&watch, &QTimer::timeout, [&]() {
        ++ticks;
        longestGap = std::max(longestGap, sinceTick.restart());
        // The disk's notice as the operator sees it, when MONITOR_SHOT_DIR names a folder.
        if (v_SelectBox* notice = visibleNotice(); notice && !shots.isEmpty() && slowCommands == 0) {
            notice->grab().save(shots + QStringLiteral("/usb-disk-notice.png"));
            sinceTick.restart();
        }
    });
    FilePicker picker(mountPoint + QStringLiteral("/x.tar.gz"));
    ModalScript script({1, 1});
    sinceTick.start();
    watch.start(10);
    page->SlotUpdateApp();
    longestGap = std::max(longestGap, sinceTick.elapsed());
    watch.stop();
    std::cout << "longest stall of the screen's thread during the USB update: " << longestGap << " ms\n";
    RecordProperty("longest_stall_ms", int(longestGap));
    EXPECT_EQ(slowCommands, 2);
    EXPECT_EQ(script.texts, (QStringList{tableText(323), "更新成功\n重启后自动更新"}));
    EXPECT_EQ(packageTree(install), QStringList{entry(QStringLiteral("newupdate.tar.gz"), package)});
    EXPECT_EQ(slowAside, 2) << "a slow disk command ran on the screen's thread";
    EXPECT_EQ(tickedWhileSlow, 2) << "the screen's thread stood still while a slow disk command ran";
}

// SIGTERM (the system's shutdown) in the middle of placing a 1.5 GB package, in a child process:
// the placing stops at its next block, its partial copy is removed by its own worker, and only
// then are the stores closed and the process ended through exit() with status 0. The closer
// notes what the install folder holds at that moment: a partial copy there means that the worker
// still ran.
TEST_F(PlacingTest, SigtermDuringALargePlacingStopsItFirstThenEndsInOrder)
{
    const QString big = QDir::current().filePath(QStringLiteral("big.tar.gz"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(1536) << 20));  // sparse: no disk space taken
    }
    resetInstall(QStringLiteral("newupdate.tar.gz"), "older package");
    const QString atClose = QDir::current().filePath(QStringLiteral("at-close.txt"));
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = forkAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(toParent[0]);
        // The window's picture writer is a thread of the parent: the forked child has none to wait for.
        saveFialImageThread = nullptr;
        TerminationSignal::install();
        const QString folder = install;
        TerminationSignal::setCloser([folder, atClose] {
            QFile note(atClose);
            if (note.open(QIODevice::WriteOnly))
                note.write(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(',')).toUtf8());
        });
        int blocks = 0;
        const int fd = toParent[1];
        PendingPackage::setCopyHook([&blocks, fd] {
            if (++blocks == 16)
                [[maybe_unused]] const ssize_t n = ::write(fd, "c", 1);
        });
        PendingPackage::write(big, QStringLiteral("newupdate.tar.gz"));
        // The placing ended and the process goes on: SIGTERM did not end it.
        ::_exit(3);
    }
    ::close(toParent[1]);
    pollfd ready{toParent[0], POLLIN, 0};
    const bool copying = ::poll(&ready, 1, kPatientWaitMs) == 1;
    ::close(toParent[0]);
    EXPECT_TRUE(copying) << "the child never began to copy";
    ::kill(child, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < kPatientWaitMs / 10 && ended == 0; ++i) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0)
            QThread::msleep(10);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not end after SIGTERM";
    }
    // The orderly end after the stores closed (the placing's own end would give 3).
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    // What the install folder held as the stores closed.
    EXPECT_EQ(fileBytes(atClose).toStdString(), "newupdate.tar.gz");
    EXPECT_EQ(packageTree(install), QStringList{entry(QStringLiteral("newupdate.tar.gz"), "older package")});
}
