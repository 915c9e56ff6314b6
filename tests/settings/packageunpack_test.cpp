// Packages placed one after another, as the USB update, the download and the factory reset place
// them, each then unpacked in turn by GNU tar over a scratch install folder as the start script
// unpacks the pending package at each start: whatever the check accepts writes nothing outside
// the install folder and makes no link that leads outside, in tar.gz and tar.xz.
#include "settings/pendingpackage.h"
#include "tests/core/logcapture.h"
#include "tests/support/packagearchives.h"
#include "tests/support/processlocale.h"
#include "tests/support/unpackwatch.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using PackageArchives::RawTar;

// A package of a sequence: its tar (uncompressed), and what the log says when it is refused (the
// check as it should be; none when it is placed).
struct Step {
    std::string tar;
    const char* refusal;
};

// What the start script's packages always hold.
RawTar program()
{
    RawTar tar;
    tar.entry("bin-VAV/", '5').entry("bin-VAV/run.sh", '0', "#!/bin/sh\n");
    return tar;
}

class PackageUnpackTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = qgetenv("MONITOR_INSTALL_DIR"); }
    void TearDown() override { qputenv("MONITOR_INSTALL_DIR", m_saved); }

    // Places each package of `steps` in turn over a scratch install folder in `root`, unpacking
    // each one placed before the next is placed. What reached outside; the verdicts go to
    // `verdicts`, one line each.
    QStringList placeAndUnpack(const QString& root, const std::vector<Step>& steps, bool xz, QStringList& verdicts)
    {
        UnpackWatch watch(root);
        qputenv("MONITOR_INSTALL_DIR", watch.scratch().toUtf8());
        const QString extension = xz ? QStringLiteral(".tar.xz") : QStringLiteral(".tar.gz");
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("package " + std::to_string(i + 1));
            const std::string package = PackageArchives::compressed(steps[i].tar, xz);
            QFile file(QStringLiteral("candidate") + extension);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(package.data(), qint64(package.size()));
            file.close();
            LogCapture log;
            QString why;
            const bool placed = PendingPackage::write(file.fileName(), QStringLiteral("newupdate") + extension, &why);
            std::string logged;
            for (const auto& m : log.messages())
                if (m.text.find("refused") != std::string::npos)
                    logged += m.text;
            verdicts << QStringLiteral("package %1: %2").arg(i + 1).arg(placed ? QStringLiteral("placed") : QString::fromStdString(logged));
            if (steps[i].refusal) {
                EXPECT_FALSE(placed);
                EXPECT_NE(logged.find(steps[i].refusal), std::string::npos) << logged;
            } else {
                EXPECT_TRUE(placed) << why.toStdString() << logged;
            }
            if (!placed)
                continue;
            QFile placedFile(watch.scratch() + QStringLiteral("/newupdate") + extension);
            EXPECT_TRUE(placedFile.open(QIODevice::ReadOnly));
            const QByteArray bytes = placedFile.readAll();
            placedFile.close();
            EXPECT_EQ(watch.unpack(bytes.toStdString(), xz), std::string());
        }
        return watch.outside();
    }

    // Places `package` (tar.gz, or tar.xz when `xz`) over an empty scratch install folder and
    // gives the tree GNU tar unpacks the placed package to; empty when it was not placed.
    QStringList placeAndTree(const std::string& package, bool xz)
    {
        static int count = 0;
        const QString root = QDir::current().absoluteFilePath(QStringLiteral("placed-%1").arg(++count));
        UnpackWatch watch(root);
        qputenv("MONITOR_INSTALL_DIR", watch.scratch().toUtf8());
        const QString extension = xz ? QStringLiteral(".tar.xz") : QStringLiteral(".tar.gz");
        QFile file(root + QStringLiteral("/candidate") + extension);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(package.data(), qint64(package.size()));
        file.close();
        LogCapture log;
        QString why;
        std::atomic<int> progress{0};
        const bool placed =
            PendingPackage::write(file.fileName(), QStringLiteral("newupdate") + extension, &why, nullptr, &progress);
        std::string logged;
        for (const auto& m : log.messages())
            logged += m.text + '\n';
        EXPECT_TRUE(placed) << why.toStdString() << logged;
        if (!placed)
            return {};
        // The notice's bar stands full at the end.
        EXPECT_EQ(progress, 1000);
        QFile placedFile(watch.scratch() + QStringLiteral("/newupdate") + extension);
        EXPECT_TRUE(placedFile.open(QIODevice::ReadOnly));
        std::string unpacked;
        const QStringList tree = UnpackWatch::unpackedTree(placedFile.readAll(), xz, root + QStringLiteral("/unpacked"), &unpacked);
        EXPECT_EQ(unpacked, std::string());
        return tree;
    }

    QByteArray m_saved;
};

