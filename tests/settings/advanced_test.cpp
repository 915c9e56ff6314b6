// The advanced page over real files: its limits and switches, parameter groups in the store
// (backup, restore, delete, hostile names), USB export and update with scratch install and mount
// folders, and the service operations that end in the dry-run log.
#include "core/groupjournal.h"
#include "core/platformutils.h"
#include "core/wallclock.h"
#include "core/shellrunner.h"
#include "settings/advanceparamwidget.h"
#include "settings/paragroups.h"
#include "settings/paramfield.h"
#include "settings/pendingpackage.h"
#include "settings/systemparamdialog.h"
#include "settings/systemparamwidget.h"
#include "settings/vselectbox.h"
#include "tests/settings/scratchfiles.h"
#include "tests/settings/settingsfixture.h"
#include "tests/support/dryrunlog.h"
#include "tests/support/eventwait.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/inklines.h"
#include "tests/support/monitorprocess.h"
#include "tests/support/packagearchives.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/editbox.h"
#include "widgets/kitfont.h"
#include "widgets/calendarwidget.h"
#include "widgets/datetimefield.h"
#include "widgets/modifytimewidget.h"
#include "widgets/rollingboxy.h"
#include "widgets/rollingtime.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWheelEvent>
#include <QPointer>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>

// Lists in failure messages as their texts.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace {

// Box indexes serve only to pick the field in LimitsAndSwitchesRoundTrip: kScreenOffBox selects
// screenOffSeconds and any other value selects maxOffset. kSaveAllSwitch is an index into the
// page's switches list.
constexpr int kMaxOffsetBox = 0;
constexpr int kScreenOffBox = 4;
constexpr int kSaveAllSwitch = 5;

// Each test gets a fresh SystemParamDialog over the fixture's scratch working directory, with the
// install folder and USB mount point steered by environment variables into scratch folders. `page`
// is the dialog's fourth page, and it does not outlive `dialog`.
class AdvancedTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // The template loop below and every later expectation of four folders, cammer11 to
        // cammer22, rely on this two-by-two layout.
        ASSERT_EQ(cameraCount, 2);
        ASSERT_EQ(detectsPerCamera, 2);
        // Scratch install folder and mount point inside the test's working directory.
        install = QDir::current().filePath(QStringLiteral("scratch/bin-VAV"));
        mountPoint = QDir::current().filePath(QStringLiteral("scratch/usb"));
        QDir().mkpath(install);
        // Both variables are set before the dialog is built, so anything read during the test
        // points into the scratch tree rather than at a real install or disk.
        qputenv("MONITOR_INSTALL_DIR", install.toLocal8Bit());
        qputenv("MONITOR_USB_MOUNT", mountPoint.toLocal8Bit());
        // Seeds cammerCD/template0.bmp with the text "TCD" (cammer12 holds "T12"), so later tests
        // can tell working templates apart from copies marked "G" or "old".
        for (int c = 1; c <= 2; ++c)
            for (int d = 1; d <= 2; ++d)
                writeFile(QStringLiteral("cammer%1%2/template0.bmp").arg(c).arg(d),
                          QStringLiteral("T%1%2").arg(c).arg(d).toLatin1());
        dialog = std::make_unique<SystemParamDialog>();
        // The static_cast relies on the advanced page being at position 3 of pages(); if the pages
        // were reordered, `page` would point at the wrong type.
        page = static_cast<AdvanceParamWidget*>(dialog->pages().at(3));
    }
    void TearDown() override
    {
        // The dialog goes first, while the responder and environment are still in place. After it,
        // every global a test may have changed is put back: the dry-run responder, the mounts
        // table and both folder variables. The variables get paths that do not exist, so a later
        // test that forgets to set them cannot reach these scratch folders.
        dialog.reset();
        ShellRunner::setDryRunResponder(nullptr);
        setMountsTable(QStringLiteral("/proc/mounts"));
        qputenv("MONITOR_INSTALL_DIR", "/nonexistent/install-folder");
        qputenv("MONITOR_USB_MOUNT", "/nonexistent/usb-mount");
        SettingsFixture::TearDown();
    }

    // The leading :: reaches the free helper, which this member would otherwise hide, and hands it
    // this test's mount point.
    void plugUsbDisk() { ::plugUsbDisk(mountPoint); }

    // Backs up under `name`, answering the boxes with `answers`.
    QStringList backup(const QString& name, std::vector<int> answers)
    {
        // The ModalScript lives for the whole slot call, so every box the backup shows is answered
        // in order from `answers`; the texts come back in the order the boxes appeared.
        page->groupNameEdit->setText(name);
        ModalScript script(std::move(answers));
        page->SlotParaGroupBackup();
        return script.texts;
    }

    QString install;
    QString mountPoint;
    std::unique_ptr<SystemParamDialog> dialog;
    AdvanceParamWidget* page = nullptr;
};

TEST_F(AdvancedTest, LimitsAndSwitchesRoundTrip)
{
    // In every case stored equals saved: the check is that loadParam followed by saveParam leaves
    // the value as it was, even when that value lies outside the box's range.
    const struct {
        const char* name;
        int box;
        int stored;
        int saved;
    } cases[] = {
        {"screen never off", kScreenOffBox, 0, 0},
        {"screen off in range", kScreenOffBox, 600, 600},
        // Outside the range: kept as stored until the operator sets another value.
        {"screen off below the minimum", kScreenOffBox, 15, 15},
        {"maximum offset 0", kMaxOffsetBox, 0, 0},
        {"maximum offset above the range", kMaxOffsetBox, 9000, 9000},
    };
    const int fields[] = {PARAM_FIELD(screenOffSeconds), PARAM_FIELD(maxOffset)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For example, kMaxOffsetBox (0) is not kScreenOffBox, so fields[1], maxOffset, is the one
        // written and read back.
        const int field = fields[c.box == kScreenOffBox ? 0 : 1];
        editParams->setField(field, c.stored);
        page->loadParam();
        page->saveParam();
        EXPECT_EQ(editParams->field(field), c.saved);
    }

    // The save-all switch reaches the main window even when the change is then declined.
    window->saveAllFlag = false;
    *editParams = *activeParams;
    page->loadParam();
    page->switches[kSaveAllSwitch]->setCheckedState(true);
    // Flipping switch 0 against the active value gives the dialog a change to confirm; the single
    // answer 0 declines it.
    page->switches[0]->setCheckedState(!activeParams->showFactoryParams);
    ModalScript script({0});
    // Exactly one box, tableText(234), is expected. The save-all flag is checked after the decline
    // to show it is passed on regardless.
    QTest::mousePress(dialog->okButton(), Qt::LeftButton);
    EXPECT_EQ(script.texts, QStringList{tableText(234)});
    EXPECT_TRUE(window->saveAllFlag);
    EXPECT_EQ(reloadParams().showFactoryParams, activeParams->showFactoryParams) << "declined";
    // A dialog built afresh shows the switch checked, so the flag outlives the dialog that set it.
    SystemParamDialog again;
    EXPECT_TRUE(static_cast<AdvanceParamWidget*>(again.pages().at(3))->switches[kSaveAllSwitch]->isCheckedState());
}

TEST_F(AdvancedTest, BackupCopiesTheParametersAndTemplatesAndSelectsTheGroup)
{
    // An existing group named zeta makes the list hold two entries, so sorting and the stored
    // index are both exercised: mouldA comes to index 0 and zeta to 1.
    QDir().mkpath(QStringLiteral("paraGroup/zeta"));
    page->ParaGroupUpdateList();
    // A single confirmation (answer 1) and a single box are expected, because no mouldA group
    // exists yet to ask about overwriting.
    EXPECT_EQ(backup(QStringLiteral("mouldA"), {1}), QStringList{tableText(283)});

    EXPECT_EQ(fileBytes(QStringLiteral("paraGroup/mouldA/PARAM.db")), fileBytes(QStringLiteral("PARAM.db")));
    EXPECT_EQ(tree(QStringLiteral("paraGroup/mouldA")).filter(QStringLiteral("cammer")),
              (QStringList{"cammer11/template0.bmp=T11", "cammer12/template0.bmp=T12", "cammer21/template0.bmp=T21",
                           "cammer22/template0.bmp=T22"}));
    EXPECT_EQ(page->groupBox->currentText(), QStringLiteral("mouldA"));
    EXPECT_EQ(page->groupBox->count(), 2);
    EXPECT_EQ(activeParams->paraGroupIndex, 0) << "mouldA sorts before zeta";
    // sysadd.txt holds the running group's index as decimal text followed by a newline; here it is
    // 0 for mouldA.
    EXPECT_EQ(fileBytes(QStringLiteral("sysadd.txt")), QByteArray("0\n"));
    // A successful backup leaves no staging folder beside the store.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("paraGroup.staging")));
}

