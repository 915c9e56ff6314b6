// The IO board on a pseudo-terminal, as the built program meets it on the wire: the board
// simulator on the device's end, keeping its last output word as a real board does, and
// recording every output word the host sends, for tests that watch what reached the board.
#pragma once

#include "tests/support/ptypair.h"

#include "ioboardsim.h"

#include <QString>

#include <mutex>
#include <string>
#include <vector>

class RecordingBoard {
public:
    RecordingBoard() = default;
    ~RecordingBoard() { board.close(); }
    RecordingBoard(const RecordingBoard&) = delete;
    RecordingBoard& operator=(const RecordingBoard&) = delete;

    // Starts the pseudo-terminal and opens the simulator on it; false (and why) when either fails.
    bool start(std::string* error)
    {
        if (!pty.start()) {
            *error = "the pseudo-terminal did not start";
            return false;
        }
        board.onHostFrame([this](const IOBoardSimulator::HostFrame& frame) {
            if (frame.command() != 1)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            commands.push_back(frame.value());
        });
        return board.open(pty.deviceEnd().toStdString(), error);
    }
    void close() { board.close(); }
    // What the program opens as its serial port (MONITOR_SERIAL_PORT).
    QString hostEnd() const { return pty.hostEnd(); }
    // The output word the board holds now (ten outputs, a low bit is the active level).
    quint16 held() const { return board.heldOutputs() & 0x3FF; }
    // Output words the host sent since the last call.
    std::vector<quint16> takeCommands()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<quint16> taken;
        taken.swap(commands);
        return taken;
    }
    IOBoardSimulator& simulator() { return board; }

private:
    PtyPair pty;
    IOBoardSimulator board;
    std::mutex mutex;
    std::vector<quint16> commands;
};
