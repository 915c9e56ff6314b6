// Waiting for what the result store started on threads of its own: tests that list or compare
// the working folder wait for it first, since the writer may still be closing the day the start
// found ended (archiving ResStatistics.db and preparing a fresh one) and reading today back.
#pragma once

#include "records/temperaturechartdata.h"
#include "tests/support/eventwait.h"

#include <QCoreApplication>

// Runs the GUI event loop until the store's writer has written everything it was handed and
// no read of today's rows runs (the notices they post to the screen's thread delivered); true at
// once without a store. False on timeout.
inline bool waitForStoreThreads(int timeoutMs = kPatientWaitMs)
{
    TemperatureChartData* store = TemperatureChartData::existingInstance();
    if (!store)
        return true;
    const bool settled = waitUntil([store] { return !store->readingToday() && store->writeQueue(0); }, timeoutMs);
    QCoreApplication::processEvents();
    // A notice just delivered may have started another read back (a day reopened from the archive).
    return settled && waitUntil([store] { return !store->readingToday() && store->writeQueue(0); }, timeoutMs);
}