TEST_F(AdvancedTest, OverwritingBackupReplacesTheGroupOnlyAfterEveryCopySucceeded)
{
    // The answers are, in order: confirm the backup, answer the overwrite question (0 declines
    // it), and acknowledge the failure box when there is one.
    const struct {
        const char* name;
        std::vector<int> answers;
        bool breakCopy;
        bool replaced;
    } cases[] = {
        {"overwrite declined", {1, 0}, false, false},
        {"copy fails", {1, 1, 0}, true, false},
        {"overwrite confirmed", {1, 1}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case re-seeds mouldA with "old" contents, so a completed replacement shows as T11
        // and a refused one stays "old".
        writeFile(QStringLiteral("paraGroup/mouldA/PARAM.db"), "old");
        writeFile(QStringLiteral("paraGroup/mouldA/cammer11/template0.bmp"), "old");
        page->ParaGroupUpdateList();
        // cammer11 is copied before cammer12 fails, so an "old" cammer11 in the stored group
        // proves that nothing was swapped in from a partial copy.
        if (c.breakCopy) {
            // A template folder that is a plain file cannot be copied.
            QDir(QStringLiteral("cammer12")).removeRecursively();
            writeFile(QStringLiteral("cammer12"), "not a folder");
        }
        const QStringList shown = backup(QStringLiteral("mouldA"), c.answers);
        EXPECT_EQ(shown.mid(0, 2), (QStringList{tableText(283), tableText(284)}));
        if (c.breakCopy) {
            EXPECT_EQ(shown.size(), 3) << "the failure is told";
        }
        EXPECT_EQ(fileBytes(QStringLiteral("paraGroup/mouldA/cammer11/template0.bmp")),
                  c.replaced ? QByteArray("T11") : QByteArray("old"));
        // Whatever the outcome, no paraGroup.* side folder (staging or replaced) may be left in
        // the working directory.
        EXPECT_EQ(QDir(QStringLiteral(".")).entryList({QStringLiteral("paraGroup.*")}, QDir::Dirs), QStringList());
        // Puts cammer12 back as a folder holding T12, so the next case copies cleanly.
        if (c.breakCopy) {
            QFile::remove(QStringLiteral("cammer12"));
            writeFile(QStringLiteral("cammer12/template0.bmp"), "T12");
        }
    }
}

TEST_F(AdvancedTest, HostileGroupNamesChangeNothingOutsideTheStoreAndRunNoShell)
{
    // The group "keep" and a listing of the working directory taken before any backup let the test
    // prove that hostile names touch nothing outside the store.
    writeFile(QStringLiteral("paraGroup/keep/PARAM.db"), "keep");
    const QStringList here = workingDirListing();
    // Each entry of kHostileGroupNames carries a name and whether it must be refused. Accepted
    // names must become folders with exactly that literal name inside paraGroup.
    for (const auto& c : kHostileGroupNames) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QStringList shown = backup(name, {1, 1});
        if (c.refused) {
            // A refused name shows one box only, and that box is not the backup question, so
            // nothing was copied before the refusal.
            ASSERT_EQ(shown.size(), 1);
            EXPECT_NE(shown.first(), tableText(283)) << "refused before the question";
        } else {
            EXPECT_TRUE(QFileInfo(QStringLiteral("paraGroup/") + name + QStringLiteral("/PARAM.db")).isFile())
                << "a literal folder name";
        }
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("x"))) << "nothing beside the store";
    // Only the accepted literal names "$(id)" and "a;touch P" are added beside "keep"; a name
    // acted on as shell text would have left other traces.
    EXPECT_EQ(QDir(QStringLiteral("paraGroup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"$(id)", "a;touch P", "keep"}));
    EXPECT_EQ(workingDirListing().join(QLatin1Char(' ')), here.join(QLatin1Char(' '))) << "no file P, no folder a";
    EXPECT_EQ(fileBytes(QStringLiteral("paraGroup/keep/PARAM.db")), QByteArray("keep"));
    // Neither backing up nor creating folders may produce any shell command, dry-run or otherwise.
    EXPECT_EQ(DryRunLog::recordedCommands(), QStringList());

    // Deleting the listed literal names removes exactly them.
    page->ParaGroupUpdateList();
    // Each delete selects the literal name in the box and confirms it once; the store must end
    // with "keep" alone.
    for (const char* name : {"$(id)", "a;touch P"}) {
        page->groupBox->setCurrentIndex(page->groupBox->findText(QString::fromLatin1(name)));
        ModalScript script({1});
        page->SlotParaGroupDelete();
    }
    EXPECT_EQ(ParaGroups::groupList(), QStringList{"keep"});
}

TEST_F(AdvancedTest, EmptyGroupListRestoresAndDeletesNothing)
{
    // The store starts empty, so restore and delete have nothing selected. The test expects no box
    // at all (the scripted answers go unused), no commands, and the store folder and working
    // templates left in place.
    page->ParaGroupUpdateList();
    ASSERT_EQ(page->groupBox->count(), 0);
    ModalScript script({1, 1});
    page->SlotParaGroupRestore();
    page->SlotParaGroupDelete();
    EXPECT_TRUE(script.texts.isEmpty());
    EXPECT_TRUE(QFileInfo(QStringLiteral("paraGroup")).isDir()) << "the store itself stays";
    EXPECT_TRUE(QFileInfo(QStringLiteral("cammer11/template0.bmp")).isFile());
    EXPECT_EQ(DryRunLog::recordedCommands(), QStringList());
}

TEST_F(AdvancedTest, RestoreBringsTheGroupBackAndRestarts)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral("PARAM.db"), QStringLiteral("saved.db")));
    // mouldA is backed up first and mouldB second; with both listed, mouldA sorts to index 0,
    // which the restore below selects.
    backup(QStringLiteral("mouldA"), {1});
    backup(QStringLiteral("mouldB"), {1});
    // The working templates change after the backup of mouldA.
    writeFile(QStringLiteral("cammer11/template0.bmp"), "changed");
    writeFile(QStringLiteral("cammer11/template5.bmp"), "extra");
    page->groupBox->setCurrentIndex(0);
    activeParams->paraGroupIndex = 0;  // restoring the current group is allowed here

    ModalScript script({1});
    page->SlotParaGroupRestore();
    EXPECT_EQ(script.texts, QStringList{tableText(285)});
    EXPECT_EQ(fileBytes(QStringLiteral("sysadd.txt")), QByteArray("0\n"));
    // The restore replaces the whole folder rather than copying over it: template5 is gone and
    // only template0 remains, holding T11 again.
    EXPECT_EQ(QDir(QStringLiteral("cammer11")).entryList(QDir::Files), QStringList{"template0.bmp"});
    EXPECT_EQ(fileBytes(QStringLiteral("cammer11/template0.bmp")), QByteArray("T11"));
    // tableText(286) has %1 filled with the group name. The restart shows up as one dry-run
    // command, the application's own path.
    EXPECT_EQ(logRemarks().last(), tableText(286).arg(QStringLiteral("mouldA")));
    EXPECT_EQ(DryRunLog::recordedCommands(), QStringList{QCoreApplication::applicationFilePath()});
}

// The working files a restore must never leave half replaced: PARAM.db and the templates.
QStringList workingGroupFiles()
{
    // tree lists each file as "path=content". The SHA-1 of PARAM.db in hex is appended, so any
    // change to the database shows up in a before-and-after comparison without listing its bytes.
    QStringList files = tree(QStringLiteral("cammer11")) + tree(QStringLiteral("cammer12"))
        + tree(QStringLiteral("cammer21")) + tree(QStringLiteral("cammer22"));
    files << QString::fromLatin1(QCryptographicHash::hash(fileBytes(QStringLiteral("PARAM.db")),
                                                          QCryptographicHash::Sha1).toHex());
    return files;
}

// Group `name` in the store: the working PARAM.db and a template per check, marked "G<c><d>".
void makeGroup(const QString& name)
{
    // Copying the working PARAM.db makes the group a real, restorable database. Templates marked
    // G11 to G22 differ from the working T11 to T22, so a restore that went through would be
    // visible.
    const QString folder = QStringLiteral("paraGroup/") + name;
    QDir().mkpath(folder);
    // ASSERT_TRUE in a void helper only returns from this function; the calling test goes on
    // running.
    ASSERT_TRUE(QFile::copy(QStringLiteral("PARAM.db"), folder + QStringLiteral("/PARAM.db")));
    for (int c = 1; c <= 2; ++c)
        for (int d = 1; d <= 2; ++d)
            writeFile(folder + QStringLiteral("/cammer%1%2/template0.bmp").arg(c).arg(d),
                      QStringLiteral("G%1%2").arg(c).arg(d).toLatin1());
}

// Grows the database `file` by about `bytes` with a table of its own.
void padDatabase(const QString& file, int bytes)
{
    {
        // The named connection "pad" stays apart from the program's own connections. The inner
        // scope ends db and query before removeDatabase, as Qt requires of a connection that is
        // being removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pad"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("create table padding(data blob)")));
        ASSERT_TRUE(query.prepare(QStringLiteral("insert into padding values(?)")));
        // One blob of `bytes` bytes, plus SQLite's page overhead, pushes the file past the given
        // size; with kLimit that is above 512 KiB.
        query.addBindValue(QByteArray(bytes, 'p'));
        ASSERT_TRUE(query.exec());
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pad"));
}

TEST_F(AdvancedTest, RestoreOntoANearlyFullDiskKeepsTheRunningGroup)
{
    // Files of the disk stay below 512 KB: a group with a larger file cannot be copied whole.
    constexpr int kLimit = 512 * 1024;
    const struct {
        const char* name;
        const char* largeFile;  // in the group
    } cases[] = {
        {"largeParameters", "PARAM.db"},
        {"largeTemplate", "cammer21/template0.bmp"},
    };
    // Index 7 is stored before any restore, so a refused restore that still rewrote sysadd.txt or
    // the index would show.
    activeParams->paraGroupIndex = 7;
    ASSERT_TRUE(activeParams->saveParaGroupIndex());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        makeGroup(name);
        const QString large = QStringLiteral("paraGroup/") + name + QLatin1Char('/') + QLatin1String(c.largeFile);
        // The database is padded through SQLite so that it stays valid and only its size stops it.
        // A template is written one byte over the limit, kLimit + 1.
        if (large.endsWith(QLatin1String(".db")))
            padDatabase(large, kLimit);
        else
            writeFile(large, QByteArray(kLimit + 1, 'g'));
        const int index = ParaGroups::groupList().indexOf(name);
        ASSERT_GE(index, 0);
        const QStringList before = workingGroupFiles();
        const QString expected =
            ParaGroups::failureText(ParaGroups::RestoreFailure::CopyFailed, name);

        // 1: restored (or failed with another reason); 0: refused with the copy's failure.
        const int result = runWithFileSizeLimit(kLimit, [&] {
            QString failure;
            if (mainWindow->restoreParaGroup(index, &failure))
                return 1;
            return failure == expected ? 0 : 2;
        });
        EXPECT_EQ(result, 0);
        // After the refusal the working files, the stored index 7, the command log (no restart)
        // and the logged reason all show the running group untouched. No hidden staging folder is
        // left behind either.
        EXPECT_EQ(workingGroupFiles(), before);
        EXPECT_EQ(fileBytes(QStringLiteral("sysadd.txt")), QByteArray("7\n"));
        EXPECT_EQ(DryRunLog::recordedCommands(), QStringList());
        EXPECT_EQ(logRemarks().last(), expected);
        EXPECT_EQ(QDir(QStringLiteral(".")).entryList({QStringLiteral("paraGroup.*")}, QDir::Dirs | QDir::Hidden),
                  QStringList());
    }
    // The running program still saves its parameters.
    EXPECT_TRUE(SystemParam::saveSysParams(*activeParams, store->queryIn));
}

