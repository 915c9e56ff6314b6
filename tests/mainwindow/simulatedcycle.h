// The machine cycle on a simulated clock: the main window over test cameras, its IO port on an
// in-process board (the board simulator's frame logic, no pty, no thread), and a driver that moves
// the time from event to event. The IO thread's turns run at their schedule, never held; the
// screen's thread (its timers and the queued signals to it) runs when nothing holds it. Nothing
// sleeps and nothing depends on the machine's load: a run is the same every time.
#pragma once

#include "tests/mainwindow/cyclefixture.h"

#include "core/cycleclock.h"
#include "core/texttable.h"
#include "io/iothread.h"

#include <QDir>

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <set>

#include <sys/stat.h>

// The IO board's far end of the line: the simulator's frame logic in the caller's thread.
class InProcessBoard : public IOSerialLine::Peer {
public:
    explicit InProcessBoard(IOBoardSimulator& board) : m_board(board) {}
    int bytesWaiting() const override { return int(m_board.repliesWaiting()); }
    int read(quint8* buffer, int max) override { return int(m_board.takeReplies(buffer, size_t(max))); }
    bool write(const quint8* bytes, int n) override
    {
        m_board.takeHostBytes(bytes, size_t(n));
        return true;
    }

private:
    IOBoardSimulator& m_board;
};

// One main window played on the simulated clock, in the working directory it is built in, with
// the parameters `activeParams` points to.
class SimulatedCycle {
public:
    struct OutputChange {
        qint64 atMs;
        quint16 word;
    };
    // A check that ran: its detect and verdict, and when. Its picture: when the camera's frame it
    // decided on was taken, and whether the cavity in its regions stood otherwise when it ran (it
    // changed after the picture: `changedAtMs` the picture's last change before the check).
    struct Check {
        qint64 atMs;
        int detect;
        bool ok;
        qint64 pictureAtMs = -1;
        qint64 changedAtMs = -1;
        bool stale = false;
    };

    static constexpr qint64 kStartMs = 1000000;

    SimulatedCycle() : m_clock(kStartMs), m_peer(m_board)
    {
        m_board.onOutputsChanged([this](uint16_t outputs) { m_outputs.push_back({m_clock.now(), quint16(outputs & 0x3FF)}); });
        m_board.openInMemory();
    }
    ~SimulatedCycle()
    {
        close();
        CycleCamera::detach();
    }

    // Builds the window with one camera; the IO thread polls with its outputs held for a while, as
    // while the program builds its window, then the cycle starts.
    void build(SystemParam& params, quint16 inputs)
    {
        startAsAFreshProcess();
        // The pictures an earlier play left in the working directory are no checks of this one.
        for (int d = 0; d < 4; ++d) {
            const QStringList names = QDir(QStringLiteral("./originalimage/cammer1%1").arg(d + 1)).entryList(QDir::Files);
            for (const QString& name : names)
                m_seen[d].insert(name);
        }
        // The texts the window builds its screens and its log lines from, as the program's start
        // fills them before the window.
        fillTextTable();
        const int station = params.deriveMachineFields();
        detectsPerCamera = SystemParam::detectsForMachineType(params.machineType);
        initialStationSet = station >= 0;
        if (initialStationSet)
            initialStation = station;
        m_board.setInputs(inputs);
        m_board.setHeldOutputs(0x3FF);
        CycleCamera::opened().clear();
        CycleCamera::attach(1);
        // No device: the in-process board is attached once the port exists.
        qputenv("MONITOR_SERIAL_PORT", QDir::current().absoluteFilePath(QStringLiteral("no-board")).toLocal8Bit());
        window = new MoJuWizard;
        qunsetenv("MONITOR_SERIAL_PORT");
        m_watch = std::make_unique<EventWatch>(*this);
        window->installEventFilter(m_watch.get());
        ioSerialPort->attach(&m_peer);
        m_io = controlPort->ioThread();
        m_nextTurnAt = m_clock.now();
        holdScreen(m_clock.now(), m_clock.now() + 200);
        runUntil(m_clock.now() + 200);
        controlPort->startIOThread();
        camera()->setFrame(emptyCavity());
    }

    void close()
    {
        if (!window)
            return;
        window->removeEventFilter(m_watch.get());
        delete window;
        window = nullptr;
        mainWindow = nullptr;
        controlPort = nullptr;
        if (ioSerialPort)
            ioSerialPort->close();
        qDeleteAll(cameraInfoList);
        cameraInfoList.clear();
    }

