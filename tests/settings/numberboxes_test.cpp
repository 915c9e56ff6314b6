// Every number box of the settings as a person uses it on a 1920 x 1080 screen, in the settings
// dialog and in the wizard: a tap opens its pad whole and beside it, and a physical keyboard
// types digits and Backspace into it and ends with Return, which keeps what was typed.
#include "settings/cameraparamwidget.h"
#include "settings/systemparamdialog.h"
#include "tests/settings/wizardfixture.h"

#include <QLabel>
#include "tests/support/padview.h"
#include "widgets/edit.h"
#include "widgets/editbox.h"
#include "widgets/editparam.h"
#include "widgets/colorbutton.h"
#include "widgets/numberkeypad.h"

#include <QButtonGroup>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>

namespace {

// The main window on a 1920 x 1080 screen, as on the panel (the offscreen screen is smaller).
class NumberBoxes : public WizardFixture {
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        if (HasFatalFailure())
            return;
        screenWidth = 1920;
        screenHeight = 1080;
        window->setFixedSize(screenWidth, screenHeight);
        window->move(0, 0);
    }
};

// The shown numeric boxes of `page`: text fields with the shared keyboard and password fields
// (which keep no focus) left out.
QList<Edit*> numberEdits(QWidget* page)
{
    QList<Edit*> edits;
    for (Edit* e : page->findChildren<Edit*>())
        if (e->isVisible() && !(e->flags() & Edit::FullKeyboard) && e->echoMode() == QLineEdit::Normal)
            edits << e;
    return edits;
}

QString boxName(Edit* edit)
{
    auto* box = qobject_cast<EditBox*>(edit->parentWidget());
    return box ? box->label()->text() : edit->objectName();
}

// Taps `edit`, checks its pad, types on the physical keyboard and ends with Return.
void tryBox(Edit* edit)
{
    SCOPED_TRACE(boxName(edit).toStdString());
    QTest::mouseClick(edit, Qt::LeftButton);
    QPointer<NumberKeyPad> pad = gpNumKeyPad.data();
    ASSERT_TRUE(pad && pad->isVisible() && pad->boundEdit() == edit);
    EXPECT_EQ(padHidden(pad), "");
    EXPECT_EQ(padAwayFrom(pad, globalRect(edit)), "");
    ASSERT_TRUE(edit->hasFocus());
    if (auto* box = qobject_cast<EditBox*>(edit->parentWidget())) {
        // The digits stay as typed until Return confirms them; then they are checked once and
        // the box shows the value kept.
        const int before = box->value();
        const QString digits = QString::number(box->maximum());
        typeKeys(digits);
        if (box->getType() == EditBox::Integer) {
            EXPECT_EQ(edit->text(), digits);
        }
        pressKey(Qt::Key_Backspace);
        EXPECT_EQ(box->value(), before) << "nothing is kept before Return";
        const int shortened = box->maximum() / 10;
        const int kept = shortened >= box->minimum() || (shortened == 0 && box->zeroAllowed()) ? shortened
                                                                                               : box->minimum();
        pressKey(Qt::Key_Return);
        EXPECT_EQ(box->value(), kept);
        if (box->getType() == EditBox::Integer) {
            EXPECT_EQ(edit->text(), QString::number(kept));
        }
    } else {
        typeKeys(QStringLiteral("12"));
        EXPECT_EQ(edit->text(), QStringLiteral("12"));
        pressKey(Qt::Key_Backspace);
        pressKey(Qt::Key_Return);
        EXPECT_EQ(edit->text(), QStringLiteral("1"));
    }
    EXPECT_TRUE(!pad || !pad->isVisible()) << "Return is the pad's OK key";
    EXPECT_FALSE(edit->hasFocus());
}

