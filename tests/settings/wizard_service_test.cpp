// The settings wizard's group backup and delete, USB update and record page over real files: a
// scratch group store, install folder and mount point, and a record folder with an archived day.
#include "core/platformutils.h"
#include "core/shellrunner.h"
#include "settings/paragroups.h"
#include "tests/settings/scratchfiles.h"
#include "tests/settings/wizardfixture.h"
#include "tests/support/dryrunlog.h"
#include "tests/support/ownclock.h"
#include "tests/support/packagearchives.h"
#include "widgets/edit.h"

#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>

#include <functional>

namespace {

// Every test runs on two cameras with two detects each, so that four template folders, cammer11 to
// cammer22, exist.
class WizardService : public WizardFixture {
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        // A fatal failure in the base SetUp leaves the wizard unusable, so nothing more is set up.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(cameraCount, 2);
        ASSERT_EQ(detectsPerCamera, 2);
        install = QDir::current().filePath(QStringLiteral("scratch/bin-VAV"));
        mountPoint = QDir::current().filePath(QStringLiteral("scratch/usb"));
        QDir().mkpath(install);
        // The install folder and USB mount point are given through the environment, so updates
        // land under scratch.
        qputenv("MONITOR_INSTALL_DIR", install.toLocal8Bit());
        qputenv("MONITOR_USB_MOUNT", mountPoint.toLocal8Bit());
        // Each template holds its own folder's digits, for example cammer21 holds T21, so a copy
        // can be traced to its source.
        for (int c = 1; c <= 2; ++c)
            for (int d = 1; d <= 2; ++d)
                writeFile(QStringLiteral("cammer%1%2/template0.bmp").arg(c).arg(d),
                          QStringLiteral("T%1%2").arg(c).arg(d).toLatin1());
    }
    // The responder, mounts table and environment are reset so that later tests do not see the
    // scratch install folder or USB disk.
    void TearDown() override
    {
        ShellRunner::setDryRunResponder(nullptr);
        setMountsTable(QStringLiteral("/proc/mounts"));
        qputenv("MONITOR_INSTALL_DIR", "/nonexistent/install-folder");
        qputenv("MONITOR_USB_MOUNT", "/nonexistent/usb-mount");
        WizardFixture::TearDown();
    }

    void plugUsbDisk() { ::plugUsbDisk(mountPoint); }

    // Shows the wizard, types the group name, runs the backup with the answers in order and
    // returns the texts of the boxes shown.
    QStringList backup(const QString& name, std::vector<int> answers)
    {
        showWizard();
        wizard->groupNameEdit->setText(name);
        ModalScript script(std::move(answers));
        wizard->SlotParaGroupBackup();
        return script.texts;
    }

    QString install;
    QString mountPoint;
};

