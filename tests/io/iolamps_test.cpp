// The IO lamp row: captions and which lamps show, lamps following the IO port's words, repaints
// only of lamps that changed, and lamps that never act as buttons.
#include "tests/io/ioboard_fixture.h"

#include "io/iostatuswidget.h"
#include "io/iowidgetitem.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <vector>

namespace {

// Counts the paint events of the lamps it watches.
class PaintCounter : public QObject {
public:
    // Paint events per watched lamp. A lamp that never repainted has no entry, so an empty map
    // means nothing was painted.
    std::map<QObject*, int> paints;

protected:
    // Returning false lets every event go on to the lamp, so counting never stops a lamp from
    // painting.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
};

// Records whether a press reached it (the bottom bar under a lamp).
class Bar : public QWidget {
public:
    // Counts presses that reached the bar. If the lamp swallowed the press, this would stay at 0.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Input and output captions 0..4 are filled in SetUp and emptied in TearDown, so captions from one
// test never leak into the next.
class LampRow : public IOPortTest {
protected:
    void SetUp() override
    {
        IOPortTest::SetUp();
        for (int i = 0; i < 5; ++i) {
            ioInputCaptions[i] = QStringLiteral("in%1").arg(i);
            ioOutputCaptions[i] = QStringLiteral("out%1").arg(i);
        }
    }
    void TearDown() override
    {
        // The global controlPort points into the fixture's own port, so it is cleared before the
        // base teardown runs.
        controlPort = nullptr;
        for (int i = 0; i < 5; ++i)
            ioInputCaptions[i] = ioOutputCaptions[i] = QString();
        IOPortTest::TearDown();
    }
    void makePort()
    {
        // controlPort is a raw pointer into port, so whenever port is reset the pointer must be
        // cleared too, as the word test does at the end of each case.
        port = std::make_unique<ControlPort>();
        controlPort = port.get();
    }
    // The port takes the board's inputs at the cycle's edge reads.
    void takeInputs(quint32 bits)
    {
        setBoardInputs(bits);
        // The board's bits count as taken only after the edge reads for indices 0 to 7 have all
        // run; setting the board inputs alone is not enough.
        for (int i = 0; i < 8; ++i)
            port->inputEdge(i);
    }
};

TEST_F(LampRow, CaptionsSizesAndWhichLampsShow)
{
    // Runs once per ejector pulse setting. Output lamps 5 to 9 show only when the pulse is 1, and
    // input lamps 5 to 9 never show.
    for (int pulse : { 0, 1 }) {
        params->productNgEjectorPulse = pulse;
        IOStatusWidget_2 row;
        for (int i = 0; i < 10; ++i) {
            IOWidget_Item* in = row.inputLamp(i);
            IOWidget_Item* out = row.outputLamp(i);
            EXPECT_TRUE(in->isInput);
            EXPECT_FALSE(out->isInput);
            EXPECT_EQ(in->index, i);
            EXPECT_EQ(out->size(), QSize(60, 60));
            // Indices 0 to 4 take the captions set in SetUp. The others fall back to one-based
            // defaults, so index 7 reads "I-8" and "O-8".
            EXPECT_EQ(in->text(), i < 5 ? QStringLiteral("in%1").arg(i) : QStringLiteral("I-%1").arg(i + 1));
            EXPECT_EQ(out->text(), i < 5 ? QStringLiteral("out%1").arg(i) : QStringLiteral("O-%1").arg(i + 1));
            EXPECT_EQ(in->isVisibleTo(&row), i < 5) << "input " << i;
            EXPECT_EQ(out->isVisibleTo(&row), i < 5 || pulse == 1) << "output " << i << " pulse " << pulse;
        }
        // Inputs first, then outputs, in index order.
        row.show();
        EXPECT_LT(row.inputLamp(4)->x(), row.outputLamp(0)->x());
        // A pitch of 63 with 60-pixel lamps leaves 3 pixels between neighbours.
        EXPECT_EQ(row.inputLamp(1)->x() - row.inputLamp(0)->x(), 63);
    }
}

struct WordCase {
    const char* name;
    // Needs ten entries, because the test reads indices 0 to 9 without checking the size.
    std::vector<int> rest;         // rest levels of outputs 0..9
    std::vector<int> active;       // outputs set active
    quint32 boardInputs;           // the board's input bits
    std::vector<int> activeLow;    // inputs with falling-edge polarity
    std::vector<int> inputsOn;     // input lamps expected lit
    std::vector<int> outputsOn;    // output lamps expected lit
};

TEST_F(LampRow, LampsFollowTheIOPortsWords)
{
    const std::vector<int> allRest1(10, 1);
    const std::vector<int> allOut = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    // Traces: with rest level 1 an output lamp is lit while idle and goes dark once active. Board
    // bit 0x020 is bit 5, which lights input lamp 5 (input 6 one-based). Bits 0x300 light lamps 8
    // and 9.
    const WordCase cases[] = {
        { "idle machine with rest level 1: every output lit", allRest1, {}, 0, {}, {}, allOut },
        { "output 1 active with rest level 1 goes red", allRest1, { 1 }, 0, {}, {}, { 0, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { "rest level 0: only the active alarm lit", std::vector<int>(10, 0), { 2 }, 0, {}, {}, { 2 } },
        { "mould open and door", allRest1, {}, 0x003, {}, { 0, 1 }, allOut },
        { "input 6 active: its lamp is lit though hidden", allRest1, {}, 0x020, {}, { 5 }, allOut },
        { "falling-edge input lit while the board reads 0", allRest1, {}, 0x000, { 2 }, { 2 }, allOut },
        { "falling-edge input dark while the board reads 1", allRest1, {}, 0x004, { 2 }, {}, allOut },
        { "inputs 9 and 10 have no polarity", allRest1, {}, 0x300, {}, { 8, 9 }, allOut },
    };
    for (const WordCase& c : cases) {
        for (int i = 0; i < 10; ++i)
            params->outputRestState[i] = c.rest[size_t(i)];
        // Polarity exists only for inputs 0 to 7, and it is reset each case so an earlier case's
        // falling-edge input cannot carry over.
        for (int i = 0; i < 8; ++i)
            params->inputPolarity[i] = 0;
        for (int i : c.activeLow)
            params->inputPolarity[i] = 1;
        // A fresh port per case, so output states from the previous case start cleared.
        makePort();
        IOStatusWidget_2 row;
        for (int i : c.active)
            port->setOutput(i, true);
        // The output lamps show the word as handed to the board.
        port->publishOutputs();
        takeInputs(c.boardInputs);
        // The lamps are read right after this direct refresh, without waiting for the row's own
        // timer.
        row.refresh();
        for (int i = 0; i < 10; ++i) {
            const bool inOn = std::find(c.inputsOn.begin(), c.inputsOn.end(), i) != c.inputsOn.end();
            const bool outOn = std::find(c.outputsOn.begin(), c.outputsOn.end(), i) != c.outputsOn.end();
            EXPECT_EQ(row.inputLamp(i)->on, inOn) << c.name << ": input " << i;
            EXPECT_EQ(row.outputLamp(i)->on, outOn) << c.name << ": output " << i;
        }
        port.reset();
        controlPort = nullptr;
    }
}

TEST_F(LampRow, RefreshesByItselfEvery20Ms)
{
    makePort();
    IOStatusWidget_2 row;
    // No refresh is called here: the lamp lighting by itself proves the row refreshes on its own.
    ASSERT_TRUE(waitUntil([&] { return row.outputLamp(0)->on; }, kPatientWaitMs)) << "first pass after 1 ms";
    takeInputs(0x001);
    EXPECT_TRUE(waitUntil([&] { return row.inputLamp(0)->on; }, kPatientWaitMs));
    port->setOutput(0, true);
    port->publishOutputs();
    EXPECT_TRUE(waitUntil([&] { return !row.outputLamp(0)->on; }, kPatientWaitMs));
}

TEST_F(LampRow, RepaintsOnlyTheLampsThatChanged)
{
    makePort();
    Bar bar;
    bar.resize(1400, 80);
    // The row is a child of the bar and is deleted with it.
    auto* row = new IOStatusWidget_2(&bar);
    // As the bottom bar connects it: a published output change shows at once.
    QObject::connect(port.get(), &ControlPort::sigIOChange, row, &IOStatusWidget_2::refresh);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    ASSERT_TRUE(waitUntil([&] { return row->outputLamp(0)->on; }, kPatientWaitMs));
    // Lets the repaints from showing the window finish before counting starts, so the counter
    // begins from an idle state.
    QTest::qWait(60);

    PaintCounter counter;
    for (int i = 0; i < 10; ++i) {
        row->inputLamp(i)->installEventFilter(&counter);
        row->outputLamp(i)->installEventFilter(&counter);
    }
    // 100 ms covers several of the row's 20 ms refresh passes, none of which may repaint an
    // unchanged lamp.
    QTest::qWait(100);
    EXPECT_TRUE(counter.paints.empty()) << "an idle machine repaints nothing";

    port->setOutput(1, true);
    port->publishOutputs();
    // The lamp has already changed without any wait, so the connection above, not the timer,
    // delivered the change.
    EXPECT_FALSE(row->outputLamp(1)->on) << "not waiting for the timer";
    ASSERT_TRUE(waitUntil([&] { return counter.paints.count(row->outputLamp(1)) > 0; }, kPatientWaitMs))
        << "output lamp 2 was never repainted";
    // One key in the map means exactly one lamp, output lamp 1, was repainted.
    EXPECT_EQ(counter.paints.size(), 1u) << "only output lamp 2 is repainted";
}

TEST_F(LampRow, LampDrawsGreenOnRedOffAndIsNeverClicked)
{
    Bar bar;
    auto* lamp = new IOWidget_Item(0, false, &bar);
    lamp->setText(QStringLiteral("合模"));
    QImage image(60, 60, QImage::Format_ARGB32);
    for (bool state : { false, true }) {
        lamp->setOn(state);
        image.fill(Qt::black);
        lamp->render(&image);
        // The pixel at (30, 18) shows the lamp's colour: green when on, red when off. Black at x 5
        // shows that no button face was drawn around it.
        EXPECT_EQ(image.pixelColor(30, 18), state ? QColor(Qt::green) : QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(5, 18), QColor(Qt::black)) << "no button face";
    }

    QSignalSpy clicked(lamp, &QPushButton::clicked);
    QSignalSpy pressed(lamp, &QPushButton::pressed);
    bar.show();
    QApplication::setActiveWindow(&bar);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    // The click reaches the bar, yet neither clicked nor pressed fires and the lamp takes no
    // focus.
    QTest::mouseClick(lamp, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_EQ(bar.presses, 1) << "the press goes on to the bar";
    EXPECT_FALSE(lamp->hasFocus()) << "a lamp does not take the focus from an edited field";
}

}  // namespace
