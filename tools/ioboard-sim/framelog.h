// The simulator's record of host frames: lines appended to a file that is kept within a size.
// When a line would take the file past its limit, the file becomes FILE.1 (an older FILE.1
// goes) and a new FILE starts, so the record never holds more than about twice the limit.
#pragma once

#include <cstdio>
#include <string>

class FrameLog {
public:
    // 4 MiB: some hours of a demo's frames.
    static constexpr long kDefaultLimit = 4L * 1024 * 1024;

    FrameLog(std::string path, long limit);
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    // Opens the file to append to it; false with `error` set when it cannot be written.
    bool open(std::string* error);
    // Appends `line` (with its line end) and flushes it. One writer at a time.
    void append(const std::string& line);

    const std::string& path() const { return m_path; }
    std::string oldPath() const { return m_path + ".1"; }

private:
    void rotate();

    std::string m_path;
    long m_limit;
    std::FILE* m_file = nullptr;
    long m_size = 0;
};
