// The English translation built from our .ts: every title and caption the kit passes through tr
// has its English text, and the kit's widgets show it once the translator is installed.
#include "detection/tooltype.h"
#include "widgets/cancelbtn.h"
#include "widgets/colorbutton.h"
#include "widgets/edit.h"
#include "widgets/multiplebtngroup.h"
#include "widgets/numberkeypad.h"
#include "widgets/okbtn.h"

#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

#include <set>
#include <utility>

#include <gtest/gtest.h>

namespace {

const char* const kBuiltTranslation = MONITOR_BINARY_DIR "/Translator/tr_en.qm";
const char* const kTranslationSource = MONITOR_SOURCE_DIR "/resources/translations/tr_en.ts";

// Collects the distinct markers %1 to %9 as a set, so order and repetition do not count: "%2 of %1
// %1" gives {"%1", "%2"}. Only one digit is matched, so "%10" counts as "%1".
std::set<QString> placeholders(const QString& text)
{
    static const QRegularExpression kPlaceholder(QStringLiteral("%[1-9]"));
    std::set<QString> found;
    for (auto it = kPlaceholder.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured());
    return found;
}

// Installs the built English translation for the lifetime of the object.
class EnglishTranslation {
public:
    // The load and the install are joined with &&, so installTranslator runs only if the .qm file
    // loaded. After any failure m_installed stays false.
    EnglishTranslation()
    {
        m_installed = m_translator.load(QString::fromUtf8(kBuiltTranslation))
            && QCoreApplication::installTranslator(&m_translator);
    }
    // Removes the translator only if this object installed it, so a failed load leaves the
    // application's translators as they were.
    ~EnglishTranslation()
    {
        if (m_installed)
            QCoreApplication::removeTranslator(&m_translator);
    }
    bool installed() const { return m_installed; }
    // Asks this translator directly rather than QCoreApplication::translate, so a case passes only
    // if the built .qm holds the text itself. A missing context and source pair comes back empty,
    // and the comparison fails.
    QString translate(const char* context, const char* source) const { return m_translator.translate(context, source); }

private:
    QTranslator m_translator;
    bool m_installed = false;
};

}  // namespace

// Each context must spell the name exactly as the widget passes it to tr, odd spellings included.
// A context that does not match finds no English.
TEST(EnglishTranslation, EveryKitTextHasItsEnglish)
{
    // Checks the file first, so a missing build step fails with the path instead of a bare failed
    // install.
    ASSERT_TRUE(QFile::exists(QString::fromUtf8(kBuiltTranslation))) << kBuiltTranslation;
    EnglishTranslation english;
    ASSERT_TRUE(english.installed());
    const struct {
        const char* context;
        const char* source;
        const char* english;
    } cases[] = {
        {"okbtn", "确定", "Confirm"},
        {"cancelbtn", "取消", "Cancel"},
        {"tipbox", "提示", "Notice"},
        {"Warnbox", "警告提示", "Warning"},
        {"inputbox", "输入框", "Input"},
        {"inputbox", "请输入密码", "Please enter the password"},
        {"PasswordBox", "输入框", "Input"},
        {"NumberKeyPad", "退格", "Backspace"},
        {"NumberKeyPad", "确定", "Confirm"},
        {"RollingBoxY", "时", "h"},
        {"RollingBoxY", "分", "m"},
        {"RollingBoxY", "秒", "s"},
        {"DateTimeWidget", "开始日期", "Start date"},
        {"DateTimeWidget", "开始时间", "Start time"},
        {"DateTimeWidget", "结束日期", "End date"},
        {"DateTimeWidget", "结束时间", "End time"},
        {"DateTimeWidget", "清空", "Clear"},
        {"DateTimeWidget", "确定", "Confirm"},
        {"DateTimeWidget", "日期检索错误!\n是否重新检索", "Date range error!\nSearch again?"},
        {"FromTimeToTime", "开始日期", "Start date"},
        {"FromTimeToTime", "结束日期", "End date"},
        {"modifyTimeWidget", "修改日期", "Set date"},
        {"modifyTimeWidget", "修改时间", "Set time"},
        {"modifyTimeWidget", "确定", "Confirm"},
        {"MultipleBtnGroup", "相机%1", "Camera %1"},
        {"MultipleBtnGroup", "所有相机", "All cameras"},
        {"CammerWidget", "缺陷检测", "Defect detection"},
        {"CameraReportForm_Model", "检测值", "Value"},
        {"CameraWgt_DataWidget", "此相机未启用！", "This camera is not enabled!"},
        {"CameraWgt_DataWidget_Title", "%1号相机 %2 %3", "Camera %1 %2 %3"},
        {"CameraWgt_DataWidget_Title", "左模腔", "Left Cavity"},
        {"CameraWgt_DataWidget_Title_Normal", "总数 ", "Total "},
        {"CameraWgt_DataWidget_Title_SetROI", "图片信息", "Image Info"},
        {"CammerWidget", "斑点检测", "Spot detection"},
        {"CammerWidget", "相机%1，重连成功", "Camera %1 reconnected"},
        {"CComp_DialogFrame", "确定", "Confirm"},
        {"CalendarWidget", "yyyy年MM月dd日", "yyyy-MM-dd"},
        {"MoJuWizard", "温度波形图未启用\n请前往高级参数设置",
         "The temperature chart is off.\nPlease turn it on in the advanced parameters."},
    };
    // EXPECT instead of ASSERT reports every missing text in one run, and the streamed context and
    // source name each failing case.
    for (const auto& c : cases)
        EXPECT_EQ(english.translate(c.context, c.source), QString::fromUtf8(c.english)) << c.context << " " << c.source;
}

