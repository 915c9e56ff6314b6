// How long the package check takes on the worker thread, whole (the library's reading, the rules,
// GNU tar's listing and the gzip stream), GNU tar's listing alone, and the check with the writing
// of the package placed in its stead (the whole of a placing but its copy and adoption): on a
// package of many small entries (folders, files, links in chains of 40, hard links) and on one of a
// large incompressible file; and a whole placing of small files with a large one last, with the
// longest time the notice's bar stood still in it. Figures only; each whole's counter writing_ms is its mean less the
// check's own, whole_per_check its mean over the check's own. The quick run (as CTest runs it) takes 2,000 entries and 4 MiB; with
// MONITOR_BENCH_FULL=1 it takes 100,000 entries and 256 MiB; MONITOR_BENCH_GIGABYTE=1 adds a
// package of a program folder of 1 GiB unpacked (half of it incompressible);
// MONITOR_BENCH_PACKAGE=<file.tar.gz> checks that file as well:
//   MONITOR_BENCH_FULL=1 build/bench/bench_packagecheck
#include "settings/packagelisting.h"
#include "settings/pendingpackage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

bool full()
{
    return qEnvironmentVariable("MONITOR_BENCH_FULL") == QLatin1String("1");
}

struct Writer {
    std::unique_ptr<archive, int (*)(archive*)> out{archive_write_new(), archive_write_free};

    explicit Writer(const QString& path)
    {
        archive_write_add_filter_gzip(out.get());
        archive_write_set_format_pax_restricted(out.get());
        archive_write_open_filename(out.get(), QFile::encodeName(path).constData());
    }
    void add(const std::string& name, unsigned type, const std::string& content = {}, const std::string& symlink = {},
             const std::string& hardlink = {})
    {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, type);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, la_int64_t(content.size()));
        if (!symlink.empty())
            archive_entry_set_symlink(entry, symlink.c_str());
        if (!hardlink.empty()) {
            archive_entry_set_hardlink(entry, hardlink.c_str());
            archive_entry_set_size(entry, 0);
        }
        archive_write_header(out.get(), entry);
        archive_write_data(out.get(), content.data(), content.size());
        archive_entry_free(entry);
    }
};

// `entries` entries: folders of 100, each with files, a hard link and a chain of 40 links.
QString manyEntries(int entries)
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("many-%1.tar.gz").arg(entries));
    Writer writer(path);
    int written = 0;
    for (int folder = 0; written < entries; ++folder) {
        const std::string base = "bin-VAV/f" + std::to_string(folder) + "/";
        writer.add(base, AE_IFDIR);
        writer.add(base + "run.sh", AE_IFREG, "#!/bin/sh\n");
        writer.add(base + "run2.sh", AE_IFREG, "", "", base + "run.sh");
        written += 3;
        for (int i = 0; i < 40 && written < entries; ++i, ++written)
            writer.add(base + "c" + std::to_string(i), AE_IFLNK, "", i < 39 ? "c" + std::to_string(i + 1) : "run.sh");
        for (int i = 0; i < 57 && written < entries; ++i, ++written)
            writer.add(base + "file" + std::to_string(i), AE_IFREG, "content " + std::to_string(i));
    }
    return path;
}

QString largeFile(size_t bytes)
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("large-%1.tar.gz").arg(bytes));
    Writer writer(path);
    std::string content(bytes, '\0');
    unsigned state = 12345;
    for (char& c : content) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    writer.add("bin-VAV/mould-monitor", AE_IFREG, content);
    return path;
}

// A program folder of `bytes` unpacked, in files of 4 MiB: every other one incompressible, the
// rest text.
QString programFolder(qint64 bytes)
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("program-%1.tar.gz").arg(bytes));
    if (QFile::exists(path))
        return path;
    Writer writer(path);
    std::string noise(4 << 20, '\0');
    std::string text;
    while (text.size() < noise.size())
        text += "mould-monitor build 2026-12-10: library, pictures and translations\n";
    text.resize(noise.size());
    unsigned state = 12345;
    writer.add("bin-VAV/", AE_IFDIR);
    for (qint64 written = 0, i = 0; written < bytes; written += qint64(noise.size()), ++i) {
        if (i % 2 == 0) {
            for (char& c : noise) {
                state = state * 1103515245u + 12345u;
                c = char(state >> 24);
            }
        }
        writer.add("bin-VAV/lib" + std::to_string(i) + ".so", AE_IFREG, i % 2 == 0 ? noise : text);
    }
    return path;
}

