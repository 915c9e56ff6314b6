// The copies that run beside the machine cycle: a parameter-group backup while the cycle writes
// templates on every tick, and the USB export while the picture thread writes and prunes result
// pictures or the operation log is written. Each copy must succeed and hold what stood at one
// moment.
#include "core/globals.h"
#include "core/groupjournal.h"
#include "core/platformutils.h"
#include "core/shellrunner.h"
#include "records/saveimagequeue.h"
#include "records/savefialimagethread.h"
#include "settings/advanceparamwidget.h"
#include "settings/paragroups.h"
#include "settings/recordwidget.h"
#include "settings/systemparamdialog.h"
#include "tests/settings/scratchfiles.h"
#include "tests/settings/settingsfixture.h"
#include "view/cammerwidget.h"
#include "view/recordlists.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QSqlTableModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

// Texts in failure messages as their texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class CopiesBesideTheCycle : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        ASSERT_NE(window->cameraViews[0], nullptr);
        view = window->cameraViews[0];
        ASSERT_GE(view->templates[0].size(), 3u);
    }
    void TearDown() override
    {
        GroupJournal::setStepHook(nullptr);
        ShellRunner::setDryRunResponder(nullptr);
        setMountsTable(QStringLiteral("/proc/mounts"));
        qputenv("MONITOR_INSTALL_DIR", "/nonexistent/install-folder");
        qputenv("MONITOR_USB_MOUNT", "/nonexistent/usb-mount");
        SettingsFixture::TearDown();
    }

    // One tick of a cycle that updates its templates: template 0 re-sampled from the frame (as
    // the cycle's update of template 0 and "重新取样" write it), then a template of the library
    // (slots 1 and 2 in turn) added with its place in the order file (as "添加为模板" does).
    // Every pixel of tick k's pictures is k.
    void writeTemplatesOfTick(int k)
    {
        std::fill(view->grabBuffer.begin(), view->grabBuffer.end(), static_cast<unsigned char>(k));
        view->SaveReTrainImage(0);
        const int slot = 1 + k % 2;
        std::vector<unsigned char>& stored = view->templateSlot(0, slot);
        std::fill(stored.begin(), stored.end(), static_cast<unsigned char>(k));
        ASSERT_TRUE(writeTemplateFile(0, 0, slot, stored.data(), view->imageWidth, view->imageHeight, view->colourFrames));
    }

    CammerWidget* view = nullptr;
};

// The grey value of a template file's first pixel; -1 when it does not read as a picture.
int greyOf(const QString& path)
{
    const QImage image(path);
    return image.isNull() ? -1 : qGray(image.pixel(0, 0));
}

std::atomic<int> ticks{0};
std::atomic<bool> tickWaitRanOut{false};
std::atomic<int> templateCopies{0};

// Before each file of cammer11 is copied (in the copying thread), waits until the cycle has
// written two more ticks: the copy meets the cycle's writes between every two of its files.
bool letTheCycleWriteBetweenCopies(const char* what, const QString& path)
{
    if (std::strcmp(what, "copy") != 0 || !path.contains(QLatin1String("cammer11"))
        || QThread::currentThread() == qApp->thread())
        return true;
    ++templateCopies;
    const int until = ticks + 2;
    QDeadlineTimer bound(kPatientWaitMs);
    while (ticks < until && !bound.hasExpired())
        QThread::msleep(2);
    if (ticks < until)
        tickWaitRanOut = true;
    return true;
}

}  // namespace

TEST_F(CopiesBesideTheCycle, BackupWhileTheCycleWritesTemplatesOnEveryTickHoldsOneMoment)
{
    for (int k = 1; k <= 2; ++k)
        writeTemplatesOfTick(k);
    ticks = 2;
    QTimer cycle;
    QObject::connect(&cycle, &QTimer::timeout, [&] {
        writeTemplatesOfTick(ticks + 1);
        ++ticks;
    });
    cycle.start(5);
    GroupJournal::setStepHook(letTheCycleWriteBetweenCopies);
    const bool backedUp = ParaGroups::backupGroup(QStringLiteral("mouldA"), 1, 1);
    GroupJournal::setStepHook(nullptr);
    cycle.stop();

    ASSERT_TRUE(backedUp) << "the backup failed because the cycle wrote meanwhile";
    EXPECT_FALSE(tickWaitRanOut) << "the cycle's writes waited for the whole copy";
    EXPECT_GE(templateCopies, 4);
    // One moment: the newest library template L, the other one written the tick before it, the
    // order file ending with L's file, and template 0 of L's tick or of the one after it (its
    // write comes first in a tick).
    const QString group = QStringLiteral("paraGroup/mouldA/cammer11/");
    const int base = greyOf(group + QStringLiteral("template0.bmp"));
    const int one = greyOf(group + QStringLiteral("template1.bmp"));
    const int two = greyOf(group + QStringLiteral("template2.bmp"));
    const int newest = std::max(one, two);
    const QString newestName = QStringLiteral("template%1.bmp").arg(one > two ? 1 : 2);
    EXPECT_EQ(std::min(one, two), newest - 1) << "library " << one << ", " << two;
    EXPECT_TRUE(base == newest || base == newest + 1) << "template 0 of tick " << base << ", library of tick " << newest;
    const QStringList order = QString::fromLatin1(fileBytes(group + QStringLiteral("written-order.txt")))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order.last(), newestName) << "the order file of another moment";
    EXPECT_EQ(QDir(group).entryList(QDir::Files),
              (QStringList{"template0.bmp", "template1.bmp", "template2.bmp", "written-order.txt"}))
        << "nothing the writes leave beside their files for a moment";
}