TEST_F(AdvancedTest, RestoreOfADamagedGroupSaysWhyAndRestartsNothing)
{
    makeGroup(QStringLiteral("damaged"));
    // Every page but the first zeroed: the table list is still readable, the integrity check fails.
    QFile group(QStringLiteral("paraGroup/damaged/PARAM.db"));
    ASSERT_TRUE(group.open(QIODevice::ReadWrite));
    // The first 4096-byte page is kept and everything after it is zeroed.
    ASSERT_TRUE(group.seek(4096));
    group.write(QByteArray(int(group.size()) - 4096, '\0'));
    group.close();
    // The damaged group still counts as restorable when listed, so the refusal below comes from
    // the restore's own check.
    ASSERT_TRUE(ParaGroups::isRestorable(QStringLiteral("damaged")));
    activeParams->paraGroupIndex = 7;
    ASSERT_TRUE(activeParams->saveParaGroupIndex());
    page->ParaGroupUpdateList();
    page->groupBox->setCurrentIndex(page->groupBox->findText(QStringLiteral("damaged")));
    const QStringList before = workingGroupFiles();

    // Answers: confirm the restore, then acknowledge the failure box, whose text must be the
    // NoParameters reason for "damaged".
    ModalScript script({1, 1});
    page->SlotParaGroupRestore();
    const QString why = ParaGroups::failureText(ParaGroups::RestoreFailure::NoParameters, QStringLiteral("damaged"));
    EXPECT_EQ(script.texts, (QStringList{tableText(285), why}));
    EXPECT_EQ(workingGroupFiles(), before);
    EXPECT_EQ(fileBytes(QStringLiteral("sysadd.txt")), QByteArray("7\n"));
    // The in-memory index stays 7 as well as the file, and saving still works afterwards, so the
    // running parameters were never swapped.
    EXPECT_EQ(activeParams->paraGroupIndex, 7);
    EXPECT_EQ(logRemarks().last(), why);
    EXPECT_EQ(DryRunLog::recordedCommands(), QStringList());
    EXPECT_TRUE(SystemParam::saveSysParams(*activeParams, store->queryIn));
}

// After a delete sysadd.txt and the running program name the same group, written once with the
// delete; a delete that is refused keeps the group listed and says why in a box and the log.
TEST_F(AdvancedTest, DeleteKeepsTheIndexOnTheRunningGroupAndARefusalSaysWhy)
{
    // Each group's PARAM.db holds its own name as text. "a\tb" sorts after the capitals, giving
    // the order A, B, C, a\tb.
    for (const char* name : {"A", "B", "C", "a\tb"})
        writeFile(QStringLiteral("paraGroup/") + QLatin1String(name) + QStringLiteral("/PARAM.db"), name);
    page->ParaGroupUpdateList();
    // A runs; sysadd.txt still holds an index from before (C).
    activeParams->paraGroupIndex = 0;
    // A stale "2\n" in sysadd.txt shows that the delete rewrites the file from the running index
    // (0, group A) rather than leaving or shifting the old value.
    writeFile(QStringLiteral("sysadd.txt"), "2\n");
    // Selects the named group and answers both the confirmation and any failure box; returns the
    // box texts in the order shown.
    const auto remove = [this](const QString& name) {
        page->groupBox->setCurrentIndex(page->groupBox->findText(name));
        ModalScript script({1, 1});
        page->SlotParaGroupDelete();
        return script.texts;
    };
    // B sorts after A, so deleting it leaves A's index at 0, and sysadd.txt is written once with
    // that 0.
    EXPECT_EQ(remove(QStringLiteral("B")), QStringList{tableText(287)});
    EXPECT_EQ(ParaGroups::groupList(), (QStringList{"A", "C", "a\tb"}));
    EXPECT_EQ(activeParams->paraGroupIndex, 0);
    EXPECT_EQ(fileBytes(QStringLiteral("sysadd.txt")), QByteArray("0\n"));

    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* group;
        const char* why;
    } refusals[] = {
        {"an earlier operation that cannot be recovered",
         [] { writeFile(QStringLiteral("paraGroup.journal"), "not a record"); }, "C",
         "上一次参数组操作未能完成恢复，参数组“C”没有删除！"},
        {"a folder name that names no group", [] { QFile::remove(QStringLiteral("paraGroup.journal")); }, "a\tb",
         "参数组“a\tb”无法删除，参数组没有改变！"},
    };
    // The refusals run in order: the first leaves an unreadable journal, and the second removes
    // it, so only the name itself can cause its refusal. Each refusal keeps the group listed and
    // selected, with three entries in the box.
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const QString group = QString::fromUtf8(c.group);
        const QString why = QString::fromUtf8(c.why);
        EXPECT_EQ(remove(group), (QStringList{tableText(287), why}));
        EXPECT_TRUE(ParaGroups::groupList().contains(group));
        EXPECT_EQ(page->groupBox->currentText(), group) << "still listed";
        EXPECT_EQ(page->groupBox->count(), 3);
        EXPECT_EQ(logRemarks().last(), why);
    }
    // Neither refusal rewrote sysadd.txt.
    EXPECT_EQ(fileBytes(QStringLiteral("sysadd.txt")), QByteArray("0\n"));
}

TEST_F(AdvancedTest, TheDefaultGroupIsNeitherOverwrittenNorDeleted)
{
    // The default group holds a parameter database, a serial-number database and the factory
    // archive; the tree taken below must survive every attempt.
    writeFile(QStringLiteral("paraGroup/default/PARAM.db"), "default parameters");
    writeFile(QStringLiteral("paraGroup/default/SN.db"), "serial numbers");
    writeFile(QStringLiteral("paraGroup/default/20clearsh.tar.gz"), "factory archive");
    page->ParaGroupUpdateList();
    const QStringList before = tree(QStringLiteral("paraGroup/default"));
    const QString refusal = QString::fromUtf8("默认参数组不能被覆盖或删除！");

    // Backing up under the name "default" is refused with a single box, before the overwrite
    // question.
    EXPECT_EQ(backup(QStringLiteral("default"), {1, 1}), QStringList{refusal});
    page->groupBox->setCurrentIndex(page->groupBox->findText(QStringLiteral("default")));
    {
        ModalScript script({1});
        page->SlotParaGroupDelete();
        EXPECT_EQ(script.texts, QStringList{refusal});
    }
    EXPECT_EQ(tree(QStringLiteral("paraGroup/default")), before);
    // "default" stays listed, at index 0. The direct ParaGroups calls are refused too, so the
    // guard holds beneath the page as well as in it.
    EXPECT_EQ(page->groupBox->findText(QStringLiteral("default")), 0);
    EXPECT_FALSE(ParaGroups::removeGroup(QStringLiteral("default")));
    EXPECT_FALSE(ParaGroups::backupGroup(QStringLiteral("default"), 2, 2));
    EXPECT_EQ(tree(QStringLiteral("paraGroup/default")), before);
}