    // A play starts where a program's start finds the process: the IO side's last reading and word
    // and the cycle's flags and counters as they stand before any window, not as an earlier play in
    // the same process left them (the board's first reading is a change only against these).
    static void startAsAFreshProcess()
    {
        publishedOutputs = 0xFFFFFFFFu;
        boardInputs = 0;
        lastPublishedOutputs = 0;
        doorReleaseFlag = 0;
        whiteBalanceTick = 0;
        autoUpdatePending = false;
        regionReviewOpen = false;
        backTrainPending = false;
        std::fill(std::begin(totalCounts), std::end(totalCounts), 0);
        std::fill(std::begin(ngCounts), std::end(ngCounts), 0);
        cycleCount = ngCycleCount = 0;
    }

    CycleCamera* camera() const { return CycleCamera::opened().front(); }
    qint64 now() const { return m_clock.now(); }

    // The screen's thread is held from `from` to `to`: no timer fires and no queued signal is
    // delivered to it meanwhile; what is due runs when it is back.
    void holdScreen(qint64 from, qint64 to)
    {
        m_holdFrom = from;
        m_holdTo = to;
    }
    bool screenHeld(qint64 at) const { return at >= m_holdFrom && at < m_holdTo; }
    // The IO thread's traffic ends at `at` (the process ends): no turn runs from then on.
    void endIoAt(qint64 at) { m_ioEndsAt = at; }

    // Something that happens at `atMs` on the board or the camera (any time), or on the screen
    // (`onScreen`: an operator's tap, run once the screen's thread is free).
    void at(qint64 atMs, std::function<void()> action, bool onScreen = false)
    {
        m_actions.emplace(std::make_pair(atMs, m_actionSeq++), Action{std::move(action), onScreen});
    }

    // Moves the time to `endMs`, running everything that falls due on the way in time order.
    void runUntil(qint64 endMs)
    {
        int turnsAtThisTime = 0;
        for (;;) {
            const qint64 t = m_clock.now();
            runActions(t);
            if (t >= m_nextTurnAt && t >= m_ioEndsAt) {
                m_nextTurnAt = std::numeric_limits<qint64>::max();
            } else if (t >= m_nextTurnAt) {
                const int pause = m_io->runTurn();
                if (pause == IOThread::kSilentPauseMs)
                    silentTurns.push_back(t);
                m_nextTurnAt = t + pause;
                m_lastTurnAt = t;
                quint32 seen;
                {
                    IOWordLock lock;
                    seen = boardInputs & 0x3FF;
                }
                if (m_inputsSeen.empty() || m_inputsSeen.back().word != seen)
                    m_inputsSeen.push_back({t, quint16(seen)});
                afterIoTurn(t);
            }
            const bool held = screenHeld(t);
            if (!held)
                runScreen();
            // The thread sleeps its silent pause in steps and wakes at the first step that finds
            // the cycle beating again.
            if (m_nextTurnAt != std::numeric_limits<qint64>::max() && m_io->silenceEnds()) {
                const qint64 steps = (t - m_lastTurnAt + IOThread::kPauseStepMs - 1) / IOThread::kPauseStepMs;
                m_nextTurnAt = std::min(m_nextTurnAt, m_lastTurnAt + std::max<qint64>(steps, 1) * IOThread::kPauseStepMs);
            }
            // The next moment anything is due, later than now unless the screen has more to do.
            qint64 next = m_nextTurnAt;
            for (const auto& [key, action] : m_actions) {
                if (key.first > t) {
                    next = std::min(next, key.first);
                    break;
                }
            }
            if (held)
                next = std::min(next, m_holdTo);
            const qint64 due = m_clock.nextDue();
            if (due != std::numeric_limits<qint64>::max())
                next = std::min(next, held ? std::max(due, m_holdTo) : due);
            if (next <= t) {
                // A timer started anew for now: it fires in the next pass, as in an event loop.
                if (++turnsAtThisTime < 1000)
                    continue;
                next = t + 1;
            }
            turnsAtThisTime = 0;
            if (t >= endMs)
                return;
            m_clock.advanceTo(std::min(next, endMs));
        }
    }

    // The board's output word at `atMs` (after every change at that time).
    quint16 outputsAt(qint64 atMs) const
    {
        quint16 word = 0x3FF;
        for (const OutputChange& change : m_outputs) {
            if (change.atMs > atMs)
                break;
            word = change.word;
        }
        return word;
    }
    const std::vector<OutputChange>& outputChanges() const { return m_outputs; }
    // The board's input word as the IO thread read it, at each change.
    const std::vector<OutputChange>& inputsSeen() const { return m_inputsSeen; }
    const std::vector<Check>& checks() const { return m_checks; }

    // Called after each IO turn with its time (the board state is that of the turn).
    std::function<void(qint64)> afterIoTurn = [](qint64) {};
    // Turns in which the IO thread was silent (its heartbeat limit passed).
    std::vector<qint64> silentTurns;

    MoJuWizard* window = nullptr;
    IOBoardSimulator& board() { return m_board; }

private:
    struct Action {
        std::function<void()> run;
        bool onScreen;
    };

