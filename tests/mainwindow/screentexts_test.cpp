// Every screen and dialog the operator or the service engineer reaches, in Chinese and in English
// on the panel's 1920 x 1080 screen: each visible label, button, tab, check box, combo entry,
// table header and painted title must fit the room it is given (font metrics against the contents
// rectangle; elided text counts as cut), and under English no visible text may hold a Chinese
// character, except data (stored remarks, file names, camera names), while in Chinese Qt's own
// dialogs speak Chinese too. Nothing a screen, picker or drop-down list shows reaches past the
// screen's edge, and every combo box shows its text and its list rows at the kit's sizes at
// least. One table of screens; every offender is listed with its screen, object and text.
#include "cameras/camerainfo.h"
#include "cameras/simulatecamera.h"
#include "core/startup.h"
#include "core/globals.h"
#include "core/systemparam.h"
#include "mainwindow/hardwareconfigurationwidget.h"
#include "mainwindow/helpwidget.h"
#include "mainwindow/menubtnwidget.h"
#include "records/statisticswidget.h"
#include "records/temperaturechartdata.h"
#include "records/temperaturechartwidget.h"
#include "settings/systemparamdialog.h"
#include "settings/versiondownloaddialog.h"
#include "settings/widgetchangecamera.h"
#include "settings/wizardparawidget.h"
#include "io/customionamewidget.h"
#include "settings/advanceparamwidget.h"
#include "tests/settings/scratchfiles.h"
#include "tests/settings/settingsfixture.h"
#include "view/imagepickform.h"
#include "widgets/choosemodifytime.h"
#include "widgets/numberinput.h"
#include "widgets/edit.h"
#include "widgets/numberkeypad.h"
#include "widgets/numcharinput.h"
#include "widgets/rollingtime.h"
#include "widgets/choosecalinum.h"
#include "io/iowidget.h"
#include "view/camerareportform.h"
#include "view/drawroiwidget.h"
#include "widgets/colorbutton.h"
#include "widgets/calendarwidget.h"
#include "widgets/choosebox.h"
#include "widgets/combobox.h"
#include "widgets/datetimefield.h"
#include "widgets/fromtimetotime.h"
#include "widgets/kitfont.h"
#include "widgets/datetimewidget.h"
#include "widgets/modifytimewidget.h"
#include "widgets/inputbox.h"
#include "widgets/passwordbox.h"
#include "widgets/tipbox.h"
#include "widgets/warnbox.h"
#include "widgets/warnboxconfirm.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QFontInfo>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QTranslator>
#include <QtMath>

#include <functional>
#include <set>

namespace {

bool hasChinese(const QString& text)
{
    // Walks UTF-16 code units, so a character outside the Basic Multilingual Plane arrives as two
    // surrogates (0xD800–0xDFFF) and matches no range. Example: "速度：" is caught already at '速'
    // (0x901F), "Speed:" at no character, and '：' (0xFF1A) alone is enough to count.
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        // CJK punctuation, ideographs, and the full-width forms (：，（）).
        if ((u >= 0x3000 && u <= 0x303F) || (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// Drops every '&', the mnemonic marker a button or buddy label does not draw: "&Save" is measured
// and language-checked as "Save", whose width is what the widget actually needs.
QString plainText(const QString& text)
{
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    return plain;
}

// Access to the style options the widgets paint with.
struct PushAccess : QPushButton {
    using QPushButton::initStyleOption;
};
struct CheckAccess : QCheckBox {
    using QCheckBox::initStyleOption;
};
struct RadioAccess : QRadioButton {
    using QRadioButton::initStyleOption;
};
struct ComboAccess : QComboBox {
    using QComboBox::initStyleOption;
};
struct TabAccess : QTabBar {
    using QTabBar::initStyleOption;
};
struct HeaderAccess : QHeaderView {
    using QHeaderView::initStyleOption;
};

// One offender. screen is the audit's screen name at the moment, object comes from describe(),
// text is the offending string (empty for placement problems) and language is 0 for Chinese or 1
// for English, as printed in the report.
struct Finding {
    QString screen;
    QString object;
    QString text;
    QString problem;
    int language;
};

// The widget that paints at the moment: the receiver of the last paint event.
QPointer<QWidget> paintingWidget;

// Installed on the whole application only while checkPainted renders, so that each paint event
// sent during QWidget::render names the widget whose texts the recording engine receives next.
class PaintWatcher : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            paintingWidget = static_cast<QWidget*>(watched);
        // Returning false leaves the paint event to be delivered normally; the filter only notes
        // the receiver.
        return false;
    }
};

// A paint engine that draws nothing and records every text it is given, with the clip in force:
// text a widget paints itself (box titles, legends, painted captions) is measured too.
struct PaintedText {
    // A guarded pointer: it becomes null if the widget is destroyed before the results are read,
    // and checkPainted then charges the text to the screen's top widget.
    QPointer<QWidget> widget;
    QString text;
    QRectF ink;      // device coordinates
    QRectF room;     // clip in force, device coordinates (null: none)
};

// Claims every feature so that QPainter hands text to drawTextItem itself rather than going
// through its emulation, and keeps only the transform and clip it needs to place the recorded text
// in device coordinates.
class TextRecordingEngine : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    std::vector<PaintedText> texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // QPainter reports only what changed since the last call, so each field is updated only when
    // its dirty flag is set; the transform is taken before the clip so that a clip set together
    // with a new transform is mapped by that transform.
    void updateState(const QPaintEngineState& state) override
    {
        const QPaintEngine::DirtyFlags flags = state.state();
        if (flags & DirtyTransform)
            m_transform = state.transform();
        if (flags & DirtyClipEnabled)
            m_clipEnabled = state.isClipEnabled();
        // Only the bounding rectangle of a clip path or region is kept, mapped from the painter's
        // logical coordinates into device coordinates. Example: a clip of 0,0 100 x 20 under a
        // translation of 50,10 is stored as 50,10 100 x 20.
        if (flags & (DirtyClipRegion | DirtyClipPath)) {
            QRectF clip = (flags & DirtyClipPath) ? state.clipPath().boundingRect()
                                                  : QRectF(state.clipRegion().boundingRect());
            clip = m_transform.mapRect(clip);
            // Intersecting with nothing recorded yet takes the new clip as is. Example: a recorded
            // 0,0 200 x 40 intersected with 50,10 300 x 20 leaves 50,10 150 x 20, the room later
            // text is judged against.
            switch (state.clipOperation()) {
            case Qt::NoClip:
                m_clipEnabled = false;
                m_clip = QRectF();
                break;
            case Qt::ReplaceClip:
                m_clipEnabled = true;
                m_clip = clip;
                break;
            case Qt::IntersectClip:
                m_clipEnabled = true;
                m_clip = m_clip.isNull() ? clip : m_clip.intersected(clip);
                break;
            }
        }
    }
    // Whitespace-only items are skipped because they have no ink to cut. The tight bounding
    // rectangle is relative to the baseline origin (its top is negative), so translating by p and
    // mapping through the transform gives the glyphs' real device rectangle.
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        const QString text = item.text();
        if (text.trimmed().isEmpty())
            return;
        QFontMetricsF fm(item.font());
        QRectF ink = fm.tightBoundingRect(text).translated(p);
        ink = m_transform.mapRect(ink);
        QRectF room;
        // The system clip that widget rendering sets is taken as already being in device
        // coordinates and is not passed through m_transform; when a painter clip is also enabled,
        // the room is the overlap of the two.
        const QRegion system = systemClip();
        if (!system.isEmpty())
            room = QRectF(system.boundingRect());
        if (m_clipEnabled && !m_clip.isNull())
            room = room.isNull() ? m_clip : room.intersected(m_clip);
        // The widget recorded is whichever received the most recent paint event, as noted by
        // PaintWatcher; it is null when no paint event has been seen.
        texts.push_back({paintingWidget, text, ink, room});
    }
    // Every other drawing operation is accepted and dropped: only the texts matter, and nothing is
    // ever rasterised.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}

private:
    QTransform m_transform;
    bool m_clipEnabled = false;
    // A null rectangle means no painter clip has been recorded yet; IntersectClip relies on that
    // to start from the first clip it sees.
    QRectF m_clip;
};

