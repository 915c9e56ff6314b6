// One run of the external export program beside the screen's thread: the program is started
// with posix_spawn, which does not copy the monitor's memory as fork would (a copy of some
// gigabytes held the screen's thread near a second), and a thread of the run's own reads its
// output and waits for its end. What happens arrives on the owner's thread as queued signals.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <sys/types.h>
#include <thread>

class ExportRun : public QObject {
    Q_OBJECT

public:
    explicit ExportRun(QObject* parent = nullptr);
    // Ends a program still running (stop) first.
    ~ExportRun() override;

    // Starts `program` (a path, relative to the working directory or absolute) with `arguments`
    // in the working directory: standard output and error merged, standard input empty. Returns
    // at once; one start per run.
    void start(const QString& program, const QStringList& arguments);
    // Kills a program still running and waits for the run's thread; no signal follows.
    void stop();

    // The thread that started the last program of any run (the tests check that it is not the
    // screen's).
    static Qt::HANDLE lastStartThread();

signals:
    void output(const QByteArray& piece);
    void failedToStart(const QString& reason);
    // The program ended: its exit code, or crashed when a signal ended it.
    void finished(int exitCode, bool crashed);

private:
    void run(const QByteArray& program, const QList<QByteArray>& arguments);

    std::thread m_thread;
    std::atomic<pid_t> m_pid{0};
    std::atomic<bool> m_stopped{false};
};
