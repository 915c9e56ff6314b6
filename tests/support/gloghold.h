// Holds glog's process-wide lock as a thread stopped inside a log write holds it: a thread of its
// own logs a line that this sink keeps inside send() (glog calls its sinks under that lock) until
// release(). Meanwhile every other LOG() in the process waits. While it lives, every line of
// every severity reaches this sink (and no log file), and is recorded in the order written.
#pragma once

#include <glog/logging.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class GlogHold : public google::LogSink {
public:
    struct Line {
        google::LogSeverity severity;
        std::string text;
    };

    GlogHold() : m_minLevel(FLAGS_minloglevel)
    {
        google::SetLogDestination(google::GLOG_INFO, "");
        google::SetLogDestination(google::GLOG_WARNING, "");
        FLAGS_minloglevel = google::GLOG_INFO;
        google::AddLogSink(this);
    }
    ~GlogHold() override
    {
        release();
        google::RemoveLogSink(this);
        FLAGS_minloglevel = m_minLevel;
    }
    GlogHold(const GlogHold&) = delete;
    GlogHold& operator=(const GlogHold&) = delete;

    // Starts the holding thread; true once it is inside its log write.
    bool hold(int timeoutMs = 20000)
    {
        release();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holding = true;
        }
        m_holder = std::thread([] { LOG(INFO) << kHeldText; });
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_inside; });
    }
    // Lets the holding thread finish its line, and waits for it.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holding = false;
            m_changed.notify_all();
        }
        if (m_holder.joinable())
            m_holder.join();
    }
    // The lines written so far, the held one left out.
    std::vector<Line> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // The texts of lines() that begin with `prefix`.
    std::vector<std::string> textsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> texts;
        for (const Line& line : lines())
            if (line.text.compare(0, prefix.size(), prefix) == 0)
                texts.push_back(line.text);
        return texts;
    }

    using google::LogSink::send;
    void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
              const char* message, size_t length) override
    {
        const std::string text(message, length);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (text != kHeldText) {
            m_lines.push_back({severity, text});
            return;
        }
        m_inside = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_holding; });
        m_inside = false;
    }

private:
    static constexpr const char* kHeldText = "a log line held inside the log's lock";
    const int m_minLevel;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_inside = false;
    std::vector<Line> m_lines;
    std::thread m_holder;
};
