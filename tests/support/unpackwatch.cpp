/*
 * Compares a sorted list of every name beside the scratch folder (path, octal mode, size) taken
 * before unpacking with one taken after. Links are judged by readlink -m against the scratch
 * folder's canonical path, and special files are looked for inside the scratch folder. Each unpack
 * first writes its package into the watched folder and adds that file's own entries to the list,
 * so only what tar did shows up. settle retakes both lists, so links a test planted are not
 * reported. unpackedTree stands apart: it lists what tar made in a given folder, with link targets
 * and contents.
 */
#include "tests/support/unpackwatch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

// An absolute root makes the iterator's paths start with m_root, so cutting m_root.size() + 1
// characters gives names relative to it.
UnpackWatch::UnpackWatch(const QString& root)
    : m_root(QDir(root).absolutePath())
    , m_scratch(m_root + QStringLiteral("/outer/bin-VAV"))
{
    // Leftovers of an earlier run are removed, so they never count as made by an unpack.
    QDir(m_root).removeRecursively();
    QDir().mkpath(m_scratch);
    QDir().mkpath(m_root + QStringLiteral("/outer/x"));
    QDir().mkpath(m_root + QStringLiteral("/x"));
    // The first list already holds "outer", "outer/x" and "x".
    m_before = besideScratch();
}

// Every name under the watched folder but inside the scratch folder, with its type and size,
// links not followed.
QStringList UnpackWatch::besideScratch() const
{
    QStringList names;
    QDirIterator it(m_root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Only the scratch folder and what lies under it are skipped; a sibling named "bin-VAVx"
        // is still listed.
        if (path == m_scratch || path.startsWith(m_scratch + QLatin1Char('/')))
            continue;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // A change of mode or size gives a different line, which outside() reports twice: the new
        // line as new or changed and the old line as gone.
        names << QStringLiteral("%1 (mode %2, %3 bytes)").arg(path.mid(m_root.size() + 1)).arg(st.st_mode, 0, 8).arg(st.st_size);
    }
    names.sort();
    return names;
}

std::string UnpackWatch::unpack(const std::string& package, bool xz)
{
    // The counter names the files package-1.tar.gz, package-2.tar.xz and so on, in m_root beside
    // the scratch folder.
    const QString file = QStringLiteral("%1/package-%2.tar.%3").arg(m_root).arg(++m_unpacked).arg(xz ? "xz" : "gz");
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return "cannot write the package to unpack";
        out.write(package.data(), qint64(package.size()));
    }
    // The filter "package-2." picks only this package's line ("package-21.tar.gz" does not match),
    // and adding it to the list keeps it out of outside().
    m_before << besideScratch().filter(QStringLiteral("package-%1.").arg(m_unpacked));
    m_before.sort();
    QProcess tar;
    tar.setProcessChannelMode(QProcess::MergedChannels);
    tar.start(QStringLiteral("tar"), {xz ? QStringLiteral("-xJf") : QStringLiteral("-xzf"), file, QStringLiteral("-C"), m_scratch});
    if (!tar.waitForFinished(120000))
        return "tar did not end";
    // A crash or a nonzero status falls through to the message.
    if (tar.exitStatus() == QProcess::NormalExit && tar.exitCode() == 0)
        return std::string();
    // Merged channels make readAll hold what tar wrote to stderr too.
    return "tar ended with status " + std::to_string(tar.exitCode()) + ": " + tar.readAll().toStdString();
}

QStringList UnpackWatch::outside() const
{
    QStringList found;
    const QStringList now = besideScratch();
    for (const QString& name : now)
        if (!m_before.contains(name))
            found << QStringLiteral("new or changed beside the install folder: ") + name;
    for (const QString& name : m_before)
        if (!now.contains(name))
            found << QStringLiteral("gone from beside the install folder: ") + name;
    for (const QString& link : linksLeadingOutside())
        if (!m_linksBefore.contains(link))
            found << link;
    // Special files are not compared with any earlier list: each one found is reported on every
    // call.
    return found + specialFiles();
}