// The check's own mean time of each package, for the whole's writing_ms.
std::map<QString, double>& checkMs()
{
    static std::map<QString, double> means;
    return means;
}

void run(benchmark::State& state, const QString& package)
{
    QElapsedTimer timer;
    timer.start();
    qint64 runs = 0;
    for (auto _ : state) {
        const QString verdict = PendingPackage::check(package, QStringLiteral("newupdate.tar.gz"));
        if (!verdict.isEmpty()) {
            state.SkipWithError(qPrintable(QStringLiteral("refused: ") + verdict));
            break;
        }
        ++runs;
    }
    if (runs > 0)
        checkMs()[package] = double(timer.elapsed()) / double(runs);
    state.counters["package_MB"] = double(QFile(package).size()) / (1 << 20);
}

// The check with the writing of the package placed: what a placing adds to its copy.
void runWhole(benchmark::State& state, const QString& package)
{
    const QString written = QDir::current().absoluteFilePath(QStringLiteral("written.tar.gz"));
    QElapsedTimer timer;
    timer.start();
    qint64 runs = 0;
    for (auto _ : state) {
        QFile(written).open(QIODevice::WriteOnly);
        const QString verdict = PendingPackage::checkAndWrite(package, QStringLiteral("newupdate.tar.gz"), written);
        if (!verdict.isEmpty()) {
            state.SkipWithError(qPrintable(QStringLiteral("refused: ") + verdict));
            break;
        }
        ++runs;
    }
    const double mean = runs > 0 ? double(timer.elapsed()) / double(runs) : 0;
    if (checkMs().count(package) && checkMs()[package] > 0) {
        state.counters["writing_ms"] = mean - checkMs()[package];
        state.counters["whole_per_check"] = mean / checkMs()[package];
    }
    state.counters["package_MB"] = double(QFile(package).size()) / (1 << 20);
    state.counters["written_MB"] = double(QFile(written).size()) / (1 << 20);
    QFile::remove(written);
}

void listingOnly(benchmark::State& state, const QString& package)
{
    for (auto _ : state) {
        std::vector<PackageEntry> entries;
        const QString why = PackageListing::list(package, false, entries, nullptr, nullptr);
        if (!why.isEmpty()) {
            state.SkipWithError(qPrintable(why));
            break;
        }
        state.counters["entries"] = double(entries.size());
    }
}