// A paint target with the size and logical DPI of the widget being checked, so fonts resolve to
// the same pixel sizes as on screen and device coordinates equal the widget's own pixels. The
// model widget is not owned and must outlive the device.
class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(QWidget* model) : m_model(model) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    TextRecordingEngine& engine() { return m_engine; }

protected:
    // DPI is reported from the model's logical DPI and the pixel ratio as 1, which keeps text
    // metrics identical to the widget's. Any metric not listed here is answered with 0.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_model->width();
        case PdmHeight:
            return m_model->height();
        case PdmWidthMM:
            return m_model->widthMM();
        case PdmHeightMM:
            return m_model->heightMM();
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return m_model->logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return m_model->logicalDpiY();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QWidget* m_model;
    // Mutable because paintEngine() is const but must hand out a non-const engine.
    mutable TextRecordingEngine m_engine;
};

// Checks the screens and collects the offenders.
class TextAudit {
public:
    // 0 checks for English in Chinese screens (Qt's dialogs only), 1 checks for Chinese in English
    // screens; set once per audit before any check.
    int language = 0;
    // Prefix of every finding. checkModal and the range picker append " > name" and restore the
    // previous value afterwards, so nested names do not pile up.
    QString screen;
    // Object names whose texts are data (remarks, file and camera names): no language check.
    QSet<QString> dataObjects = {QStringLiteral("lookInCombo")};  // the file dialogs' folder path
    std::vector<Finding> findings;

    // Shows `top`, checks it and hides it again.
    void checkShown(QWidget* top)
    {
        // For windows that belong to the main window and outlive the check: shown only for the
        // check and hidden again so the next screen starts from the same state.
        top->show();
        check(top);
        top->hide();
    }

    // Checks every visible widget of the shown window `top`.
    void check(QWidget* top)
    {
        // Lets pending show, resize and layout events run first; geometry read before that would
        // still be the pre-show values.
        QCoreApplication::processEvents();
        if (!top->isVisible()) {
            add(top, QString(), QStringLiteral("screen not shown"));
            return;
        }
        // findChildren is recursive and also returns widgets of child windows; those are filtered
        // out below, and the top widget is put first so it is checked as a window too.
        QList<QWidget*> widgets = top->findChildren<QWidget*>();
        widgets.prepend(top);
        for (QWidget* w : widgets) {
            // Hidden widgets, zero-sized ones and those in a hidden window show nothing and are
            // passed over.
            if (!w->isVisible() || w->width() <= 0 || w->height() <= 0 || !w->window()->isVisible())
                continue;
            if (w->window() != top->window())
                continue;  // pop-ups are checked as screens of their own
            checkOnScreen(w);
            checkWidget(w);
            checkLaidOutApart(w);
        }
        // Painted texts are checked after the widget-by-widget pass, across the whole window in
        // one render.
        checkPainted(top);
        // With MONITOR_SHOT_DIR set, each screen is also written there as a picture for a look.
        const QString shots = QString::fromLocal8Bit(qgetenv("MONITOR_SHOT_DIR"));
        // Example of the picture name: screen "main window, 1 camera" in Chinese becomes
        // "main-window-1-camera-zh.png", every run of characters other than letters and digits
        // turning into one '-'.
        if (!shots.isEmpty()) {
            QString file = screen;
            file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
            top->grab().save(QDir(shots).filePath(file + (language ? QStringLiteral("-en.png") : QStringLiteral("-zh.png"))));
        }
    }

    // Checks the shown modal widget, if any, then closes it.
    void checkModal(const QString& name)
    {
        // The modal widget active at the time of the call; its name is appended to the screen for
        // the duration of the check.
        QWidget* modal = QApplication::activeModalWidget();
        const QString saved = screen;
        screen = screen + QStringLiteral(" > ") + name;
        if (!modal) {
            // No widget to describe here, so the finding is pushed directly rather than through
            // add(), and it is not de-duplicated.
            findings.push_back({screen, QString(), QString(), QStringLiteral("dialog did not open"), language});
        } else {
            // The offscreen screen (800 x 600) shrinks a new window to fit it: the file dialogs get
            // back the size the program asked for on the panel's screen.
            if (qobject_cast<QFileDialog*>(modal))
                modal->setGeometry(QRect(0, 0, screenWidth, screenHeight).adjusted(25, 50, -25, -50));
            // A file dialog has just been given 25,50 1870 x 980 on the 1920 x 1080 panel (25 px
            // off each side, 50 px off top and bottom) before this check.
            check(modal);
            // Rejecting ends the dialog's exec() so the code that opened it resumes; a modal
            // widget that is not a QDialog is only hidden.
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->hide();
        }
        screen = saved;
    }

    // Set while a window placed beside the widget that opened it (a picker, a roller) is checked:
    // the window itself must lie wholly on the screen. Windows the program centres need only fit.
    bool placedBeside = false;
    // Makes each saved list picture name unique within one audit; it only advances when pictures
    // are being written.
    int m_lists = 0;

