// GNU tar's listing read back byte for byte, and lines that do not read as one entry refused,
// against the lines GNU tar itself writes for names of every byte.
#include "settings/packagelisting.h"
#include "tests/support/packagearchives.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Type = PackageEntry::Type;

}  // namespace

// Each case is one line as GNU tar's verbose listing writes it. A line that reads must give the
// expected type, name, target and size. A line that is refused must come with a reason.
TEST(PackageListingTest, LinesAreReadByteForByteAndOddLinesRefused)
{
    // The fields after reads matter only for lines that read. Refused cases leave them at File
    // with an empty name and target, and the loop moves on before comparing them.
    const struct {
        const char* line;
        bool reads;
        Type type;
        QByteArray name;
        QByteArray target;
        // The size is the byte count from the listing. A device line shows its numbers as "1,3" in
        // that column and is expected to read as size 0.
        qint64 size;
    } cases[] = {
        {R"(-rw-r--r-- 0/0              10 2025-12-10 20:53:20 "bin-VAV/run.sh")", true, Type::File, "bin-VAV/run.sh", "", 10},
        {R"(drwxr-xr-x 1000/1000         0 2025-12-10 20:53:20 "bin-VAV/")", true, Type::Folder, "bin-VAV/", "", 0},
        {R"(lrwxrwxrwx 0/0               0 2025-12-10 20:53:20 "a \"q\" -> b\\c\n" -> "t -> \"u\"")", true, Type::Symlink,
         "a \"q\" -> b\\c\n", "t -> \"u\"", 0},
        {R"(hrw-r--r-- 0/0               0 2025-12-10 20:53:20 "h" link to "bin-VAV/run.sh")", true, Type::Hardlink, "h",
         "bin-VAV/run.sh", 0},
        {R"(-rw-r--r-- 0/0               1 2025-12-10 20:53:20 "\344\270\255\376\a\b\f\r\t\v\177")", true, Type::File,
         "\344\270\255\376\a\b\f\r\t\v\177", "", 1},
        // A time tar cannot show as a date is a number.
        {R"(-rw-r--r-- 0/0               1 99999999999999 "x")", true, Type::File, "x", "", 1},
        // A contiguous file, which GNU tar unpacks as a regular one.
        {R"(Crw-r--r-- 0/0               3 2025-12-10 20:53:20 "bin-VAV/data")", true, Type::File, "bin-VAV/data", "", 3},
        {R"(prw-r--r-- 0/0               0 2025-12-10 20:53:20 "fifo")", true, Type::Fifo, "fifo", "", 0},
        {R"(crw-r--r-- 0/0             1,3 2025-12-10 20:53:20 "dev/null")", true, Type::Device, "dev/null", "", 0},
        {R"(-rw-r--r-- 0/0              10 2025-12-10 20:53:20 bin-VAV/run.sh)", false, Type::File, "", "", 0},
        {R"(-rw-r--r-- root/root        10 2025-12-10 20:53:20 "run.sh")", false, Type::File, "", "", 0},
        {R"(-rw-r--r-- 0/0              1x 2025-12-10 20:53:20 "run.sh")", false, Type::File, "", "", 0},
        {R"(-rw-r--r-- 0/0              10 2025-12-10 20:53:20 "run.sh" -> "x")", false, Type::File, "", "", 0},
        {R"(lrwxrwxrwx 0/0               0 2025-12-10 20:53:20 "l")", false, Type::File, "", "", 0},
        {R"(lrwxrwxrwx 0/0               0 2025-12-10 20:53:20 "l" link to "x")", false, Type::File, "", "", 0},
        {R"(-rw-r--r-- 0/0              10 2025-12-10 20:53:20 "run\q.sh")", false, Type::File, "", "", 0},
        {R"(-rw-r--r-- 0/0              10 2025-12-10 20:53:20 "run\400.sh")", false, Type::File, "", "", 0},
        {R"(-rw-r--r-- 0/0              10 2025-12-10 20:53:20 "run.sh)", false, Type::File, "", "", 0},
        {R"(-rw-r--r-- 0/0              10 2025-12-10 20:53:20 "run.sh" )", false, Type::File, "", "", 0},
        {R"(-rw-r--r-- 0/0              10 2025-12-10 20:53:20 "a""b")", false, Type::File, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        PackageEntry entry;
        QString why;
        // ASSERT ends the test at the first case whose outcome differs, and it prints whatever
        // reason parseLine put in why.
        ASSERT_EQ(PackageListing::parseLine(QByteArray(c.line), entry, &why), c.reads) << why.toStdString();
        if (!c.reads) {
            // A refusal that leaves why empty fails here, so every refused line has to explain
            // itself.
            EXPECT_FALSE(why.isEmpty());
            continue;
        }
        EXPECT_EQ(entry.type, c.type);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.target, c.target);
        EXPECT_EQ(entry.size, c.size);
    }
}

