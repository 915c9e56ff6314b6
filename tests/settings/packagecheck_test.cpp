// The package check against packages made to reach outside the install folder when unpacked, and
// against bombs: each is refused before anything is placed, with the reason in the log, and the
// earlier package stays as it was.
#include "settings/pendingpackage.h"
#include "tests/core/logcapture.h"
#include "tests/support/forkalone.h"
#include "tests/support/packagearchives.h"
#include "tests/support/unpackwatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string name;
    unsigned type = AE_IFREG;
    std::string content;
    std::string symlink;   // target of a symbolic link
    std::string hardlink;  // target of a hard link
    bool hard = false;     // a hard link even when `hardlink` is empty
};

// libarchive's writer makes a hard link with an empty target a plain file: such a link is written
// with this target, and its header mended after.
const char* const kEmptyHardLink = "empty-hard-link-target";


// `tar` with the target of each hard link to kEmptyHardLink emptied, its header's checksum made
// anew.
std::string withEmptyHardLinks(std::string tar)
{
    for (size_t at = 0; at + 512 <= tar.size(); at += 512) {
        char* header = &tar[at];
        if (header[156] != '1' || std::strncmp(header + 157, kEmptyHardLink, 100) != 0)
            continue;
        std::memset(header + 157, 0, 100);
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        for (int i = 0; i < 512; ++i)
            sum += static_cast<unsigned char>(header[i]);
        std::snprintf(header + 148, 8, "%06o", sum);
    }
    return tar;
}

// A pax tar of `entries`, gzip- or xz-compressed.
std::string tarOf(const std::vector<Entry>& entries, bool xz = false)
{
    const bool emptyHardLinks = std::any_of(entries.begin(), entries.end(), [](const Entry& e) {
        return e.hard && e.hardlink.empty();
    });
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    if (emptyHardLinks)
        archive_write_add_filter_none(writer);
    else if (xz)
        archive_write_add_filter_xz(writer);
    else
        archive_write_add_filter_gzip(writer);
    std::vector<char> buffer(4 << 20);
    size_t used = 0;
    if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer));
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_mtime(entry, 1765400000, 0);
        archive_entry_set_size(entry, la_int64_t(e.content.size()));
        if (!e.symlink.empty())
            archive_entry_set_symlink(entry, e.symlink.c_str());
        if (!e.hardlink.empty() || e.hard) {
            archive_entry_set_hardlink(entry, e.hardlink.empty() ? kEmptyHardLink : e.hardlink.c_str());
            archive_entry_set_size(entry, 0);
        }
        if (e.type == AE_IFCHR || e.type == AE_IFBLK)
            archive_entry_set_rdev(entry, makedev(1, 3));
        if (archive_write_header(writer, entry) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(writer));
        archive_write_data(writer, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    const std::string tar(buffer.data(), used);
    return emptyHardLinks ? PackageArchives::compressed(withEmptyHardLinks(tar), xz) : tar;
}

// `entries` as a hand-made RAR of `kind`; empty when RAR cannot hold one of them (a device, FIFO
// or socket; a hard link in RAR 4).
std::string rarOf(const std::vector<Entry>& entries, PackageArchives::Kind kind)
{
    using PackageArchives::RarEntry;
    std::vector<RarEntry> rar;
    for (const Entry& e : entries) {
        if (!e.hardlink.empty() || e.hard)
            rar.push_back({RarEntry::Hardlink, e.name, "", e.hardlink});
        else if (e.type == AE_IFLNK)
            rar.push_back({RarEntry::Symlink, e.name, "", e.symlink});
        else if (e.type == AE_IFDIR)
            rar.push_back({RarEntry::Folder, e.name, "", ""});
        else if (e.type == AE_IFREG)
            rar.push_back({RarEntry::File, e.name, e.content, ""});
        else
            return {};
        if (rar.back().type == RarEntry::Hardlink && kind == PackageArchives::Kind::Rar4)
            return {};
    }
    return PackageArchives::makeRar(kind, rar);
}

// One gzip member holding `bytes`.
std::string gzipMember(const std::string& bytes)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// `count` gzip members of 64 MiB of zeros each: 64 KiB packed, a thousand times that unpacked.
std::string zeroMembers(int count)
{
    static const std::string member = gzipMember(std::string(64 << 20, '\0'));
    std::string out;
    for (int i = 0; i < count; ++i)
        out += member;
    return out;
}

// A whole tar.gz whose one file holds `gib` GiB of zeros, made of gzip members: the tar header,
// the zeros, the tar's end.
std::string zeroBomb(int gib)
{
    // The header alone: an uncompressed tar written without blocking, cut after the header.
    archive* writer = archive_write_new();
    archive_write_set_format_ustar(writer);
    archive_write_set_bytes_per_block(writer, 0);
    std::vector<char> buffer(64 << 10);
    size_t used = 0;
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "zeros.bin");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, la_int64_t(gib) << 30);
    archive_write_header(writer, entry);
    const std::string header(buffer.data(), used);
    archive_entry_free(entry);
    archive_write_free(writer);
    return gzipMember(header) + zeroMembers(gib * 16) + gzipMember(std::string(1024, '\0'));
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// GNU tar's side of an accepted package: unpacked over a scratch install folder of its own, it
// writes nothing outside and makes no link that leads outside.
void expectUnpacksInside(const std::string& package, bool xz)
{
    static int count = 0;
    UnpackWatch watch(QDir::current().absoluteFilePath(QStringLiteral("accepted-%1").arg(++count)));
    EXPECT_EQ(watch.unpack(package, xz), std::string());
    EXPECT_EQ(watch.outside(), QStringList());
}

class PackageCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = qgetenv("MONITOR_INSTALL_DIR");
        install = QDir::current().absoluteFilePath(QStringLiteral("bin-VAV"));
        QDir().mkpath(install);
        qputenv("MONITOR_INSTALL_DIR", install.toUtf8());
    }
    void TearDown() override
    {
        PendingPackage::setCheckHook(nullptr);
        qputenv("MONITOR_INSTALL_DIR", m_saved);
    }
    // Writes `package` as a file and places it through the check. The earlier package, what the
    // log says and whether it was placed.
    bool place(const std::string& package, QString* why, std::string* logged)
    {
        const QByteArray earlier = "the earlier package, byte for byte";
        QFile(install + QStringLiteral("/newupdate.tar.gz")).remove();
        QFile file(QStringLiteral("candidate.tar.gz"));
        file.open(QIODevice::WriteOnly);
        file.write(package.data(), qint64(package.size()));
        file.close();
        QFile old(install + QStringLiteral("/newupdate.tar.gz"));
        old.open(QIODevice::WriteOnly);
        old.write(earlier);
        old.close();
        LogCapture log;
        const bool placed = PendingPackage::write(QStringLiteral("candidate.tar.gz"), QStringLiteral("newupdate.tar.gz"), why);
        for (const auto& m : log.messages())
            *logged += m.text + '\n';
        if (!placed) {
            EXPECT_EQ(QDir(install).entryList(QDir::Files), QStringList{"newupdate.tar.gz"});
            EXPECT_EQ(fileBytes(install + QStringLiteral("/newupdate.tar.gz")), earlier);
        }
        return placed;
    }

    // What became of a package placed by a forked child, as the program places it (the check on
    // its worker thread), so that a crash fails the test instead of ending the runner.
    struct Outcome {
        int signal = 0;  // the signal that ended the child, 0 when it ended by itself
        bool placed = false;
        QString why;
        std::string logged;
    };
    Outcome placeInChild(const std::string& package, const QString& target)
    {
        const QByteArray earlier = "the earlier package, byte for byte";
        const QString candidate = QStringLiteral("candidate") + target.mid(target.indexOf(QLatin1Char('.')));
        QFile file(candidate);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(package.data(), qint64(package.size()));
        file.close();
        for (const QString& left : QDir(install).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(install + QLatin1Char('/') + left);
        QFile old(install + QStringLiteral("/newupdate.tar.gz"));
        EXPECT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(earlier);
        old.close();
        QFile::remove(QStringLiteral("child-report"));
        const pid_t pid = forkAlone();
        if (pid == 0) {
            int placed = 2;
            {
                LogCapture log;
                QString why;
                placed = PendingPackage::write(candidate, target, &why) ? 1 : 0;
                QFile report(QStringLiteral("child-report"));
                if (report.open(QIODevice::WriteOnly)) {
                    report.write(why.toUtf8() + '\n');
                    for (const auto& m : log.messages())
                        report.write(QByteArray::fromStdString(m.text) + '\n');
                }
            }
            std::fflush(nullptr);
            ::_exit(placed);
        }
        Outcome outcome;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR)
                return outcome;
        if (WIFSIGNALED(status)) {
            outcome.signal = WTERMSIG(status);
            ADD_FAILURE() << "the check ended the process with signal " << outcome.signal << " ("
                          << ::strsignal(outcome.signal) << ")";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << "the child ended with status " << status;
            outcome.placed = WIFEXITED(status) && WEXITSTATUS(status) == 1;
        }
        const QList<QByteArray> report = fileBytes(QStringLiteral("child-report")).split('\n');
        outcome.why = QString::fromUtf8(report.value(0));
        outcome.logged = report.mid(1).join('\n').toStdString();
        if (!outcome.placed) {
            // Nothing left behind, the partial copy included, and the earlier package untouched.
            EXPECT_EQ(QDir(install).entryList(QDir::Files | QDir::Hidden), QStringList{"newupdate.tar.gz"});
            EXPECT_EQ(fileBytes(install + QStringLiteral("/newupdate.tar.gz")), earlier);
        }
        return outcome;
    }

    QString install;
    QByteArray m_saved;
};

}  // namespace