TEST_F(AdvancedTest, RemovingAFolderThatIsALinkRemovesTheLinkOnly)
{
    // A folder outside the store, with files, is the target of every link; its tree must be the
    // same after each case.
    const QString outside = QDir::current().filePath(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/PARAM.db"), "outside");
    writeFile(outside + QStringLiteral("/cammer11/template0.bmp"), "outside");
    const QStringList kept = tree(outside);
    const struct {
        const char* what;
        const char* link;  // made to point to the outside folder
        bool linkStays;    // the operation refuses the link
        std::function<void()> run;
    } cases[] = {
        {"delete of a linked group", "paraGroup/linked", false,
         [this] {
             page->ParaGroupUpdateList();
             page->groupBox->setCurrentIndex(page->groupBox->findText(QStringLiteral("linked")));
             ModalScript script({1});
             page->SlotParaGroupDelete();
         }},
        {"backup over a linked group", "paraGroup/linked", true,
         [this] {
             page->ParaGroupUpdateList();
             const QString why =
                 ParaGroups::failureText(ParaGroups::RestoreFailure::LinkedGroup, QStringLiteral("linked"));
             EXPECT_EQ(backup(QStringLiteral("linked"), {1, 1, 1}),
                       (QStringList{tableText(283), tableText(284), why}));
             EXPECT_EQ(logRemarks().last(), why);
         }},
        {"backup's staging folder left as a link", "paraGroup.staging", false,
         [this] { backup(QStringLiteral("fresh"), {1, 1}); }},
        {"backup's replaced folder left as a link", "paraGroup.replaced", false,
         [this] { backup(QStringLiteral("fresh"), {1, 1, 1}); }},
    };
    QDir().mkpath(QStringLiteral("paraGroup"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A link named in the case points at the outside folder. It stands for either a group or a
        // side folder a backup uses.
        ASSERT_TRUE(QFile::link(outside, QLatin1String(c.link)));
        c.run();
        EXPECT_EQ(tree(outside), kept);
        // Only the backup over a linked group refuses and leaves the link. In the other cases the
        // link itself goes, and the outside folder stays as it was.
        EXPECT_EQ(QFileInfo(QLatin1String(c.link)).isSymLink(), c.linkStays);
        // Clears whatever is left at the link's path before the next case makes it again.
        ParaGroups::removeTree(QLatin1String(c.link));
    }
}

TEST_F(AdvancedTest, ExportCopiesTheInstallFolderThenEmptiesTheTestImages)
{
    writeFile(install + QStringLiteral("/PARAM.db"), "installed");
    for (const char* folder : {"cammer11", "cammer22"})
        writeFile(QStringLiteral("originalimage/%1/template1.bmp").arg(QLatin1String(folder)), "test");
    const struct {
        const char* name;
        bool mountIsFile;
    } cases[] = {{"copy fails: the mount point is a plain file", true}, {"good copy", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the dry-run log, so the command checks see this case's commands only.
        QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
        if (c.mountIsFile) {
            // A plain file at the mount point makes the copy fail. The good case removes it and
            // makes a real folder in its place.
            writeFile(mountPoint, "not a folder");
        } else {
            QFile::remove(mountPoint);
            QDir().mkpath(mountPoint);
        }
        plugUsbDisk();
        ModalScript script({1, 1});
        page->SlotExportData();
        ASSERT_EQ(script.texts.size(), 2);
        EXPECT_EQ(script.texts.first(), tableText(324));
        const QStringList commands = DryRunLog::recordedCommands();
        // The disk is flushed and unmounted whether or not the copy succeeded.
        EXPECT_EQ(commands.mid(commands.size() - 2),
                  (QStringList{QStringLiteral("sync"), QStringLiteral("umount ") + mountPoint}))
            << "the disk is unmounted either way";
        // The failing case runs first, so its test images still hold "test"; the good case
        // afterwards empties both image folders.
        if (c.mountIsFile) {
            EXPECT_NE(script.texts.last(), tableText(147)) << "no success after a failed copy";
            EXPECT_EQ(fileBytes(QStringLiteral("originalimage/cammer22/template1.bmp")), QByteArray("test"));
        } else {
            EXPECT_EQ(script.texts.last(), tableText(147));
            // An export writes a single stamped folder on the disk, whatever its name, holding the
            // install folder as bin-VAV.
            const QStringList stamps = QDir(mountPoint).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            ASSERT_EQ(stamps.size(), 1);
            EXPECT_EQ(tree(mountPoint + QLatin1Char('/') + stamps.first()), QStringList{"bin-VAV/PARAM.db=installed"});
            EXPECT_EQ(QDir(QStringLiteral("originalimage/cammer11")).entryList(QDir::Files), QStringList());
            EXPECT_EQ(QDir(QStringLiteral("originalimage/cammer22")).entryList(QDir::Files), QStringList());
        }
    }
}

// The copy step of the export waits, in the copying thread, until the screen's thread has run
// (its timer has looked at the notice and saved a test picture, as the machine cycle may); a
// screen that stood still makes the wait run out.
std::atomic<bool> exportCopying{false};
// These are atomics because the step hook runs in the copying thread while the timer that sets
// screenRanDuringExport runs in the screen's thread.
std::atomic<bool> screenRanDuringExport{false};
std::atomic<bool> exportWaitRanOut{false};

// Only the first "copy" step waits; every later step and any other step passes at once. The wait
// sleeps in 10 ms slices for up to kPatientWaitMs, records whether it ran out, and always returns
// true so the export goes on.
bool waitForTheScreenDuringTheExport(const char* what, const QString&)
{
    if (std::strcmp(what, "copy") != 0 || exportCopying)
        return true;
    exportCopying = true;
    for (int i = 0; i < kPatientWaitMs / 10 && !screenRanDuringExport; ++i)
        QThread::msleep(10);
    exportWaitRanOut = !screenRanDuringExport;
    return true;
}

TEST_F(AdvancedTest, ExportCopiesBesideTheScreenUnderANotice)
{
    writeFile(install + QStringLiteral("/PARAM.db"), "installed");
    writeFile(QStringLiteral("originalimage/cammer11/template1.bmp"), "test");
    QDir().mkpath(mountPoint);
    plugUsbDisk();
    GroupJournal::setStepHook(waitForTheScreenDuringTheExport);
    QString noticeText;
    QTimer screen;
    // The timer fires only if the screen's event loop runs while the copy waits. It records the
    // visible notice's text and marks that the screen ran.
    QObject::connect(&screen, &QTimer::timeout, [&]() {
        if (!exportCopying || screenRanDuringExport)
            return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto box = qobject_cast<v_SelectBox*>(w);
            if (!box || !box->isVisible())
                continue;
            noticeText = box->text;
            if (!qEnvironmentVariableIsEmpty("MONITOR_SHOT_DIR"))
                box->grab().save(qEnvironmentVariable("MONITOR_SHOT_DIR") + QStringLiteral("/export-notice.png"));
        }
        // The machine cycle saves a test picture meanwhile: it is not on the disk and stays.
        writeFile(QStringLiteral("originalimage/cammer11/during.bmp"), "during");
        screenRanDuringExport = true;
    });
    // A 20 ms period gives the timer many chances within the hook's wait.
    screen.start(20);
    ModalScript script({1, 1});
    page->SlotExportData();
    screen.stop();
    GroupJournal::setStepHook(nullptr);
    EXPECT_FALSE(exportWaitRanOut) << "the screen's thread stood still while the install folder was copied";
    EXPECT_EQ(noticeText, QStringLiteral("正在导出数据..."));
    EXPECT_EQ(script.texts, (QStringList{tableText(324), tableText(147)}));
    // The picture saved during the copy is the only file left, so emptying the test images removes
    // only what existed before the copy.
    EXPECT_EQ(QDir(QStringLiteral("originalimage/cammer11")).entryList(QDir::Files), QStringList{"during.bmp"});
}

// A package as the tree of the install folder shows it.
QString packageEntry(const char* name, const std::string& bytes)
{
    // Builds "name=unpacked contents", the form compared with packageTree; names ending in .xz are
    // unpacked as xz and all others as gzip.
    return QLatin1String(name) + QLatin1Char('=')
           + unpackedAs(QByteArray::fromStdString(bytes), QLatin1String(name).endsWith(QLatin1String(".xz")));
}

TEST_F(AdvancedTest, UpdateTakesAPackageFromTheDiskAndKeepsTheDatabasesOpen)
{
    using PackageArchives::Kind;
    const std::string xz = PackageArchives::make(Kind::TarXz, PackageArchives::programFiles());
    const std::string gz = PackageArchives::make(Kind::TarGz, PackageArchives::programFiles());
    QDir().mkpath(mountPoint);
    writeFile(mountPoint + QStringLiteral("/x.tar.xz"), QByteArray::fromStdString(xz));
    writeFile(mountPoint + QStringLiteral("/x.zip"), "zip");
    // Damaged on the disk: the leading two thirds of a good package; and a tar.gz named .rar.
    writeFile(mountPoint + QStringLiteral("/cut.tar.gz"), QByteArray::fromStdString(gz.substr(0, gz.size() * 2 / 3)));
    writeFile(mountPoint + QStringLiteral("/renamed.rar"), QByteArray::fromStdString(gz));
    // The older pending package stays unless a case succeeds. The xz case runs last, so the
    // earlier cases still see it.
    writeFile(install + QStringLiteral("/newupdate.tar.gz"), "older package");
    plugUsbDisk();
    const QString question = tableText(323);
    const struct {
        const char* file;
        QStringList boxes;
        QStringList packages;
    } cases[] = {
        {"x.zip", {question}, {"newupdate.tar.gz=older package"}},
        {"cut.tar.gz", {question, "更新失败\n安装包已损坏\n原安装包保留，重启后自动更新"}, {"newupdate.tar.gz=older package"}},
        {"renamed.rar", {question, "更新失败\n文件类型不符\n原安装包保留，重启后自动更新"}, {"newupdate.tar.gz=older package"}},
        {"x.tar.xz", {question, "更新成功\n重启后自动更新"}, {packageEntry("newupdate.tar.xz", xz)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = mountPoint + QLatin1Char('/') + QLatin1String(c.file);
        // FilePicker makes the page's file choice return this path, and the two scripted answers
        // cover the question and the result box.
        FilePicker picker(path);
        ModalScript script({1, 1});
        QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
        page->SlotUpdateApp();
        EXPECT_EQ(script.texts, c.boxes);
        EXPECT_EQ(packageTree(install), c.packages);
        // The disk is flushed and unmounted once the copy is done.
        const QStringList commands = DryRunLog::recordedCommands();
        EXPECT_EQ(commands.mid(commands.size() - 2),
                  (QStringList{QStringLiteral("sync"), QStringLiteral("umount ") + mountPoint}));
    }
    // The running program still saves its parameters.
    EXPECT_TRUE(SystemParam::saveSysParams(*activeParams, store->queryIn));
}

TEST_F(AdvancedTest, FactoryResetReplacesThePendingPackageWithAWholeArchiveOnly)
{
    const std::string factory = PackageArchives::make(PackageArchives::Kind::TarGz, PackageArchives::programFiles());
    writeFile(install + QStringLiteral("/newupdate.rar"), "another");
    // A damaged factory archive is refused, and the box says so.
    writeFile(QStringLiteral("paraGroup/default/20clearsh.tar.gz"), QByteArray::fromStdString(factory.substr(0, 40000)));
    {
        ModalScript script({1, 1});
        page->SlotRestoreFactorySet();
        EXPECT_EQ(script.texts, (QStringList{tableText(551) + QLatin1Char('?'), "重置失败\n安装包已损坏\n原安装包保留，重启后自动更新"}));
        EXPECT_EQ(tree(install), QStringList{"newupdate.rar=another"});
    }
    writeFile(QStringLiteral("paraGroup/default/20clearsh.tar.gz"), QByteArray::fromStdString(factory));
    // With both newupdate.rar and newupdate.tar.gz present, a good reset must leave the factory
    // archive as the one pending package.
    writeFile(install + QStringLiteral("/newupdate.tar.gz"), "older package");
    ModalScript script({1, 1});
    page->SlotRestoreFactorySet();
    EXPECT_EQ(script.texts, (QStringList{tableText(551) + QLatin1Char('?'), "重置成功\n重启后恢复出厂设置"}));
    EXPECT_EQ(packageTree(install), QStringList{packageEntry("newupdate.tar.gz", factory)});
}

// In a dry run a folder inside the install folder stands in for the USB disk, as in the demo: an
// update takes its package from there, an export writes there (without the disk itself), and
// with the folder gone there is no disk. Only the commands are logged.
TEST_F(AdvancedTest, DryRunFolderStandsInForTheUsbDiskOfUpdateAndExport)
{
    const QString disk = install + QStringLiteral("/usb-disk");
    qputenv("MONITOR_DRY_RUN_USB_DISK", disk.toLocal8Bit());
    const std::string package = PackageArchives::make(PackageArchives::Kind::TarGz, PackageArchives::programFiles());
    writeFile(disk + QStringLiteral("/mould-monitor-update.tar.gz"), QByteArray::fromStdString(package));
    writeFile(install + QStringLiteral("/PARAM.db"), "installed");
    const QStringList mountAndUnmount{QStringLiteral("bash -c blkid"), QStringLiteral("bash -c mount /dev/sdb1 ") + disk,
                                      QStringLiteral("sync"), QStringLiteral("umount ") + disk};
    {
        SCOPED_TRACE("update");
        FilePicker picker(disk + QStringLiteral("/mould-monitor-update.tar.gz"));
        // The question, and whatever box the update may end with.
        ModalScript script({1, 1});
        page->SlotUpdateApp();
        ASSERT_FALSE(script.texts.isEmpty());
        EXPECT_EQ(script.texts.first(), tableText(323)) << "the disk was found";
        EXPECT_EQ(unpackedAs(fileBytes(install + QStringLiteral("/newupdate.tar.gz")), false),
                  unpackedAs(QByteArray::fromStdString(package), false));
        EXPECT_EQ(DryRunLog::recordedCommands(), mountAndUnmount);
    }
    {
        SCOPED_TRACE("export");
        // The export runs after the update, so the exported install folder must also hold the
        // newly placed newupdate.tar.gz.
        QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
        ModalScript script({1, 1});
        page->SlotExportData();
        EXPECT_EQ(script.texts, (QStringList{tableText(324), tableText(147)}));
        const QStringList stamps = QDir(disk).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(stamps.size(), 1);
        const QString exported = disk + QLatin1Char('/') + stamps.first() + QStringLiteral("/bin-VAV");
        EXPECT_EQ(fileBytes(exported + QStringLiteral("/PARAM.db")), QByteArray("installed"));
        EXPECT_EQ(fileBytes(exported + QStringLiteral("/newupdate.tar.gz")), fileBytes(install + QStringLiteral("/newupdate.tar.gz")));
        EXPECT_FALSE(QFileInfo::exists(exported + QStringLiteral("/usb-disk"))) << "the disk is not copied onto itself";
        EXPECT_EQ(DryRunLog::recordedCommands(), mountAndUnmount);
    }
    {
        SCOPED_TRACE("pulled out");
        ASSERT_TRUE(QDir(disk).removeRecursively());
        // With the folder removed, the update stops at the no-disk box, tableText(320), and the
        // single answer 0 dismisses it.
        ModalScript script({0});
        page->SlotUpdateApp();
        EXPECT_EQ(script.texts, QStringList{tableText(320)});
    }
    qunsetenv("MONITOR_DRY_RUN_USB_DISK");
}

// The demo folder that prepare-demo.sh makes carries a factory archive where the factory reset
// looks for it and an update package on the folder that stands in for the USB disk; the monitor's
// package check takes both.
TEST(DemoFolder, CarriesAFactoryArchiveAndAnUpdatePackageThatPassTheCheck)
{
    // prepareDemoFolder returns an error text, which is empty on success. That is why an empty
    // result is asserted and printed otherwise.
    const QString prepared = prepareDemoFolder(QDir::current().filePath(QStringLiteral("demo")));
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QStringList updates = QDir(QStringLiteral("demo/usb-disk")).entryList({QStringLiteral("*.tar.gz")}, QDir::Files);
    ASSERT_EQ(updates.size(), 1);
    for (const QString& package :
         {QStringLiteral("demo/paraGroup/default/20clearsh.tar.gz"), QStringLiteral("demo/usb-disk/") + updates.first()}) {
        SCOPED_TRACE(package.toStdString());
        ASSERT_TRUE(QFileInfo(package).isFile());
        // PendingPackage::check returns an empty string for a package that passes against the name
        // targetFor gives it.
        EXPECT_EQ(PendingPackage::check(package, PendingPackage::targetFor(package)), QString());
    }
}

// While a package from the USB disk or the factory archive is copied and read through, a notice
// offers "取消"; pressed during the copy or during the check, it stops that work, the earlier
// package stays byte for byte, no partial copy is left and a box says that it is kept.
TEST_F(AdvancedTest, CancelOnTheNoticeStopsTheCopyOrTheCheckOfAnUpdateOrTheFactoryArchive)
{
    // Several copy blocks (64 KiB) long, so that a copy stopped part-way shows.
    const std::string package =
        PackageArchives::make(PackageArchives::Kind::TarGz, PackageArchives::programFiles(1 << 20));
    // Rounds up to whole 64 KiB blocks. For example, 200000 bytes gives (200000 + 65535) / 65536 =
    // 4 blocks, so a copy stopped after the first block is clearly short.
    const int copyBlocks = int((package.size() + 65535) / 65536);
    ASSERT_GE(copyBlocks, 4);
    QDir().mkpath(mountPoint);
    writeFile(mountPoint + QStringLiteral("/x.tar.gz"), QByteArray::fromStdString(package));
    // The same package serves as the USB source and the factory archive, so both operations copy
    // the same number of blocks.
    writeFile(QStringLiteral("paraGroup/default/20clearsh.tar.gz"), QByteArray::fromStdString(package));
    writeFile(install + QStringLiteral("/newupdate.tar.gz"), "older package");
    plugUsbDisk();
    const struct {
        const char* name;
        std::function<void()> run;
        QStringList boxes;
    } operations[] = {
        {"update from the USB disk", [&] { page->SlotUpdateApp(); }, {tableText(323), "更新已取消\n原安装包保留，重启后自动更新"}},
        {"factory reset", [&] { page->SlotRestoreFactorySet(); }, {tableText(551) + QLatin1Char('?'), "重置已取消\n原安装包保留，重启后自动更新"}},
    };
    enum class Stage { Copy, Check };
    for (const auto& c : operations) {
        for (const Stage stage : {Stage::Copy, Stage::Check}) {
            SCOPED_TRACE(std::string(c.name) + (stage == Stage::Copy ? ", pressed during the copy" : ", pressed during the check"));
            // The stage waits in its first block until the button has been pressed. The press
            // comes from a timer of the screen's thread, so it comes only while that thread runs
            // beside the copy and the check; the wait is bounded so that a press that never comes
            // fails the test instead of hanging it.
            std::atomic<bool> reached{false};
            std::atomic<bool> pressed{false};
            std::atomic<bool> missed{false};
            std::atomic<int> copied{0};
            std::atomic<int> checked{0};
            const auto waitForPress = [&] {
                reached = true;
                for (int i = 0; i < kPatientWaitMs / 10 && !pressed; ++i)
                    QThread::msleep(10);
                missed = !pressed;
            };
            // The copy hook runs once per block and the check hook once per check step. Only the
            // first call of the chosen stage waits, so `copied` and `checked` count how far each
            // stage got before the cancel.
            PendingPackage::setCopyHook([&] {
                if (++copied == 1 && stage == Stage::Copy)
                    waitForPress();
            });
            PendingPackage::setCheckHook([&] {
                if (++checked == 1 && stage == Stage::Check)
                    waitForPress();
            });
            QString noticeText;
            QString buttonText;
            bool hadBar = false;
            QTimer operatorHand;
            // Presses the notice's only button once, and only after the stage has reached its
            // wait. It records the notice text, the button text and whether a progress bar was
            // visible at that moment.
            QObject::connect(&operatorHand, &QTimer::timeout, [&]() {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto box = qobject_cast<v_SelectBox*>(w);
                    if (!reached || pressed || !box || !box->isVisible())
                        continue;
                    QPushButton* button = box->findChild<QPushButton*>();
                    ASSERT_NE(button, nullptr);
                    noticeText = box->text;
                    buttonText = button->text();
                    hadBar = box->progressBar() && box->progressBar()->isVisible();
                    if (!qEnvironmentVariableIsEmpty("MONITOR_SHOT_DIR"))
                        box->grab().save(qEnvironmentVariable("MONITOR_SHOT_DIR") + QStringLiteral("/package-check-notice.png"));
                    button->click();
                    pressed = true;
                }
            });
            operatorHand.start(20);
            FilePicker picker(mountPoint + QStringLiteral("/x.tar.gz"));
            ModalScript script({1, 1});
            c.run();
            operatorHand.stop();
            // Both hooks are cleared before the checks, so no later operation reuses lambdas that
            // refer to this loop's locals.
            PendingPackage::setCopyHook(nullptr);
            PendingPackage::setCheckHook(nullptr);
            EXPECT_FALSE(missed) << "the screen's thread never pressed 取消 while the stage waited";
            EXPECT_EQ(noticeText, QStringLiteral("正在检查安装包..."));
            EXPECT_EQ(buttonText, QStringLiteral("取消"));
            EXPECT_TRUE(hadBar) << "the notice shows no progress bar";
            // A cancel during the copy leaves fewer blocks copied and the check never started. A
            // cancel during the check comes after a full copy and at least one check step.
            if (stage == Stage::Copy) {
                EXPECT_LT(copied, copyBlocks) << "the copy went on to its end";
                EXPECT_EQ(checked, 0) << "the check began after the cancel";
            } else {
                EXPECT_EQ(copied, copyBlocks);
                EXPECT_GE(checked, 1);
            }
            EXPECT_EQ(script.texts, c.boxes);
            // In every case the older pending package remains the only file, with no partial copy
            // beside it.
            EXPECT_EQ(tree(install), QStringList{"newupdate.tar.gz=older package"});
        }
    }
}

TEST_F(AdvancedTest, APackageThatCannotBePlacedKeepsTheOlderOne)
{
    const QString source = mountPoint + QStringLiteral("/x.tar.gz");
    writeFile(source, QByteArray::fromStdString(PackageArchives::make(PackageArchives::Kind::TarGz, PackageArchives::programFiles())));
    writeFile(install + QStringLiteral("/newupdate.rar"), "older");
    // The name is taken by a folder, so the rename fails.
    writeFile(install + QStringLiteral("/newupdate.tar.gz/inside"), "x");
    QString why;
    EXPECT_FALSE(PendingPackage::write(source, QStringLiteral("newupdate.tar.gz"), &why));
    EXPECT_EQ(why, QStringLiteral("无法写入安装目录"));
    // The disk is full.
    EXPECT_EQ(runWithFileSizeLimit(4, [&] { return PendingPackage::write(source, QStringLiteral("newupdate.tar.xz")) ? 1 : 0; }),
              0);
    EXPECT_EQ(tree(install), (QStringList{"newupdate.rar=older", "newupdate.tar.gz/inside=x"}));
}

// The package is placed in steps (flush, the earlier package set aside, the rename, the removal,
// each folder flush). The process is cut before each step in turn, in a child process, and the
// folder is then looked at as the start script would at the next boot: the earlier package, the
// new one or none, never two; and the next placing ends with the new one alone.
TEST_F(AdvancedTest, APlacingCutAtAnyStepNeverLeavesTwoPackages)
{
    const std::string fresh = PackageArchives::make(PackageArchives::Kind::TarGz, PackageArchives::programFiles());
    const QString source = QDir::current().filePath(QStringLiteral("fresh.tar.gz"));
    writeFile(source, QByteArray::fromStdString(fresh));
    const struct {
        const char* name;
        const char* earlier;
    } cases[] = {
        {"an earlier package of another type", "newupdate.rar"},
        {"an earlier package of the same type", "newupdate.tar.gz"},
    };
    for (const auto& c : cases) {
        // `cuts` counts the runs that were cut short; the loop ends at the first run that
        // completes, so `cuts` equals the number of steps the placing took.
        int cuts = 0;
        for (int cut = 0;; ++cut) {
            const std::string label = std::string(c.name) + ", cut before step " + std::to_string(cut);
            // Every run starts from a fresh install folder holding the earlier package and the
            // fresh bytes already in pending-package.part.
            QDir(install).removeRecursively();
            QDir().mkpath(install);
            writeFile(install + QLatin1Char('/') + QLatin1String(c.earlier), "earlier");
            writeFile(install + QStringLiteral("/pending-package.part"), QByteArray::fromStdString(fresh));
            const int result = runWithFileSizeLimit(RLIM_INFINITY, [&] {
                int step = 0;
                // The hook counts steps and ends the child with status 100 just before step number
                // `cut`; run 0 is cut before the first step.
                PendingPackage::setStepHook([&](const QString&) {
                    if (step++ == cut)
                        ::_exit(100);
                });
                return PendingPackage::adopt(install + QStringLiteral("/pending-package.part"), QStringLiteral("newupdate.tar.gz"))
                           ? 0
                           : 1;
            });
            // A failed adopt (1) is not allowed; each run must either finish (0) or be cut (100).
            ASSERT_TRUE(result == 0 || result == 100) << label << ": " << result;
            QStringList packages;
            for (const QString& name : QDir(install).entryList(QDir::Files))
                if (name.startsWith(QLatin1String("newupdate")))
                    packages << name + QLatin1Char('=') + QString::fromLatin1(fileBytes(install + QLatin1Char('/') + name).left(7));
            const QString fresh7 = QString::fromLatin1(QByteArray::fromStdString(fresh).left(7));
            const QStringList allowed[] = {{}, {QLatin1String(c.earlier) + QStringLiteral("=earlier")},
                                           {QStringLiteral("newupdate.tar.gz=") + fresh7}};
            EXPECT_TRUE(std::find(std::begin(allowed), std::end(allowed), packages) != std::end(allowed))
                << label << ": " << packages.join(QStringLiteral(", ")).toStdString();
            // The next placing.
            ASSERT_TRUE(PendingPackage::write(source, QStringLiteral("newupdate.tar.gz"))) << label;
            EXPECT_EQ(QDir(install).entryList(QDir::Files), QStringList{"newupdate.tar.gz"}) << label;
            EXPECT_EQ(packageTree(install), QStringList{packageEntry("newupdate.tar.gz", fresh)}) << label;
            if (result == 0)
                break;
            ++cuts;
        }
        // Flush and rename at least, and for another type the setting aside and the removal.
        EXPECT_GE(cuts, QLatin1String(c.earlier) == QLatin1String("newupdate.rar") ? 6 : 3) << c.name;
    }
}

TEST(PendingPackage, NameFollowsTheFirstPackageEnding)
{
    const struct {
        const char* file;
        const char* target;
    } cases[] = {
        {"x.tar.gz", "newupdate.tar.gz"}, {"x.tar.xz", "newupdate.tar.xz"}, {"x.rar", "newupdate.rar"},
        {"a.tar.gz.bak", "newupdate.tar.gz"}, {"x.zip", ""}, {"X.TAR.GZ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PendingPackage::targetFor(QLatin1String(c.file)), QLatin1String(c.target)) << c.file;
}

TEST_F(AdvancedTest, PasswordChange)
{
    const QString digits40 = QStringLiteral("1234567890123456789012345678901234567890");
    const struct {
        const char* name;
        QString typed;
        QString confirm;
        int text;
        QString stored;  // empty: unchanged
    } cases[] = {
        {"40 digits keep the first 32", digits40, digits40, 279, digits40.left(32)},
        {"32 digits kept whole", digits40.left(32), digits40.left(32), 279, digits40.left(32)},
        {"empty", QString(), QStringLiteral("1"), 278, QString()},
        {"different", QStringLiteral("12"), QStringLiteral("13"), 280, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from password "0", which the refused cases must leave as it is.
        editParams->setPassword(QStringLiteral("0"));
        page->newPasswordEdit->setText(c.typed);
        page->confirmPasswordEdit->setText(c.confirm);
        ModalScript script({1});
        page->ChangePwd();
        EXPECT_EQ(script.texts, QStringList{tableText(c.text)});
        EXPECT_EQ(editParams->passwordText(), c.stored.isEmpty() ? QStringLiteral("0") : c.stored);
    }
    // ChangePwd changes only the edit copy; the active parameters are still not the new password.
    EXPECT_NE(activeParams->passwordText(), digits40.left(32)) << "active only after the dialog's apply";
}

TEST_F(AdvancedTest, ServiceCommandsReachTheDryRunLog)
{
    const QDateTime time(QDate(2025, 3, 4), QTime(5, 6, 7));
    const struct {
        const char* name;
        std::function<void()> run;
        std::vector<int> answers;
        QStringList commands;
        int logText;  // 0: nothing logged
    } cases[] = {
        {"power off, restart", [this] { dialog->powerOff(); }, {1, 1}, {"reboot"}, 292},
        {"power off, power off", [this] { dialog->powerOff(); }, {1, 0}, {"init 0"}, 292},
        {"power off declined", [this] { dialog->powerOff(); }, {0}, {}, 0},
        {"clock", [&] { page->onModifyTimeConfirmed(time); }, {1},
         {"date -s 2025-03-04 05:06:07", "hwclock --systohc", "reboot"}, 401},
        {"clock declined", [&] { page->onModifyTimeConfirmed(time); }, {0}, {}, 0},
        {"touch calibration", [this] { page->SlotCalibration(); }, {}, {"./tsc", "reboot"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
        // Counts the log rows beforehand, so cases that log nothing can be checked by an unchanged
        // count.
        const int rows = logRemarks().size();
        {
            ModalScript script(c.answers);
            c.run();
        }
        EXPECT_EQ(DryRunLog::recordedCommands(), c.commands);
        const QStringList remarks = logRemarks();
        if (c.logText) {
            EXPECT_EQ(remarks.last(), tableText(c.logText));
        } else {
            EXPECT_EQ(remarks.size(), rows);
        }
        // The databases closed before a reboot come back for the next case.
        window->recordDb.open();
        store->dbIn.open();
        store->queryIn = QSqlQuery(store->dbIn);
    }
}

// The last box a script answered, written as <name>.png into MONITOR_TEST_SHOTS when that is set.
void keepPicture(const ModalScript& script, const char* name)
{
    const QByteArray dir = qgetenv("MONITOR_TEST_SHOTS");
    // Nothing is written unless the variable is set and the script kept at least one picture of a
    // box.
    if (dir.isEmpty() || script.pictures.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    script.pictures.last().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// A clock change the system refuses (its date command, or the hardware clock after it, fails)
// says so and ends there: no "修改时间" in the operation log and no restart.
TEST_F(AdvancedTest, AClockChangeThatFailsSaysSoAndNeitherLogsNorRestarts)
{
    const QDateTime time(QDate(2025, 3, 4), QTime(5, 6, 7));
    const struct {
        const char* failing;
        QStringList commands;
    } cases[] = {
        {"date", {"date -s 2025-03-04 05:06:07"}},
        {"hwclock", {"date -s 2025-03-04 05:06:07", "hwclock --systohc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
        const QString failing = QString::fromLatin1(c.failing);
        // Every command reports as started and finished. Only the line beginning with the failing
        // command exits with 1, so a date failure stops before hwclock and an hwclock failure
        // stops before the restart.
        ShellRunner::setDryRunResponder([failing](const QString& line) {
            ShellResult result;
            result.started = true;
            result.finished = true;
            result.exitCode = line.startsWith(failing) ? 1 : 0;
            return result;
        });
        const int rows = logRemarks().size();
        // Two answers cover the clock question and the failure box.
        ModalScript script({1, 1}, true);
        page->onModifyTimeConfirmed(time);
        ShellRunner::setDryRunResponder(nullptr);
        keepPicture(script, "clock-refused-zh");
        EXPECT_EQ(script.texts, (QStringList{tableText(402), AdvanceParamWidget::tr("时间修改失败")}));
        EXPECT_EQ(DryRunLog::recordedCommands(), c.commands);
        EXPECT_EQ(logRemarks().size(), rows);
    }
}

// The reset question is one sentence in every language: the button's caption breaks its English
// in two, the question does not.
TEST_F(AdvancedTest, TheResetQuestionIsOneLineInBothLanguages)
{
    const struct {
        int language;
        const char* question;
    } cases[] = {
        {0, "重置参数?"},
        {1, "Reset Parameters?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Answer 0 declines, so only the question's text is checked and no reset runs.
        currentLanguage = c.language;
        ModalScript script({0}, true);
        page->SlotRestoreFactorySet();
        EXPECT_EQ(script.texts, QStringList{QString::fromUtf8(c.question)});
        keepPicture(script, c.language == 0 ? "reset-question-zh" : "reset-question-en");
    }
    // Sets the language back for the tests that follow.
    currentLanguage = 0;
}

// The clock change's entry in the operation log is the clock button's caption on one line, in
// every language: the English caption breaks its two words over two lines on the button, and the
// log's one-line cell would show only the first.
TEST_F(AdvancedTest, TheClockChangeIsLoggedOnOneLineInBothLanguages)
{
    const QDateTime time(QDate(2025, 3, 4), QTime(5, 6, 7));
    const struct {
        int language;
        const char* entry;
    } cases[] = {
        {0, "修改时间"},
        {1, "Set Time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        currentLanguage = c.language;
        {
            ModalScript script({1});
            page->onModifyTimeConfirmed(time);
        }
        // The language goes back to 0 before reading the log, so the entry must have been written
        // in the language active at confirmation.
        currentLanguage = 0;
        EXPECT_EQ(logRemarks().last(), QString::fromUtf8(c.entry));
        // The databases closed before the reboot come back for the next case.
        window->recordDb.open();
        store->dbIn.open();
        store->queryIn = QSqlQuery(store->dbIn);
    }
}

// The clock button as an operator uses it: the roller starts at the time the field shows, so
// rolling the hour alone keeps the minutes and seconds; a field emptied by 清空 is refused with a
// message and no clock command runs.
TEST_F(AdvancedTest, TheClockIsSetToTheShownTimeAndNeverFromAnEmptyField)
{
    auto openPicker = [this]() -> modifyTimeWidget* {
        page->SlotModifyTime();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto picker = qobject_cast<modifyTimeWidget*>(w); picker && picker->isVisible())
                return picker;
        return nullptr;
    };
    auto button = [](QWidget* in, const QString& text) -> QPushButton* {
        for (QPushButton* b : in->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    };

    QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
    QPointer<modifyTimeWidget> picker = openPicker();
    ASSERT_TRUE(picker);
    const QString today = picker->dateField()->text();
    // Setting the field to 15:38:49 and tapping it opens the roller at those values.
    picker->timeField()->setText(QStringLiteral("15:38:49"));
    QTest::mouseClick(picker->timeField(), Qt::LeftButton);
    ASSERT_TRUE(openTimeRoller);
    EXPECT_EQ(openTimeRoller->hourColumn()->readValue(), 15);
    EXPECT_EQ(openTimeRoller->minuteColumn()->readValue(), 38);
    EXPECT_EQ(openTimeRoller->secondColumn()->readValue(), 49);
    // One wheel notch (angle delta -120) on the hour column, which must take 15 to 16 while the
    // minutes and seconds stay.
    QWheelEvent up(QPointF(25, 100), QPointF(25, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(openTimeRoller->hourColumn(), &up);
    QTest::mouseClick(button(openTimeRoller, QStringLiteral("确定")), Qt::LeftButton);
    EXPECT_EQ(picker->timeField()->text(), QStringLiteral("16:38:49"));
    {
        ModalScript script({1});
        QTest::mouseClick(button(picker, QStringLiteral("确定")), Qt::LeftButton);
        EXPECT_EQ(script.texts, QStringList{tableText(402)});
    }
    // The date part comes from the picker's date field as it was shown, with the rolled time
    // 16:38:49.
    EXPECT_EQ(DryRunLog::recordedCommands(),
              (QStringList{QStringLiteral("date -s %1 16:38:49").arg(today), QStringLiteral("hwclock --systohc"),
                           QStringLiteral("reboot")}));
    window->recordDb.open();
    store->dbIn.open();
    store->queryIn = QSqlQuery(store->dbIn);
    // Deletes any widgets already scheduled for deletion, so the closed picker is not found again
    // by the next search.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
    picker = openPicker();
    ASSERT_TRUE(picker);
    QTest::mouseClick(button(picker, QStringLiteral("清空")), Qt::LeftButton);
    {
        ModalScript script({1, 1});
        QTest::mouseClick(button(picker, QStringLiteral("确定")), Qt::LeftButton);
        EXPECT_EQ(script.texts, QStringList{QStringLiteral("请选择有效的日期和时间")});
    }
    // A refused empty field leaves the picker open for another choice and runs no command.
    EXPECT_TRUE(picker && picker->isVisible()) << "open for another choice";
    EXPECT_EQ(DryRunLog::recordedCommands(), QStringList());
    picker->close();
}

// A wall clock the test moves on by hand, as the operator's time on a dialog would.
class HandClock {
public:
    // Installs a time source that returns `now`, which the test moves by hand. The source captures
    // `this`, so copying is deleted and the destructor removes the source.
    explicit HandClock(const QDateTime& start) : now(start)
    {
        WallClock::setForTests([this] { return now; });
    }
    ~HandClock() { WallClock::setForTests(nullptr); }
    HandClock(const HandClock&) = delete;
    HandClock& operator=(const HandClock&) = delete;
    QDateTime now;
};

// The clock picker stands open while the clock runs on: what the operator did not change follows
// it, so that confirming sets the clock to the moment the question is answered with only the
// changed date or time put in. A roll moves the running time by what was rolled, whichever column
// turned: the time the operator rolled from was the clock's at the tap, and the columns left alone
// (the seconds too) run on; a roller confirmed without a roll changes nothing.
TEST_F(AdvancedTest, TheClockPickerSetsOnlyWhatTheOperatorChanged)
{
    const QDateTime morning(QDate(2026, 12, 14), QTime(7, 0, 0));
    const auto openRoller = [](modifyTimeWidget* picker) {
        QTest::mouseClick(picker->timeField(), Qt::LeftButton);
        return openTimeRoller.data();
    };
    const auto pressOk = [](QWidget* in) {
        for (QPushButton* b : in->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("确定"))
                QTest::mouseClick(b, Qt::LeftButton);
    };
    // Turns a column of the roller on by `steps` values, one wheel notch each.
    const auto rollUp = [](QWidget* column, int steps) {
        for (int k = 0; k < steps; ++k) {
            QWheelEvent up(QPointF(25, 100), QPointF(25, 100), QPoint(), QPoint(0, -120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(column, &up);
        }
    };
    // Traced example for the minute case: opened at 22:39:41, a minute later 22:40:41; rolling 40
    // to 43 adds 3 minutes; 9 s plus 10 s plus 30 s on the question give 22:41:30; adding 3
    // minutes sets 22:44:30.
    const struct {
        const char* name;
        QDateTime opened;
        // What the operator does on the open picker while the clock runs on.
        std::function<void(modifyTimeWidget*, HandClock&)> operate;
        const char* set;
        // How long the question after the picker stands open.
        int secsOnQuestion = 0;
    } cases[] = {
        {"nothing changed, confirmed 10 s after opening", morning,
         [](modifyTimeWidget*, HandClock& clock) { clock.now = clock.now.addSecs(10); }, "2026-12-14 07:00:10"},
        {"a minute on the dialog across midnight", QDateTime(QDate(2026, 12, 14), QTime(23, 59, 30)),
         [](modifyTimeWidget*, HandClock& clock) { clock.now = clock.now.addSecs(60); }, "2026-12-15 00:00:30"},
        {"date chosen, then 10 s", morning,
         [](modifyTimeWidget* picker, HandClock& clock) {
             emit picker->calendar()->clicked(QDate(2025, 6, 15));
             clock.now = clock.now.addSecs(10);
         },
         "2025-06-15 07:00:10"},
        {"hour rolled, then 10 s", morning,
         [&](modifyTimeWidget* picker, HandClock& clock) {
             _RollingTime* roller = openRoller(picker);
             ASSERT_NE(roller, nullptr);
             rollUp(roller->hourColumn(), 1);
             pressOk(roller);
             clock.now = clock.now.addSecs(10);
         },
         "2026-12-14 08:00:10"},
        {"seconds rolled on by 2, then 10 s", morning,
         [&](modifyTimeWidget* picker, HandClock& clock) {
             _RollingTime* roller = openRoller(picker);
             ASSERT_NE(roller, nullptr);
             rollUp(roller->secondColumn(), 2);
             pressOk(roller);
             clock.now = clock.now.addSecs(10);
         },
         "2026-12-14 07:00:12"},
        {"open a minute, minute rolled 40 to 43 at 22:40:41, answered at 22:41:30",
         QDateTime(QDate(2026, 12, 14), QTime(22, 39, 41)),
         [&](modifyTimeWidget* picker, HandClock& clock) {
             clock.now = clock.now.addSecs(60);
             ASSERT_TRUE(waitUntil([&] { return picker->timeField()->text() == QStringLiteral("22:40:41"); },
                                   kPatientWaitMs))
                 << "the time field follows the clock: " << picker->timeField()->text().toStdString();
             _RollingTime* roller = openRoller(picker);
             ASSERT_NE(roller, nullptr);
             rollUp(roller->minuteColumn(), 3);
             ASSERT_EQ(roller->minuteColumn()->readValue(), 43);
             clock.now = clock.now.addSecs(9);
             pressOk(roller);
             clock.now = clock.now.addSecs(10);
         },
         "2026-12-14 22:44:30", 30},
        {"roller confirmed without a roll 5 s after it opened", morning,
         [&](modifyTimeWidget* picker, HandClock& clock) {
             _RollingTime* roller = openRoller(picker);
             ASSERT_NE(roller, nullptr);
             clock.now = clock.now.addSecs(5);
             ASSERT_TRUE(waitUntil([&] { return picker->timeField()->text() == QStringLiteral("07:00:05"); },
                                   kPatientWaitMs))
                 << "the time field follows the clock: " << picker->timeField()->text().toStdString();
             pressOk(roller);
             clock.now = clock.now.addSecs(5);
         },
         "2026-12-14 07:00:10"},
        {"nothing changed, a minute on the question", morning, [](modifyTimeWidget*, HandClock&) {},
         "2026-12-14 07:01:00", 60},
        {"date chosen, a minute on the question", morning,
         [](modifyTimeWidget* picker, HandClock&) { emit picker->calendar()->clicked(QDate(2025, 6, 15)); },
         "2025-06-15 07:01:00", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandClock clock(c.opened);
        QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
        page->SlotModifyTime();
        QPointer<modifyTimeWidget> picker;
        // Takes the visible clock picker among the top-level widgets; the QPointer turns null if
        // the picker is deleted.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto shown = qobject_cast<modifyTimeWidget*>(w); shown && shown->isVisible())
                picker = shown;
        ASSERT_TRUE(picker);
        c.operate(picker, clock);
        QStringList asked;
        // Answers only the clock question, a tipbox. It moves the clock on by the case's question
        // time before accepting, so the time set is the one at the moment of answering. Other
        // modals are left to other handlers.
        ModalAnswer::whenShown(
            [&](QWidget* modal) {
                auto question = qobject_cast<tipbox*>(modal);
                if (!question)
                    return false;
                asked << question->text();
                clock.now = clock.now.addSecs(c.secsOnQuestion);
                question->done(1);
                return true;
            },
            QStringLiteral("the clock question"));
        pressOk(picker);
        EXPECT_EQ(asked, QStringList{tableText(402)});
        EXPECT_EQ(DryRunLog::recordedCommands(),
                  (QStringList{QStringLiteral("date -s ") + QLatin1String(c.set), QStringLiteral("hwclock --systohc"),
                               QStringLiteral("reboot")}));
        // Closes any roller and picker left open and deletes pending widgets before the next case
        // opens its own picker.
        closeOpenTimeRoller();
        if (picker)
            picker->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The databases closed before the reboot come back for the next case.
        window->recordDb.open();
        store->dbIn.open();
        store->queryIn = QSqlQuery(store->dbIn);
    }
}

TEST_F(AdvancedTest, ClearingTheCountersAsksFirst)
{
    auto systemPage = static_cast<SystemParamWidget*>(dialog->pages().at(0));
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        // Fills every slot, including those of cameras not in use, so a clear that skipped any
        // slot would show.
        std::fill(std::begin(totalCounts), std::end(totalCounts), 7);
        ngCounts[7] = 3;
        cycleCount = 9;
        ModalScript script({answer});
        QTest::mouseClick(systemPage->clearCountButton, Qt::LeftButton);
        EXPECT_EQ(script.texts, QStringList{QStringLiteral("确定要清零计数吗？")});
        EXPECT_EQ(totalCounts[7], answer ? 0 : 7) << "every slot, also of cameras not in use";
        EXPECT_EQ(ngCounts[7], answer ? 0 : 3);
        EXPECT_EQ(cycleCount, answer ? 0 : 9);
    }
    // After the last pass (answer 1), count.txt holds eighteen zeros, each followed by a space.
    EXPECT_EQ(fileBytes(QStringLiteral("count.txt")), QByteArray("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "));
}

using AdvancedDeathTest = AdvancedTest;

TEST_F(AdvancedDeathTest, ExitEndsWithStatusZeroAfterItsLogLineAndSave)
{
    // Picks a filter size different from the active one, so a saved change is visible afterwards.
    const int filter = activeParams->filterSize == 5 ? 6 : 5;
    // EXPECT_EXIT runs the block in a child, which must exit with status 0 after answering up to
    // three boxes.
    EXPECT_EXIT(
        {
            editParams->filterSize = filter;
            auto systemPage = dialog->pages().at(0);
            systemPage->loadParam();
            ModalScript script({1, 1, 1});
            page->SlotExit();
        },
        ::testing::ExitedWithCode(0), "");
    // The child ran no clean-up of the test's: its databases are as it left them.
    EXPECT_EQ(reloadParams().filterSize, filter);
    // The parent reads the stored parameters and log that the child wrote, so both the save and
    // the exit log line happened before the exit.
    EXPECT_TRUE(logRemarks().contains(tableText(295)));
}

}  // namespace

TEST_F(AdvancedTest, TemplateReplacementOrderTravelsWithTheGroup)
{
    // The order in which the templates were added lives beside them: a backup takes it, a
    // restore brings it back with the templates it describes.
    writeFile(QStringLiteral("cammer11/template2.bmp"), "T2");
    writeFile(QStringLiteral("cammer11/written-order.txt"), "template2.bmp\n");
    backup(QStringLiteral("mouldA"), {1});
    EXPECT_EQ(fileBytes(QStringLiteral("paraGroup/mouldA/cammer11/written-order.txt")), QByteArray("template2.bmp\n"));
    // The working order file is changed after the backup; the restore must put back the stored
    // text.
    writeFile(QStringLiteral("cammer11/written-order.txt"), "template1.bmp\n");
    page->groupBox->setCurrentIndex(0);
    activeParams->paraGroupIndex = 0;

    ModalScript script({1});
    page->SlotParaGroupRestore();
    EXPECT_EQ(script.texts, QStringList{tableText(285)});
    EXPECT_EQ(fileBytes(QStringLiteral("cammer11/written-order.txt")), QByteArray("template2.bmp\n"));
    EXPECT_EQ(fileBytes(QStringLiteral("cammer11/template2.bmp")), QByteArray("T2"));
}

// The warnings of the group operations, in Chinese and in English, as a person sees them: each
// line whole between words and phrases, centred across the box's width.
TEST_F(AdvancedTest, GroupWarningsBreakBetweenWordsAcrossTheBox)
{
    const QString outside = QDir::current().filePath(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/PARAM.db"), "outside");
    // The journal is rewritten or removed before each case, since one case's refusal may depend on
    // a journal the previous case left behind.
    const auto unrecoverable = [] { writeFile(QStringLiteral("paraGroup.journal"), "not a record"); };
    const auto recoverable = [] { QFile::remove(QStringLiteral("paraGroup.journal")); };
    const struct {
        const char* shot;
        std::function<void()> arrange;
        std::function<void(AdvanceParamWidget*)> run;  // ends in the warning
        QStringList chinese;
        QStringList english;
    } cases[] = {
        {"group_delete_not_recovered", unrecoverable,
         [](AdvanceParamWidget* page) {
             page->ParaGroupUpdateList();
             page->groupBox->setCurrentIndex(page->groupBox->findText(QStringLiteral("g2")));
             page->SlotParaGroupDelete();
         },
         {"上一次参数组操作未能完成恢复，参数组“g2”没有删除！"},
         {"The last parameter group operation could not be", "recovered; group \"g2\" was not deleted!"}},
        {"group_delete_default", recoverable,
         [](AdvanceParamWidget* page) {
             page->ParaGroupUpdateList();
             page->groupBox->setCurrentIndex(page->groupBox->findText(QStringLiteral("default")));
             page->SlotParaGroupDelete();
         },
         {"默认参数组不能被覆盖或删除！"},
         {"The default parameter group cannot be overwritten or", "deleted!"}},
        {"group_backup_not_recovered", unrecoverable,
         [](AdvanceParamWidget* page) {
             page->groupNameEdit->setText(QStringLiteral("g3"));
             page->SlotParaGroupBackup();
         },
         {"参数组备份失败，原有的参数组没有改变！"},
         {"The backup of the parameter group failed; the stored", "group is unchanged!"}},
        {"group_backup_linked", recoverable,
         [](AdvanceParamWidget* page) {
             page->groupNameEdit->setText(QStringLiteral("linked"));
             page->SlotParaGroupBackup();
         },
         {"参数组“linked”是指向参数组目录以外的链接，", "不能使用！"},
         {"Parameter group \"linked\" is a link to a folder outside the", "store and cannot be used!"}},
        {"group_restore_damaged", recoverable,
         [](AdvanceParamWidget* page) {
             page->ParaGroupUpdateList();
             page->groupBox->setCurrentIndex(page->groupBox->findText(QStringLiteral("g2")));
             page->SlotParaGroupRestore();
         },
         {"参数组“g2”的参数文件缺失或已损坏，", "当前参数组没有改变！"},
         {"The parameter file of group \"g2\" is missing or damaged;", "the current group is unchanged!"}},
    };
    // g2 is made valid and then has every page after the first zeroed. The default group and a
    // link named "linked" supply the remaining refusals.
    makeGroup(QStringLiteral("g2"));
    writeFile(QStringLiteral("paraGroup/default/PARAM.db"), "default parameters");
    // g2 damaged past its first page: it is listed, but cannot be restored.
    QFile damaged(QStringLiteral("paraGroup/g2/PARAM.db"));
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    ASSERT_TRUE(damaged.seek(4096));
    damaged.write(QByteArray(int(damaged.size()) - 4096, '\0'));
    damaged.close();
    ASSERT_TRUE(QFile::link(outside, QStringLiteral("paraGroup/linked")));

    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
    const QFont font(QLatin1String(kKitFontFamily), 15);
    // The Chinese pass runs first. The translator is installed only for the English pass and
    // removed at the end.
    for (const bool inEnglish : {false, true}) {
        if (inEnglish)
            QCoreApplication::installTranslator(&english);
        for (const auto& c : cases) {
            const QString shot =
                QString::fromLatin1(c.shot) + (inEnglish ? QStringLiteral("_en") : QStringLiteral("_zh"));
            SCOPED_TRACE(shot.toStdString());
            c.arrange();
            ModalScript script({1, 1, 1}, true);
            c.run(page);
            ASSERT_FALSE(script.pictures.isEmpty());
            const QImage warning = script.pictures.last();
            const QByteArray shots = qgetenv("MONITOR_SHOTS");
            if (!shots.isEmpty())
                warning.save(QString::fromUtf8(shots) + QLatin1Char('/') + shot + QStringLiteral(".png"));
            // Below the warning icon.
            const QList<InkLine> lines = inkLines(warning, QRect(0, 198, 600, 340 - 198));
            const QStringList& expected = inEnglish ? c.english : c.chinese;
            ASSERT_EQ(lines.size(), expected.size()) << script.texts.last().toStdString();
            for (int i = 0; i < lines.size(); ++i) {
                SCOPED_TRACE(expected.at(i).toStdString());
                // centredInk gives where the text would span when centred across 600 pixels in the
                // kit font at size 15. The found line must agree to within 2 pixels at both ends.
                const InkLine line = centredInk(font, expected.at(i), 600);
                EXPECT_NEAR(lines.at(i).left, line.left, 2);
                EXPECT_NEAR(lines.at(i).right, line.right, 2);
            }
        }
    }
    QCoreApplication::removeTranslator(&english);
}