TEST_F(WizardService, GroupBackupKeepsHostileNamesInsideTheStoreAndSelectsTheGroup)
{
    writeFile(QStringLiteral("paraGroup/keep/PARAM.db"), "keep");
    wizard->ParaGroupUpdateList();
    // The working folder listing before the backups, compared at the end to show no file was made
    // beside the store.
    const QStringList here = workingDirListing();
    for (const auto& c : kHostileGroupNames) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QStringList shown = backup(name, {1, 1});
        // A refused name shows one box that is not the backup question, and the wizard stays open.
        if (c.refused) {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_NE(shown.first(), tableText(283)) << "refused before the question";
            EXPECT_TRUE(wizard->isVisible()) << "refused before the apply";
        } else {
            EXPECT_EQ(shown.first(), tableText(283));
            EXPECT_FALSE(wizard->isVisible()) << "the wizard's apply hides it";
            // A copied group holds PARAM.db and the four templates.
            EXPECT_EQ(tree(QStringLiteral("paraGroup/") + name).size(), 5) << "PARAM.db and four templates";
            EXPECT_EQ(fileBytes(QStringLiteral("paraGroup/") + name + QStringLiteral("/cammer21/template0.bmp")),
                      QByteArray("T21"));
            const int index = wizard->groupCombo->findText(name);
            EXPECT_GE(index, 0);
            EXPECT_EQ(wizard->groupCombo->currentIndex(), index);
            // The backed-up group becomes both the combo's current entry and the active
            // parameters' group index.
            EXPECT_EQ(activeParams->paraGroupIndex, index);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("x"))) << "nothing beside the store";
    // The two accepted hostile names are stored as literal folder names beside keep.
    EXPECT_EQ(ParaGroups::groupList(), (QStringList{"$(id)", "a;touch P", "keep"}));
    EXPECT_EQ(workingDirListing().join(QLatin1Char(' ')).toStdString(), here.join(QLatin1Char(' ')).toStdString())
        << "no file P, no folder a";
    EXPECT_EQ(fileBytes(QStringLiteral("paraGroup/keep/PARAM.db")), QByteArray("keep"));
    EXPECT_EQ(DryRunLog::recordedCommands(), QStringList());

    // An existing group is replaced only after the second question.
    writeFile(QStringLiteral("cammer11/template0.bmp"), "new");
    // Backing up onto keep asks a second question; answering it 0 leaves keep's PARAM.db as it
    // was.
    EXPECT_EQ(backup(QStringLiteral("keep"), {1, 0}), (QStringList{tableText(283), tableText(284)}));
    // Tree entries read path=content.
    EXPECT_EQ(tree(QStringLiteral("paraGroup/keep")), QStringList{"PARAM.db=keep"});
    // Both questions accepted: the group is replaced with the new working template.
    backup(QStringLiteral("keep"), {1, 1});
    EXPECT_EQ(fileBytes(QStringLiteral("paraGroup/keep/cammer11/template0.bmp")), QByteArray("new"));

    // Deleting the listed literal names removes exactly them; a declined delete keeps the group.
    for (const auto& [name, answer] : {std::pair{"$(id)", 1}, std::pair{"keep", 0}, std::pair{"a;touch P", 1}}) {
        wizard->groupCombo->setCurrentIndex(wizard->groupCombo->findText(QString::fromLatin1(name)));
        ModalScript script({answer});
        wizard->SlotParaGroupDelete();
        EXPECT_EQ(script.texts, QStringList{tableText(287)});
    }
    // The declined delete of keep is the only group left.
    EXPECT_EQ(ParaGroups::groupList(), QStringList{"keep"});
    EXPECT_EQ(wizard->groupCombo->count(), 1);
}

TEST_F(WizardService, RecordPageListsTodayFromTheOpenLogThenTheArchives)
{
    // Today is listed first: the day must not change during the test.
    const OwnWallClock noon{QTime(12, 0)};
    // An archived day with two rows, written directly to its own database file.
    QDir().mkpath(QStringLiteral("RECORD"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("day"));
        db.setDatabaseName(QStringLiteral("RECORD/2024-01-03.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE RECORD(recordtime VARCHAR(255),recordpassword VARCHAR(255),remarks VARCHAR(1024))")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO RECORD VALUES ('08.00.00','auto','early'),"
                                          "('18.00.00','auto','late')")));
        db.close();
    }
    // Removed only after the block closed the connection and dropped its handle.
    QSqlDatabase::removeDatabase(QStringLiteral("day"));
    // Written to the open log, so it appears under today rather than in an archived file.
    window->InsertRecord(QStringLiteral("live entry"));
    showWizard();
    wizard->SlotToRecord();
    ASSERT_EQ(wizard->currentPage, WizardParaWidget::RecordPage);

    // Each day entry's text, in list order.
    auto days = [this] {
        QStringList names;
        for (int i = 0; i < wizard->dayList->count(); ++i)
            names << wizard->dayList->item(i)->text();
        return names;
    };
    // Returns an empty list when the table has no model.
    auto column = [this](int c) {
        QStringList values;
        QAbstractItemModel* model = wizard->recordTable->model();
        for (int r = 0; model && r < model->rowCount(); ++r)
            values << model->index(r, c).data().toString();
        return values;
    };
    const QString today = WallClock::now().date().toString(QStringLiteral("yyyy-MM-dd"));
    // Today comes first, then the archive named by its date.
    EXPECT_EQ(days(), (QStringList{today, "2024-01-03"}));
    EXPECT_TRUE(column(2).contains(QStringLiteral("live entry")));
    EXPECT_EQ(wizard->recordTable->model()->headerData(2, Qt::Horizontal).toString(), tableText(290));
    // Columns 0 and 1 are at least as wide as their header's size hint.
    for (int c : {0, 1})
        EXPECT_GE(wizard->recordTable->columnWidth(c), wizard->recordTable->horizontalHeader()->sectionSizeHint(c))
            << "header " << c << " not cut";

    wizard->dayList->setCurrentRow(1);
    wizard->UpdateRecord(wizard->dayList->item(1));
    // The archive lists the 18.00.00 row before the 08.00.00 row.
    EXPECT_EQ(column(2), (QStringList{"late", "early"}));
    // Saves a screenshot only when MONITOR_SHOT_DIR is set.
    const QString shotDir = QString::fromLocal8Bit(qgetenv("MONITOR_SHOT_DIR"));
    if (!shotDir.isEmpty())
        wizard->grab().save(QDir(shotDir).filePath(QStringLiteral("wizard-record.png")));

    // A day that vanished leaves the table empty and is not made again.
    QFile::remove(QStringLiteral("RECORD/2024-01-03.db"));
    wizard->UpdateRecord(wizard->dayList->item(1));
    // A missing day file leaves no model on the table, and its file is not created.
    EXPECT_EQ(wizard->recordTable->model(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("RECORD/2024-01-03.db")));

    // On the record page already, the button leaves the chosen day alone.
    wizard->SlotToRecord();
    EXPECT_EQ(wizard->dayList->currentRow(), 1);
}