TEST_F(PackageCheckTest, EntriesThatWouldReachOutsideTheInstallFolderAreRefused)
{
    const Entry program{"bin/mould-monitor", AE_IFREG, "program", "", ""};
    const struct {
        const char* name;
        std::vector<Entry> entries;
        const char* reason;  // in the log
    } cases[] = {
        {"absolute name", {program, {"/etc/cron.d/job", AE_IFREG, "x", "", ""}}, "an absolute name"},
        {"name climbing out with ..", {program, {"bin/../../outside", AE_IFREG, "x", "", ""}}, "climbs out"},
        {"symbolic link out of the package with a file written through it",
         {program, {"up", AE_IFLNK, "", "../..", ""}, {"up/etc/passwd", AE_IFREG, "x", "", ""}},
         "placed through up, a symbolic link of the package"},
        {"file written through a link declared after it",
         {program, {"lib/x.so", AE_IFREG, "x", "", ""}, {"lib", AE_IFLNK, "", "/usr/lib", ""}},
         "outside the package"},
        {"symbolic link to an absolute path", {program, {"etc", AE_IFLNK, "", "/etc", ""}}, "outside the package"},
        {"links that lead out only together",
         {program, {"a/b", AE_IFLNK, "", "..", ""}, {"c", AE_IFLNK, "", "a/b/..", ""}},
         "passes through the symbolic link a/b"},
        {"hard link to a file outside", {program, {"passwd", AE_IFREG, "", "", "/etc/passwd"}}, "hard link"},
        {"hard link climbing out", {program, {"passwd", AE_IFREG, "", "", "../etc/passwd"}}, "hard link"},
        {"character device", {program, {"dev/mem", AE_IFCHR, "", "", ""}}, "a device node"},
        {"block device", {program, {"dev/sda", AE_IFBLK, "", "", ""}}, "a device node"},
        {"FIFO", {program, {"run/pipe", AE_IFIFO, "", "", ""}}, "a FIFO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        std::string logged;
        const std::string package = tarOf(c.entries);
        const bool placed = place(package, &why, &logged);
        EXPECT_FALSE(placed);
        if (placed)
            expectUnpacksInside(package, false);
        EXPECT_EQ(why, QStringLiteral("安装包已损坏"));
        EXPECT_NE(logged.find("refused"), std::string::npos) << logged;
        EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;
    }

    // Links that stay inside, hard links to files of the package: placed.
    const std::string sound = tarOf({program,
                                     {"lib/libx.so.1", AE_IFREG, "library", "", ""},
                                     {"lib/libx.so", AE_IFLNK, "", "libx.so.1", ""},
                                     {"bin/libx.so", AE_IFLNK, "", "../lib/./libx.so", ""},
                                     {"bin/monitor", AE_IFREG, "", "", "bin/mould-monitor"}});
    QString why;
    std::string logged;
    EXPECT_TRUE(place(sound, &why, &logged)) << why.toStdString() << logged;
    expectUnpacksInside(sound, false);
    // Placed as written by the program, it unpacks to what was sent.
    std::string unpacked;
    const QStringList placedTree = UnpackWatch::unpackedTree(fileBytes(install + QStringLiteral("/newupdate.tar.gz")), false,
                                                             QDir::current().absoluteFilePath(QStringLiteral("placed")), &unpacked);
    EXPECT_EQ(unpacked, std::string());
    EXPECT_EQ(placedTree, UnpackWatch::unpackedTree(QByteArray::fromStdString(sound), false,
                                                    QDir::current().absoluteFilePath(QStringLiteral("sent")), &unpacked));
}

TEST_F(PackageCheckTest, BombsAreRefusedAsSoonAsTheyShow)
{
    // A file declared larger than the bound: refused at its header, before any of it is inflated.
    ASSERT_LT(PendingPackage::unpackedLimitBytes(), qint64(3) << 30);
    std::atomic<int> blocksRead{0};
    PendingPackage::setCheckHook([&] { ++blocksRead; });
    QString why;
    std::string logged;
    EXPECT_FALSE(place(zeroBomb(3), &why, &logged));
    EXPECT_EQ(why, QStringLiteral("安装包已损坏"));
    EXPECT_NE(logged.find("unpacks to more than"), std::string::npos) << logged;
    EXPECT_EQ(blocksRead, 0);

    // A sound tar with 256 MiB of zeros hidden behind its end in the gzip stream: refused once
    // the stream passes the tar's end by more than its padding.
    const std::string sound = tarOf({{"bin/mould-monitor", AE_IFREG, "program", "", ""}});
    logged.clear();
    EXPECT_FALSE(place(sound + zeroMembers(4), &why, &logged));
    EXPECT_EQ(why, QStringLiteral("安装包已损坏"));
    EXPECT_NE(logged.find("goes on past the tar's end"), std::string::npos) << logged;
}

TEST_F(PackageCheckTest, ACancelStopsTheCheck)
{
    const std::string package = PackageArchives::make(PackageArchives::Kind::TarGz, PackageArchives::programFiles());
    QFile file(QStringLiteral("candidate.tar.gz"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(package.data(), qint64(package.size()));
    file.close();
    ASSERT_EQ(PendingPackage::check(QStringLiteral("candidate.tar.gz"), QStringLiteral("newupdate.tar.gz")), QString());
    std::atomic<bool> cancel{false};
    int blocks = 0;
    PendingPackage::setCheckHook([&] {
        ++blocks;
        cancel = true;
    });
    EXPECT_EQ(PendingPackage::checkAside(QStringLiteral("candidate.tar.gz"), QStringLiteral("newupdate.tar.gz"), &cancel),
              QStringLiteral("检查已取消"));
    EXPECT_EQ(blocks, 1);
}

// A package whose written copy cannot reach its file (a full disk) is not placed, whatever its
// size: the writing's failure is told as such once the package has been read through, and the
// check ends.
TEST_F(PackageCheckTest, AWrittenPackageThatCannotBeWrittenIsToldAndTheCheckEnds)
{
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        GTEST_SKIP() << "no /dev/full";
    const struct {
        const char* name;
        PackageArchives::Kind kind;
        size_t bytes;
    } cases[] = {
        {"small tar.gz", PackageArchives::Kind::TarGz, 200000},
        {"tar.gz of many compressed pieces", PackageArchives::Kind::TarGz, size_t(24) << 20},
        {"tar.xz", PackageArchives::Kind::TarXz, 200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool xz = c.kind == PackageArchives::Kind::TarXz;
        const QString extension = xz ? QStringLiteral(".tar.xz") : QStringLiteral(".tar.gz");
        const std::string package = PackageArchives::make(c.kind, PackageArchives::programFiles(c.bytes));
        QFile file(QStringLiteral("candidate") + extension);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(package.data(), qint64(package.size()));
        file.close();
        LogCapture log;
        EXPECT_EQ(PendingPackage::checkAndWrite(file.fileName(), QStringLiteral("newupdate") + extension,
                                                QStringLiteral("/dev/full")),
                  QStringLiteral("无法写入安装目录"));
        std::string logged;
        for (const auto& m : log.messages())
            logged += m.text + '\n';
        EXPECT_NE(logged.find("not written to /dev/full"), std::string::npos) << logged;
    }
}

namespace {

// `links` symbolic links c0 -> c1 -> ... leading to the program's file, with the program's folder
// and file first; listed in that order, or the file first and the links in reverse.
std::vector<Entry> chain(int links, bool reversed)
{
    std::vector<Entry> entries{{"bin-VAV/", AE_IFDIR, "", "", ""}};
    for (int i = 0; i < links; ++i) {
        const std::string next = i + 1 < links ? "c" + std::to_string(i + 1) : "bin-VAV/run.sh";
        entries.push_back({"c" + std::to_string(i), AE_IFLNK, "", next, ""});
    }
    const Entry program{"bin-VAV/run.sh", AE_IFREG, "#!/bin/sh\n", "", ""};
    if (reversed) {
        std::reverse(entries.begin() + 1, entries.end());
        entries.insert(entries.begin() + 1, program);
    } else {
        entries.push_back(program);
    }
    return entries;
}

}  // namespace

TEST_F(PackageCheckTest, HostilePackagesAreRefusedWithoutACrash)
{
    const Entry program{"bin-VAV/run.sh", AE_IFREG, "#!/bin/sh\n", "", ""};
    const Entry folder{"bin-VAV/", AE_IFDIR, "", "", ""};
    const Entry deepLink{"d1/d2/d3/l", AE_IFLNK, "", "../../../x", ""};
    const std::string longPart(256, 'n');
    std::string longName;
    while (longName.size() <= 4096)
        longName += "deep/";
    longName += "run.sh";
    // Names each as long as a path may be, more of them together than the check keeps.
    std::vector<Entry> longNames{program};
    const std::string deepFolder = [&] {
        std::string folders;
        while (folders.size() < 3800)
            folders += std::string(199, 'f') + '/';
        return folders;
    }();
    while (longNames.size() < 1200)
        longNames.push_back({deepFolder + std::to_string(longNames.size()), AE_IFREG, "", "", ""});
    // Deep names of one letter per folder, all in the same folders: few bytes, each looked at
    // once for every folder above it.
    std::vector<Entry> sharedDeepNames{program};
    for (int i = 0; sharedDeepNames.size() < 300; ++i) {
        std::string deep;
        while (deep.size() < 3990)
            deep += "a/";
        sharedDeepNames.push_back({deep + std::to_string(i), AE_IFREG, "", "", ""});
    }
    // Deep names of one letter per folder, each in a folder of its own: few bytes, many folders.
    std::vector<Entry> deepNames{program};
    for (int i = 0; deepNames.size() < 102; ++i) {
        std::string deep = std::to_string(i) + '/';
        while (deep.size() < 3990)
            deep += "a/";
        deepNames.push_back({deep + "run.sh", AE_IFREG, "", "", ""});
    }
    const struct {
        const char* name;
        std::vector<Entry> entries;
        const char* reason;  // in the log; one of several, split by |
    } cases[] = {
        {"symbolic link named ./ in place of the install folder",
         {folder, program, {"./", AE_IFLNK, "", "bin-VAV", ""}}, "the install folder itself"},
        {"symbolic link named . in place of the install folder",
         {folder, program, {".", AE_IFLNK, "", "bin-VAV", ""}}, "the install folder itself"},
        {"file named . in place of the install folder", {folder, program, {".", AE_IFREG, "x", "", ""}},
         "the install folder itself"},
        {"hard link to a link that stays inside only from its own folder, written through",
         {{"d1/", AE_IFDIR, "", "", ""}, deepLink, {"l2", AE_IFREG, "", "", "d1/d2/d3/l"},
          {"l2/evil.sh", AE_IFREG, "x", "", ""}},
         "l2/evil.sh: placed through l2, a symbolic link"},
        {"hard link to a link that stays inside only from its own folder",
         {deepLink, {"l2", AE_IFREG, "", "", "d1/d2/d3/l"}}, "l2: a symbolic link to ../../../x, outside the install folder"},
        {"hard link to a hard link to such a link",
         {deepLink, {"d1/d2/d3/l2", AE_IFREG, "", "", "d1/d2/d3/l"}, {"l3", AE_IFREG, "", "", "./d1/d2/d3/l2"}},
         "l3: a symbolic link to ../../../x, outside the install folder"},
        {"file placed through a hard link to a link that stays inside",
         {program, {"bin", AE_IFLNK, "", "bin-VAV", ""}, {"bin2", AE_IFREG, "", "", "bin"},
          {"bin2/run.sh", AE_IFREG, "x", "", ""}},
         "bin2/run.sh: placed through bin2, a symbolic link"},
        {"link reached through another link", {program, {"a", AE_IFLNK, "", "b/c", ""}, {"b", AE_IFLNK, "", "..", ""}},
         "passes through the symbolic link b|outside the install folder"},
        {"links that lead to each other", {program, {"a", AE_IFLNK, "", "b", ""}, {"b", AE_IFLNK, "", "a/x", ""}},
         "passes through the symbolic link a"},
        {"two links in a loop", {program, {"a", AE_IFLNK, "", "b", ""}, {"b", AE_IFLNK, "", "a", ""}},
         "through a loop of symbolic links"},
        {"chain of 46 links listed in order", chain(46, false), "through a chain of more than 40 links"},
        {"chain of 46 links listed file first, the links in reverse", chain(46, true),
         "through a chain of more than 40 links"},
        // A later package may put a link at a name that is no folder: stepping back through it
        // may climb anywhere.
        {"link stepping back through a name the package holds as no folder",
         {folder, program, {"l1", AE_IFLNK, "", "sub/../x", ""}}, "passes through sub, no folder"},
        {"link stepping back through a file",
         {folder, program, {"l1", AE_IFLNK, "", "bin-VAV/run.sh/../run.sh", ""}},
         "passes through bin-VAV/run.sh, no folder"},
        {"link stepping back through a link's name beyond what the package holds",
         {folder, program, {"sub", AE_IFLNK, "", "bin-VAV/lib", ""}, {"l1", AE_IFLNK, "", "sub/..", ""}},
         "passes through the symbolic link sub"},
        // As the start script's tar unpacks it: "." in its place, a hard link to a folder.
        {"hard link with an empty target", {program, {"l", AE_IFREG, "", "", "", true}},
         "no file type|No link target specified"},
        {"hard link to a name declared after it",
         {{"bin-VAV/run2.sh", AE_IFREG, "", "", "bin-VAV/run.sh"}, program}, "not in the package before it"},
        {"hard link to a name the package does not hold", {program, {"passwd", AE_IFREG, "", "", "etc/passwd"}},
         "not in the package before it"},
        {"hard link to a folder", {folder, program, {"bin", AE_IFREG, "", "", "bin-VAV"}}, "a hard link to a folder"},
        {"hard link climbing out", {program, {"passwd", AE_IFREG, "", "", "bin-VAV/../../etc/passwd"}}, "hard link"},
        {"hard link with an absolute target", {program, {"passwd", AE_IFREG, "", "", "/etc/passwd"}}, "hard link"},
        {"name climbing out with ..", {program, {"bin-VAV/../../outside", AE_IFREG, "x", "", ""}}, "climbs out"},
        {"absolute name", {program, {"/etc/cron.d/job", AE_IFREG, "x", "", ""}}, "an absolute name"},
        {"character device", {program, {"dev/mem", AE_IFCHR, "", "", ""}}, "a device node"},
        {"FIFO", {program, {"run/pipe", AE_IFIFO, "", "", ""}}, "a FIFO"},
        {"file repeated", {program, {"bin-VAV/./run.sh", AE_IFREG, "y", "", ""}}, "a second entry"},
        // The RAR 4 reader gives the second its name only as a folder's continuation: none, and
        // no file type.
        {"link and then a file of the same name",
         {{"lib", AE_IFLNK, "", "bin-VAV", ""}, {"lib", AE_IFREG, "x", "", ""}, program},
         "a second entry|in place of the install folder|no file type|does not match its CRC-32"},
        {"symbolic link without a target", {program, {"empty", AE_IFLNK, "", "", ""}}, "link target"},
        {"name part longer than a file name may be", {program, {"bin-VAV/" + longPart, AE_IFREG, "", "", ""}},
         "too long"},
        {"name longer than a path may be", {program, {longName, AE_IFREG, "", "", ""}}, "too long"},
        {"link target longer than a path may be", {program, {"far", AE_IFLNK, "", longName, ""}}, "too long"},
        // The RAR 5 reader takes no name longer than 2048 bytes itself.
        {"long names, too many of them together", longNames, "bytes together|Filename is too long"},
        {"deep names making too many folders", deepNames, "folders and entries|nested deeper together|Filename is too long"},
        {"deep names in the same folders", sharedDeepNames, "nested deeper together|Filename is too long"},
    };
    using PackageArchives::Kind;
    for (const Kind kind : {Kind::TarGz, Kind::TarXz, Kind::Rar4, Kind::Rar5}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " (" + PackageArchives::name(kind) + ")");
            const bool rar = kind == Kind::Rar4 || kind == Kind::Rar5;
            const std::string package = rar ? rarOf(c.entries, kind) : tarOf(c.entries, kind == Kind::TarXz);
            if (package.empty())
                continue;
            const Outcome outcome =
                placeInChild(package, QStringLiteral("newupdate") + QLatin1String(PackageArchives::extension(kind)));
            if (outcome.signal)
                continue;
            if (outcome.placed && !rar)
                expectUnpacksInside(package, kind == Kind::TarXz);
            EXPECT_FALSE(outcome.placed);
            EXPECT_EQ(outcome.why, QStringLiteral("安装包已损坏"));
            EXPECT_NE(outcome.logged.find("refused"), std::string::npos) << outcome.logged;
            QStringList reasons = QString::fromLatin1(c.reason).split(QLatin1Char('|'));
            // A RAR package holds no links at all.
            if (rar)
                reasons << QStringLiteral("in a RAR package");
            EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(), [&](const QString& reason) {
                return outcome.logged.find(reason.toStdString()) != std::string::npos;
            })) << outcome.logged;
        }
    }

    // More entries than an install folder ever holds: refused before the check keeps them all.
    std::vector<Entry> many{{"bin-VAV/", AE_IFDIR, "", "", ""}};
    for (int i = 0; i < 100000; ++i)
        many.push_back({"bin-VAV/" + std::to_string(i), AE_IFREG, "", "", ""});
    const Outcome crowded = placeInChild(tarOf(many), QStringLiteral("newupdate.tar.gz"));
    EXPECT_FALSE(crowded.placed);
    EXPECT_EQ(crowded.why, QStringLiteral("安装包已损坏"));
    EXPECT_NE(crowded.logged.find("more than 100000 entries"), std::string::npos) << crowded.logged;

    // A folder named ./, a link inside that resolves from its own folder, links that step back
    // through a folder and end at another link, and a hard link to a file: the way packages are
    // usually made, placed.
    const std::vector<Entry> usual = {{"./", AE_IFDIR, "", "", ""},
                                      folder,
                                      program,
                                      {"d1/d2/d3/l", AE_IFLNK, "", "../../../bin-VAV/run.sh", ""},
                                      {"d1/run.sh", AE_IFREG, "", "", "bin-VAV/run.sh"},
                                      {"./bin-VAV/", AE_IFDIR, "", "", ""},
                                      {"bin-VAV/up", AE_IFLNK, "", "../d1/d2/d3/l", ""},
                                      {"back", AE_IFLNK, "", "d1/../bin-VAV/up", ""}};
    // A RAR package holds folders and files only.
    std::vector<Entry> withoutLinks;
    std::copy_if(usual.begin(), usual.end(), std::back_inserter(withoutLinks),
                 [](const Entry& e) { return e.type != AE_IFLNK && e.hardlink.empty(); });
    for (const Kind kind : {Kind::TarGz, Kind::TarXz, Kind::Rar4, Kind::Rar5}) {
        SCOPED_TRACE(PackageArchives::name(kind));
        const bool rar = kind == Kind::Rar4 || kind == Kind::Rar5;
        const Outcome sound = placeInChild(rar ? rarOf(withoutLinks, kind) : tarOf(usual, kind == Kind::TarXz),
                                           QStringLiteral("newupdate") + QLatin1String(PackageArchives::extension(kind)));
        EXPECT_TRUE(sound.placed) << sound.why.toStdString() << sound.logged;
        if (!rar)
            expectUnpacksInside(tarOf(usual, kind == Kind::TarXz), kind == Kind::TarXz);
    }
}