namespace {

std::atomic<bool> pictureCopyMet{false};
std::atomic<bool> pictureWasPruned{false};

// At the copy of the first result picture (in the copying thread), waits until the picture
// thread has pruned that very picture: the copy meets a file that was listed and is gone.
bool waitUntilThePictureIsPruned(const char* what, const QString& path)
{
    if (std::strcmp(what, "copy") != 0 || !path.contains(QLatin1String("alarmimage")) || !path.endsWith(".jpg")
        || QThread::currentThread() == qApp->thread() || pictureCopyMet.exchange(true))
        return true;
    QDeadlineTimer bound(kPatientWaitMs);
    while (QFileInfo::exists(path) && !bound.hasExpired())
        QThread::msleep(10);
    pictureWasPruned = !QFileInfo::exists(path);
    return true;
}

}  // namespace

TEST_F(CopiesBesideTheCycle, ExportWhilePicturesAreWrittenAndPrunedSucceeds)
{
    // The install folder is the working directory, whose result pictures the picture thread
    // writes; the disk is mounted outside it.
    QTemporaryDir disk;
    ASSERT_TRUE(disk.isValid());
    qputenv("MONITOR_INSTALL_DIR", QDir::currentPath().toLocal8Bit());
    qputenv("MONITOR_USB_MOUNT", disk.path().toLocal8Bit());
    SystemParamDialog dialog;
    auto page = static_cast<AdvanceParamWidget*>(dialog.pages().at(3));
    // The picture thread keeps two NG pictures of camera 1, detect 1.
    saveFialImageThread->requestInterruption();
    saveFialImageThread->wait();
    const int savedLimit = ngImageLimit;
    ngImageLimit = 2;
    saveFialImageThread->start();
    QImage picture(64, 48, QImage::Format_RGB32);
    int shade = 0;
    QTimer cycle;
    QObject::connect(&cycle, &QTimer::timeout, [&] {
        if (pendingPictureCount(0, 0) > 0)
            return;
        picture.fill(QColor(shade, shade, shade));
        shade = (shade + 40) % 256;
        storeResultPicture(0, 0, 0, picture);
        flagResultPictures(0, 0, true, false);
    });
    cycle.start(20);
    const QDir ng(SaveFialImageThread::folder(0, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return ng.entryList({QStringLiteral("*.jpg")}, QDir::Files).size() >= 2; }, kPatientWaitMs));

    plugUsbDisk(disk.path());
    GroupJournal::setStepHook(waitUntilThePictureIsPruned);
    ModalScript script({1, 1});
    page->SlotExportData();
    GroupJournal::setStepHook(nullptr);
    cycle.stop();
    saveFialImageThread->requestInterruption();
    saveFialImageThread->wait();
    ngImageLimit = savedLimit;

    EXPECT_TRUE(pictureWasPruned) << "the copy met no pruned picture";
    EXPECT_EQ(script.texts, (QStringList{tableText(324), tableText(147)})) << "the export failed";
    const QStringList stamps = QDir(disk.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(stamps.size(), 1);
    const QDir exported(disk.path() + QLatin1Char('/') + stamps.first() + QLatin1Char('/')
                        + QFileInfo(QDir::currentPath()).fileName() + QLatin1Char('/') + ng.path());
    const QStringList pictures = exported.entryList({QStringLiteral("*.jpg")}, QDir::Files);
    EXPECT_FALSE(pictures.isEmpty());
    for (const QString& name : pictures)
        EXPECT_FALSE(QImage(exported.filePath(name)).isNull()) << name.toStdString() << " is not whole";
}

