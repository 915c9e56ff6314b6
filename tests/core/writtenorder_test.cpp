// The order stored files are pruned and replaced in: the program's own order of writing over the
// files' dates, and the dates, read around a set-back of the clock, for files it carries no order of.
#include "core/writtenorder.h"
#include "tests/support/forkalone.h"
#include "tests/support/orderfiledamage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <utility>
#include <vector>

#include <sys/wait.h>

namespace {

const QDateTime kNow = QDateTime::currentDateTime();

// Makes the files in `folder`, each dated its seconds from kNow.
QFileInfoList datedFiles(const QString& folder, const std::vector<std::pair<const char*, qint64>>& files)
{
    QDir().mkpath(folder);
    QFileInfoList infos;
    for (const auto& [name, secondsFromNow] : files) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.setFileTime(kNow.addSecs(secondsFromNow), QFileDevice::FileModificationTime));
        infos << QFileInfo(file.fileName());
    }
    return infos;
}

QStringList namesOf(const QFileInfoList& files)
{
    QStringList names;
    for (const QFileInfo& file : files)
        names << file.fileName();
    return names;
}

}  // namespace

TEST(WrittenOrder, WrittenFilesKeepTheirOrderAndTheRestGoByDateAmongThem)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, qint64>> files;  // name, modification time from kNow
        QStringList written;
        QStringList expected;  // oldest written first
    };
    const Case cases[] = {
        {"no order: by date", {{"b", -10}, {"a", -30}, {"c", -20}}, {}, {"a", "c", "b"}},
        {"no order: files dated ahead of the present are the newest by date and go last",
         {{"new", -60}, {"ahead2", 7200}, {"ahead1", 3600}, {"old", -3600}}, {}, {"old", "new", "ahead1", "ahead2"}},
        {"files no order names go by their dates among the written ones, even around a set-back",
         {{"before1", -300}, {"before2", -200}, {"after1", -400}, {"after2", -350}}, {"after1", "after2"},
         {"after1", "after2", "before1", "before2"}},
        {"the newest files, whose lines a cut took, after every written one older than they",
         {{"p1", -50}, {"p2", -40}, {"p3", -30}, {"cut2", -10}, {"cut1", -20}}, {"p1", "p2", "p3"},
         {"p1", "p2", "p3", "cut1", "cut2"}},
        {"a file no order names between the written ones it is newer and older than",
         {{"a", -50}, {"b", -10}, {"c", -5}, {"m", -30}, {"first", -90}}, {"a", "b", "c"}, {"first", "a", "m", "b", "c"}},
        {"after a trip ahead: a file no order names after the written ones dated before it",
         {{"trip", 40 * 86400}, {"home", -30}, {"cut", -10}}, {"trip", "home"}, {"trip", "home", "cut"}},
        {"written on a trip ahead and back: the order, not the dates",
         {{"trip", 40 * 86400}, {"home", -10}}, {"trip", "home"}, {"trip", "home"}},
        {"files dated ahead that no order names go after the older ones, before the written ones",
         {{"mine", -10}, {"ahead", 86400}, {"old", -86400}}, {"mine"}, {"old", "ahead", "mine"}},
        {"a name written twice counts where it was written last, a name without a file is passed over",
         {{"x", -30}, {"y", -20}, {"z", -10}}, {"x", "gone", "y", "z", "x"}, {"y", "z", "x"}},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFileInfoList files = datedFiles(QStringLiteral("case%1").arg(++folder), c.files);
        EXPECT_EQ(namesOf(oldestWrittenFirst(files, c.written)).join(' ').toStdString(), c.expected.join(' ').toStdString());
    }
}