TEST_F(PackageCheckTest, ChainsOfLinksAreCountedWholeWhateverTheirOrder)
{
    // r0 -> r1 -> ... -> r19 -> the program's folder: 20 links.
    std::vector<Entry> twenty{{"bin-VAV/", AE_IFDIR, "", "", ""},
                              {"bin-VAV/run.sh", AE_IFREG, "#!/bin/sh\n", "", ""}};
    for (int i = 0; i < 20; ++i) {
        const std::string next = i < 19 ? "r" + std::to_string(i + 1) : "bin-VAV";
        twenty.push_back({"r" + std::to_string(i), AE_IFLNK, "", next, ""});
    }
    std::vector<Entry> twice = twenty;
    // A way through a link and back: no link but the last may be passed through.
    twice.push_back({"t", AE_IFLNK, "", "r0/../r0/run.sh", ""});
    std::vector<Entry> once = twenty;
    once.push_back({"t", AE_IFLNK, "", "r0/../bin-VAV/run.sh", ""});
    // t -> r0 -> ... -> r19 -> bin-VAV: 21 links ending at a folder.
    std::vector<Entry> onto = twenty;
    onto.push_back({"t", AE_IFLNK, "", "r0", ""});
    const struct {
        const char* name;
        std::vector<Entry> entries;
        const char* reason;  // in the log; none when placed
    } cases[] = {
        {"chain of 40 links in order", chain(40, false), nullptr},
        {"chain of 40 links in reverse", chain(40, true), nullptr},
        {"chain of 41 links in order", chain(41, false), "through a chain of more than 40 links"},
        {"chain of 41 links in reverse", chain(41, true), "through a chain of more than 40 links"},
        {"link through a chain of 20 and back through it", twice, "passes through the symbolic link r0"},
        {"link through a chain of 20 once", once, "passes through the symbolic link r0"},
        {"link onto a chain of 20", onto, nullptr},
        {"link to itself", {{"a", AE_IFLNK, "", "a", ""}}, "through a loop of symbolic links"},
        {"loop of three reached from outside it",
         {{"x", AE_IFLNK, "", "a", ""}, {"a", AE_IFLNK, "", "b", ""}, {"b", AE_IFLNK, "", "c", ""},
          {"c", AE_IFLNK, "", "./a", ""}},
         "through a loop of symbolic links"},
    };
    // A RAR package holds no links.
    using PackageArchives::Kind;
    for (const Kind kind : {Kind::TarGz, Kind::TarXz}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " (" + PackageArchives::name(kind) + ")");
            const std::string package = tarOf(c.entries, kind == Kind::TarXz);
            const QString extension = QLatin1String(PackageArchives::extension(kind));
            QFile file(QStringLiteral("candidate") + extension);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(package.data(), qint64(package.size()));
            file.close();
            LogCapture log;
            const QString verdict = PendingPackage::check(file.fileName(), QStringLiteral("newupdate") + extension);
            std::string logged;
            for (const auto& m : log.messages())
                logged += m.text + '\n';
            if (verdict.isEmpty())
                expectUnpacksInside(package, kind == Kind::TarXz);
            if (!c.reason) {
                EXPECT_EQ(verdict, QString()) << logged;
                continue;
            }
            EXPECT_EQ(verdict, QStringLiteral("安装包已损坏"));
            EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;
        }
    }
}