// Leaves an empty folder d and a link l -> d/.. beside it, which leads to the install folder as
// long as d stays a folder.
std::string folderAndLinkBack()
{
    return program().entry("d/", '5').entry("l", '2', "", "d/..").tar();
}

}  // namespace

TEST_F(PackageUnpackTest, PackagesThatUnpackOutsideOnlyAsGnuTarReadsThemAreRefused)
{
    const std::string evil = "#!/bin/sh\necho escaped\n";
    const struct {
        const char* name;
        std::vector<Step> steps;
    } sequences[] = {
        // tar replaces the empty folder d with the link, and writes l/evil.sh through l -> d/..
        // = ./.. while the check followed l through d as the folder it was.
        {"1. an entry of the package changes where a standing link leads",
         {{folderAndLinkBack(), nullptr},
          {program().entry("d", '2', "", ".").entry("l/evil.sh", '0', evil).tar(),
           "d: a symbolic link where a folder stands in the install folder"}}},
        // GNU tar takes a backslash as a character: one name x\y\z, whose link leaves.
        {"2. a backslash taken as a folder separator",
         {{program().entry("x\\y\\z", '2', "", "../../x").tar(), "a backslash"},
          {program().entry("x\\y\\z/cron.d/job", '0', evil).tar(), "a backslash"}}},
        // \xfe and \xff decoded to one name.
        {"3. names that are not UTF-8",
         {{program().entry("\xff", '2', "", ".").tar(), "not UTF-8"},
          {program().entry("\xfe/", '5').entry("l", '2', "", "\xff/..").tar(), "not UTF-8"},
          {program().entry("l/evil.sh", '0', evil).tar(), nullptr}}},
        // Each reader takes another of two names, or of two link targets, or other entries: to
        // the archive library bin-VAV/up -> .. (the install folder), to GNU tar up -> .. (its
        // parent).
        {"4a. a GNU long name beside a pax path",
         {{program().gnuLongName("bin-VAV/up").pax({{"path", "up"}}).entry("short", '2', "", "..").tar(),
           "GNU tar reads entry 3 as a symbolic link up"}}},
        // The archive library reads the entry inside the hard link's declared size as its data.
        {"4b. a hard link that declares a size",
         {{program()
               .pax({{"mtime", "1765400000"}})
               .entry("h", '1', RawTar().entry("up", '2', "", "..").bytes(), "bin-VAV/run.sh")
               .tar(),
           "GNU tar reads entry 3 as a hard link h of 0 bytes"}}},
        {"4c. a GNU long link name beside a pax link path",
         {{program().gnuLongLink("bin-VAV").pax({{"linkpath", ".."}}).entry("up", '2', "", "x").tar(),
           "GNU tar reads entry 3 as a symbolic link up of 0 bytes to .., the archive library as a symbolic "
           "link up of 0 bytes to bin-VAV"}}},
    };
    for (const bool xz : {false, true}) {
        for (size_t s = 0; s < std::size(sequences); ++s) {
            SCOPED_TRACE(std::string(sequences[s].name) + (xz ? " (tar.xz)" : " (tar.gz)"));
            QStringList verdicts;
            const QStringList outside = placeAndUnpack(
                QDir::current().absoluteFilePath(QStringLiteral("sequence-%1-%2").arg(s).arg(xz)), sequences[s].steps, xz,
                verdicts);
            EXPECT_EQ(outside, QStringList()) << outside.join(QLatin1Char('\n')).toStdString();
            std::cout << sequences[s].name << (xz ? " (tar.xz)" : " (tar.gz)") << ":\n  "
                      << verdicts.join(QStringLiteral("\n  ")).toStdString() << std::endl;
        }
    }
}