// Device nodes, FIFOs and sockets in the scratch folder.
QStringList UnpackWatch::specialFiles() const
{
    QStringList found;
    QDirIterator it(m_scratch, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // lstat does not follow links, so a link to a device is counted as a link.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)
            && !S_ISLNK(st.st_mode))
            found << QStringLiteral("a special file made: %1 (mode %2)").arg(path.mid(m_root.size() + 1)).arg(st.st_mode, 0, 8);
    }
    return found;
}

QStringList UnpackWatch::unpackedTree(const QByteArray& package, bool xz, const QString& folder, std::string* why)
{
    // The folder is emptied first, so the listing holds only what this tar made.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // The package lies beside the folder, not in it, so it never appears in the listing.
    const QString file = folder + (xz ? QStringLiteral(".tar.xz") : QStringLiteral(".tar.gz"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            *why = "cannot write the package to unpack";
            return {};
        }
        out.write(package);
    }
    QProcess tar;
    tar.setProcessChannelMode(QProcess::MergedChannels);
    tar.start(QStringLiteral("tar"), {xz ? QStringLiteral("-xJf") : QStringLiteral("-xzf"), file, QStringLiteral("-C"), folder});
    if (!tar.waitForFinished(120000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        *why = "tar ended with status " + std::to_string(tar.exitCode()) + ": " + tar.readAll().toStdString();
        return {};
    }
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // Names are relative to the folder, and modes are in octal, so type and permission bits
        // are both visible.
        QString line = QStringLiteral("%1 mode %2").arg(path.mid(folder.size() + 1)).arg(st.st_mode, 0, 8);
        if (S_ISLNK(st.st_mode)) {
            QByteArray target(4096, '\0');
            // readlink adds no terminating NUL, and returns -1 on failure, which is clamped to an
            // empty target. A target longer than 4096 bytes is cut off.
            const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
            line += QStringLiteral(" -> ") + QString::fromUtf8(target.left(int(std::max<ssize_t>(0, size))));
        } else if (S_ISREG(st.st_mode)) {
            QFile in(path);
            in.open(QIODevice::ReadOnly);
            const QByteArray bytes = in.readAll();
            // Files of 64 bytes or fewer are shown byte for byte in hex; larger ones by size and
            // SHA-1.
            line += bytes.size() <= 64 ? QStringLiteral(" bytes ") + QString::fromLatin1(bytes.toHex())
                                       : QStringLiteral(" %1 bytes, SHA-1 %2")
                                             .arg(bytes.size())
                                             .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
        }
        names << line;
    }
    // Sorting makes the listing independent of the order the directory is walked.
    names.sort();
    return names;
}

void UnpackWatch::settle()
{
    // Both lists are retaken together, so the next outside() compares against the tree as it
    // stands now.
    m_before = besideScratch();
    m_linksBefore = linksLeadingOutside();
}

// Links leading outside, read as the kernel would follow them (missing names taken as they
// stand).
QStringList UnpackWatch::linksLeadingOutside() const
{
    QStringList found;
    QStringList links;
    QDirIterator it(m_scratch, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isSymLink())
            links << path;
    }
    // Both sides are canonical, since readlink -m resolves every link on the way, including any in
    // the scratch folder's own path.
    const QString inside = QFileInfo(m_scratch).canonicalFilePath();
    for (const QString& link : qAsConst(links)) {
        QProcess readlink;
        // The "--" keeps a link whose name begins with "-" from being read as an option.
        readlink.start(QStringLiteral("readlink"), {QStringLiteral("-m"), QStringLiteral("--"), link});
        // readlink -m does not end on some loops of links.
        if (!readlink.waitForFinished(2000)) {
            readlink.kill();
            // Waiting after kill reaps the killed readlink before the QProcess object goes.
            readlink.waitForFinished(2000);
            found << QStringLiteral("a link whose way readlink cannot follow: %1").arg(link.mid(m_root.size() + 1));
            continue;
        }
        const QString way = QFile::decodeName(readlink.readAllStandardOutput().trimmed());
        // With the scratch folder at /r/outer/bin-VAV, a link to "../x" gives /r/outer/x, which is
        // outside. A link to "." gives the scratch folder itself, which is inside.
        // /r/outer/bin-VAV2 fails the check because of the '/'.
        if (way != inside && !way.startsWith(inside + QLatin1Char('/')))
            found << QStringLiteral("a link leading outside: %1 -> %2").arg(link.mid(m_root.size() + 1), way);
    }
    return found;
}
