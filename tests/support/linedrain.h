// Waits until the IO board simulator has taken every byte written so far on the host end of its
// line: a marker frame of a command the program never sends is written after them, and the
// simulator takes the line in order. For tests that read the board's word once a process that
// wrote on the line has ended.
#pragma once

#include "tests/support/eventwait.h"

#include "ioboardsim.h"

#include <QString>

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

// A command the program never sends: the board notes it and answers nothing.
constexpr int kLineMarkerCommand = 9;

// False when the marker could not be written or the board did not take it within `timeoutMs`.
inline bool lineTaken(IOBoardSimulator& board, const QString& hostEnd, int timeoutMs = kPatientWaitMs)
{
    const size_t before = board.hostFrameCount(kLineMarkerCommand);
    const int fd = ::open(hostEnd.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // 5F, command, value low, value high, sum of the four, F5.
    const uint8_t marker[6] = {0x5F, uint8_t(kLineMarkerCommand), 0, 0, uint8_t(0x5F + kLineMarkerCommand), 0xF5};
    const bool written = ::write(fd, marker, sizeof marker) == ssize_t(sizeof marker);
    const bool taken = written && board.waitForHostFrames(kLineMarkerCommand, before + 1, timeoutMs);
    ::close(fd);
    return taken;
}