TEST_F(WizardService, UsbUpdatePlacesThePendingPackageAndKeepsTheDatabasesOpen)
{
    // An older pending package, which must stay unless a good package replaces it.
    writeFile(install + QStringLiteral("/newupdate.tar.gz"), "older package");
    {
        // No disk: the operator gives up at the shared question and nothing changes.
        ModalScript script({0});
        // No disk is plugged here, so only the shared question is shown and declined.
        wizard->SlotUpdateApp();
        EXPECT_EQ(script.texts, QStringList{tableText(320)});
        EXPECT_EQ(tree(install), QStringList{"newupdate.tar.gz=older package"});
    }
    const std::string xz = PackageArchives::make(PackageArchives::Kind::TarXz, PackageArchives::programFiles());
    // Expected tree entry for a placed package: the copy is named newupdate.tar.xz and holds the
    // archive's bytes.
    const QString xzEntry = QStringLiteral("newupdate.tar.xz=") + QString::fromLatin1(QByteArray::fromStdString(xz));
    QDir().mkpath(mountPoint);
    writeFile(mountPoint + QStringLiteral("/x.tar.xz"), QByteArray::fromStdString(xz));
    writeFile(mountPoint + QStringLiteral("/x.zip"), "zip");
    // Damaged on the disk: its leading bytes over nothing that reads.
    writeFile(mountPoint + QStringLiteral("/bad.tar.xz"), QByteArray::fromStdString(xz.substr(0, 12)) + QByteArray(3000, 'x'));
    // Plugged only after the no-disk step, so that step sees no disk.
    plugUsbDisk();
    const QString question = tableText(323);
    const struct {
        const char* file;
        int answer;
        QStringList boxes;
        QStringList packages;
    } cases[] = {
        {"x.tar.xz", 0, {question}, {"newupdate.tar.gz=older package"}},
        {"x.zip", 1, {question}, {"newupdate.tar.gz=older package"}},
        {"bad.tar.xz", 1, {question, "更新失败\n安装包已损坏\n原安装包保留，重启后自动更新"}, {"newupdate.tar.gz=older package"}},
        {"x.tar.xz", 1, {question, "更新成功\n重启后自动更新"}, {xzEntry}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = mountPoint + QLatin1Char('/') + QLatin1String(c.file);
        // The file dialog answers with this path for the case.
        FilePicker picker(path);
        // The case's answer goes to the question, and 1 closes any message after it.
        ModalScript script({c.answer, 1});
        QFile::remove(QString::fromLatin1(ShellRunner::kDryRunLog));
        wizard->SlotUpdateApp();
        EXPECT_EQ(script.texts, c.boxes);
        EXPECT_EQ(tree(install), c.packages);
        // Copied or not, the disk is flushed and unmounted before the update ends.
        const QStringList commands = DryRunLog::recordedCommands();
        // The last two lines are sync and umount of the mount point in every case.
        EXPECT_EQ(commands.mid(commands.size() - 2),
                  (QStringList{QStringLiteral("sync"), QStringLiteral("umount ") + mountPoint}));
    }
    // The program keeps running on the old version: its parameters and log still save.
    EXPECT_TRUE(SystemParam::saveSysParams(*activeParams, store->queryIn));
    window->InsertRecord(QStringLiteral("after update"));
    EXPECT_EQ(logRemarks().last(), QStringLiteral("after update"));
}

}  // namespace