    // A window placed beside the widget that opened it (a drop-down list) and its contents.
    void checkPlacedWindow(QWidget* window)
    {
        // Saved and restored so a call made while placedBeside is already set leaves it set.
        const bool saved = placedBeside;
        placedBeside = true;
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        // Only placement is checked here: the rows' texts are measured by checkCombo against the
        // box's edit field.
        for (QWidget* w : widgets)
            if (w->isVisible() && w->window() == window)
                checkOnScreen(w);
        placedBeside = saved;
    }

private:
    // Scrolled contents may lie outside their view: the view is checked, not them.
    static bool insideScrolledView(const QWidget* w)
    {
        // True when any ancestor is the viewport of a scroll area. Example: a label in a scroll
        // area's content widget reaches the viewport two steps up, while the viewport itself is
        // still checked because its parent is the scroll area, not a viewport.
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
            if (area && area->viewport() == p)
                return true;
        }
        return false;
    }

    // The main window fills the panel's screen (as recorded at start-up): what lies inside a
    // window lies on the screen when it lies inside its window, and the window lies on it. The
    // frame the offscreen platform draws around windows is no part of the panel.
    void checkOnScreen(const QWidget* w)
    {
        // This local rectangle hides the member string of the same name inside this method; add()
        // still reads the member.
        const QRect screen(0, 0, screenWidth, screenHeight);
        QString problem;
        if (w->isWindow()) {
            // The frame's top left with the client size: the frame the offscreen platform draws is
            // left out of the size, as it is no part of the panel.
            const QRect shown(w->frameGeometry().topLeft(), w->size());
            // Any window larger than the panel is reported; a window inside the panel's size but
            // reaching past its edge is reported only while placedBeside is set.
            if (w->width() > screen.width() || w->height() > screen.height())
                problem = QStringLiteral("larger than the screen");
            else if (placedBeside && !screen.contains(shown))
                problem = QStringLiteral("past the screen's edge");
            if (!problem.isEmpty())
                add(w, QString(),
                    problem + QStringLiteral(": %1,%2 %3 x %4 on %5 x %6")
                                  .arg(shown.x())
                                  .arg(shown.y())
                                  .arg(shown.width())
                                  .arg(shown.height())
                                  .arg(screen.width())
                                  .arg(screen.height()));
            // A window is never measured against another window, only against the screen.
            return;
        }
        if (insideScrolledView(w))
            return;
        const QWidget* window = w->window();
        // The widget's rectangle in its window's coordinates. Example: a 40 px wide button at x
        // 1900 in a 1920 wide window spans to x 1939 and is reported as past its window's edge.
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!window->rect().contains(inWindow))
            add(w, QString(),
                QStringLiteral("past its window's edge: %1,%2 %3 x %4 in %5 x %6")
                    .arg(inWindow.x())
                    .arg(inWindow.y())
                    .arg(inWindow.width())
                    .arg(inWindow.height())
                    .arg(window->width())
                    .arg(window->height()));
    }

    // Walks from the widget itself up through all its parents, so everything inside an object
    // named in dataObjects (for instance the items of the file dialog's lookInCombo) is exempt.
    bool isData(const QWidget* w) const
    {
        for (const QObject* o = w; o; o = o->parent())
            if (dataObjects.contains(o->objectName()))
                return true;
        return false;
    }

    // Example results: "QLabel#title" when the widget has a name, "QLabel in QGroupBox#speedBox"
    // from the nearest named ancestor, skipping Qt's internal qt_ names, and otherwise "QLabel in"
    // followed by the window's class.
    static QString describe(const QWidget* w)
    {
        QString name = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty())
            return name + QLatin1Char('#') + w->objectName();
        for (const QObject* o = w->parent(); o; o = o->parent()) {
            if (!o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_")))
                return name + QStringLiteral(" in ") + QString::fromLatin1(o->metaObject()->className())
                    + QLatin1Char('#') + o->objectName();
        }
        return name + QStringLiteral(" in ") + QString::fromLatin1(w->window()->metaObject()->className());
    }

    // Within one audit the same screen, object, text and problem are reported once; language is
    // not compared because an audit has a single language.
    void add(const QWidget* w, const QString& text, const QString& problem)
    {
        const QString object = w ? describe(w) : QString();
        for (const Finding& f : findings)
            if (f.screen == screen && f.object == object && f.text == text && f.problem == problem)
                return;
        findings.push_back({screen, object, text, problem, language});
    }

    void language_(const QWidget* w, const QString& text)
    {
        // The language pickers name Chinese in its own script, as a reader of it looks for it.
        static const QStringList ownScript = {QStringLiteral("简体中文"), QStringLiteral("繁體中文")};
        // English screens: Chinese outside data is reported, except the two language names that
        // stand in their own script.
        if (language == 1 && hasChinese(text) && !isData(w) && !ownScript.contains(text.trimmed()))
            add(w, text, QStringLiteral("Chinese in English"));
        // Qt's own dialogs (the folder chooser) take Qt's translation in Chinese: no English word.
        static const QRegularExpression latinWord(QStringLiteral("\\b[A-Za-z]{3,}\\b"));
        // Chinese screens: only texts inside a QFileDialog are checked, and only those without any
        // Chinese. The pattern wants a Latin word of three or more letters: "Look in:" matches,
        // "OK" does not, and a path such as "/tmp" would, which is why the folder combo is listed
        // as data.
        if (language == 0 && qobject_cast<const QFileDialog*>(w->window()) && !isData(w) && !hasChinese(text)
            && latinWord.match(text).hasMatch())
            add(w, text, QStringLiteral("English in Chinese"));
    }

    // `needed` against `room`; text elided by its widget counts as cut.
    void fit(const QWidget* w, const QString& text, const QSizeF& needed, const QRectF& room)
    {
        // Data texts are neither measured nor checked for elision.
        if (isData(w))
            return;
        // An ellipsis is reported as elided whatever the sizes, since the widget has already
        // shortened the text. Otherwise 1 px of slack is allowed: needing 101.4 x 18 in 100 x 20
        // exceeds 101 and is reported as "cut: needs 102 x 18, has 100 x 20".
        if (text.contains(QChar(0x2026)))
            add(w, text, QStringLiteral("elided"));
        else if (needed.width() > room.width() + 1 || needed.height() > room.height() + 1)
            add(w, text,
                QStringLiteral("cut: needs %1 x %2, has %3 x %4")
                    .arg(qCeil(needed.width()))
                    .arg(qCeil(needed.height()))
                    .arg(qFloor(room.width()))
                    .arg(qFloor(room.height())));
    }

    // Width of the text and height of its ink: one line or several.
    static QSizeF lineSize(const QFont& font, const QString& text)
    {
        // Width is the widest line's advance. Height is the line spacing of every line but the
        // last plus the ink of the text flattened to one line, so descender room below the last
        // line is not demanded.
        const QFontMetricsF fm(font);
        const QStringList lines = text.split(QLatin1Char('\n'));
        qreal width = 0;
        for (const QString& line : lines)
            width = qMax(width, fm.horizontalAdvance(line));
        // A blank text is measured as "x" so the height is never zero. Example: two lines with a
        // line spacing of 20 and ink 14 high need 34.
        const qreal ink = fm.tightBoundingRect(text.simplified().isEmpty() ? QStringLiteral("x") : text.simplified()).height();
        return {width, (lines.size() - 1) * fm.lineSpacing() + ink};
    }

    // The layout among `layout` and those nested in it that holds `w` itself.
    static QLayout* holding(QLayout* layout, QWidget* w)
    {
        // Recursion ends at items that are widgets or spacers, whose layout() is null.
        if (!layout)
            return nullptr;
        if (layout->indexOf(w) >= 0)
            return layout;
        for (int i = 0; i < layout->count(); ++i)
            if (QLayout* inner = holding(layout->itemAt(i)->layout(), w))
                return inner;
        return nullptr;
    }

    // A layout places its widgets side by side; one squeezed past its room by longer captions
    // lies over its neighbour (a date field under the search button).
    void checkLaidOutApart(QWidget* w)
    {
        // Windows and widgets not placed by a layout are skipped. Only widgets that come later in
        // the same layout are compared, so each pair is looked at once, from its earlier member,
        // and both geometries are in the shared parent's coordinates.
        QWidget* parent = w->parentWidget();
        QLayout* layout = parent && !w->isWindow() ? holding(parent->layout(), w) : nullptr;
        if (!layout)
            return;
        for (int i = layout->indexOf(w) + 1; i < layout->count(); ++i) {
            QWidget* other = layout->itemAt(i)->widget();
            if (other && other->isVisible() && other->geometry().intersects(w->geometry()))
                add(w, QString(),
                    QStringLiteral("lies over %1 in its layout").arg(other->objectName().isEmpty()
                                                                         ? QString::fromLatin1(other->metaObject()->className())
                                                                         : other->objectName()));
        }
    }

    void checkWidget(QWidget* w)
    {
        // The first matching type wins, so a subclass is handled as its nearest listed base. Group
        // box titles are only language-checked here; their painted title is measured in
        // checkPainted.
        if (auto* label = qobject_cast<QLabel*>(w))
            checkLabel(label);
        else if (auto* push = qobject_cast<QPushButton*>(w))
            checkPush(push);
        else if (auto* check = qobject_cast<QCheckBox*>(w))
            checkCheck(check);
        else if (auto* radio = qobject_cast<QRadioButton*>(w))
            checkRadio(radio);
        else if (auto* tool = qobject_cast<QToolButton*>(w))
            checkTool(tool);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            checkCombo(combo);
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            checkTabs(tabs);
        else if (auto* header = qobject_cast<QHeaderView*>(w))
            checkHeader(header);
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            language_(group, group->title());
        else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // A placeholder is shown only while the field is empty, so only then is it checked;
            // typed contents are never checked.
            if (edit->text().isEmpty())
                language_(edit, edit->placeholderText());
        }
    }

    void checkLabel(QLabel* label)
    {
        // Picture labels and blank labels have no text to measure.
        if (!label->pixmap(Qt::ReturnByValue).isNull() || label->text().trimmed().isEmpty())
            return;
        // A label with a buddy shows its mnemonic underlined, without the '&'.
        const QString text = label->buddy() ? plainText(label->text()) : label->text();
        language_(label, text);
        const int m = label->margin();
        // The room is the contents rectangle less the label's margin on every side.
        const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
        // AutoText is decided by Qt::mightBeRichText, which tells the label whether to render its
        // text as rich text.
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (rich) {
            // Laid out as rich text with no document margin; the wrap width is set only for
            // word-wrapped labels, so an unwrapped label is measured at its natural width.
            QTextDocument doc;
            doc.setDefaultFont(label->font());
            doc.setDocumentMargin(0);
            doc.setHtml(text);
            if (label->wordWrap())
                doc.setTextWidth(room.width());
            // The trailing leading under the last line is taken off the document's height, so only
            // the text's own lines count against the room.
            fit(label, text, QSizeF(doc.idealWidth(), doc.size().height() - QFontMetricsF(label->font()).leading()), room);
            return;
        }
        if (label->wordWrap()) {
            const QFontMetricsF fm(label->font());
            // A very tall rectangle lets the text wrap at the room's width without being clipped
            // vertically.
            const QRectF br = fm.boundingRect(QRectF(0, 0, room.width(), 100000), Qt::TextWordWrap | label->alignment(), text);
            // The last line counts by its ink, not its line spacing.
            const qreal ink = fm.tightBoundingRect(QStringLiteral("国Ag")).height();
            fit(label, text, QSizeF(br.width(), br.height() - fm.height() + ink), room);
            return;
        }
        fit(label, text, lineSize(label->font(), text), room);
    }

    void checkPush(QPushButton* button)
    {
        const QString text = plainText(button->text());
        if (text.trimmed().isEmpty())
            return;
        language_(button, text);
        QStyleOptionButton option;
        static_cast<PushAccess*>(button)->initStyleOption(&option);
        // The contents rectangle the style leaves inside the button's frame and padding, read from
        // the same style option the button paints with.
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        QSizeF needed = lineSize(button->font(), text);
        // An icon adds its width plus a 4 px gap: a 24 px icon adds 28 px to the width needed.
        if (!button->icon().isNull())
            needed.rwidth() += button->iconSize().width() + 4;
        fit(button, text, needed, room);
    }

    void checkCheck(QCheckBox* box)
    {
        const QString text = plainText(box->text());
        if (text.trimmed().isEmpty())
            return;
        language_(box, text);
        QStyleOptionButton option;
        static_cast<CheckAccess*>(box)->initStyleOption(&option);
        // The text area beside the check indicator, as the style places it.
        const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        fit(box, text, lineSize(box->font(), text), room);
    }

    void checkRadio(QRadioButton* box)
    {
        const QString text = plainText(box->text());
        if (text.trimmed().isEmpty())
            return;
        language_(box, text);
        QStyleOptionButton option;
        static_cast<RadioAccess*>(box)->initStyleOption(&option);
        const QRect room = box->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, box);
        fit(box, text, lineSize(box->font(), text), room);
    }

    void checkTool(QToolButton* button)
    {
        const QString text = plainText(button->text());
        // An icon-only button shows no text, so its caption is not measured.
        if (text.trimmed().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        language_(button, text);
        QSizeF needed = lineSize(button->font(), text);
        // Only text beside an icon shares its width; text under an icon keeps its plain width, and
        // the room is the button's contentsRect rather than a style rectangle.
        if (!button->icon().isNull() && button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
            needed.rwidth() += button->iconSize().width() + 4;
        fit(button, text, needed, button->contentsRect());
    }

    void checkCombo(QComboBox* combo)
    {
        QStyleOptionComboBox option;
        static_cast<ComboAccess*>(combo)->initStyleOption(&option);
        // The edit field the current item is shown in; every item is measured against it because
        // any of them can become current.
        const QRect room =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i) {
            const QString text = combo->itemText(i);
            if (text.trimmed().isEmpty())
                continue;
            language_(combo, text);
            QSizeF needed = lineSize(combo->font(), text);
            if (!combo->itemIcon(i).isNull())
                needed.rwidth() += combo->iconSize().width() + 4;
            fit(combo, text, needed, room);
        }
        checkComboSizes(combo);
    }

    // The text of the box and of its list at the kit's size at least; the list, opened, lies on
    // the screen with rows of the kit's height at least.
    void checkComboSizes(QComboBox* combo)
    {
        // Data boxes and empty boxes are not opened.
        if (isData(combo) || combo->count() == 0)
            return;
        // The box and its list view are checked separately because the list can carry a font of
        // its own; QFontInfo gives the pixel size of the font actually resolved. Both findings are
        // charged to the box with its current text.
        for (const QWidget* shown : {static_cast<const QWidget*>(combo), static_cast<const QWidget*>(combo->view())}) {
            const int pixels = QFontInfo(shown->font()).pixelSize();
            if (pixels < kKitSmallestTextPixels)
                add(combo, combo->currentText(),
                    QStringLiteral("%1 text of %2 px, under %3")
                        .arg(shown == combo ? QStringLiteral("box") : QStringLiteral("list"))
                        .arg(pixels)
                        .arg(kKitSmallestTextPixels));
        }
        // Opening the list needs an event pass before its window is shown and its rows are laid
        // out.
        combo->showPopup();
        QCoreApplication::processEvents();
        QAbstractItemView* view = combo->view();
        // The list's window, not the view, is what is placed on the screen.
        QWidget* popup = view->window();
        if (!popup->isVisible()) {
            add(combo, combo->currentText(), QStringLiteral("list did not open"));
            return;
        }
        checkPlacedWindow(popup);
        const QString shots = QString::fromLocal8Bit(qgetenv("MONITOR_SHOT_DIR"));
        if (!shots.isEmpty()) {
            QString file = screen + QStringLiteral(" list ") + combo->objectName() + QString::number(++m_lists);
            file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
            popup->grab().save(QDir(shots).filePath(file + (language ? QStringLiteral("-en.png") : QStringLiteral("-zh.png"))));
        }
        // Rows without a valid visual rectangle are left out; when no row has one, lowest stays
        // INT_MAX and the row check finds nothing.
        int lowest = INT_MAX;
        for (int row = 0; row < combo->count(); ++row) {
            const QRect rect = view->visualRect(view->model()->index(row, combo->modelColumn(), view->rootIndex()));
            if (rect.isValid())
                lowest = std::min(lowest, rect.height());
        }
        if (lowest < kKitSmallestRowPixels)
            add(combo, combo->currentText(),
                QStringLiteral("list rows of %1 px, under %2").arg(lowest).arg(kKitSmallestRowPixels));
        // Closed again, with an event pass, so the next widget is checked with no list open.
        combo->hidePopup();
        QCoreApplication::processEvents();
    }

    void checkTabs(QTabBar* bar)
    {
        for (int i = 0; i < bar->count(); ++i) {
            // Hidden tabs are skipped.
            if (!bar->isTabVisible(i))
                continue;
            const QString text = plainText(bar->tabText(i));
            if (text.trimmed().isEmpty())
                continue;
            language_(bar, text);
            QStyleOptionTab option;
            // Filled for tab i as the bar paints it, including the elided text the bar's elide
            // mode produces.
            static_cast<TabAccess*>(bar)->initStyleOption(&option, i);
            const QRect room = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
            // The style option's text is passed on when it differs from the tab's own, so an
            // elided tab is reported as elided with what is actually shown.
            fit(bar, option.text != bar->tabText(i) ? option.text : text, lineSize(bar->font(), text), room);
        }
    }

    void checkHeader(QHeaderView* header)
    {
        QAbstractItemModel* model = header->model();
        if (!model)
            return;
        // Sections are walked by logical index; hidden and zero-sized ones are skipped.
        const int count = header->count();
        for (int logical = 0; logical < count; ++logical) {
            if (header->isSectionHidden(logical) || header->sectionSize(logical) <= 0)
                continue;
            const QString text = model->headerData(logical, header->orientation(), Qt::DisplayRole).toString();
            if (text.trimmed().isEmpty())
                continue;
            language_(header, text);
            // A section only partly inside the viewport is skipped too, as it is scrolled and not
            // cut.
            const int position = header->sectionViewportPosition(logical);
            const QRect section = header->orientation() == Qt::Horizontal
                ? QRect(position, 0, header->sectionSize(logical), header->height())
                : QRect(0, position, header->width(), header->sectionSize(logical));
            if (!header->viewport()->rect().contains(section))
                continue;  // scrolled out of sight: a scroll, not a cut
            QStyleOptionHeader option;
            static_cast<HeaderAccess*>(header)->initStyleOption(&option);
            // The option is pointed at this one section so the style returns that section's label
            // rectangle.
            option.rect = section;
            option.section = logical;
            option.text = text;
            const QRect room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
            QFont font = header->font();
            // A font the model gives for the header overrides the header's own font for measuring.
            const QVariant modelFont = model->headerData(logical, header->orientation(), Qt::FontRole);
            if (modelFont.canConvert<QFont>())
                font = qvariant_cast<QFont>(modelFont);
            fit(header, text, lineSize(font, text), room);
        }
    }

    // Text the widgets paint, as the paint engine receives it: its ink inside the clip in force.
    void checkPainted(QWidget* top)
    {
        // One static watcher shared by every call; it is installed on the whole application only
        // for the length of the render.
        static PaintWatcher watcher;
        TextRecordingDevice device(top);
        qApp->installEventFilter(&watcher);
        // Renders the window and all its children into the recording device at offset 0,0, so
        // device coordinates are the window's own; the window background is not requested, as only
        // texts are recorded.
        top->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
        qApp->removeEventFilter(&watcher);
        for (const PaintedText& painted : device.engine().texts) {
            // Text that came before any paint event, or whose widget is gone, is charged to the
            // window itself.
            QWidget* w = painted.widget ? painted.widget.data() : top;
            // The contents of item views and edit fields scroll, and the rolling pickers show their
            // neighbouring numbers cut by the window on purpose: data, not captions.
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w->parentWidget())
                || w->inherits("RollingBoxY"))
                continue;
            // The language is checked before the data exemption, but isData() inside language_
            // exempts data texts there too.
            language_(w, painted.text);
            if (isData(w))
                continue;
            if (painted.text.contains(QChar(0x2026))) {
                add(w, painted.text, QStringLiteral("elided"));
                continue;
            }
            // Text painted with no clip in force has no room to be judged against and gets only
            // the language check.
            if (painted.room.isNull())
                continue;
            const QRectF ink = painted.ink;
            // 1 px of slack on every side. Example: room 10,10 100 x 20 becomes 9,9 102 x 22, and
            // ink starting at x 8 is reported as cut. A label also measured in checkLabel can be
            // reported twice, once under each problem wording.
            const QRectF room = painted.room.adjusted(-1, -1, 1, 1);
            if (!room.contains(ink))
                add(w, painted.text,
                    QStringLiteral("painted text cut: ink %1,%2 %3 x %4 outside %5,%6 %7 x %8")
                        .arg(qRound(ink.x()))
                        .arg(qRound(ink.y()))
                        .arg(qRound(ink.width()))
                        .arg(qRound(ink.height()))
                        .arg(qRound(painted.room.x()))
                        .arg(qRound(painted.room.y()))
                        .arg(qRound(painted.room.width()))
                        .arg(qRound(painted.room.height())));
        }
    }
};

