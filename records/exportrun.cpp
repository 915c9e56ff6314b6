/*
 * Runs the export program for ExportRun: start encodes the program and arguments and hands them to
 * a thread of the run's own, which spawns the program, reads its merged output through a pipe and
 * then reaps it. stop sets m_stopped, kills by m_pid and joins that thread. Those two atomics are
 * what the owner's thread and the run's thread share.
 */
#include "records/exportrun.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Shared by every ExportRun instance, so it holds the run thread of whichever run started last.
std::atomic<Qt::HANDLE> lastStarter{nullptr};

}  // namespace

ExportRun::ExportRun(QObject* parent) : QObject(parent) {}

ExportRun::~ExportRun()
{
    stop();
}

Qt::HANDLE ExportRun::lastStartThread()
{
    return lastStarter.load();
}

void ExportRun::start(const QString& program, const QStringList& arguments)
{
    // The thread stays joinable after its run ends until stop joins it, so a second start always
    // returns without doing anything.
    if (m_thread.joinable())
        return;
    QList<QByteArray> encoded;
    for (const QString& argument : arguments)
        encoded << QFile::encodeName(argument);
    m_thread = std::thread([this, path = QFile::encodeName(program), encoded]() { run(path, encoded); });
}

void ExportRun::stop()
{
    // Set before the kill, so output arriving after it and the closing finished or failedToStart
    // are not emitted.
    m_stopped = true;
    const pid_t pid = m_pid.load();
    if (pid > 0)
        ::kill(pid, SIGKILL);
    if (m_thread.joinable())
        m_thread.join();
}

void ExportRun::run(const QByteArray& program, const QList<QByteArray>& arguments)
{
    lastStarter = QThread::currentThreadId();
    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copies on its standard output
    // and error survive exec.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        emit failedToStart(reason);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.constData()));
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        emit failedToStart(QString::fromLocal8Bit(std::strerror(spawned)));
        return;
    }
    m_pid = pid;

    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) {
            if (!m_stopped)
                emit output(QByteArray(buffer, int(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(pipeEnds[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = 0;
    if (m_stopped)
        return;
    // A program ended by a signal reports exit code -1 and crashed true.
    if (WIFEXITED(status))
        emit finished(WEXITSTATUS(status), false);
    else
        emit finished(-1, true);
}
