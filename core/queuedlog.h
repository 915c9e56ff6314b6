// Log lines of a thread that must never wait for the log. glog writes every line under one
// process-wide lock, and flushes the file under it (FLAGS_logbufsecs=0): a thread held while it
// writes a line (the screen's thread stopped inside a write, a slow disk) holds every other
// thread at its next line. A line logged through LOG_QUEUED is formatted in place, on the stack,
// and copied into a bounded queue under a lock that only the logging threads and the queue's
// writer take, each for one copy; the writer, a thread of its own, hands the lines to glog.
//   - A line equal to the newest one queued (same severity, place and text) is counted on it,
//     not queued again, and written once with its count.
//   - A line that finds the queue full is dropped and counted; the count is written after the
//     lines queued before it, once the writer has made room.
//   - A line that waited noticeably is written with how long it waited.
//   - At exit what is queued is written.
#pragma once

#include <glog/logging.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <thread>
#include <vector>

class QueuedLog {
public:
    static constexpr int kCapacity = 64;
    // Longest text of a line in bytes; a longer one is cut and ends in "...".
    static constexpr int kLineBytes = 240;
    // A line written this long after it was queued or later says so (ms).
    static constexpr int kWaitNoteMs = 100;

    // Starts the writer thread.
    explicit QueuedLog(int capacity = kCapacity);
    // stop().
    ~QueuedLog();
    QueuedLog(const QueuedLog&) = delete;
    QueuedLog& operator=(const QueuedLog&) = delete;

    // Queues a line for glog and returns without waiting for anything but the queue's lock.
    // Any thread; `file` must live as long as the process (__FILE__).
    void post(google::LogSeverity severity, const char* file, int line, const char* text, size_t length);
    // Lines queued that the writer has not taken yet.
    size_t waiting();
    // Returns once every line queued before the call has been handed to glog (at once in a child
    // forked after the writer started). Not from the writer.
    void waitWritten();
    // Writes what is queued and ends the writer; later lines are dropped. Any thread but the
    // writer; once is enough.
    void stop();

    // The process's queue: its writer starts on first use, and what it holds at exit is written.
    static QueuedLog& process();

private:
    struct Line {
        google::LogSeverity severity = google::GLOG_INFO;
        const char* file = "";
        int line = 0;
        std::chrono::steady_clock::time_point queuedAt;
        int repeats = 0;        // further equal lines counted on this one
        long droppedAfter = 0;  // lines dropped while this one was the newest queued
        int length = 0;
        std::array<char, kLineBytes> text {};
    };
    void run();
    void write(const Line& line) const;

    std::mutex m_mutex;
    std::condition_variable m_queued;   // a line was queued, or stop
    std::condition_variable m_written;  // the writer handed a line over
    std::vector<Line> m_lines;  // ring
    size_t m_head = 0;
    size_t m_count = 0;
    bool m_writing = false;
    bool m_stopping = false;
    bool m_ended = false;  // the writer has ended
    const int m_pid;       // of the process the writer runs in
    std::thread m_writer;
};

// One line for a QueuedLog, formatted with << into a buffer of its own; queued when it ends.
class QueuedLogLine {
public:
    QueuedLogLine(QueuedLog& log, google::LogSeverity severity, const char* file, int line);
    ~QueuedLogLine();
    QueuedLogLine(const QueuedLogLine&) = delete;
    QueuedLogLine& operator=(const QueuedLogLine&) = delete;
    std::ostream& stream() { return m_stream; }

private:
    // Writes into `text`; what does not fit is dropped.
    class Buffer : public std::streambuf {
    public:
        Buffer(char* begin, char* end) { setp(begin, end); }
        size_t length() const { return size_t(pptr() - pbase()); }
        bool full() const { return pptr() == epptr(); }
    };
    QueuedLog& m_log;
    const google::LogSeverity m_severity;
    const char* const m_file;
    const int m_line;
    char m_text[QueuedLog::kLineBytes];
    Buffer m_buffer;
    std::ostream m_stream;
};

// Like LOG(severity), through the process's QueuedLog.
#define LOG_QUEUED(severity) QueuedLogLine(QueuedLog::process(), google::GLOG_##severity, __FILE__, __LINE__).stream()