// Modal dialogs opened by `open` are checked from inside their exec(), then closed: the first is
// named `name`, any that follow it (a notice after a cancelled choice) "then 2", "then 3"...
void checkModalAfter(TextAudit& audit, const QString& name, const std::function<void()>& open)
{
    // The timer fires inside the nested event loop that the dialog's exec() runs while open() has
    // not returned; each tick that finds a modal widget checks it, and checkModal closes it so the
    // next tick meets the following one.
    QTimer poll;
    int seen = 0;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (!QApplication::activeModalWidget())
            return;
        ++seen;
        audit.checkModal(seen == 1 ? name : name + QStringLiteral(", then %1").arg(seen));
    });
    // Polled every 200 ms; a tick with no modal widget does nothing.
    poll.start(200);
    open();
    poll.stop();
    // When open() returns without ever running an event loop, the timer never fires and the dialog
    // is reported as not opened.
    if (seen == 0)
        audit.findings.push_back({audit.screen + QStringLiteral(" > ") + name, QString(), QString(),
                                  QStringLiteral("dialog did not open"), audit.language});
}

// The range picker the display opens, and the time roller its start time field opens: each
// checked as a screen, its calendars' weekday names in the chosen language; both closed again.
void checkRangePicker(TextAudit& audit, FromTimeToTime* display)
{
    // The outer screen name, restored after the picker's and the roller's checks.
    const QString screen = audit.screen;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        auto* picker = qobject_cast<DateTimeWidget*>(QApplication::activeModalWidget());
        // Only the first active modal DateTimeWidget is handled; the seen flag keeps later ticks
        // from checking it again before it closes.
        if (!picker || seen)
            return;
        seen = true;
        audit.screen = screen + QStringLiteral(" > range picker");
        // The picker and the roller are placed beside the field that opened them, so they must lie
        // wholly on the screen.
        audit.placedBeside = true;
        audit.check(picker);
        for (auto* calendar : picker->findChildren<QCalendarWidget*>()) {
            auto* days = calendar->findChild<QAbstractItemView*>();
            // Takes the text at row 0, column 1 of the calendar's internal view model as a weekday
            // name; empty when no view is found.
            const QString monday = days ? days->model()->index(0, 1).data().toString() : QString();
            // Chinese is expected under language 0 and not under 1: a Chinese name on an English
            // screen gives true != false and is reported, and so does an empty name on a Chinese
            // screen.
            if (hasChinese(monday) != (audit.language == 0))
                audit.findings.push_back({audit.screen, QStringLiteral("weekday names"), monday,
                                          QStringLiteral("not in the chosen language"), audit.language});
        }
        // Only the first field whose kind() is 1 is clicked; the loop ends after it.
        for (auto* field : picker->findChildren<_EditDateTime*>()) {
            if (field->kind() != 1)
                continue;
            QTest::mouseClick(field, Qt::LeftButton);
            QCoreApplication::processEvents();
            audit.screen = screen + QStringLiteral(" > range picker > time roller");
            // openTimeRoller is read as the roller the click opened; it is closed and cleared so
            // that no later check finds it still set.
            if (openTimeRoller) {
                audit.check(openTimeRoller);
                openTimeRoller->close();
                openTimeRoller = nullptr;
            } else {
                audit.findings.push_back(
                    {audit.screen, QString(), QString(), QStringLiteral("dialog did not open"), audit.language});
            }
            break;
        }
        // Screen name and placement flag are put back before the picker closes, so any finding
        // after this tick carries the outer name.
        audit.screen = screen;
        audit.placedBeside = false;
        picker->reject();
    });
    poll.start(200);
    // The click opens the picker, whose exec() runs inside this call; the timer's ticks happen in
    // that loop and reject() ends it.
    QTest::mouseClick(display, Qt::LeftButton);
    poll.stop();
    if (!seen)
        audit.findings.push_back({screen + QStringLiteral(" > range picker"), QString(), QString(),
                                  QStringLiteral("dialog did not open"), audit.language});
}

