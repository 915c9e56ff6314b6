// What the statistics store's writer is handed and what it reads back: a round's rows and
// counts or the closing of a day, in the order they were handed over; the hourly counts of a day.
#pragma once

#include "records/temperaturechartdata.h"

#include <QDate>
#include <QList>
#include <QString>

#include <array>

// The counts of one (camera, detect) cell; index = local hour of the count (0 = 00:00-00:59).
struct HourCounters {
    std::array<int, 24> ok{};
    std::array<int, 24> ng{};
};

// One counted result: the cell and the hour of the day it counts in.
struct CountDelta {
    qint8 camera = 0;
    qint8 detect = 0;
    qint8 hour = 0;
    bool ok = true;
};

// A cell's count in one hour that the file is to hold at least: the whole grid an earlier version
// kept at an exit counted from the day's start, as the file does.
struct CountFloor {
    qint8 camera = 0;
    qint8 detect = 0;
    qint8 hour = 0;
    bool ok = true;
    int count = 0;
};

// What the writer writes in one piece, in order.
struct StoreWork {
    enum class Kind { Round, CloseDay };
    Kind kind = Kind::Round;
    // Unique across runs: the file's ledger of written rounds holds it.
    QString id;
    // Round: the date its rounds started (its rows and counts go into that day's file).
    // CloseDay: the day closed.
    QDate day;
    QList<RoundRecord> rows;
    QList<CountDelta> counts;
    // Round: counts its day's file is raised to (the kept grid of an earlier version).
    QList<CountFloor> floors;
    // CloseDay: the new day and its start (seconds since the epoch, restime.txt).
    QDate today;
    quint32 newDayStart = 0;
    // Waits until today's rows have been read back (a read that meets it would count it twice).
    bool afterLoad = false;
    // Hand-over number (this run), and when it was handed over (steady clock, ms).
    qint64 seq = 0;
    qint64 handedMs = 0;
    // In the kept file.
    bool kept = false;
    // Kept, and entered in its file's ledger already (written by the last run, which was cut
    // before it crossed it off the kept file): its rows and counts are in the file, not waiting.
    bool written = false;
};

// The counts of every cell of one day as the file and the work still waiting give them.
struct DayCounts {
    QDate day;
    std::array<std::array<HourCounters, 9>, 9> cells{};
    // Every hand-over up to this number is in them.
    qint64 seq = 0;
};
