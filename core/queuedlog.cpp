/*
 * Implements the queue behind LOG_QUEUED as a fixed ring of lines guarded by one mutex. post
 * copies a line into the slot after the newest, or folds it into the newest as a repeat or a drop.
 * The writer thread (run) takes the oldest line, lets go of the lock while glog writes it, then
 * wakes waitWritten. stop lets the writer drain the ring before it is joined. QueuedLogLine
 * formats into its own fixed buffer and posts from its destructor.
 */
#include "core/queuedlog.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// A capacity below 1 becomes 1, so the ring's modulo never divides by zero.
QueuedLog::QueuedLog(int capacity) : m_lines(size_t(std::max(1, capacity))), m_pid(int(getpid()))
{
    m_writer = std::thread([this] { run(); });
    // As ps, top and a debugger show it.
    pthread_setname_np(m_writer.native_handle(), "queuedlog");
}

QueuedLog::~QueuedLog()
{
    stop();
}

void QueuedLog::post(google::LogSeverity severity, const char* file, int line, const char* text, size_t length)
{
    // Longer text is cut to kLineBytes here; QueuedLogLine already keeps within that.
    length = std::min(length, size_t(kLineBytes));
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        if (m_count > 0) {
            // With head 62, count 3 and size 64, the newest is (62+3-1)%64 = 0.
            Line& newest = m_lines[(m_head + m_count - 1) % m_lines.size()];
            // A drop noted on the newest line must come after every repeat counted on it.
            if (newest.droppedAfter == 0 && newest.severity == severity && newest.line == line
                && newest.file == file && size_t(newest.length) == length
                && std::memcmp(newest.text.data(), text, length) == 0) {
                ++newest.repeats;
                return;
            }
            // A full ring keeps its oldest lines and counts the new one as dropped on the newest.
            if (m_count == m_lines.size()) {
                ++newest.droppedAfter;
                return;
            }
        }
        // With head 62, count 2 and size 64, the new line goes to slot 0.
        Line& slot = m_lines[(m_head + m_count) % m_lines.size()];
        slot.severity = severity;
        slot.file = file;
        slot.line = line;
        slot.queuedAt = now;
        slot.repeats = 0;
        slot.droppedAfter = 0;
        slot.length = int(length);
        std::memcpy(slot.text.data(), text, length);
        ++m_count;
    }
    m_queued.notify_one();
}

size_t QueuedLog::waiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

void QueuedLog::waitWritten()
{
    // A process forked after the writer started has no writer: nothing will be written there.
    if (getpid() != m_pid)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_ended lets waiters return once the writer is gone after stop.
    m_written.wait(lock, [this] { return (m_count == 0 && !m_writing) || m_ended; });
}

void QueuedLog::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    m_queued.notify_all();
    m_writer.join();
}

QueuedLog& QueuedLog::process()
{
    // Never deleted: threads may log until the process ends. exit() writes what is queued.
    static QueuedLog* const log = [] {
        auto* queue = new QueuedLog;
        // At exit, stop writes what is queued and joins the writer. The object is never freed, so
        // later callers still find it and their lines are dropped.
        std::atexit([] { process().stop(); });
        return queue;
    }();
    return *log;
}

void QueuedLog::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return m_count > 0 || m_stopping; });
        // The queue is empty only when stopping, so every queued line is written first.
        if (m_count == 0)
            break;
        // One line out under the lock; glog is called without it.
        const Line line = m_lines[m_head];
        m_head = (m_head + 1) % m_lines.size();
        --m_count;
        m_writing = true;
        lock.unlock();
        write(line);
        lock.lock();
        m_writing = false;
        m_written.notify_all();
    }
    m_ended = true;
    m_written.notify_all();
}

void QueuedLog::write(const Line& line) const
{
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - line.queuedAt);
    {
        // Scoped so the message is emitted, by its destructor, before the drop warning.
        google::LogMessage message(line.file, line.line, line.severity);
        message.stream().write(line.text.data(), line.length);
        if (line.repeats > 0)
            message.stream() << " (repeated " << line.repeats << " more times)";
        if (waited.count() >= kWaitNoteMs)
            message.stream() << " [queued " << waited.count() << " ms before]";
    }
    if (line.droppedAfter > 0)
        google::LogMessage(line.file, line.line, google::GLOG_WARNING).stream()
            << line.droppedAfter << " log lines dropped after the one before: the queue to the log was full";
}

QueuedLogLine::QueuedLogLine(QueuedLog& log, google::LogSeverity severity, const char* file, int line)
    : m_log(log), m_severity(severity), m_file(file), m_line(line), m_buffer(m_text, m_text + sizeof m_text),
      m_stream(&m_buffer)
{
}

QueuedLogLine::~QueuedLogLine()
{
    const size_t length = m_buffer.length();
    // A full buffer holds kLineBytes (240) bytes; bytes 237 to 239 become "...".
    if (m_buffer.full())
        std::memcpy(m_text + length - 3, "...", 3);
    m_log.post(m_severity, m_file, m_line, m_text, length);
}