    void runActions(qint64 t)
    {
        for (auto it = m_actions.begin(); it != m_actions.end() && it->first.first <= t;) {
            if (it->second.onScreen && screenHeld(t)) {
                ++it;
                continue;
            }
            const std::function<void()> run = std::move(it->second.run);
            const bool onScreen = it->second.onScreen;
            it = m_actions.erase(it);
            run();
            if (onScreen)
                noteChecks();
        }
    }

    // The screen's thread takes its queued signals, then every timer due, as its event loop does.
    void runScreen()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        noteChecks();
        m_clock.fireDue([this] {
            noteChecks();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            noteChecks();
        });
    }

    // Whether every region of detect d passed at its last check (a check sets them, a reset of
    // the results puts them back to passed).
    bool regionsOk(int d) const
    {
        const CammerWidget* view = window->cameraViews[0];
        const int regions = std::clamp(view->roiSet->roiCount[d], 0, CammerWidget::kRoisPerDetect);
        for (int r = 0; r < regions; ++r)
            if (!view->roiOk[d * CammerWidget::kRoisPerDetect + r])
                return false;
        return true;
    }

    // The checks that ran since the last look, from the test pictures (saveAllFlag) in the order
    // they were written.
    void noteChecks()
    {
        if (!window)
            return;
        struct Written {
            qint64 ns;
            int detect;
        };
        std::vector<Written> fresh;
        for (int d = 0; d < 4; ++d) {
            const QString dir = QStringLiteral("./originalimage/cammer1%1").arg(d + 1);
            // Listed without a name filter: a filter compiles a pattern on every call.
            const QStringList names = QDir(dir).entryList(QDir::Files);
            if (names.size() == int(m_seen[d].size()))
                continue;
            for (const QString& name : names) {
                if (!name.endsWith(QLatin1String(".bmp")) || !m_seen[d].insert(name).second)
                    continue;
                struct stat st {};
                const QByteArray path = (dir + QLatin1Char('/') + name).toLocal8Bit();
                ::stat(path.constData(), &st);
                fresh.push_back({qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, d});
            }
        }
        std::stable_sort(fresh.begin(), fresh.end(), [](const Written& a, const Written& b) { return a.ns < b.ns; });
        for (const Written& w : fresh) {
            Check check{m_clock.now(), w.detect, regionsOk(w.detect)};
            check.pictureAtMs = camera()->grabbedAt();
            check.changedAtMs = camera()->changedAt();
            check.stale = pictureDiffers(w.detect);
            m_checks.push_back(check);
        }
    }

    // The frame the check of detect d decided on (the view's grabbed frame, which the saved test
    // picture holds) differs in d's regions from the picture standing before the camera now.
    bool pictureDiffers(int d) const
    {
        const CammerWidget* view = window->cameraViews[0];
        const std::vector<unsigned char> standing = camera()->frame();
        if (standing.size() != view->grabBuffer.size())
            return false;
        const CammerSingleton& set = *view->roiSet;
        const int regions = std::clamp(set.roiCount[d], 0, CammerWidget::kRoisPerDetect);
        for (int r = 0; r < regions && d < set.rois.size() && r < set.rois[d].size(); ++r) {
            // Within the region's bounding rectangle.
            const QRect place = QRect(*set.rois[d][r]) & QRect(0, 0, CycleCamera::kWidth, CycleCamera::kHeight);
            for (int y = place.top(); y <= place.bottom(); ++y)
                for (int x = place.left(); x <= place.right(); ++x) {
                    const size_t at = size_t(y) * CycleCamera::kWidth + size_t(x);
                    if (standing[at] != view->grabBuffer[at])
                        return true;
                }
        }
        return false;
    }

    // Sees each queued call before the window takes it: the checks of one tick are told from the
    // next one's.
    class EventWatch : public QObject {
    public:
        explicit EventWatch(SimulatedCycle& sim) : m_sim(sim) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MetaCall)
                m_sim.noteChecks();
            return false;
        }

    private:
        SimulatedCycle& m_sim;
    };

    SimulatedCycleClock m_clock;
    IOBoardSimulator m_board;
    InProcessBoard m_peer;
    IOThread* m_io = nullptr;
    qint64 m_nextTurnAt = 0;
    qint64 m_lastTurnAt = 0;
    qint64 m_holdFrom = 0;
    qint64 m_holdTo = 0;
    qint64 m_ioEndsAt = std::numeric_limits<qint64>::max();
    std::map<std::pair<qint64, int>, Action> m_actions;
    int m_actionSeq = 0;
    std::vector<OutputChange> m_outputs;
    std::vector<OutputChange> m_inputsSeen;
    std::vector<Check> m_checks;
    std::set<QString> m_seen[4];
    std::unique_ptr<EventWatch> m_watch;
};