class ScreenTextsTest : public SettingsFixture {
protected:
    void TearDown() override
    {
        // Undoes the language set-up: the program's translator is removed, Qt's is deleted, the
        // default locale goes back to the system's, and the screen size returns to the values
        // saved when the fixture was made.
        QCoreApplication::removeTranslator(&translator);
        delete qtTranslator;
        QLocale::setDefault(QLocale::system());
        screenWidth = savedWidth;
        screenHeight = savedHeight;
        SettingsFixture::TearDown();
    }

public:
    MoJuWizard* win() const { return window; }
    // The main window with `cameras` simulated cameras, built anew in the current language.
    void buildWindow(int cameras)
    {
        // The window is reused only for the same camera count and language; any change rebuilds
        // it, because the program takes a new language by restarting.
        if (window && builtCameras == cameras && builtLanguage == currentLanguage) {
            window->show();
            return;
        }
        builtCameras = cameras;
        builtLanguage = currentLanguage;
        // The old window goes first, and the globals mainWindow and controlPort are nulled before
        // the new window is made.
        delete window;
        window = nullptr;
        mainWindow = nullptr;
        controlPort = nullptr;
        // A simulated camera driver is registered under its iid, and every camera info made here
        // points at it.
        auto* prototype = new SimulateCamera;
        cameraDrivers.insert(prototype->iid(), prototype);
        qDeleteAll(cameraInfoList);
        cameraInfoList.clear();
        // Camera infos are numbered 0 to cameras - 1, each with deviceNo -1 and the simulated
        // driver's iid.
        for (int i = 0; i < cameras; ++i) {
            auto* info = new CameraInfo;
            info->index = i;
            info->deviceNo = -1;
            info->iid = prototype->iid();
            cameraInfoList.append(info);
        }
        simulatedCameraFlag = 1;
        // Given the cancel caption in the current language before the window is built.
        ModalAnswer::pressWhenShown(currentLanguage == 1 ? QStringLiteral("Cancel") : QStringLiteral("取消"));
        window = new MoJuWizard;
        // The panel's screen as the program records it at start (the offscreen screen is
        // smaller), with the main window filling it from its top left corner.
        screenWidth = 1920;
        screenHeight = 1080;
        // Fixed at the panel's 1920 x 1080 from the top left corner, so the offscreen screen's
        // smaller size cannot shrink the main window.
        window->setFixedSize(1920, 1080);
        window->setGeometry(0, 0, 1920, 1080);
        // The settings wizard and the hardware screen centre themselves on the screen at their
        // construction, which here met the offscreen screen: centred on the panel's instead.
        for (QWidget* centred : {static_cast<QWidget*>(window->wizardWidget), static_cast<QWidget*>(window->hardwareWidget)})
            centred->move((1920 - centred->width()) / 2, (1080 - centred->height()) / 2);
        // Both windows have just been centred on the panel: a 1200 x 800 window, for example,
        // moves to 360,140.
        window->show();
        // The window must be exposed before its geometry and painting mean anything.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
    }

protected:
    int builtCameras = 0;
    // -1 matches neither language, so the first buildWindow always builds.
    int builtLanguage = -1;
    QTranslator translator;
    QTranslator* qtTranslator = nullptr;
    // Copied from the globals when the fixture is constructed and restored in TearDown, since the
    // tests overwrite them.
    int savedWidth = screenWidth;
    int savedHeight = screenHeight;
};