TEST(WrittenOrder, NoteWrittenMovesTheNameToTheEndAndForgetsFilesThatAreGone)
{
    for (const char* name : {"a", "b", "c"}) {
        QFile file(QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QDir here(QStringLiteral("."));
    EXPECT_EQ(noteWritten({"a", "gone", "b"}, QStringLiteral("a"), here), (QStringList{"b", "a"}));
    EXPECT_EQ(noteWritten({"a", "b"}, QStringLiteral("c"), here), (QStringList{"a", "b", "c"}));
    // A name whose write did not leave a file is not kept either.
    EXPECT_EQ(noteWritten({"a"}, QStringLiteral("missing"), here), QStringList{"a"});
}

namespace {

QStringList readAllNames(const QString& path)
{
    return readWrittenOrder(path, [](const QString&) { return true; });
}

// Whatever a save leaves beside its file: temporary files of any name.
QStringList temporaryFilesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.tmp"), QStringLiteral("*.tmp.*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}

}  // namespace

// Every kind of damaged order file: read, it yields at most the order saved before the damage,
// never a name the caller refuses (here: one not in the folder); the next save puts a readable order of its own size in its
// place, or, for a folder that stands there, keeps the folder and saves beside it, telling the
// operator once.
TEST(SavedWrittenOrder, DamagedFileIsReadAsNoOrderAndTheNextSaveReplacesIt)
{
    QStringList notices;
    setWrittenOrderNotice([&](const QString& line) { notices << line; });
    QCoreApplication::processEvents();  // what earlier tests left waiting
    notices.clear();
    setWrittenOrderStepHook(readFailsWithoutPermission);
    const QStringList before{"a.jpg", "b.jpg", "c.jpg"};
    int n = 0;
    for (const OrderFileDamage& damage : orderFileDamages()) {
        SCOPED_TRACE(damage.name);
        const QString folder = QStringLiteral("store%1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& name : before)
            QFile(folder + QLatin1Char('/') + name).open(QIODevice::WriteOnly);
        const QString path = folder + QStringLiteral("/written-order.txt");
        ASSERT_GT(saveWrittenOrder(path, before, false), 0);
        damage.apply(path);

        const QDir dir(folder);
        const QStringList read = readWrittenOrder(path, [&](const QString& name) { return dir.exists(name); });
        EXPECT_EQ(read, before.mid(0, read.size())) << "at most what was saved, in its order";

        const QStringList after{"c.jpg", "a.jpg"};
        EXPECT_GT(saveWrittenOrder(path, after, false), 0);
        EXPECT_TRUE(appendWrittenOrder(path, QStringLiteral("b.jpg")));
        EXPECT_EQ(readAllNames(path), (QStringList{"c.jpg", "a.jpg", "b.jpg"}));
        const bool folderInPlace = QFileInfo(path).isDir();
        const QString used = folderInPlace ? keptOrderPath(path) : path;
        EXPECT_TRUE(QFileInfo(used).isFile());
        EXPECT_TRUE(QFileInfo(used).permission(QFileDevice::ReadOwner));
        EXPECT_LT(QFileInfo(used).size(), kWrittenOrderReadBytes);
        EXPECT_EQ(temporaryFilesIn(folder), QStringList());
        if (folderInPlace) {
            EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/left here"))) << "the folder is left as it is";
            EXPECT_GT(saveWrittenOrder(path, after, false), 0);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(notices.size(), folderInPlace ? 1 : 0) << notices.join('\n').toStdString();
        if (folderInPlace) {
            EXPECT_TRUE(notices.value(0).contains(QFileInfo(path).absoluteFilePath()));
            // Once the folder has gone, the order moves back into its file.
            ASSERT_TRUE(QDir(path).removeRecursively());
            EXPECT_EQ(readAllNames(path), after);
            EXPECT_GT(saveWrittenOrder(path, before, false), 0);
            EXPECT_TRUE(QFileInfo(path).isFile());
            EXPECT_FALSE(QFileInfo::exists(keptOrderPath(path)));
            EXPECT_EQ(readAllNames(path), before);
        }
        notices.clear();
    }
    setWrittenOrderStepHook(nullptr);
    setWrittenOrderNotice(nullptr);
}

// The largest order a store keeps: 10,000 result pictures of one folder, each named with the
// longest first-NG-region number. A save names every one of them, and leaves room below the
// reader's limit for as many appends again.
TEST(SavedWrittenOrder, SaveNamesEveryFileOfTheLargestStore)
{
    QStringList names;
    for (int i = 0; i < 10000; ++i)
        names << QStringLiteral("400_2026-12-12_%1.%2.%3.jpg")
                     .arg(i / 3600, 2, 10, QLatin1Char('0'))
                     .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 60, 2, 10, QLatin1Char('0'));
    const qint64 bytes = saveWrittenOrder(QStringLiteral("order.txt"), names, false);
    EXPECT_EQ(bytes, QFileInfo(QStringLiteral("order.txt")).size());
    EXPECT_LE(2 * bytes, kWrittenOrderReadBytes) << "no room for the appends";
    EXPECT_TRUE(readAllNames(QStringLiteral("order.txt")) == names) << "not every name read back, in its order";
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(appendWrittenOrder(QStringLiteral("order.txt"), names.at(i)));
    EXPECT_LE(QFileInfo(QStringLiteral("order.txt")).size(), kWrittenOrderReadBytes);
    EXPECT_TRUE(readAllNames(QStringLiteral("order.txt")) == names + names) << "the appends not read back";
}

// Order files as stores find them: what an earlier version of the program saved (its rewrite held
// the newest names that fitted in 32 KiB, its appends let the file grow to 64 KiB) is read whole;
// of a file grown beyond the reader's limit the names written last are read, from a whole line on.
TEST(SavedWrittenOrder, OrderFilesOfEveryKnownSizeAreRead)
{
    const auto namesOf = [](const char* prefix, int count) {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("%1%2.jpg").arg(QLatin1String(prefix)).arg(i, 19, 10, QLatin1Char('0'));
        return names;
    };
    const auto fileOf = [](const QStringList& names) {
        QByteArray bytes;
        for (const QString& name : names)
            bytes += name.toUtf8() + '\n';
        return bytes;
    };
    const QStringList rewrite = namesOf("r", 32 * 1024 / 25);
    const QStringList appended = namesOf("a", 32 * 1024 / 25);
    const QStringList beyond = namesOf("b", int(kWrittenOrderReadBytes / 25) + 1000);
    struct Case {
        const char* name;
        QByteArray content;
        QStringList expected;
    };
    const Case cases[] = {
        {"an earlier version's rewrite and appends, up to 64 KiB", fileOf(rewrite + appended), rewrite + appended},
        {"a last line without its line break", fileOf(rewrite).chopped(1), rewrite},
        {"beyond the reader's limit: the names written last",
         QByteArray("x").repeated(100) + fileOf(beyond), beyond.mid(beyond.size() - int(kWrittenOrderReadBytes / 25))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replaceWith(QStringLiteral("order.txt"), c.content);
        const QStringList read = readAllNames(QStringLiteral("order.txt"));
        EXPECT_EQ(read.size(), c.expected.size());
        EXPECT_TRUE(read == c.expected);
    }
}

// A save or an append cut off (SIGKILL, as a power cut stops the program) before each of its
// steps, in a forked child: the file then reads as the earlier order or the new one, and the
// next save leaves its own order and nothing beside it.
namespace {

int g_stepsLeft = 0;

// Copies the files of `from` (and the folders in it) into a new folder `to`, with
// their permissions.
bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyFolder(entry.filePath(), target)
                          : !QFile::copy(entry.filePath(), target) || !QFile::setPermissions(target, entry.permissions()))
            return false;
    }
    return true;
}

bool killAtStep(const char*, const QString&)
{
    if (--g_stepsLeft == 0)
        ::raise(SIGKILL);
    return true;
}

// Runs `operation` in a child killed before its `cutAt`-th step: true when it was cut.
bool cutAtStep(const std::function<void()>& operation, int cutAt)
{
    const pid_t pid = forkAlone();
    if (pid == 0) {
        g_stepsLeft = cutAt;
        setWrittenOrderStepHook(killAtStep);
        operation();
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

TEST(SavedWrittenOrder, CutAtAnyStepLeavesTheEarlierOrderOrTheNew)
{
    const QStringList earlier{"a", "b"};
    const QStringList later{"b", "c", "a"};
    struct Case {
        const char* name;
        void (*prepare)(const QString& path);
        std::function<void(const QString& path)> operation;
        QStringList expected;  // the order once the operation has run whole
    };
    const auto save = [&](bool flush) { return [=](const QString& path) { saveWrittenOrder(path, later, flush); }; };
    const Case cases[] = {
        {"a save with its flushes", nullptr, save(true), later},
        {"a save without a flush", nullptr, save(false), later},
        {"a save that finds what a cut left and an order kept beside a folder gone since",
         [](const QString& path) {
             replaceWith(path + QStringLiteral(".tmp"), "cut off");
             replaceWith(keptOrderPath(path), "x\n");
         },
         save(true), later},
        {"a save beside a folder in the file's place",
         [](const QString& path) {
             QFile::remove(path);
             QDir().mkpath(path);
             saveWrittenOrder(path, {"a", "b"}, false);
         },
         save(false), later},
        {"an append", nullptr, [](const QString& path) { appendWrittenOrder(path, QStringLiteral("c")); },
         {"a", "b", "c"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int cuts = 0;
        for (int cutAt = 1;; ++cutAt) {
            const QString folder = QStringLiteral("cut%1-%2").arg(++n).arg(cutAt);
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString path = folder + QStringLiteral("/written-order.txt");
            ASSERT_GT(saveWrittenOrder(path, earlier, false), 0);
            if (c.prepare)
                c.prepare(path);
            const bool cut = cutAtStep([&] { c.operation(path); }, cutAt);
            const QStringList found = readAllNames(path);
            if (!cut) {
                EXPECT_EQ(found, c.expected) << "run whole";
                EXPECT_EQ(temporaryFilesIn(folder), QStringList());
                break;
            }
            ++cuts;
            EXPECT_TRUE(found == earlier || found == c.expected) << "cut before step " << cutAt << ": "
                                                                  << found.join(' ').toStdString();
            // The next start's save, flushed as the pictures' rewrite is, cut before each of its
            // steps in turn on what the cut left, and then run whole.
            const QString left = folder + QStringLiteral("-left");
            ASSERT_TRUE(copyFolder(folder, left));
            for (int recoveryCutAt = 1;; ++recoveryCutAt) {
                ASSERT_TRUE(QDir(folder).removeRecursively() && copyFolder(left, folder));
                const bool recoveryCut = cutAtStep([&] { saveWrittenOrder(path, {"z"}, true); }, recoveryCutAt);
                const QStringList recovered = readAllNames(path);
                EXPECT_TRUE(recovered == found || recovered == QStringList{"z"})
                    << "cut before step " << cutAt << ", then before the next start's step " << recoveryCutAt << ": "
                    << recovered.join(' ').toStdString();
                if (!recoveryCut)
                    break;
                ASSERT_GT(saveWrittenOrder(path, {"z"}, false), 0);
                EXPECT_EQ(readAllNames(path), QStringList{"z"}) << "cut before step " << cutAt << ", then " << recoveryCutAt;
                EXPECT_EQ(temporaryFilesIn(folder), QStringList()) << "cut before step " << cutAt << ", then " << recoveryCutAt;
                ASSERT_LT(recoveryCutAt, 20) << "the next start's save never ends";
            }
            EXPECT_EQ(readAllNames(path), QStringList{"z"}) << "cut before step " << cutAt;
            EXPECT_EQ(temporaryFilesIn(folder), QStringList()) << "cut before step " << cutAt;
            ASSERT_LT(cutAt, 20) << "the operation never ends";
        }
        EXPECT_GE(cuts, 1);
    }
}