namespace {

std::atomic<int> remarksWritten{0};
std::atomic<bool> logCopyMet{false};
std::atomic<bool> remarksWaitRanOut{false};

// At the copy of the operation log (in the copying thread), waits until the screen's thread has
// written two more remarks: the copy begins while the log is being written.
bool waitForRemarksAtTheLogCopy(const char* what, const QString& path)
{
    if (std::strcmp(what, "copy") != 0 || QFileInfo(path).fileName() != QLatin1String("RECORD.db")
        || QThread::currentThread() == qApp->thread() || logCopyMet.exchange(true))
        return true;
    const int until = remarksWritten + 2;
    QDeadlineTimer bound(kPatientWaitMs);
    while (remarksWritten < until && !bound.hasExpired())
        QThread::msleep(2);
    remarksWaitRanOut = remarksWritten < until;
    return true;
}

}  // namespace

TEST_F(CopiesBesideTheCycle, ExportWhileTheOperationLogIsWrittenCarriesItAtOneCommitForItsReader)
{
    // The install folder is the working directory, whose operation log RECORD.db the screen's
    // thread writes a remark into every few milliseconds meanwhile, as the machine cycle's events
    // do; a log of some thousand remarks spans many pages.
    QTemporaryDir disk;
    ASSERT_TRUE(disk.isValid());
    qputenv("MONITOR_INSTALL_DIR", QDir::currentPath().toLocal8Bit());
    qputenv("MONITOR_USB_MOUNT", disk.path().toLocal8Bit());
    SystemParamDialog dialog;
    auto page = static_cast<AdvanceParamWidget*>(dialog.pages().at(3));
    ASSERT_TRUE(window->recordDb.transaction());
    for (int i = 1; i <= 3000; ++i)
        window->InsertRecord(QStringLiteral("remark %1").arg(i));
    ASSERT_TRUE(window->recordDb.commit());
    remarksWritten = 3000;
    QTimer cycle;
    QObject::connect(&cycle, &QTimer::timeout, [&] {
        window->InsertRecord(QStringLiteral("remark %1").arg(remarksWritten + 1));
        ++remarksWritten;
    });
    cycle.start(5);

    plugUsbDisk(disk.path());
    GroupJournal::setStepHook(waitForRemarksAtTheLogCopy);
    ModalScript script({1, 1});
    page->SlotExportData();
    GroupJournal::setStepHook(nullptr);
    cycle.stop();

    EXPECT_TRUE(logCopyMet);
    EXPECT_FALSE(remarksWaitRanOut) << "the screen's thread wrote no remark while the export began";
    EXPECT_EQ(script.texts, (QStringList{tableText(324), tableText(147)})) << "the export failed";
    const QStringList stamps = QDir(disk.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(stamps.size(), 1);
    const QString exported = disk.path() + QLatin1Char('/') + stamps.first() + QLatin1Char('/')
        + QFileInfo(QDir::currentPath()).fileName();
    EXPECT_EQ(QDir(exported).entryList({QStringLiteral("RECORD.db*")}, QDir::Files | QDir::Hidden),
              QStringList{"RECORD.db"})
        << "the log is whole without its journal";

    // The operation-log page reads the exported log as it reads an archived day.
    const QDir recordDir = window->recordDir;
    window->recordDir = QDir(exported);
    QListWidget days;
    days.addItem(QStringLiteral("today"));
    days.addItem(QStringLiteral("RECORD"));
    days.setCurrentRow(1);
    // The page shows the newest first by the time of day; the numbers of the remarks, sorted.
    std::vector<int> remarks;
    {
        QSqlDatabase dayDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exportedlog"));
        std::unique_ptr<QSqlTableModel> model(RecordWidget::openDay(&days, dayDb, nullptr));
        window->recordDir = recordDir;
        ASSERT_NE(model, nullptr) << "the exported log does not open";
        while (model->canFetchMore())
            model->fetchMore();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString remark = model->index(r, 2).data().toString();
            if (remark.startsWith(QLatin1String("remark ")))
                remarks.push_back(remark.mid(7).toInt());
        }
        model.reset();
        dayDb.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("exportedlog"));
    // Every remark up to one and none after it: the log at one commit.
    std::sort(remarks.begin(), remarks.end());
    ASSERT_GE(remarks.size(), 3000u) << "remarks written before the export are missing";
    for (size_t i = 0; i < remarks.size(); ++i)
        ASSERT_EQ(remarks[i], int(i) + 1) << "a remark is missing or there twice";
    EXPECT_LE(int(remarks.size()), remarksWritten.load());
}