void CheckManyEntries(benchmark::State& state)
{
    run(state, manyEntries(full() ? 100000 : 2000));
}
BENCHMARK(CheckManyEntries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void CheckAndWriteManyEntries(benchmark::State& state)
{
    runWhole(state, manyEntries(full() ? 100000 : 2000));
}
BENCHMARK(CheckAndWriteManyEntries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void ListingOfManyEntries(benchmark::State& state)
{
    listingOnly(state, manyEntries(full() ? 100000 : 2000));
}
BENCHMARK(ListingOfManyEntries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void CheckLargeFile(benchmark::State& state)
{
    run(state, largeFile(full() ? size_t(256) << 20 : size_t(4) << 20));
}
BENCHMARK(CheckLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void CheckAndWriteLargeFile(benchmark::State& state)
{
    runWhole(state, largeFile(full() ? size_t(256) << 20 : size_t(4) << 20));
}
BENCHMARK(CheckAndWriteLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void ListingOfLargeFile(benchmark::State& state)
{
    listingOnly(state, largeFile(full() ? size_t(256) << 20 : size_t(4) << 20));
}
BENCHMARK(ListingOfLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// `files` small files and, last, one incompressible file of `bytes`: GNU tar lists every line but
// the last at once, and then reads the large file.
QString smallFilesThenLarge(int files, size_t bytes)
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("small-then-large-%1-%2.tar.gz").arg(files).arg(bytes));
    if (QFile::exists(path))
        return path;
    Writer writer(path);
    for (int i = 0; i < files; ++i) {
        if (i % 100 == 0)
            writer.add("bin-VAV/d" + std::to_string(i / 100) + "/", AE_IFDIR);
        writer.add("bin-VAV/d" + std::to_string(i / 100) + "/f" + std::to_string(i), AE_IFREG, "content " + std::to_string(i));
    }
    std::string content(bytes, '\0');
    unsigned state = 12345;
    for (char& c : content) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    writer.add("bin-VAV/mould-monitor", AE_IFREG, content);
    return path;
}

// A whole placing (copy, check, writing, adoption) with the notice's bar looked at every 2 ms
// from a thread of its own: how long the bar stood still at its longest, at which value, and that
// as a share of the placing.
void PlacingBar(benchmark::State& state)
{
    const QString package = full() ? smallFilesThenLarge(20000, size_t(200) << 20) : smallFilesThenLarge(2000, size_t(8) << 20);
    for (auto _ : state) {
        std::atomic<int> bar{0};
        std::atomic<bool> done{false};
        qint64 longest = 0;
        int longestAt = 0;
        qint64 placingMs = 0;
        std::thread watch([&] {
            QElapsedTimer clock;
            clock.start();
            qint64 since = 0;
            int last = -1;
            while (!done) {
                const int now = bar;
                const qint64 t = clock.elapsed();
                if (now != last) {
                    last = now;
                    since = t;
                } else if (t - since > longest) {
                    longest = t - since;
                    longestAt = now;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            placingMs = clock.elapsed();
        });
        QString why;
        const bool placed = PendingPackage::write(package, QStringLiteral("newupdate.tar.gz"), &why, nullptr, &bar);
        done = true;
        watch.join();
        if (!placed) {
            state.SkipWithError(qPrintable(QStringLiteral("not placed: ") + why));
            break;
        }
        state.counters["placing_ms"] = double(placingMs);
        state.counters["longest_still_ms"] = double(longest);
        state.counters["still_at"] = longestAt;
        state.counters["still_share"] = placingMs > 0 ? double(longest) / double(placingMs) : 0;
    }
    state.counters["package_MB"] = double(QFile(package).size()) / (1 << 20);
}
BENCHMARK(PlacingBar)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A package of one's own: MONITOR_BENCH_PACKAGE=<file.tar.gz> (registered only then).
void CheckGivenPackage(benchmark::State& state)
{
    run(state, qEnvironmentVariable("MONITOR_BENCH_PACKAGE"));
}

void CheckAndWriteGivenPackage(benchmark::State& state)
{
    runWhole(state, qEnvironmentVariable("MONITOR_BENCH_PACKAGE"));
}

// A program folder of 1 GiB unpacked: MONITOR_BENCH_GIGABYTE=1 (registered only then).
void CheckGigabyte(benchmark::State& state)
{
    run(state, programFolder(qint64(1) << 30));
}

void CheckAndWriteGigabyte(benchmark::State& state)
{
    runWhole(state, programFolder(qint64(1) << 30));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The check judges against the install folder: an empty one of its own.
    QDir().mkpath(QStringLiteral("bench-install"));
    qputenv("MONITOR_INSTALL_DIR", QDir::current().absoluteFilePath(QStringLiteral("bench-install")).toUtf8());
    benchmark::Initialize(&argc, argv);
    if (!qEnvironmentVariableIsEmpty("MONITOR_BENCH_PACKAGE")) {
        benchmark::RegisterBenchmark("CheckGivenPackage", CheckGivenPackage)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
        benchmark::RegisterBenchmark("CheckAndWriteGivenPackage", CheckAndWriteGivenPackage)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    }
    if (qEnvironmentVariable("MONITOR_BENCH_GIGABYTE") == QLatin1String("1")) {
        benchmark::RegisterBenchmark("CheckGigabyte", CheckGigabyte)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
        benchmark::RegisterBenchmark("CheckAndWriteGigabyte", CheckAndWriteGigabyte)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