TEST_F(PackageCheckTest, LinksAreJudgedAgainstWhatEarlierPackagesMayHaveLeft)
{
    // Placed one after another, as the factory reset would, and unpacked one over another with
    // GNU tar as the start script does: the first leaves a link to its own folder, the second a
    // link that steps back through it, the third writes through that.
    const Entry folder{"bin-VAV/", AE_IFDIR, "", "", ""};
    const Entry program{"bin-VAV/run.sh", AE_IFREG, "#!/bin/sh\n", "", ""};
    const std::vector<std::string> packages = {
        tarOf({folder, program, {"sub", AE_IFLNK, "", ".", ""}}),
        tarOf({folder, program, {"l1", AE_IFLNK, "", "sub/../x", ""}}),
        tarOf({folder, program, {"l1/evil.sh", AE_IFREG, "#!/bin/sh\n", "", ""}}),
    };
    QStringList placed;
    for (size_t i = 0; i < packages.size(); ++i) {
        SCOPED_TRACE("package " + std::to_string(i + 1));
        QFile file(QStringLiteral("candidate.tar.gz"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(packages[i].data(), qint64(packages[i].size()));
        file.close();
        LogCapture log;
        QString why;
        if (PendingPackage::write(QStringLiteral("candidate.tar.gz"), QStringLiteral("newupdate.tar.gz"), &why)) {
            const QString kept = QStringLiteral("placed-%1.tar.gz").arg(i + 1);
            ASSERT_TRUE(QFile::copy(install + QStringLiteral("/newupdate.tar.gz"), kept));
            placed << kept;
            continue;
        }
        std::string logged;
        for (const auto& m : log.messages())
            logged += m.text + '\n';
        EXPECT_EQ(i, 1u) << logged;
        EXPECT_EQ(why, QStringLiteral("安装包已损坏"));
        EXPECT_NE(logged.find("l1: a symbolic link to sub/../x, which passes through sub, no folder"), std::string::npos)
            << logged;
    }
    EXPECT_EQ(placed, (QStringList{"placed-1.tar.gz", "placed-3.tar.gz"}));

    // The scratch install folder's parent holds a folder beside it, as the real one's does.
    const QString parent = QDir::current().absoluteFilePath(QStringLiteral("unpacked"));
    ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/bin-VAV")));
    ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/x")));
    for (const QString& package : qAsConst(placed)) {
        QProcess tar;
        tar.start(QStringLiteral("tar"), {QStringLiteral("-xzf"), QDir::current().absoluteFilePath(package),
                                          QStringLiteral("-C"), parent + QStringLiteral("/bin-VAV")});
        ASSERT_TRUE(tar.waitForFinished(60000)) << tar.errorString().toStdString();
        EXPECT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
    }
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    EXPECT_EQ(QDir(parent).entryList(everything), (QStringList{"bin-VAV", "x"}));
    EXPECT_EQ(QDir(parent + QStringLiteral("/x")).entryList(everything), QStringList());
    EXPECT_TRUE(QFileInfo(parent + QStringLiteral("/bin-VAV/bin-VAV/run.sh")).isFile());
}

TEST_F(PackageCheckTest, NothingIsWrittenThroughALinkThatAnEarlierPackageLeft)
{
    // Packages placed one after another, each unpacked with GNU tar over a scratch install folder
    // before the next is placed, as the start script unpacks the pending package at each start.
    // A package is refused where it would write under a name that stands in the install folder as
    // a link, wherever that leads, put a folder in a link's place or a link in a folder's.
    struct Package {
        std::vector<Entry> entries;
        const char* reason;  // in the log when refused; none when placed
    };
    const char* const standing = "which stands in the install folder as a symbolic link";
    const Entry program{"bin-VAV/run.sh", AE_IFREG, "#!/bin/sh\n", "", ""};
    const Entry evil{"l/evil.sh", AE_IFREG, "#!/bin/sh\n", "", ""};
    // Leaves l -> d/.. with d a folder; d -> . would then lead l to the install folder's parent.
    const std::vector<Package> outward = {
        {{program, {"d/", AE_IFDIR, "", "", ""}, {"l", AE_IFLNK, "", "d/..", ""}}, nullptr},
        {{program, {"d", AE_IFLNK, "", ".", ""}}, "d: a symbolic link where a folder stands"},
    };
    const auto after = [&](std::vector<Package> first, const Package& last) {
        first.push_back(last);
        return first;
    };
    const struct {
        const char* name;
        std::vector<Package> packages;
        std::vector<const char*> files;  // that unpacking leaves in the install folder
    } cases[] = {
        {"a link stepping back through a link an earlier package left to its own folder",
         {{{program, {"d", AE_IFLNK, "", ".", ""}}, nullptr},
          {{program, {"d/x", AE_IFREG, "x", "", ""}, {"l", AE_IFLNK, "", "d/..", ""}}, standing},
          {{program, evil}, nullptr}},
         {"l/evil.sh"}},
        {"a link stepping back twice through a folder under such a link",
         {{{program, {"d", AE_IFLNK, "", ".", ""}}, nullptr},
          {{program, {"d/e/x", AE_IFREG, "x", "", ""}, {"l", AE_IFLNK, "", "d/e/../..", ""}}, standing}},
         {}},
        {"a file written under a link that leads out", after(outward, {{program, evil}, standing}), {}},
        {"a file written under such a link before its folder entry",
         after(outward, {{program, evil, {"l/", AE_IFDIR, "", "", ""}}, standing}), {}},
        {"a folder entry first, in place of such a link",
         after(outward, {{program, {"l/", AE_IFDIR, "", "", ""}, evil}, "l/: a folder where a symbolic link stands"}),
         {}},
        {"a file written under a link that leads inside",
         {{{program, {"lib.1/a", AE_IFREG, "a", "", ""}, {"lib", AE_IFLNK, "", "lib.1", ""}}, nullptr},
          {{program, {"lib/b", AE_IFREG, "b", "", ""}}, standing}},
         {"lib.1/a"}},
        {"a link and a file in place of links an earlier package left",
         {{{program, {"lib.1/a", AE_IFREG, "a", "", ""}, {"lib", AE_IFLNK, "", "lib.1", ""}, {"d", AE_IFLNK, "", ".", ""}},
           nullptr},
          {{program, {"lib", AE_IFLNK, "", "lib.1/a", ""}, {"d", AE_IFREG, "d", "", ""}}, nullptr}},
         {"lib.1/a", "lib", "d"}},
        {"files written under a folder that stands as a folder",
         {{{program, {"sub/", AE_IFDIR, "", "", ""}, {"sub/a", AE_IFREG, "a", "", ""}}, nullptr},
          {{program, {"sub/b", AE_IFREG, "b", "", ""}, {"back", AE_IFLNK, "", "sub/../bin-VAV", ""}}, nullptr}},
         {"sub/a", "sub/b", "back/run.sh"}},
        {"a file in place of a folder that stands",
         {{{program, {"sub/", AE_IFDIR, "", "", ""}}, nullptr},
          {{program, {"sub", AE_IFREG, "x", "", ""}}, "sub: a file where a folder stands"}},
         {}},
        {"a folder entry in place of a link to the install folder",
         {{{program, {"d", AE_IFLNK, "", ".", ""}}, nullptr},
          {{program, {"d/", AE_IFDIR, "", "", ""}, {"d/x", AE_IFREG, "x", "", ""}, {"l", AE_IFLNK, "", "d/..", ""}},
           "d/: a folder where a symbolic link stands"}},
         {}},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(cases[c].name);
        UnpackWatch watch(QDir::current().absoluteFilePath(QStringLiteral("standing-%1").arg(c)));
        const QString scratch = watch.scratch();
        qputenv("MONITOR_INSTALL_DIR", scratch.toUtf8());
        for (size_t i = 0; i < cases[c].packages.size(); ++i) {
            SCOPED_TRACE("package " + std::to_string(i + 1));
            const Package& package = cases[c].packages[i];
            const std::string bytes = tarOf(package.entries);
            QFile file(QStringLiteral("candidate.tar.gz"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes.data(), qint64(bytes.size()));
            file.close();
            LogCapture log;
            QString why;
            const bool placed =
                PendingPackage::write(QStringLiteral("candidate.tar.gz"), QStringLiteral("newupdate.tar.gz"), &why);
            std::string logged;
            for (const auto& m : log.messages())
                logged += m.text + '\n';
            if (package.reason) {
                EXPECT_FALSE(placed);
                EXPECT_EQ(why, QStringLiteral("安装包已损坏"));
                EXPECT_NE(logged.find(package.reason), std::string::npos) << logged;
            } else {
                EXPECT_TRUE(placed) << why.toStdString() << logged;
            }
            if (placed) {
                EXPECT_EQ(watch.unpack(fileBytes(scratch + QStringLiteral("/newupdate.tar.gz")).toStdString(), false), "");
            }
        }
        EXPECT_EQ(watch.outside(), QStringList());
        for (const char* name : cases[c].files)
            EXPECT_TRUE(QFileInfo(scratch + QLatin1Char('/') + QLatin1String(name)).isFile()) << name;
    }
}

TEST_F(PackageCheckTest, NoEntryIsWrittenThroughALinkThatStandsInTheInstallFolder)
{
    // Links made here stand for what the first installation or earlier packages left: nothing is
    // written under one, wherever it leads, and a link of the package passes through none.
    UnpackWatch watch(QDir::current().absoluteFilePath(QStringLiteral("standing")));
    const QString scratch = watch.scratch();
    const QString parent = QFileInfo(scratch).path();
    ASSERT_TRUE(QDir().mkpath(scratch + QStringLiteral("/sub")));
    const auto link = [&](const QString& name, const QString& target) {
        const QByteArray at = QFile::encodeName(scratch + '/' + name);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), at.constData()), 0) << name.toStdString();
    };
    link(QStringLiteral("a"), QStringLiteral("b"));
    link(QStringLiteral("b"), QStringLiteral("a/x"));
    for (int i = 0; i < 41; ++i)
        link(QStringLiteral("c%1").arg(i), i < 40 ? QStringLiteral("c%1").arg(i + 1) : QStringLiteral("sub"));
    link(QStringLiteral("full"), scratch + QStringLiteral("/sub"));
    link(QStringLiteral("out"), parent);
    link(QStringLiteral("self"), QStringLiteral("."));
    link(QStringLiteral("in"), QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(scratch + QStringLiteral("/sub/inner")));
    link(QStringLiteral("deep"), QStringLiteral("sub/inner"));
    link(QStringLiteral("back"), QStringLiteral("sub/../.."));
    watch.settle();
    const char* const standing = "which stands in the install folder as a symbolic link";
    const struct {
        const char* name;
        std::vector<Entry> entries;
        const char* reason;  // in the log; none when placed
    } cases[] = {
        {"written under a loop", {{"a/run.sh", AE_IFREG, "x", "", ""}}, standing},
        {"written under a chain of 41 links", {{"c0/run.sh", AE_IFREG, "x", "", ""}}, standing},
        {"written under a chain of 40 links", {{"c1/run.sh", AE_IFREG, "x", "", ""}}, standing},
        {"written under a link to the install folder's own full name", {{"full/run.sh", AE_IFREG, "x", "", ""}},
         standing},
        {"written under a link to its parent", {{"out/run.sh", AE_IFREG, "x", "", ""}},
         "out/run.sh: written under out, which stands"},
        {"written in a folder made under a link to its parent", {{"out/new/run.sh", AE_IFREG, "x", "", ""}}, standing},
        {"written under a link to a folder inside", {{"in/x", AE_IFREG, "x", "", ""}}, standing},
        {"written under a link to the install folder itself", {{"self/sub/x", AE_IFREG, "x", "", ""}}, standing},
        {"a folder entry in place of such a link, before what it holds",
         {{"out/", AE_IFDIR, "", "", ""}, {"out/run.sh", AE_IFREG, "x", "", ""}},
         "out/: a folder where a symbolic link stands"},
        {"a link of the package passing through one", {{"l", AE_IFLNK, "", "in/../sub", ""}},
         "passes through the symbolic link in"},
        {"a link of the package ending at one that leads out", {{"l", AE_IFLNK, "", "back", ""}},
         "ends at back, a symbolic link standing in the install folder that leads outside it"},
        {"a link of the package ending at one that leads out by its full name", {{"l", AE_IFLNK, "", "out", ""}},
         "ends at out, a symbolic link standing in the install folder whose target"},
        {"a link of the package ending at one that leads inside", {{"l", AE_IFLNK, "", "deep", ""}}, nullptr},
        {"a link through folders that stand", {{"l", AE_IFLNK, "", "sub/inner/../inner", ""}}, nullptr},
        {"a file and a link in place of links that stand",
         {{"in", AE_IFREG, "x", "", ""}, {"self", AE_IFLNK, "", "sub", ""}}, nullptr},
    };
    qputenv("MONITOR_INSTALL_DIR", scratch.toUtf8());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string package = tarOf(c.entries);
        QFile file(QStringLiteral("candidate.tar.gz"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(package.data(), qint64(package.size()));
        file.close();
        LogCapture log;
        const QString verdict = PendingPackage::check(file.fileName(), QStringLiteral("newupdate.tar.gz"));
        std::string logged;
        for (const auto& m : log.messages())
            logged += m.text + '\n';
        // The cases placed come last: each is unpacked over what stands, as it would be.
        if (verdict.isEmpty()) {
            EXPECT_EQ(watch.unpack(package, false), std::string());
        }
        if (!c.reason) {
            EXPECT_EQ(verdict, QString()) << logged;
            continue;
        }
        EXPECT_EQ(verdict, QStringLiteral("安装包已损坏"));
        EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;
    }
    EXPECT_EQ(watch.outside(), QStringList());

    // An install folder that does not exist holds nothing: no name stands there as a link.
    qputenv("MONITOR_INSTALL_DIR", QDir::current().absoluteFilePath(QStringLiteral("none")).toUtf8());
    EXPECT_EQ(PendingPackage::check(QStringLiteral("candidate.tar.gz"), QStringLiteral("newupdate.tar.gz")), QString());
}