// One entry of the screen table: the name heads every finding and walk opens, checks and closes
// the screen for one audit.
struct Screen {
    const char* name;
    std::function<void(ScreenTextsTest&, TextAudit&)> walk;
};

TEST_F(ScreenTextsTest, EveryScreenFitsItsTextsAndSpeaksTheChosenLanguage)
{
    // The panel's size, recorded before any screen is built.
    screenWidth = 1920;
    screenHeight = 1080;
    // Sample pictures are copied into the working folder's images directory; QFile::copy leaves
    // any file already there untouched.
    QDir().mkpath(QStringLiteral("images"));
    const QDir pictures(QStringLiteral(MONITOR_SOURCE_DIR "/samples/images"));
    for (const QString& file : pictures.entryList(QDir::Files))
        QFile::copy(pictures.filePath(file), QStringLiteral("images/") + file);
    loadSharedPixmaps();
    // Set before any window is built, so the screens are built with the password turned off and
    // statistics and the temperature chart turned on.
    activeParams->passwordEnabled = 0;
    activeParams->statisticsEnabled = 1;
    activeParams->temperatureChartEnabled = 1;

    // Walks run in this order in each language; screens built on the stack inside a walk are
    // destroyed when it returns, while the main window is shared through buildWindow.
    const Screen screens[] = {
        {"main window, 1 camera", [](ScreenTextsTest& t, TextAudit& a) { t.buildWindow(1); a.check(t.win()); }},
        {"main window, 2 cameras", [](ScreenTextsTest& t, TextAudit& a) { t.buildWindow(2); a.check(t.win()); }},
        {"main window, 4 cameras", [](ScreenTextsTest& t, TextAudit& a) { t.buildWindow(4); a.check(t.win()); }},
        {"main window, 8 cameras", [](ScreenTextsTest& t, TextAudit& a) { t.buildWindow(8); a.check(t.win()); }},
        {"message box, OK",
         [](ScreenTextsTest&, TextAudit& a) {
             // This entry and the next differ only in the first constructor argument.
             tipbox box(1, nullptr, 600, 420);
             box.setText(QStringLiteral("text"));
             box.show();
             a.check(&box);
         }},
        {"question box",
         [](ScreenTextsTest&, TextAudit& a) {
             tipbox box(2, nullptr, 600, 420);
             box.setText(QStringLiteral("text"));
             box.show();
             a.check(&box);
         }},
        {"warning box",
         [](ScreenTextsTest&, TextAudit& a) {
             Warnbox box;
             box.setText(QStringLiteral("text"));
             box.show();
             a.check(&box);
         }},
        {"warning box with confirm",
         [](ScreenTextsTest&, TextAudit& a) {
             WarnBox box;
             box.setText(QStringLiteral("text"));
             box.show();
             a.check(&box);
         }},
        {"input box",
         [](ScreenTextsTest&, TextAudit& a) {
             inputbox box(0, nullptr);
             box.show();
             a.check(&box);
         }},
        {"password box",
         [](ScreenTextsTest&, TextAudit& a) {
             PasswordBox box;
             box.show();
             a.check(&box);
         }},
        {"choose box",
         [](ScreenTextsTest&, TextAudit& a) {
             ChooseBox box(nullptr, 600, 420);
             box.setText(QStringLiteral("text"));
             box.show();
             a.check(&box);
         }},
        {"calendar",
         [](ScreenTextsTest&, TextAudit& a) {
             CalendarWidget calendar;
             calendar.show();
             a.check(&calendar);
         }},
        {"range picker",
         [](ScreenTextsTest&, TextAudit& a) {
             DateTimeWidget picker;
             picker.show();
             a.check(&picker);
         }},
        {"clock picker",
         [](ScreenTextsTest&, TextAudit& a) {
             modifyTimeWidget picker;
             picker.show();
             a.check(&picker);
         }},
        {"alarm view",
         [](ScreenTextsTest& t, TextAudit& a) {
             // The alarm state is set on the window and applied, with an image source and the
             // shown camera selected and the region panel in edit mode; after the check all of
             // this is undone and imageSource is set back to -1 so the next screen finds the
             // window as before.
             t.buildWindow(2);
             MoJuWizard* w = t.win();
             w->alarmState = 2;
             w->imagePicker->selectSource(1);
             w->imagePicker->selectCamera(w->shownCamera);
             w->regionPanel->enterEditMode(false);
             w->applyAlarmState(2);
             a.check(w);
             w->regionPanel->leaveEditMode();
             w->alarmState = 0;
             w->applyAlarmState(0);
             imageSource = -1;
         }},
        {"region editor",
         [](ScreenTextsTest& t, TextAudit& a) {
             // The region panel is checked in three states: as opened, after its edit-area button,
             // and for each source from index 1 on; source 0 is then selected again and the panel
             // closed.
             t.buildWindow(2);
             MoJuWizard* w = t.win();
             DrawROIWidget* panel = w->regionPanel;
             w->SlotAdjustArea();
             const QString screen = a.screen;
             a.screen = screen + QStringLiteral(", templates");
             a.check(w);
             panel->pCButtonEditArea->click();
             a.screen = screen + QStringLiteral(", regions");
             a.check(w);
             for (int source = 1; source < panel->pComboChangeSource->count(); ++source) {
                 panel->pComboChangeSource->setCurrentIndex(source);
                 a.screen = screen + QStringLiteral(", source %1").arg(source);
                 a.check(w);
             }
             a.screen = screen;
             panel->pComboChangeSource->setCurrentIndex(0);
             panel->pCButtonReturn->click();
             imageSource = -1;
         }},
        {"settings wizard",
         [](ScreenTextsTest& t, TextAudit& a) {
             t.buildWindow(2);
             MoJuWizard* w = t.win();
             // Login level 2 and the factory parameters are set and the edited parameters are
             // copied from the active ones before the wizard's pages are opened.
             w->loginLevel = 2;
             activeParams->showFactoryParams = 1;
             *editParams = *activeParams;
             WizardParaWidget* wizard = w->wizardWidget;
             wizard->show();
             const QString screen = a.screen;
             // Pages are opened through member function pointers, one wizard slot per page, and
             // each page is checked under its own screen name.
             const struct {
                 const char* name;
                 void (WizardParaWidget::*open)();
             } pages[] = {{"system", &WizardParaWidget::SlotToCommon},
                          {"camera", &WizardParaWidget::SlotToCamera},
                          {"input/output", &WizardParaWidget::SlotToIO},
                          {"advanced", &WizardParaWidget::SlotToAdvance},
                          {"records", &WizardParaWidget::SlotToRecord}};
             for (const auto& page : pages) {
                 (wizard->*page.open)();
                 a.screen = screen + QStringLiteral(", ") + QLatin1String(page.name);
                 a.check(wizard);
             }
             a.screen = screen + QStringLiteral(", IO dialog");
             // The wizard's IO and clock dialogs are shown and hidden around their checks.
             a.checkShown(wizard->ioDialog);
             a.screen = screen + QStringLiteral(", clock");
             a.checkShown(wizard->modifyTimeDialog);
             a.screen = screen;
             wizard->hide();
             // The factory parameters are hidden again once every page has been checked.
             activeParams->showFactoryParams = 0;
         }},
        {"IO names",
         [](ScreenTextsTest& t, TextAudit& a) {
             t.buildWindow(2);
             a.checkShown(t.win()->ioNameDialog);
         }},
        {"camera order",
         [](ScreenTextsTest& t, TextAudit& a) {
             t.buildWindow(2);
             a.checkShown(t.win()->cameraOrderDialog);
         }},
        {"help",
         [](ScreenTextsTest& t, TextAudit& a) {
             t.buildWindow(2);
             a.checkShown(t.win()->helpWidget);
         }},
        {"hardware",
         [](ScreenTextsTest& t, TextAudit& a) {
             t.buildWindow(2);
             a.checkShown(t.win()->hardwareWidget);
         }},
        {"statistics",
         [](ScreenTextsTest& t, TextAudit& a) {
             t.buildWindow(2);
             // A child of the main window on the stack; after its own check come the range picker
             // and then the export folder chooser with anything that follows it.
             StatisticsWidget statistics(t.win());
             statistics.resetToToday();
             statistics.show();
             a.check(&statistics);
             checkRangePicker(a, statistics.rangePicker);
             checkModalAfter(a, QStringLiteral("export folder"), [&]() { statistics.exportData(); });
         }},
        {"temperature chart",
         [](ScreenTextsTest& t, TextAudit& a) {
             t.buildWindow(2);
             TemperatureChartWidget chart(t.win());
             chart.resetToRealtime();
             chart.show();
             a.check(&chart);
             checkRangePicker(a, chart.rangePicker);
             checkModalAfter(a, QStringLiteral("export folder"), [&]() { chart.exportData(); });
         }},
        {"version library",
         [](ScreenTextsTest& t, TextAudit& a) {
             t.buildWindow(2);
             VersionDownloadDialog dialog(t.win());
             dialog.show();
             a.check(&dialog);
         }},
        {"update file dialog",
         [](ScreenTextsTest& t, TextAudit& a) {
             t.buildWindow(2);
             // A scratch folder is mounted as a USB disk holding one update package, so the file
             // dialog opens on a folder with a file in it.
             const QString mountPoint = QDir::current().filePath(QStringLiteral("scratch/usb"));
             QDir().mkpath(mountPoint);
             writeFile(mountPoint + QStringLiteral("/V1-update.tar.gz"), "package");
             qputenv("MONITOR_USB_MOUNT", mountPoint.toLocal8Bit());
             plugUsbDisk(mountPoint);
             // The folder path shown in the dialog is data.
             a.dataObjects << QStringLiteral("lookInCombo");  // the folder shown: a path
             checkModalAfter(a, QStringLiteral("file dialog"), [&]() {
                 AdvanceParamWidget::updateFromUsbDisk(t.win(), 20, ServiceBoxes{[](const QString&) { return false; },
                                                                                  [](const QString&) { return 0; }});
             });
             // Afterwards the shell responder is cleared, the mounts table is set to /proc/mounts
             // and the mount variable to a path that does not exist.
             ShellRunner::setDryRunResponder(nullptr);
             setMountsTable(QStringLiteral("/proc/mounts"));
             qputenv("MONITOR_USB_MOUNT", "/nonexistent/usb-mount");
         }},
        {"number keypad",
         [](ScreenTextsTest&, TextAudit& a) {
             // Placed in the window that holds its edit, as a tap on the edit places it.
             QWidget host;
             host.resize(800, 400);
             QLineEdit edit(&host);
             // setParent with the pad's own window flags keeps its window type while making host
             // its parent; move puts its top at the edit's height, just below the edit.
             NumberKeyPad pad(&edit);
             pad.setParent(&host, pad.windowFlags());
             pad.move(0, edit.height());
             host.show();
             pad.show();
             a.check(&host);
         }},
        {"text keypad",
         [](ScreenTextsTest&, TextAudit& a) {
             NumCharInput pad;
             pad.show();
             a.check(&pad);
         }},
        {"number input",
         [](ScreenTextsTest&, TextAudit& a) {
             NumberInput pad;
             pad.show();
             a.check(&pad);
         }},
        {"time roller",
         [](ScreenTextsTest&, TextAudit& a) {
             _RollingTime roller;
             roller.show();
             a.check(&roller);
         }},
        {"touch calibration points",
         [](ScreenTextsTest&, TextAudit& a) {
             ChooseCaliNumWidget chooser;
             chooser.show();
             a.check(&chooser);
         }},
        {"settings dialog",
         [](ScreenTextsTest& t, TextAudit& a) {
             t.buildWindow(2);
             *editParams = *activeParams;
             SystemParamDialog dialog;
             dialog.show();
             const QString screen = a.screen;
             // Every tab is made current in turn and checked under its own name.
             for (int tab = 0; tab < dialog.tabWidget()->count(); ++tab) {
                 dialog.tabWidget()->setCurrentIndex(tab);
                 a.screen = screen + QStringLiteral(", tab %1").arg(tab);
                 a.check(&dialog);
             }
             a.screen = screen;
         }},
    };

    std::vector<Finding> findings;
    // Chinese first, then English. The program's translator stays installed once English is
    // reached, and TearDown removes it.
    for (int language : {0, 1}) {
        currentLanguage = language;
        // Qt's own texts and the locale, as the program sets them at start.
        delete qtTranslator;
        // Qt's own translation is installed anew for each language and is required in Chinese.
        qtTranslator = installQtTranslator(qApp);
        if (language == 0) {
            ASSERT_NE(qtTranslator, nullptr);
        }
        if (language == 1) {
            ASSERT_TRUE(translator.load(QStringLiteral(MONITOR_BINARY_DIR "/Translator/tr_en.qm")));
            QCoreApplication::installTranslator(&translator);
            // The program takes a new language by restarting: the parameters, and the IO lamp
            // captions chosen with them, are read again in that language.
            ASSERT_TRUE(SystemParam::saveSysParams(*activeParams, QSqlQuery(store->queryIn)));
            ASSERT_TRUE(activeParams->loadSysParams(QSqlQuery(store->queryIn)));
            ASSERT_EQ(currentLanguage, 1);
        }
        for (const Screen& screen : screens) {
            // A fresh audit per screen: placedBeside, m_lists and the data objects start anew, and
            // de-duplication applies within one screen only.
            TextAudit audit;
            audit.language = language;
            audit.screen = QString::fromUtf8(screen.name);
            if (!qEnvironmentVariableIsEmpty("MONITOR_SCREENS_TRACE"))
                fprintf(stderr, "screen: %s (%d)\n", screen.name, language);
            // Every finding of every screen and both languages is gathered before anything is
            // judged, so one run reports all offenders.
            screen.walk(*this, audit);
            findings.insert(findings.end(), audit.findings.begin(), audit.findings.end());
        }
    }

    QStringList lines;
    for (const Finding& f : findings) {
        // Example line: [en] main window, 1 camera | QLabel#title | "Start" | cut: needs 102 x 18,
        // has 100 x 20.
        lines << QStringLiteral("[%1] %2 | %3 | \"%4\" | %5")
                     .arg(f.language == 1 ? QStringLiteral("en") : QStringLiteral("zh"), f.screen, f.object, f.text,
                          f.problem);
    }
    // One expectation for all screens: the message lists each offender on a line of its own.
    EXPECT_TRUE(lines.isEmpty()) << lines.size() << " offenders:\n" << lines.join(QLatin1Char('\n')).toStdString();
}

}  // namespace

