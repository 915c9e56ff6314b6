// What the written order of a store costs at its largest: a folder of 10,000 result pictures (the
// most a folder keeps) and its order naming every one. Per operation: the rewrite of the order
// file (without and with the flushes to the disk), its read at a run's first picture, the sort of
// the folder oldest written first (every picture named, or half of them unnamed, as after a
// damaged order), and the pruning that runs before each picture (listing, sorting, one deletion).
// All of it runs on the picture-saving thread; the templates' order (100 at most) and the LOG
// folder's (50 files) are the same work on a hundredth of the names.
//
// The quick run (as CTest runs it) uses the same folder; run it in a folder on the disk the
// monitor uses for figures that mean something:
//   bench_writtenorder --benchmark_repetitions=5
#include "bench/benchfolder.h"
#include "core/wallclock.h"
#include "core/writtenorder.h"
#include "records/savefialimagethread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPictures = 10000;
const char* const kFolder = "pictures";
const char* const kOrder = "pictures/written-order.txt";

// The date the clock stamped picture `i` with: written a minute apart, the first half on a clock
// a day (and half a minute) ahead.
QDateTime dateOf(int i)
{
    static const QDateTime start = QDateTime::currentDateTime().addDays(-20);
    return i < kPictures / 2 ? start.addSecs(86400 + 30 + 60 * i) : start.addSecs(60 * i);
}

// The names of the folder's pictures, oldest written first.
QStringList pictureNames()
{
    static QStringList names;
    if (names.isEmpty())
        for (int i = 0; i < kPictures; ++i)
            names << SaveFialImageThread::fileName(dateOf(i), i % 12) + QStringLiteral(".jpg");
    return names;
}

// The folder of 10,000 empty pictures, each dated as its clock stamped it, made once per process.
bool makeFolder()
{
    static bool made = false;
    if (made)
        return true;
    freshFolder(QStringLiteral("writtenorder"));
    QDir().mkpath(QLatin1String(kFolder));
    const QStringList names = pictureNames();
    for (int i = 0; i < names.size(); ++i) {
        QFile file(QLatin1String(kFolder) + QLatin1Char('/') + names.at(i));
        if (!file.open(QIODevice::WriteOnly) || !file.setFileTime(dateOf(i), QFileDevice::FileModificationTime))
            return false;
    }
    made = saveWrittenOrder(QLatin1String(kOrder), names, false) > 0;
    return made;
}

void RewriteOrder(benchmark::State& state)
{
    if (!makeFolder()) {
        state.SkipWithError("cannot make the folder");
        return;
    }
    const QStringList names = pictureNames();
    const bool flush = state.range(0) != 0;
    for (auto _ : state) {
        if (saveWrittenOrder(QLatin1String(kOrder), names, flush) < 0) {
            state.SkipWithError("order not saved");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}

void ReadOrder(benchmark::State& state)
{
    if (!makeFolder()) {
        state.SkipWithError("cannot make the folder");
        return;
    }
    const QDir folder{QString::fromLatin1(kFolder)};
    for (auto _ : state) {
        const QStringList read = readWrittenOrder(QLatin1String(kOrder), [&](const QString& name) { return folder.exists(name); });
        if (read.size() != kPictures) {
            state.SkipWithError("the order does not name every picture");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}

// range(0): of every how many pictures one is named (1: all of them, 2: every other one).
void SortOldestWrittenFirst(benchmark::State& state)
{
    if (!makeFolder()) {
        state.SkipWithError("cannot make the folder");
        return;
    }
    const QFileInfoList files =
        QDir(QLatin1String(kFolder)).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files)
        (void)file.lastModified();  // dated once, as the listing of a prune does
    QStringList written;
    const QStringList names = pictureNames();
    for (int i = 0; i < names.size(); i += int(state.range(0)))
        written << names.at(i);
    for (auto _ : state)
        benchmark::DoNotOptimize(oldestWrittenFirst(files, written));
    state.SetItemsProcessed(state.iterations() * kPictures);
}

// One picture's pruning in a full folder: the listing, the sort and the deletion of the picture
// written first, which is then made again as the newest so that the folder stays full.
void PruneFullFolder(benchmark::State& state)
{
    if (!makeFolder()) {
        state.SkipWithError("cannot make the folder");
        return;
    }
    const QDir folder{QString::fromLatin1(kFolder)};
    QStringList written = pictureNames();
    for (auto _ : state) {
        SaveFialImageThread::prune(folder, kPictures, written);
        state.PauseTiming();
        const QString gone = written.takeFirst();
        if (folder.exists(gone)) {
            state.SkipWithError("the picture written first was not pruned");
            return;
        }
        QFile file(folder.filePath(gone));
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot make a picture");
            return;
        }
        written << gone;
        state.ResumeTiming();
    }
}

BENCHMARK(RewriteOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadOrder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SortOldestWrittenFirst)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PruneFullFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    WallClock::primeCalendars();
    QCoreApplication app(argc, argv);
    startFolder() = QDir::currentPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
