/*
 * Keeps the log file open between appends and counts its size in m_size, so append can rotate
 * before a line would take the file past m_limit. open must succeed first, because append does
 * nothing while no file is open.
 */
#include "framelog.h"

#include <cerrno>
#include <cstring>
#include <utility>

FrameLog::FrameLog(std::string path, long limit) : m_path(std::move(path)), m_limit(limit) {}

FrameLog::~FrameLog()
{
    if (m_file)
        std::fclose(m_file);
}

bool FrameLog::open(std::string* error)
{
    m_file = std::fopen(m_path.c_str(), "a");
    if (!m_file) {
        if (error)
            *error = "cannot write " + m_path + ": " + std::strerror(errno);
        return false;
    }
    // In "a" mode the position before the first write is up to the library, so seek to the end to
    // learn the existing file's size.
    std::fseek(m_file, 0, SEEK_END);
    m_size = std::ftell(m_file);
    if (m_size < 0)
        m_size = 0;
    return true;
}

void FrameLog::rotate()
{
    std::fclose(m_file);
    // When the file cannot be moved aside it starts again empty: the bound holds either way.
    std::rename(m_path.c_str(), oldPath().c_str());
    // If the new file cannot be opened, m_file stays null and every later append returns without
    // writing.
    m_file = std::fopen(m_path.c_str(), "w");
    m_size = 0;
}

void FrameLog::append(const std::string& line)
{
    if (!m_file)
        return;
    const long length = long(line.size());
    // The m_size > 0 test lets one line longer than the limit go into an empty file, instead of
    // rotating on every append.
    if (m_size > 0 && m_size + length > m_limit)
        rotate();
    if (!m_file)
        return;
    std::fputs(line.c_str(), m_file);
    std::fflush(m_file);
    m_size += length;
}