// The unfolded zoom and pan column stands over the camera picture at the left and never over a
// result table, in each camera layout (with two cameras the tables lie below the pictures).
TEST_F(ScreenTextsTest, UnfoldedZoomButtonsLeaveTheResultTablesUncovered)
{
    // Set up as in the first test: panel size, sample pictures and shared pixmaps.
    screenWidth = 1920;
    screenHeight = 1080;
    QDir().mkpath(QStringLiteral("images"));
    const QDir pictures(QStringLiteral(MONITOR_SOURCE_DIR "/samples/images"));
    for (const QString& file : pictures.entryList(QDir::Files))
        QFile::copy(pictures.filePath(file), QStringLiteral("images/") + file);
    loadSharedPixmaps();
    for (int cameras : {1, 2, 4, 8}) {
        SCOPED_TRACE(cameras);
        buildWindow(cameras);
        MoJuWizard* w = win();
        // Clicking the zoom button unfolds the column; all seven buttons must then be visible.
        w->zoomInButton->click();
        QCoreApplication::processEvents();
        const QList<ColorButton*> column = {w->zoomInButton, w->recoveryButton, w->zoomOutButton, w->panUpButton,
                                            w->panDownButton, w->panLeftButton, w->panRightButton};
        int shown = 0;
        for (ColorButton* button : column)
            shown += button->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, 7);
        const QString shots = qEnvironmentVariable("MONITOR_SHOT_DIR");
        if (!shots.isEmpty())
            w->grab().save(QStringLiteral("%1/zoom-column-%2-cameras.png").arg(shots).arg(cameras));
        for (CameraReportForm* table : w->findChildren<CameraReportForm*>()) {
            if (!table->isVisible())
                continue;
            // Each visible result table's rectangle in the main window's coordinates, compared
            // against every button of the column.
            const QRect area(table->mapTo(w, QPoint(0, 0)), table->size());
            for (ColorButton* button : column)
                EXPECT_FALSE(button->geometry().intersects(area))
                    << button->geometry().x() << "," << button->geometry().y() << " over the table at " << area.x()
                    << "," << area.y();
        }
    }
}