TEST(EnglishTranslation, KitWidgetsShowTheEnglishOnceInstalled)
{
    // The translator is installed before any widget below is built.
    EnglishTranslation english;
    ASSERT_TRUE(english.installed());
    okbtn ok;
    cancelbtn cancel;
    EXPECT_EQ(ok.text(), QStringLiteral("Confirm"));
    EXPECT_EQ(cancel.text(), QStringLiteral("Cancel"));

    // The first button, button0, takes "相机%1" with %1 = 1, so its English reads "Camera 1".
    MultipleBtnGroup group(2, nullptr);
    auto first = group.findChild<QPushButton*>(QStringLiteral("button0"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("Camera 1"));

    NumberKeyPad pad(nullptr);
    EXPECT_EQ(pad.backspaceKey()->text(), QStringLiteral("Backspace"));
    EXPECT_EQ(pad.okKey()->text(), QStringLiteral("Confirm"));

    // Tool type 1 gives the same English as the CammerWidget entry "斑点检测" in the first test.
    EXPECT_EQ(toolTypeName(1), QStringLiteral("Spot detection"));
}

// Every message of our .ts is a finished English text: not empty, not marked unfinished or
// obsolete, no Chinese left in it, the placeholders of its source, and no two blanks between
// words (padding before the first word and gaps between placeholders line texts up and are kept).
TEST(EnglishTranslation, EveryMessageOfTheSourceIsAFinishedEnglishText)
{
    QFile file(QString::fromUtf8(kTranslationSource));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << kTranslationSource;
    // Matches CJK punctuation, the unified ideographs and full-width forms, so a Chinese comma
    // left behind is caught as well as a Chinese word.
    static const QRegularExpression kChinese(QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    // Needs a letter or punctuation mark before the blanks and a letter after them. Leading
    // padding does not match, and neither does "%1  %2", because '%' and digits are in neither
    // class.
    static const QRegularExpression kGapBetweenWords(QStringLiteral("[A-Za-z.,:;!?]  +[A-Za-z]"));
    QXmlStreamReader xml(&file);
    // context and source carry over from earlier elements. This relies on the .ts order: a
    // context's name comes before its messages, and a source comes before its translation.
    QString context;
    QString source;
    // Counted so that a file that parses but has no translations fails at the end.
    int messages = 0;
    // A message given twice in one context makes lrelease warn and drop one of them at every build.
    std::set<std::pair<QString, QString>> seen;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // Any type attribute, such as unfinished or obsolete, fails the message.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            const QString english = xml.readElementText();
            SCOPED_TRACE(testing::Message() << context.toStdString() << " " << source.toStdString() << " -> \""
                                            << english.toStdString() << "\"");
            ++messages;
            EXPECT_TRUE(seen.insert({context, source}).second) << "given twice in its context";
            EXPECT_TRUE(type.isEmpty()) << type.toStdString();
            // Trimmed first, so a translation of only blanks counts as empty.
            EXPECT_FALSE(english.trimmed().isEmpty());
            EXPECT_FALSE(kChinese.match(english).hasMatch()) << "Chinese left in the English";
            EXPECT_EQ(placeholders(english), placeholders(source));
            EXPECT_FALSE(kGapBetweenWords.match(english).hasMatch()) << "two blanks between words";
        }
    }
    // A malformed file stops the loop early. This check makes that stop a failure instead of a
    // silent pass.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(messages, 0);
}