namespace {

// A symbolic link header up -> `target` with nothing after it, as bytes hidden in another
// entry's data.
std::string hiddenLink(const std::string& name, const std::string& target)
{
    return RawTar().entry(name, '2', "", target).bytes();
}

// `hidden` carried as the data of a link (or folder) whose pax header declares its size.
RawTar carrying(RawTar tar, const std::string& name, char type, const std::string& link, const std::string& hidden)
{
    return tar.pax({{"size", std::to_string(hidden.size())}}).entry(name, type, hidden, link, 0);
}

}  // namespace

// Entries whose data GNU tar's unpacking reads otherwise than its listing and the archive library
// (the data of a link or folder, a global header inside a file's data, a sparse map beyond the
// data stored): refused, and whatever is placed is the package the program wrote, which GNU tar
// unpacks to exactly what was judged. Each sequence is placed and unpacked in turn over one scratch
// install folder.
TEST_F(PackageUnpackTest, DataHiddenFromBothReadingsNeverReachesTheUnpacking)
{
    const std::string evil = "#!/bin/sh\necho escaped\n";
    const std::string evilFile = RawTar().entry("up/evil.sh", '0', evil).bytes();
    const std::string device = RawTar().device("bin-VAV/null", 1, 3, 0666).bytes();
    // A global header making every later link lead to .., then a link up -> bin-VAV.
    const std::string global = RawTar().paxGlobal({{"linkpath", ".."}}).bytes();
    const char* const declaring = "declaring 512 bytes of data";
    const struct {
        const char* name;
        std::vector<Step> steps;
    } sequences[] = {
        {"1. a hard link hiding a link header, then one hiding a file written under that link",
         {{carrying(program(), "bin-VAV/run2.sh", '1', "bin-VAV/run.sh", hiddenLink("up", "..")).tar(),
           "bin-VAV/run2.sh: a hard link declaring 512 bytes"},
          {carrying(program(), "bin-VAV/run2.sh", '1', "bin-VAV/run.sh", evilFile).tar(),
           "declaring 1024 bytes of data"}}},
        {"1. a hard link hiding a device", {{carrying(program(), "bin-VAV/run2.sh", '1', "bin-VAV/run.sh", device).tar(),
                                             declaring}}},
        {"2. a symbolic link hiding a link header",
         {{carrying(program(), "lib", '2', "bin-VAV", hiddenLink("up", "..")).tar(), "lib: a symbolic link declaring"}}},
        {"3. a file named as a folder holding a global header",
         {{program().entry("y/", '0', global).entry("up", '2', "", "bin-VAV").tar(), "y/: a folder declaring 1024"}}},
        {"4. a sparse map beyond the data stored, then a link back through a folder",
         {{program()
               .oldGnuSparse("data.bin", 512, 8192, {{0, 2048}})
               .entry("d/", '5')
               .entry("pad1/", '5')
               .entry("pad2/", '5')
               .entry("l", '2', "", "d/..")
               .tar(),
           "data.bin: a sparse file whose map runs past its data"},
          {program().entry("d", '2', "", ".").tar(), nullptr}}},
    };
    for (const bool xz : {false, true}) {
        for (size_t s = 0; s < std::size(sequences); ++s) {
            SCOPED_TRACE(std::string(sequences[s].name) + (xz ? " (tar.xz)" : " (tar.gz)"));
            QStringList verdicts;
            const QStringList outside = placeAndUnpack(
                QDir::current().absoluteFilePath(QStringLiteral("hidden-%1-%2").arg(s).arg(xz)), sequences[s].steps, xz,
                verdicts);
            EXPECT_EQ(outside, QStringList()) << outside.join(QLatin1Char('\n')).toStdString();
            std::cout << sequences[s].name << (xz ? " (tar.xz)" : " (tar.gz)") << ":\n  "
                      << verdicts.join(QStringLiteral("\n  ")).toStdString() << std::endl;
        }
    }
}