void activate(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

TEST_F(NumberBoxes, EveryBoxOfTheSettingsDialogByTouchAndKeyboard)
{
    SystemParamDialog dialog;
    dialog.move((screenWidth - dialog.width()) / 2, (screenHeight - dialog.height()) / 2);
    activate(&dialog);
    int tried = 0;
    for (int tab = 0; tab < dialog.tabWidget()->count(); ++tab) {
        SCOPED_TRACE(dialog.tabWidget()->tabText(tab).toStdString());
        dialog.tabWidget()->setCurrentIndex(tab);
        for (Edit* edit : numberEdits(dialog.tabWidget()->widget(tab))) {
            tryBox(edit);
            ++tried;
        }
    }
    EXPECT_GT(tried, 0);
}

// 屏幕熄屏 (30 to 9999 seconds, 0 for off) of the advanced tab, by touch: the digits typed are the
// number kept, checked once when 确定 confirms them.
TEST_F(NumberBoxes, ScreenOffDelayKeepsTheTypedNumber)
{
    SystemParamDialog dialog;
    dialog.move((screenWidth - dialog.width()) / 2, (screenHeight - dialog.height()) / 2);
    activate(&dialog);
    EditBox* box = nullptr;
    for (int tab = 0; tab < dialog.tabWidget()->count() && !box; ++tab) {
        dialog.tabWidget()->setCurrentIndex(tab);
        for (EditBox* b : dialog.tabWidget()->widget(tab)->findChildren<EditBox*>())
            if (b->isVisible() && b->label()->text() == tableText(243))
                box = b;
    }
    ASSERT_TRUE(box);
    ASSERT_EQ(box->minimum(), 30);
    ASSERT_EQ(box->maximum(), 9999);
    const struct {
        const char* keys;
        int kept;
    } cases[] = {{"60", 60}, {"120", 120}, {"", 120}, {"5", 30}, {"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        QTest::mouseClick(box->field(), Qt::LeftButton);
        QPointer<NumberKeyPad> pad = gpNumKeyPad.data();
        ASSERT_TRUE(pad && pad->isVisible());
        for (const char* k = c.keys; *k; ++k)
            QTest::mouseClick(pad->buttonGroup()->button(*k - '0'), Qt::LeftButton);
        QTest::mouseClick(pad->okKey(), Qt::LeftButton);
        EXPECT_EQ(box->value(), c.kept);
        EXPECT_EQ(box->field()->text(), QString::number(c.kept));
    }
}

TEST_F(NumberBoxes, EveryBoxOfTheWizardByTouchAndKeyboard)
{
    activate(window);
    showWizard();
    wizard->move((screenWidth - wizard->width()) / 2, (screenHeight - wizard->height()) / 2);
    int tried = 0;
    for (int page : {int(WizardParaWidget::SystemPage), int(WizardParaWidget::CameraPage),
                     int(WizardParaWidget::IOPage), int(WizardParaWidget::AdvancedPage)}) {
        SCOPED_TRACE(page);
        goToPage(page);
        for (Edit* edit : numberEdits(wizard)) {
            tryBox(edit);
            ++tried;
        }
    }
    EXPECT_GT(tried, 0);
}

// The parameter files shipped with the program hold, for every box of the settings dialog and
// every camera, a value inside the box's range: a box never opens on a value it would refuse.
TEST_F(NumberBoxes, ShippedParameterFilesHoldValuesInsideEveryBoxsRange)
{
    for (const char* file : {"samples/PARAM.db", "samples/paraGroup/default/PARAM.db"}) {
        SCOPED_TRACE(file);
        SystemParam record;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shipped"));
            db.setDatabaseName(QStringLiteral(MONITOR_SOURCE_DIR "/") + QLatin1String(file));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            ASSERT_TRUE(db.open());
            EXPECT_TRUE(record.loadSysParams(QSqlQuery(db)));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("shipped"));
        *activeParams = record;
        *editParams = record;
        window->shownCamera = 0;
        SystemParamDialog dialog;
        auto* cameras = static_cast<CameraParamWidget*>(dialog.pages().at(1));
        for (int tab = 0; tab < dialog.tabWidget()->count(); ++tab) {
            QWidget* page = dialog.tabWidget()->widget(tab);
            const int rounds = page == cameras ? cameraCount : 1;
            for (int round = 0; round < rounds; ++round) {
                SCOPED_TRACE(QStringLiteral("%1, camera %2").arg(dialog.tabWidget()->tabText(tab)).arg(round + 1).toStdString());
                for (EditBox* box : page->findChildren<EditBox*>()) {
                    if (!box->isVisibleTo(page))
                        continue;
                    const int v = box->value();
                    EXPECT_TRUE((v >= box->minimum() && v <= box->maximum()) || (v == 0 && box->zeroAllowed()))
                        << box->label()->text().toStdString() << ": " << v << " outside " << box->minimum() << ".."
                        << box->maximum();
                }
                if (page == cameras)
                    cameras->switchCamera();
            }
        }
    }
}

}  // namespace
