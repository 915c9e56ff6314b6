// Packages placed one after another, as the USB update, the download and the factory reset place
// them, each then unpacked in turn by GNU tar over a scratch install folder as the start script
// unpacks the pending package at each start: whatever the check accepts writes nothing outside
// the install folder and makes no link that leads outside, in tar.gz and tar.xz.
#include "settings/pendingpackage.h"
#include "tests/core/logcapture.h"
#include "tests/support/packagearchives.h"
#include "tests/support/unpackwatch.h"

#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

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