// A sound sparse file (its map closed by an empty region at its end, as GNU tar writes it) is placed
// whole: GNU tar unpacks the placed package to the same bytes as the package sent.
TEST_F(PackageUnpackTest, ASoundSparseFileIsPlacedWhole)
{
    const std::string tar =
        program().oldGnuSparse("bin-VAV/data.bin", 1024, 8192, {{0, 512}, {4096, 512}, {8192, 0}}, 'S').entry("bin-VAV/z", '0', "z").tar();
    for (const bool xz : {false, true}) {
        SCOPED_TRACE(xz ? "tar.xz" : "tar.gz");
        const QStringList placed = placeAndTree(PackageArchives::compressed(tar, xz), xz);
        std::string why;
        const QStringList sent = UnpackWatch::unpackedTree(QByteArray::fromStdString(PackageArchives::compressed(tar, xz)),
                                                           xz, QDir::current().absoluteFilePath(QStringLiteral("sent")), &why);
        ASSERT_EQ(why, std::string());
        EXPECT_EQ(placed, sent);
        EXPECT_EQ(placed.filter(QStringLiteral("data.bin")).size(), 1);
    }
}

namespace {

// Runs `program` with `args` in `folder`; its output when it failed.
std::string run(const QString& folder, const QString& program, const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program.toStdString() + " failed: " + process.readAll().toStdString();
    return std::string();
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Packages made the usual ways that the rules once refused, placed and unpacked by GNU tar to the
// tree the package sent unpacks to: a link ending at a link an earlier install left that leads
// inside, a file GNU tar stores twice (the second time as a hard link to itself), and a tree
// staged with cp -al whose symbolic link GNU tar stores as a hard link to a symbolic link.
TEST_F(PackageUnpackTest, SoundPackagesArePlacedAndUnpackAsSent)
{
    for (const bool xz : {false, true}) {
        SCOPED_TRACE(xz ? "tar.xz" : "tar.gz");
        const QString base = QDir::current().absoluteFilePath(xz ? QStringLiteral("sound-xz") : QStringLiteral("sound-gz"));
        const QString compress = xz ? QStringLiteral("-cJf") : QStringLiteral("-czf");
        const QString extension = xz ? QStringLiteral(".tar.xz") : QStringLiteral(".tar.gz");
        std::string why;

        // A file named twice on GNU tar's command line.
        const QString twice = base + QStringLiteral("/twice");
        QDir().mkpath(twice + QStringLiteral("/bin-VAV/bin"));
        QFile monitor(twice + QStringLiteral("/bin-VAV/bin/monitor"));
        ASSERT_TRUE(monitor.open(QIODevice::WriteOnly));
        monitor.write("#!/bin/sh\nexec true\n");
        monitor.close();
        ASSERT_EQ(run(twice, QStringLiteral("tar"),
                      {compress, QStringLiteral("p") + extension, QStringLiteral("bin-VAV"), QStringLiteral("bin-VAV/bin/monitor")}),
                  std::string());

        // A tree whose library folder was staged beside itself with cp -al.
        const QString staged = base + QStringLiteral("/staged");
        QDir().mkpath(staged + QStringLiteral("/bin-VAV/lib"));
        QFile library(staged + QStringLiteral("/bin-VAV/lib/libx.so.1"));
        ASSERT_TRUE(library.open(QIODevice::WriteOnly));
        library.write("library");
        library.close();
        ASSERT_TRUE(QFile::link(QStringLiteral("libx.so.1"), staged + QStringLiteral("/bin-VAV/lib/libx.so")));
        ASSERT_EQ(run(staged, QStringLiteral("cp"), {QStringLiteral("-al"), QStringLiteral("bin-VAV/lib"), QStringLiteral("bin-VAV/lib.staged")}),
                  std::string());
        ASSERT_EQ(run(staged, QStringLiteral("tar"), {compress, QStringLiteral("p") + extension, QStringLiteral("bin-VAV")}),
                  std::string());

        for (const QString& made : {twice, staged}) {
            SCOPED_TRACE(made.toStdString());
            const QByteArray package = bytesOf(made + QStringLiteral("/p") + extension);
            const QStringList sent = UnpackWatch::unpackedTree(package, xz, made + QStringLiteral("/sent"), &why);
            ASSERT_EQ(why, std::string());
            EXPECT_EQ(placeAndTree(package.toStdString(), xz), sent);
        }

        // A link to a library link that the first installation left, leading inside.
        UnpackWatch watch(base + QStringLiteral("/standing"));
        const QString scratch = watch.scratch();
        QDir().mkpath(scratch + QStringLiteral("/lib"));
        QDir().mkpath(scratch + QStringLiteral("/bin"));
        QFile standing(scratch + QStringLiteral("/lib/libfoo.so.1.2"));
        ASSERT_TRUE(standing.open(QIODevice::WriteOnly));
        standing.write("foo");
        standing.close();
        ASSERT_TRUE(QFile::link(QStringLiteral("libfoo.so.1.2"), scratch + QStringLiteral("/lib/libfoo.so.1")));
        watch.settle();
        qputenv("MONITOR_INSTALL_DIR", scratch.toUtf8());
        const std::string update = program().entry("bin/libfoo.so.1", '2', "", "../lib/libfoo.so.1").tar();
        QFile file(base + QStringLiteral("/update") + extension);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string packed = PackageArchives::compressed(update, xz);
        file.write(packed.data(), qint64(packed.size()));
        file.close();
        QString refusal;
        ASSERT_TRUE(PendingPackage::write(file.fileName(), QStringLiteral("newupdate") + extension, &refusal))
            << refusal.toStdString();
        EXPECT_EQ(watch.unpack(bytesOf(scratch + QStringLiteral("/newupdate") + extension).toStdString(), xz), std::string());
        EXPECT_EQ(watch.outside(), QStringList());
        EXPECT_EQ(bytesOf(scratch + QStringLiteral("/bin/libfoo.so.1")), QByteArray("foo"));
    }
}

// The update package and the factory archive that ship with the demo unpack, once placed, to the
// same tree as they came.
TEST_F(PackageUnpackTest, TheShippedPackagesUnpackAsTheyCame)
{
    for (const char* shipped : {"samples/usb-disk/mould-monitor-update.tar.gz", "samples/paraGroup/default/20clearsh.tar.gz"}) {
        SCOPED_TRACE(shipped);
        const QByteArray package = bytesOf(QStringLiteral(MONITOR_SOURCE_DIR "/") + QLatin1String(shipped));
        ASSERT_FALSE(package.isEmpty());
        std::string why;
        const QStringList sent = UnpackWatch::unpackedTree(package, false, QDir::current().absoluteFilePath(QStringLiteral("sent")), &why);
        ASSERT_EQ(why, std::string());
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(placeAndTree(package.toStdString(), false), sent);
    }
}

// A package larger than the pieces the written package is compressed in, side by side, taken
// together at once (half of it incompressible, half text): once placed, it unpacks to the bytes
// that were sent, each piece in its place.
TEST_F(PackageUnpackTest, APackageOfManyCompressedPiecesUnpacksAsSent)
{
    const std::string package =
        PackageArchives::make(PackageArchives::Kind::TarGz, PackageArchives::programFiles(size_t(24) << 20));
    std::string why;
    const QStringList sent = UnpackWatch::unpackedTree(QByteArray::fromStdString(package), false,
                                                       QDir::current().absoluteFilePath(QStringLiteral("sent")), &why);
    ASSERT_EQ(why, std::string());
    EXPECT_EQ(placeAndTree(package, false), sent);
}

namespace {

// The locales the program meets: the C locale of a program started at boot without LANG, and a
// UTF-8 one.
const char* const kLocales[] = {"C", "C.UTF-8"};

}  // namespace

// A program folder with a Chinese folder, a file in it, a second (hard) link to that file and a
// symbolic link to it, packed by GNU tar as a vendor packs an update: placed and unpacked by GNU
// tar to the same tree as the package sent, whatever the process's locale. In the C locale the
// writer once crashed on the Chinese names and wrote the symbolic link's target empty.
TEST_F(PackageUnpackTest, ChineseNamesAndLinkTargetsArePlacedAsSentInAnyLocale)
{
    const QString made = QDir::current().absoluteFilePath(QStringLiteral("chinese"));
    QDir().mkpath(made + QStringLiteral("/bin-VAV/资料"));
    QFile note(made + QStringLiteral("/bin-VAV/资料/说明.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("说明\n");
    note.close();
    ASSERT_EQ(run(made, QStringLiteral("ln"), {QStringLiteral("bin-VAV/资料/说明.txt"), QStringLiteral("bin-VAV/资料/副本.txt")}),
              std::string());
    ASSERT_TRUE(QFile::link(QStringLiteral("资料/说明.txt"), made + QStringLiteral("/bin-VAV/说明")));
    for (const bool xz : {false, true}) {
        const QString package = made + (xz ? QStringLiteral("/p.tar.xz") : QStringLiteral("/p.tar.gz"));
        ASSERT_EQ(run(made, QStringLiteral("tar"), {xz ? QStringLiteral("-cJf") : QStringLiteral("-czf"), package, QStringLiteral("bin-VAV")}),
                  std::string());
        for (const char* locale : kLocales) {
            SCOPED_TRACE(std::string(locale) + (xz ? " tar.xz" : " tar.gz"));
            const ProcessLocale inLocale(locale);
            ASSERT_TRUE(inLocale.set());
            std::string why;
            const QStringList sent = UnpackWatch::unpackedTree(bytesOf(package), xz, made + QStringLiteral("/sent"), &why);
            ASSERT_EQ(why, std::string());
            ASSERT_EQ(sent.filter(QStringLiteral("资料/")).size(), 3);
            EXPECT_EQ(placeAndTree(bytesOf(package).toStdString(), xz), sent);
        }
    }
}

// Names in decomposed Unicode, as macOS stores them ("cafe" and a combining acute accent, か and a
// combining voiced mark, Hangul in its jamo), a Kelvin sign (which composition turns into a "K"),
// a folder, a symbolic link whose target is too long for a ustar header and a hard link, packed by
// GNU tar in its own format and as pax: placed and unpacked by GNU tar to the same bytes as the
// package sent, whatever the locale the package is made and placed in. The writer once composed
// the names it wrote, and the reader the names of a pax package before they were judged, so that
// both were refused as damaged or unwritable.
TEST_F(PackageUnpackTest, DecomposedNamesArePlacedAsTheBytesSent)
{
    const QString cafe = QString::fromUtf8("bin-VAV/cafe\xcc\x81");
    const QString ka = QString::fromUtf8("bin-VAV/\xe3\x81\x8b\xe3\x82\x99");
    const QString han = QString::fromUtf8("bin-VAV/\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab");
    const QString kelvin = QString::fromUtf8("bin-VAV/\xe2\x84\xaa");
    const QString longTarget = QString::fromUtf8("cafe\xcc\x81/") + QString(QLatin1Char('x')).repeated(120);
    for (const char* format : {"gnu", "pax"}) {
        for (const bool xz : {false, true}) {
            for (const char* locale : kLocales) {
                SCOPED_TRACE(std::string(format) + ", " + locale + (xz ? " tar.xz" : " tar.gz"));
                const ProcessLocale inLocale(locale);
                ASSERT_TRUE(inLocale.set());
                const QString made = QDir::current().absoluteFilePath(
                    QStringLiteral("decomposed-%1-%2-%3").arg(QLatin1String(format), QLatin1String(locale)).arg(xz));
                QDir().mkpath(made + QLatin1Char('/') + cafe);
                for (const QString& name : {ka, han, kelvin, cafe + QLatin1Char('/') + QString(QLatin1Char('x')).repeated(120)}) {
                    QFile file(made + QLatin1Char('/') + name);
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
                    file.write(name.toUtf8());
                }
                ASSERT_TRUE(QFile::link(longTarget, made + QStringLiteral("/bin-VAV/link")));
                ASSERT_EQ(run(made, QStringLiteral("ln"), {ka, han + QStringLiteral("-hard")}), std::string());
                const QString package = made + (xz ? QStringLiteral("/p.tar.xz") : QStringLiteral("/p.tar.gz"));
                ASSERT_EQ(run(made, QStringLiteral("tar"),
                              {QStringLiteral("--format=") + QLatin1String(format), xz ? QStringLiteral("-cJf") : QStringLiteral("-czf"),
                               package, QStringLiteral("bin-VAV")}),
                          std::string());
                std::string why;
                const QStringList sent = UnpackWatch::unpackedTree(bytesOf(package), xz, made + QStringLiteral("/sent"), &why);
                ASSERT_EQ(why, std::string());
                for (const QString& name : {cafe, ka, han, kelvin, han + QStringLiteral("-hard")})
                    ASSERT_EQ(sent.filter(name + QStringLiteral(" mode")).size(), 1) << name.toStdString();
                ASSERT_EQ(sent.filter(QStringLiteral("-> ") + longTarget).size(), 1);
                EXPECT_EQ(placeAndTree(bytesOf(package).toStdString(), xz), sent);
            }
        }
    }
}

// Names the rules read otherwise than GNU tar unpacks them are refused before any of them is
// written, in any locale: bytes that are not UTF-8 (the writer once crashed on such a file name),
// and a trailing "/." or "/" on anything but a folder, or on a hard link's target, which the rules
// took as the name without it while GNU tar could not unpack it (a file run.sh/. left run.sh an
// empty folder). A sound package placed after them unpacks whole.
TEST_F(PackageUnpackTest, NamesGnuTarWouldNotUnpackAsJudgedAreRefusedBeforeAnyIsWritten)
{
    const char* const notUtf8 = "bytes that are not UTF-8";
    const char* const asFolder = "named as a folder";
    const struct {
        const char* name;
        std::string tar;
        const char* refusal;
    } cases[] = {
        {"a file whose name is not UTF-8", program().entry("bin-VAV/a\xff.txt", '0', "x").tar(), notUtf8},
        {"a hard link whose target is not UTF-8", program().entry("bin-VAV/a", '1', "", "bin-VAV/\xff").tar(), notUtf8},
        {"a file named run.sh/.", RawTar().entry("bin-VAV/", '5').entry("bin-VAV/run.sh/.", '0', "#!/bin/sh\n").tar(),
         asFolder},
        {"a symbolic link named lib/.", program().entry("bin-VAV/lib/.", '2', "", "run.sh").tar(), asFolder},
        {"a file named h/.", program().entry("h/.", '0', "x").tar(), asFolder},
        {"a symbolic link named lib/", program().entry("bin-VAV/lib/", '2', "", "run.sh").tar(), asFolder},
        {"a hard link named h/", program().entry("bin-VAV/h/", '1', "", "bin-VAV/run.sh").tar(), asFolder},
        {"a hard link to run.sh/", program().entry("bin-VAV/h", '1', "", "bin-VAV/run.sh/").tar(), asFolder},
        {"a hard link to run.sh/.", program().entry("bin-VAV/h", '1', "", "bin-VAV/run.sh/.").tar(), asFolder},
    };
    // Folders and files whose names hold "." and empty parts elsewhere unpack as judged.
    const std::string sound = program().entry("./bin-VAV//lib/./", '5').entry("bin-VAV/./lib//x", '0', "x").tar();
    for (const char* locale : kLocales) {
        const ProcessLocale inLocale(locale);
        ASSERT_TRUE(inLocale.set());
        for (const bool xz : {false, true}) {
            for (size_t i = 0; i < std::size(cases); ++i) {
                SCOPED_TRACE(std::string(cases[i].name) + ", " + locale + (xz ? " tar.xz" : " tar.gz"));
                QStringList verdicts;
                const QStringList outside = placeAndUnpack(
                    QDir::current().absoluteFilePath(QStringLiteral("names-%1-%2-%3").arg(QLatin1String(locale)).arg(xz).arg(i)),
                    {{cases[i].tar, cases[i].refusal}, {sound, nullptr}}, xz, verdicts);
                EXPECT_EQ(outside, QStringList()) << outside.join(QLatin1Char('\n')).toStdString();
                std::cout << cases[i].name << ": " << verdicts.value(0).toStdString() << '\n';
            }
        }
    }
}

// A contiguous file (type 7), which GNU tar unpacks as a regular file, is placed as one.
TEST_F(PackageUnpackTest, AContiguousFileIsPlacedAsTheRegularFileGnuTarMakesOfIt)
{
    const std::string tar = program().entry("bin-VAV/data", '7', "contiguous").tar();
    for (const bool xz : {false, true}) {
        SCOPED_TRACE(xz ? "tar.xz" : "tar.gz");
        std::string why;
        const QStringList sent = UnpackWatch::unpackedTree(QByteArray::fromStdString(PackageArchives::compressed(tar, xz)),
                                                           xz, QDir::current().absoluteFilePath(QStringLiteral("sent")), &why);
        ASSERT_EQ(why, std::string());
        ASSERT_EQ(sent.filter(QStringLiteral("bin-VAV/data")).size(), 1);
        EXPECT_EQ(placeAndTree(PackageArchives::compressed(tar, xz), xz), sent);
    }
}