// The archive comes from the test's own tar writer and is listed by PackageListing::list, which
// runs GNU tar. Four entries must come back in archive order with their names and targets intact.
TEST(PackageListingTest, GnuTarsOwnListingOfNamesOfEveryByteReadsBack)
{
    // Every byte but NUL and "/" in names and link targets, quotes and " -> " included.
    std::string all;
    // The loop starts at 1 to skip NUL and skips '/', which leaves 254 bytes. That lets "all"
    // stand as one path component after "all/".
    for (int b = 1; b < 256; ++b)
        if (b != '/')
            all += char(b);
    PackageArchives::RawTar tar;
    // The first name holds " -> ", quotes and " link to ", the same separators the listing uses
    // around link targets. The pax record that follows sets path and linkpath for the next entry,
    // so the symlink named "placeholder" is listed under those values instead.
    tar.entry("a -> \"b\" link to c", '0', "xyz")
        .pax({{"path", "all/" + all}, {"linkpath", all}})
        .entry("placeholder", '2')
        .entry("h", '1', "", "a -> \"b\" link to c")
        .entry("dir/", '5');
    // The same archive is written once gzip-compressed and once xz-compressed, and the flag tells
    // list which one it is given.
    for (const bool xz : {false, true}) {
        QFile file(QStringLiteral("listed.tar"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string bytes = xz ? tar.xz() : tar.gz();
        file.write(bytes.data(), qint64(bytes.size()));
        file.close();
        std::vector<PackageEntry> entries;
        bool stopped = false;
        // An empty QString is the success result; any other value is error text.
        ASSERT_EQ(PackageListing::list(file.fileName(), xz, entries, nullptr, &stopped), QString());
        // There are four entries because the pax record is not listed as an entry of its own.
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(entries[0].name, QByteArray("a -> \"b\" link to c"));
        // The size is 3 because the entry's contents are "xyz".
        EXPECT_EQ(entries[0].size, 3);
        EXPECT_EQ(entries[1].type, Type::Symlink);
        EXPECT_EQ(entries[1].name, QByteArray::fromStdString("all/" + all));
        EXPECT_EQ(entries[1].target, QByteArray::fromStdString(all));
        EXPECT_EQ(entries[2].type, Type::Hardlink);
        // The target must equal the first entry's name whole, even though that name itself
        // contains " link to ".
        EXPECT_EQ(entries[2].target, QByteArray("a -> \"b\" link to c"));
        EXPECT_EQ(entries[3].type, Type::Folder);
    }
    // What GNU tar cannot list is no listing.
    QFile file(QStringLiteral("cut.tar.gz"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only the first 40 bytes of the gzip stream are written, so the stream cannot be read to its
    // end and list must return some error text.
    file.write(QByteArray::fromStdString(tar.gz()).left(40));
    file.close();
    std::vector<PackageEntry> entries;
    EXPECT_NE(PackageListing::list(file.fileName(), false, entries, nullptr, nullptr), QString());
}

// Where GNU tar and the archive library read an entry otherwise, the log tells how: names and link
// targets that read alike but differ in their bytes (a name composed by one reading and left
// decomposed by the other) are shown as bytes, others as they read.
TEST(PackageListingTest, ADifferenceOfNamesThatReadAlikeIsLoggedAsTheirBytes)
{
    // These helpers build a one-byte file or a symlink named "l", so each case differs only in the
    // name or target bytes.
    const auto file = [](const QByteArray& name) {
        PackageEntry e;
        e.type = Type::File;
        e.name = name;
        e.size = 1;
        return e;
    };
    const auto link = [](const QByteArray& target) {
        PackageEntry e;
        e.type = Type::Symlink;
        e.name = "l";
        e.target = target;
        return e;
    };
    const struct {
        const char* name;
        PackageEntry gnuTar;
        PackageEntry library;
        // logged holds substrings that must each appear somewhere in the log. Differing bytes that
        // read alike are expected as backslash-octal escapes, and the link target is expected
        // after "to ".
        std::vector<const char*> logged;
    } cases[] = {
        {"a name composed by the library", file("bin-VAV/cafe\xcc\x81"), file("bin-VAV/caf\xc3\xa9"),
         {"bin-VAV/cafe\\314\\201", "bin-VAV/caf\\303\\251"}},
        {"a link target composed by the library", link("\xe3\x81\x8b\xe3\x82\x99"), link("\xe3\x81\x8c"),
         {"to \\343\\201\\213\\343\\202\\231", "to \\343\\201\\214"}},
        {"names that read otherwise", file("bin-VAV/run.sh"), file("bin-VAV/\xe8\xbf\x90\xe8\xa1\x8c.sh"),
         {"bin-VAV/run.sh", "bin-VAV/\xe8\xbf\x90\xe8\xa1\x8c.sh"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // difference takes the library's entries first and GNU tar's second, here one entry each.
        // In the third case the names read differently, so they are expected in the log as their
        // raw bytes, not escaped.
        const std::string logged = PackageListing::difference({c.library}, {c.gnuTar}).toStdString();
        for (const char* part : c.logged)
            EXPECT_NE(logged.find(part), std::string::npos) << logged;
    }
}
