#include "settings/pendingpackage.h"

#include "core/atomicfile.h"
#include "core/platformutils.h"
#include "core/runaside.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTemporaryFile>
#include <QRegularExpression>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>


#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>

namespace {

const char* const kPackageNames[] = {"newupdate.tar.gz", "newupdate.tar.xz", "newupdate.rar"};
// Partial copies are named after this (no newupdate.* name: the start script must never take a
// half-written copy for a package), each placing its own: "pending-package-Ab12Cd.part". An
// earlier build wrote "pending-package.part".
const char* const kPartialPattern = "pending-package-XXXXXX.part";
const char* const kPartialGlob = "pending-package*.part";
// An earlier package while the new one takes its place: "superseded-newupdate.rar" and the like.
const char* const kAsidePrefix = "superseded-";
constexpr size_t kReadBlock = 64 * 1024;
// The most a package may unpack to. The install folder with the program, its libraries and its
// pictures takes a few hundred MB; a download may bring 512 MB packed.
constexpr qint64 kUnpackedLimitBytes = qint64(2) << 30;
// What the tar stream of a gzip package may hold after the tar's end: the padding of its last
// record (10 KiB by default, 1 MiB at the largest blocking tar offers), with room to spare.
constexpr qint64 kTarTrailerBytes = 16 * 1024 * 1024;

std::function<void(const QString&)>& stepHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

std::function<void()>& checkHook()
{
    static std::function<void()> hook;
    return hook;
}

// The operator's cancel, or the end of the process (SIGTERM), which stops the work at its next
// step as a cancel does.
bool cancelled(const std::atomic<bool>* cancel)
{
    return (cancel && cancel->load()) || asideStopRequested();
}

void step(const QString& name)
{
    if (stepHook())
        stepHook()(name);
}

QString text(const char* source)
{
    return QCoreApplication::translate("PendingPackage", source);
}

std::function<void()>& copyHook()
{
    static std::function<void()> hook;
    return hook;
}

enum class Copied { Whole, Failed, Cancelled };

// `file` read to its end block by block, each block handed to `take` and its bytes to `hash`;
// stops soon after a cancel, and fails where `take` does.
Copied readBlocks(QFile& file, QCryptographicHash& hash, const std::atomic<bool>* cancel,
                  const std::function<bool(const char*, qint64)>& take)
{
    QByteArray block(int(kReadBlock), Qt::Uninitialized);
    for (;;) {
        if (cancelled(cancel))
            return Copied::Cancelled;
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0)
            return Copied::Failed;
        if (got == 0)
            return Copied::Whole;
        hash.addData(block.constData(), int(got));
        if (!take(block.constData(), got))
            return Copied::Failed;
    }
}

// The SHA-1 of `path`, read block by block so that a cancel stops it soon.
Copied digestOf(const QString& path, QByteArray& digest, const std::atomic<bool>* cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Copied::Failed;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const Copied read = readBlocks(file, hash, cancel, [](const char*, qint64) { return true; });
    if (read == Copied::Whole)
        digest = hash.result();
    return read;
}

// `source` copied to `partial` block by block, hashing what was read, and the copy read back
// against that digest, as the file system hands it back (its pages may still be in memory: the
// flush at the adoption is what puts them on the disk).
// Stops soon after a cancel. The caller removes `partial` unless it comes back whole.
Copied copyWhole(const QString& source, const QString& partial, const std::atomic<bool>* cancel)
{
    QFile in(source);
    QFile out(partial);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Copied::Failed;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    qint64 copied = 0;
    const Copied read = readBlocks(in, hash, cancel, [&](const char* data, qint64 size) {
        if (out.write(data, size) != size)
            return false;
        copied += size;
        if (copyHook())
            copyHook()();
        return true;
    });
    if (read != Copied::Whole)
        return read;
    // A source that grew or shrank while it was read is no package to trust.
    if (!out.flush() || copied != in.size())
        return Copied::Failed;
    out.close();
    QByteArray written;
    const Copied readBack = digestOf(partial, written, cancel);
    if (readBack != Copied::Whole)
        return readBack;
    return written == hash.result() ? Copied::Whole : Copied::Failed;
}

// A rename or removal reaches the disk with its folder.
void flushFolder(const QDir& folder)
{
    step(QStringLiteral("sync"));
    flushPath(folder.absolutePath());
}

bool renameFile(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The gzip stream of `path` inflated to its end, member after member, each against its CRC-32 and
// length; the archive library does not look at them. Only zero bytes may follow the last member.
// Stops as soon as more than `maxBytes` have come out, or on a cancel.
enum class Inflated { Whole, Damaged, TooLarge, Cancelled };
Inflated gzipStreamWhole(const QString& path, qint64 maxBytes, const std::atomic<bool>* cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Inflated::Damaged;
    z_stream stream{};
    // 16 + 15: a gzip wrapper, whose trailer zlib checks.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return Inflated::Damaged;
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
    QByteArray in;
    QByteArray out(int(kReadBlock), Qt::Uninitialized);
    bool inMember = true;
    qint64 produced = 0;  // over all members
    for (;;) {
        if (produced > maxBytes)
            return Inflated::TooLarge;
        if (cancelled(cancel))
            return Inflated::Cancelled;
        if (stream.avail_in == 0) {
            in = file.read(qint64(kReadBlock));
            if (in.isEmpty())
                return !inMember && file.error() == QFileDevice::NoError ? Inflated::Whole : Inflated::Damaged;
            stream.next_in = reinterpret_cast<Bytef*>(in.data());
            stream.avail_in = uInt(in.size());
        }
        if (!inMember) {
            // After a member: padding of zeros, or the next member.
            if (*stream.next_in == 0) {
                ++stream.next_in;
                --stream.avail_in;
                continue;
            }
            if (inflateReset(&stream) != Z_OK)
                return Inflated::Damaged;
            inMember = true;
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        produced += qint64(out.size()) - qint64(stream.avail_out);
        if (result == Z_STREAM_END)
            inMember = false;
        else if (result != Z_OK)
            return Inflated::Damaged;
    }
}

// One file of a RAR archive as its headers give it: the CRC-32 of its unpacked bytes, none for a
// folder.
struct RarFile {
    bool folder = false;
    quint32 crc = 0;
};

quint32 crc32Of(const QByteArray& bytes)
{
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

quint32 little(const QByteArray& bytes, int at, int size)
{
    quint32 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | quint8(bytes.at(at + i));
    return v;
}

// RAR 5's variable-length number at `at`, moving `at` past it; false past the end.
bool vint(const QByteArray& bytes, int& at, quint64& value)
{
    value = 0;
    for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
        const quint8 byte = quint8(bytes.at(at++));
        value |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// The archive library neither checks the CRC-32 of a stored RAR file nor notices a RAR 5 archive
// cut between two files, so the headers are walked here: every header's own CRC, every data area
// inside the file, and the end-of-archive header. The files in order, or false.
bool walkRar(const QString& path, std::vector<RarFile>& files)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 total = file.size();
    const QByteArray signature = file.read(8);
    const bool five = signature == QByteArray("Rar!\x1a\x07\x01\x00", 8);
    if (!five && !signature.startsWith(QByteArray("Rar!\x1a\x07\x00", 7)))
        return false;
    qint64 at = five ? 8 : 7;
    while (at < total) {
        if (!file.seek(at))
            return false;
        if (!five) {
            const QByteArray head = file.read(7);
            if (head.size() < 7)
                return false;
            const int type = quint8(head.at(2));
            const quint32 flags = little(head, 3, 2);
            const quint32 size = little(head, 5, 2);
            if (size < 7 || at + size > total)
                return false;
            file.seek(at);
            const QByteArray header = file.read(size);
            if ((crc32Of(header.mid(2)) & 0xffff) != little(header, 0, 2))
                return false;
            if (type == 0x7b)
                return true;
            if (type == 0x73 && (flags & 0x0080))
                return false;  // encrypted headers
            quint64 data = 0;
            if (flags & 0x8000) {
                if (size < 11)
                    return false;
                data = little(header, 7, 4);
            }
            if (type == 0x74) {
                if (size < 32)
                    return false;
                if (flags & 0x0100) {
                    if (size < 40)
                        return false;
                    data |= quint64(little(header, 32, 4)) << 32;
                }
                files.push_back({(flags & 0x00e0) == 0x00e0, little(header, 16, 4)});
            }
            at += size + qint64(data);
        } else {
            QByteArray head = file.read(4 + 10);
            int pos = 4;
            quint64 size = 0;
            if (!vint(head, pos, size) || size == 0 || size > (2 << 20) || at + pos + qint64(size) > total)
                return false;
            file.seek(at);
            const QByteArray header = file.read(pos + qint64(size));
            if (crc32Of(header.mid(4)) != little(header, 0, 4))
                return false;
            quint64 type = 0, flags = 0, extra = 0, data = 0;
            if (!vint(header, pos, type) || !vint(header, pos, flags))
                return false;
            if ((flags & 1) && !vint(header, pos, extra))
                return false;
            if ((flags & 2) && !vint(header, pos, data))
                return false;
            if (type == 5)
                return true;
            if (type == 4)
                return false;  // encrypted headers
            if (type == 2) {
                quint64 fileFlags = 0, unpacked = 0, attributes = 0;
                if (!vint(header, pos, fileFlags) || !vint(header, pos, unpacked) || !vint(header, pos, attributes))
                    return false;
                if (fileFlags & 2)
                    pos += 4;
                RarFile entry{(fileFlags & 1) != 0, 0};
                if (fileFlags & 4) {
                    if (pos + 4 > header.size())
                        return false;
                    entry.crc = little(header, pos, 4);
                } else if (!entry.folder) {
                    return false;
                }
                files.push_back(entry);
            }
            at += header.size() + qint64(data);
        }
    }
    // No end-of-archive header: cut short.
    return false;
}

// The parts of an entry's name or a link's target, "." and empty parts left out. Backslashes
// separate too: an archive made on Windows may use them, and whatever unpacks it may take them so.
QStringList nameParts(const QString& name)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList parts = name.split(separators, Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts;
}

bool isAbsolute(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'));
}

// The most a package may hold, and its longest names: beyond them the start script's tar could
// not unpack it whole (a name longer than the file system takes stops it half-way), or the check
// itself would take memory and time without end. An install folder holds a few thousand files.
constexpr int kMaxEntries = 100000;
constexpr int kMaxNameBytes = 4095;      // a path, less its closing zero
constexpr int kMaxNamePartBytes = 255;   // one file name
constexpr qint64 kMaxAllNameBytes = 4 << 20;  // every name and link target together
// Folders and entries the names make together: each is kept while the package is read (about 150
// bytes each), and deep names of one letter per folder make many from few bytes.
constexpr int kMaxTreeNames = 200000;
// The most links one way may follow, the first included, as the kernel allows one path: beyond it
// the way is taken for a loop.
constexpr int kMaxLinkChain = 40;

// Why `name` is longer than a file system takes; empty when it is not.
QString tooLong(const QString& name, const QStringList& parts)
{
    if (name.toUtf8().size() > kMaxNameBytes)
        return QStringLiteral("a name too long (%1 characters)").arg(name.size());
    for (const QString& part : parts)
        if (part.toUtf8().size() > kMaxNamePartBytes)
            return QStringLiteral("a name part too long (%1 characters)").arg(part.size());
    return QString();
}

// The package's names as a tree, one node per folder or entry, node 0 the folder it is unpacked
// into. Nodes are numbered in the order they are made, a folder before what it holds. Following a
// name costs its length, however deep it goes.
class NameTree {
public:
    static constexpr int kNone = -1;

    int child(int node, const QString& part) const { return m_children.value(key(node, part), kNone); }
    int add(int node, const QString& part)
    {
        const QString name = key(node, part);
        const auto found = m_children.constFind(name);
        if (found != m_children.constEnd())
            return *found;
        m_parents.push_back(node);
        m_parts.push_back(part);
        const int added = int(m_parents.size()) - 1;
        m_children.insert(name, added);
        return added;
    }
    // The node of `parts` from the top; kNone when the tree does not hold it.
    int find(const QStringList& parts) const
    {
        int node = 0;
        for (int i = 0; i < parts.size() && node != kNone; ++i)
            node = child(node, parts.at(i));
        return node;
    }
    int parent(int node) const { return m_parents[size_t(node)]; }
    int size() const { return int(m_parents.size()); }
    // The name of `node` from the top, its parts joined by "/"; empty for the top.
    QString path(int node) const
    {
        QStringList parts;
        for (; node > 0; node = parent(node))
            parts.prepend(m_parts[size_t(node)]);
        return parts.join(QLatin1Char('/'));
    }

private:
    static QString key(int node, const QString& part) { return QString::number(node) + QLatin1Char('/') + part; }

    QHash<QString, int> m_children;  // "<parent node>/<part>" -> node
    std::vector<int> m_parents{kNone};
    std::vector<QString> m_parts{QString()};
};

// What stands in the install folder when a package is placed: what every package unpacked before
// it left there. The start script's tar (GNU tar) writes an entry through whatever stands at the
// folders above it, links included; it puts a folder in place of a link only for a folder entry,
// once that entry is unpacked. Paths are read as the kernel reads them, with no more than
// kMaxLinkChain links on one way.
class InstallFolder {
public:
    // Where a way through the install folder ends: inside it (at `path`, a path with no link in
    // it), or not judged.
    struct Way {
        enum Outcome { Inside, Outside, TooLong, Loop };
        Outcome outcome = Inside;
        QString path;
    };

    explicit InstallFolder(const QString& folder)
        : m_given(QDir::cleanPath(QDir(folder).absolutePath()))
        , m_canonical(QFileInfo(folder).canonicalFilePath())
    {
        // A folder that does not exist holds nothing; "/" is no install folder to judge against.
        if (m_canonical == QLatin1String("/"))
            m_canonical.clear();
    }

    // Nothing stands there: the folder does not exist.
    bool empty() const { return m_canonical.isEmpty(); }
    // `relative` (a name inside the install folder, with no link in its folders) in the file system.
    QString at(const QString& relative) const
    {
        return relative.isEmpty() ? m_canonical : m_canonical + QLatin1Char('/') + relative;
    }

    enum class Kind { Missing, Folder, Link, Other };
    Kind kind(const QString& relative) const
    {
        struct stat st;
        if (::lstat(QFile::encodeName(at(relative)).constData(), &st) != 0)
            return Kind::Missing;
        if (S_ISLNK(st.st_mode))
            return Kind::Link;
        return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
    }

    // Follows `relative` from the install folder through what stands there. A name missing on
    // the way is taken as a folder that unpacking makes; ".." from the install folder, or a link to
    // an absolute path outside it, leaves it.
    Way follow(const QStringList& relative) const
    {
        // The parts still to take; an empty part marks the end of the link named by `link`.
        struct Part {
            QString name;
            QString link;
        };
        std::deque<Part> parts;
        for (const QString& part : relative)
            parts.push_back({part, QString()});
        QString here = m_canonical;
        QSet<QString> open;  // links whose targets are being taken
        int links = 0;
        while (!parts.empty()) {
            const Part part = parts.front();
            parts.pop_front();
            if (part.name.isEmpty()) {
                open.remove(part.link);
                continue;
            }
            if (part.name == QLatin1String("..")) {
                if (here == m_canonical)
                    return Way{Way::Outside, QString()};
                here.truncate(here.lastIndexOf(QLatin1Char('/')));
                continue;
            }
            const QString next = here + QLatin1Char('/') + part.name;
            const QByteArray encoded = QFile::encodeName(next);
            struct stat st;
            if (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
                here = next;
                continue;
            }
            if (open.contains(next))
                return Way{Way::Loop, QString()};
            if (++links > kMaxLinkChain)
                return Way{Way::TooLong, QString()};
            QByteArray target(4096, '\0');
            const ssize_t length = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
            if (length < 0 || length >= target.size())
                return Way{Way::Outside, QString()};
            target.truncate(int(length));
            QString way = QFile::decodeName(target);
            if (way.startsWith(QLatin1Char('/'))) {
                // Back into the install folder by its full name, or out of it.
                const QString full = QDir::cleanPath(way);
                bool inside = false;
                for (const QString& folder : {m_canonical, m_given}) {
                    if (full == folder || full.startsWith(folder + QLatin1Char('/'))) {
                        way = full.mid(folder.size());
                        inside = true;
                        break;
                    }
                }
                if (!inside)
                    return Way{Way::Outside, QString()};
                here = m_canonical;
            }
            open.insert(next);
            parts.push_front({QString(), next});
            const QStringList wayParts = way.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            for (auto piece = wayParts.crbegin(); piece != wayParts.crend(); ++piece)
                if (*piece != QLatin1String("."))
                    parts.push_front({*piece, QString()});
        }
        return Way{Way::Inside, here};
    }

private:
    QString m_given;      // as configured, made absolute
    QString m_canonical;  // with no link in it; empty when the folder does not exist
};

// What the package's entries would place, gathered while they are read: why the start script
// could write outside the install folder by unpacking them, or could not unpack them whole; empty
// when it cannot.
class EntryWatch {
public:
    explicit EntryWatch(const QString& installFolder)
        : m_install(installFolder)
    {
    }

    QString take(archive_entry* entry)
    {
        const char* raw = archive_entry_pathname(entry);
        const QString name = raw ? QString::fromUtf8(raw) : QString::fromUtf8(archive_entry_pathname_utf8(entry));
        if (++m_entries > kMaxEntries)
            return QStringLiteral("more than %1 entries").arg(kMaxEntries);
        if (isAbsolute(name))
            return QStringLiteral("%1: an absolute name").arg(name);
        const QStringList parts = nameParts(name);
        if (parts.contains(QStringLiteral("..")))
            return QStringLiteral("%1: a name that climbs out with ..").arg(name);
        const QString longName = tooLong(name, parts);
        if (!longName.isEmpty())
            return QStringLiteral("%1: %2").arg(name.left(80), longName);
        switch (archive_entry_filetype(entry)) {
        case AE_IFCHR:
        case AE_IFBLK:
            return QStringLiteral("%1: a device node").arg(name);
        case AE_IFIFO:
            return QStringLiteral("%1: a FIFO").arg(name);
        case AE_IFSOCK:
            return QStringLiteral("%1: a socket").arg(name);
        default:
            break;
        }
        Placed placed{archive_entry_filetype(entry) == AE_IFDIR ? Kind::Folder : Kind::File, name, QString(),
                      m_entries};
        const char* hardlink = archive_entry_hardlink(entry);
        // A tar hard link with an empty target comes without a target and without a file type:
        // GNU tar links "." in its place, which fails, and the package is not unpacked whole.
        if (!hardlink && archive_entry_filetype(entry) == 0)
            return QStringLiteral("%1: a hard link with an empty target (an entry of no file type)").arg(name);
        if (hardlink) {
            const QString target = QString::fromUtf8(hardlink);
            if (isAbsolute(target) || nameParts(target).contains(QStringLiteral("..")))
                return QStringLiteral("%1: a hard link to %2, outside the package").arg(name, target);
            const auto earlier = m_placed.constFind(m_tree.find(nameParts(target)));
            if (earlier == m_placed.constEnd())
                return QStringLiteral("%1: a hard link to %2, not in the package before it").arg(name, target);
            if (earlier->kind == Kind::Folder)
                return QStringLiteral("%1: a hard link to a folder, %2").arg(name, target);
            // Linked to a symbolic link, the name becomes that link: its target is then read from
            // this entry's folder, not from the folder of the link it copies.
            placed.kind = earlier->kind;
            placed.target = earlier->target;
        } else if (archive_entry_filetype(entry) == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            placed.kind = Kind::Link;
            placed.target = target ? QString::fromUtf8(target) : QString();
            if (placed.target.isEmpty())
                return QStringLiteral("%1: a symbolic link with an empty link target").arg(name);
            const QString longTarget = tooLong(placed.target, nameParts(placed.target));
            if (!longTarget.isEmpty())
                return QStringLiteral("%1: a link target with %2").arg(name, longTarget);
        }
        m_nameBytes += name.toUtf8().size() + placed.target.toUtf8().size();
        if (m_nameBytes > kMaxAllNameBytes)
            return QStringLiteral("names of more than %1 bytes together").arg(kMaxAllNameBytes);

        int node = 0;
        for (const QString& part : parts)
            node = m_tree.add(node, part);
        if (m_tree.size() > kMaxTreeNames)
            return QStringLiteral("names of more than %1 folders and entries").arg(kMaxTreeNames);
        // "." and "./" land on the install folder itself: as a folder it is the folder the package
        // is unpacked into, anything else would take its place.
        if (node == 0 && placed.kind != Kind::Folder)
            return QStringLiteral("%1: in place of the install folder itself").arg(name);
        const auto same = m_placed.constFind(node);
        if (same != m_placed.constEnd()) {
            // A folder named twice only names it again; anything else replaces what came first,
            // or is written through it.
            if (same->kind == Kind::Folder && placed.kind == Kind::Folder)
                return QString();
            return QStringLiteral("%1: a second entry of the same name as %2").arg(name, same->name);
        }
        m_placed.insert(node, placed);
        m_order.push_back(node);
        if (placed.kind == Kind::Link)
            m_links.push_back(node);
        return QString();
    }

    // Once every entry is known: links that lead outside or that cannot be judged, and entries
    // placed through a link.
    QString verdict() const
    {
        QHash<int, Followed> followed;
        for (const int link : m_links) {
            Refusal refusal;
            if (!follow(link, kMaxLinkChain, followed, refusal)) {
                // Where the way leaves the package, the link that takes it there; a chain or loop
                // belongs to the link whose way it is.
                const Placed& placed = m_placed[refusal.link == NameTree::kNone ? link : refusal.link];
                const QString named = QStringLiteral("%1: a symbolic link to %2, ").arg(placed.name, placed.target);
                switch (refusal.why) {
                case Refusal::Outside:
                    return named + QStringLiteral("outside the package");
                case Refusal::Unheld: {
                    const QString through = refusal.through.isEmpty() ? QStringLiteral("its own folder") : refusal.through;
                    return named + QStringLiteral("whose .. steps back through %1, which the package holds as no "
                                                  "folder (an earlier package may have left a link there)").arg(through);
                }
                case Refusal::TooLong:
                    return named + QStringLiteral("through a chain of more than %1 links").arg(kMaxLinkChain);
                case Refusal::Loop:
                    return named + QStringLiteral("through a loop of symbolic links");
                case Refusal::Standing:
                    return named
                           + QStringLiteral("whose way goes through %1, which %2").arg(refusal.through, refusal.standing);
                }
            }
        }
        // A node lies under a link when its folder is one or lies under one; folders come first.
        std::vector<char> underLink(size_t(m_tree.size()), 0);
        for (int node = 1; node < m_tree.size(); ++node) {
            const int folder = m_tree.parent(node);
            underLink[size_t(node)] = underLink[size_t(folder)] || isLink(folder);
            if (underLink[size_t(node)] && m_placed.contains(node))
                return QStringLiteral("%1: placed through a symbolic link").arg(m_placed[node].name);
        }
        // Each entry is written where the folders above it lead when tar comes to it: through a
        // link that stands in the install folder, unless an earlier entry made a folder there.
        for (const int node : m_order) {
            const Placed& placed = m_placed[node];
            const Standing standing = standingAt(m_tree.parent(node), placed.order);
            if (standing.link.isEmpty() || standing.way.outcome == InstallFolder::Way::Inside)
                continue;
            return QStringLiteral("%1: written under %2, which %3").arg(placed.name, standing.link, standing.why());
        }
        return QString();
    }

private:
    enum class Kind { Folder, File, Link };
    struct Placed {
        Kind kind;
        QString name;    // as the entry gives it
        QString target;  // of a symbolic link
        int order;       // the entry's place in the package, from 1
    };
    // Where a link leads: a node of the tree, or a name under it that the package does not hold
    // (what stands there is not known: an earlier package may have left a link), and how many
    // links the way there follows, the link itself included; while it is being followed, no place
    // yet.
    struct Followed {
        int node = 0;
        bool beyond = false;
        int links = 0;
        bool done = false;
    };
    // Why a link was refused, and the link whose own target takes the way outside or back
    // through a name the package holds as no folder (kNone: the link judged).
    struct Refusal {
        enum Why { Outside, Unheld, TooLong, Loop, Standing };
        Why why = Outside;
        int link = NameTree::kNone;
        QString through;   // the name stepped back through, from the link's folder
        QString standing;  // what stands in the install folder on the way, and where it leads
    };

    // What stands in the install folder at a name of the package's tree when tar comes to it: a
    // link at the name or at a folder above it (`link`, empty when none), and where the way to the
    // name leads through what stands there.
    struct Standing {
        QString link;
        InstallFolder::Way way;
        QString why() const
        {
            switch (way.outcome) {
            case InstallFolder::Way::Inside:
                break;
            case InstallFolder::Way::Outside:
                return QStringLiteral("stands in the install folder as a link leading outside it");
            case InstallFolder::Way::TooLong:
                return QStringLiteral("stands in the install folder as a link through a chain of more than %1 links")
                    .arg(kMaxLinkChain);
            case InstallFolder::Way::Loop:
                return QStringLiteral("stands in the install folder as a link through a loop of symbolic links");
            }
            return QString();
        }
    };

    // What stands at `node` for an entry unpacked as the `before`th (INT_MAX: once the whole
    // package is unpacked, as a link is followed). The folders above it are read from the top: a
    // folder that stands is gone through, nothing below a name that stands as nothing (tar makes
    // the folders). A name the package itself placed before then is its own: tar made a folder
    // there in place of what stood, or wrote a file or link that is judged as the package's. A
    // link that stands at a name the package holds only as a folder its entries lie under (or as
    // an entry that comes later) is followed.
    Standing standingAt(int node, int before) const
    {
        if (node <= 0 || m_install.empty())
            return Standing{};
        std::vector<int> folders;
        for (int up = node; up > 0; up = m_tree.parent(up))
            folders.push_back(up);
        for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) {
            const InstallFolder::Kind kind = kindAt(*folder);
            if (kind == InstallFolder::Kind::Folder)
                continue;
            const auto placed = m_placed.constFind(*folder);
            if (kind != InstallFolder::Kind::Link || (placed != m_placed.constEnd() && placed->order < before))
                return Standing{};
            auto way = m_ways.constFind(node);
            if (way == m_ways.constEnd())
                way = m_ways.insert(node, m_install.follow(m_tree.path(node).split(QLatin1Char('/'))));
            return Standing{m_tree.path(*folder), *way};
        }
        return Standing{};
    }

    // What stands at `node`'s own name in the install folder, its folders all standing as folders.
    InstallFolder::Kind kindAt(int node) const
    {
        auto kind = m_kinds.constFind(node);
        if (kind == m_kinds.constEnd())
            kind = m_kinds.insert(node, m_install.kind(m_tree.path(node)));
        return *kind;
    }

    // Where `node` lies in the file system once the package is unpacked; empty when the way there
    // leaves the install folder.
    QString whereIs(int node) const
    {
        const Standing standing = standingAt(node, std::numeric_limits<int>::max());
        if (standing.link.isEmpty())
            return m_install.at(m_tree.path(node));
        return standing.way.outcome == InstallFolder::Way::Inside ? standing.way.path : QString();
    }

    bool isLink(int node) const
    {
        const auto placed = m_placed.constFind(node);
        return placed != m_placed.constEnd() && placed->kind == Kind::Link;
    }

    // A folder of the package's own: an entry that is one (tar makes it a folder in place of a
    // link an earlier package left there), or a name its entries lie under.
    bool heldAsFolder(int node) const
    {
        const auto placed = m_placed.constFind(node);
        return placed == m_placed.constEnd() || placed->kind == Kind::Folder;
    }

    // Follows `link` from its own folder through the package's other links into `followed`,
    // following no more than `budget` links in all (the link itself included); false with the
    // reason when it leads outside the package, steps back with .. through a name the package
    // holds as no folder, or follows more than `budget` links or a loop. Each link is followed
    // once whatever the order it is met in: `followed` keeps where it leads and how many links
    // that takes. Recursion is bounded by `budget`.
    bool follow(int link, int budget, QHash<int, Followed>& followed, Refusal& refusal) const
    {
        const auto known = followed.constFind(link);
        if (known != followed.constEnd()) {
            if (!known->done) {
                refusal.why = Refusal::Loop;
                return false;
            }
            if (known->links > budget) {
                refusal.why = Refusal::TooLong;
                return false;
            }
            return true;
        }
        if (budget < 1) {
            refusal.why = Refusal::TooLong;
            return false;
        }
        followed.insert(link, Followed{});
        const QString target = m_placed[link].target;
        const auto refuse = [&](Refusal::Why why, const QString& through = QString(),
                                const QString& standing = QString()) {
            refusal = Refusal{why, link, through, standing};
            return false;
        };
        if (isAbsolute(target))
            return refuse(Refusal::Outside);
        Followed at{m_tree.parent(link), false, 1, false};
        QStringList way;  // the names gone down from the link's folder, for the log
        for (const QString& part : nameParts(target)) {
            if (part == QLatin1String("..")) {
                // An earlier package may have left a link at a name this one does not make a
                // folder, and .. then leads back from wherever that link led.
                if (at.beyond || (at.node != 0 && !heldAsFolder(at.node)))
                    return refuse(Refusal::Unheld, way.join(QLatin1Char('/')));
                if (at.node == 0)
                    return refuse(Refusal::Outside);
                // An earlier package may have left a link at this name or above it, which tar
                // writes through: .. then leads back from wherever that link leads.
                const Standing standing = standingAt(at.node, std::numeric_limits<int>::max());
                if (!standing.link.isEmpty()) {
                    if (standing.way.outcome != InstallFolder::Way::Inside)
                        return refuse(Refusal::Standing, standing.link, standing.why());
                    QString back = standing.way.path;
                    back.truncate(back.lastIndexOf(QLatin1Char('/')));
                    if (standing.way.path == m_install.at(QString()))
                        return refuse(Refusal::Standing, standing.link,
                                      QStringLiteral("stands in the install folder as a link to the install folder "
                                                     "itself, so that .. leads outside it"));
                    // Back elsewhere than the package's own folders say: what lies there is not
                    // the package's to judge.
                    if (back != whereIs(m_tree.parent(at.node))) {
                        at.beyond = true;
                        way << part;
                        continue;
                    }
                }
                at.node = m_tree.parent(at.node);
                if (way.isEmpty() || way.last() == QLatin1String(".."))
                    way << part;
                else
                    way.removeLast();
                continue;
            }
            way << part;
            if (at.beyond)
                continue;
            const int next = m_tree.child(at.node, part);
            if (next == NameTree::kNone) {
                at.beyond = true;
            } else if (isLink(next)) {
                if (!follow(next, budget - at.links, followed, refusal))
                    return false;
                const Followed& through = followed[next];
                at.node = through.node;
                at.beyond = through.beyond;
                at.links += through.links;
            } else {
                // A way down through a link that stands in the install folder leads where the
                // entries under that name are written, judged as those are.
                at.node = next;
            }
        }
        at.done = true;
        followed.insert(link, at);
        return true;
    }

    InstallFolder m_install;
    NameTree m_tree;
    QHash<int, Placed> m_placed;  // by node
    std::vector<int> m_order;     // nodes of the entries, in the package's order
    std::vector<int> m_links;     // nodes of symbolic links, in the package's order
    // What stands in the install folder, read once: by node.
    mutable QHash<int, InstallFolder::Kind> m_kinds;
    mutable QHash<int, InstallFolder::Way> m_ways;
    int m_entries = 0;
    qint64 m_nameBytes = 0;
};

}  // namespace

namespace PendingPackage {

QString targetFor(const QString& fileName)
{
    if (fileName.contains(QLatin1String(".tar.gz")))
        return QString::fromLatin1(kPackageNames[0]);
    if (fileName.contains(QLatin1String(".tar.xz")))
        return QString::fromLatin1(kPackageNames[1]);
    if (fileName.contains(QLatin1String(".rar")))
        return QString::fromLatin1(kPackageNames[2]);
    return QString();
}

QString check(const QString& path, const QString& target, const std::atomic<bool>* cancel)
{
    const bool gz = target.endsWith(QLatin1String(".tar.gz"));
    const bool xz = target.endsWith(QLatin1String(".tar.xz"));
    const bool rar = target.endsWith(QLatin1String(".rar"));
    if (!gz && !xz && !rar)
        return text("未知的安装包");

    // Every compression and format the library knows, so that the verdict on the type is what it
    // finds in the file, whatever the file's name or first bytes say.
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    const QByteArray name = QFile::encodeName(path);
    if (archive_read_open_filename(reader.get(), name.constData(), kReadBlock) != ARCHIVE_OK) {
        const bool unreadable = !QFileInfo(path).isFile() || !QFileInfo(path).isReadable();
        qWarning("package %s refused: %s", name.constData(), archive_error_string(reader.get()));
        return unreadable ? text("无法读取安装包") : text("安装包已损坏");
    }
    std::vector<RarFile> rarFiles;
    if (rar && !walkRar(path, rarFiles)) {
        // A file of another type is told apart below.
        const QByteArray head = [&] { QFile f(path); return f.open(QIODevice::ReadOnly) ? f.read(7) : QByteArray(); }();
        if (head.startsWith("Rar!\x1a\x07")) {
            qWarning("package %s refused: its RAR headers are damaged or cut short", name.constData());
            return text("安装包已损坏");
        }
    }
    const auto refuse = [&](const QString& why) {
        qWarning("package %s refused: %s", name.constData(), qPrintable(why));
        return text("安装包已损坏");
    };
    const auto stop = [&]() {
        qInfo("check of package %s cancelled", name.constData());
        return text("检查已取消");
    };
    const qint64 limit = unpackedLimitBytes();
    const auto tooLarge = [&]() {
        return refuse(QStringLiteral("it unpacks to more than %1 bytes").arg(limit));
    };
    // What unpacking would write: the sizes the entries declare (a sparse or lying entry
    // included), and what comes out of the compression (a tar's stream; a RAR's files).
    qint64 declared = 0;
    qint64 unpacked = 0;
    const auto unpackedNow = [&]() { return rar ? unpacked : qint64(archive_filter_bytes(reader.get(), 0)); };
    EntryWatch watch(installFolder());
    int entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        if (cancelled(cancel))
            return stop();
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        if (header == ARCHIVE_WARN) {
            // A name the locale cannot show and the like: the entry is read all the same.
            qInfo("package %s: %s", name.constData(), archive_error_string(reader.get()));
        } else if (header != ARCHIVE_OK) {
            return refuse(QString::fromUtf8(archive_error_string(reader.get())));
        }
        if (entries++ == 0) {
            // The type, once the first entry has shown it: one compression over tar, or RAR.
            const int format = archive_format(reader.get()) & ARCHIVE_FORMAT_BASE_MASK;
            const int filters = archive_filter_count(reader.get());
            const int filter = archive_filter_code(reader.get(), 0);
            const bool matches = rar ? (format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5) && filters == 1
                                     : format == ARCHIVE_FORMAT_TAR && filters == 2
                                           && filter == (gz ? ARCHIVE_FILTER_GZIP : ARCHIVE_FILTER_XZ);
            if (!matches) {
                qWarning("package %s refused: %s over %s, not %s", name.constData(),
                         archive_format_name(reader.get()), archive_filter_name(reader.get(), 0),
                         qPrintable(target));
                return text("文件类型不符");
            }
        }
        const QString unsafe = watch.take(entry);
        if (!unsafe.isEmpty())
            return refuse(unsafe);
        if (archive_entry_size_is_set(entry))
            declared += std::max<qint64>(0, archive_entry_size(entry));
        if (declared > limit || unpackedNow() > limit)
            return tooLarge();
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int data = ARCHIVE_EOF;
        uLong crc = crc32(0L, Z_NULL, 0);
        // A RAR 4 symbolic link keeps its target as its data, which the library hands over as the
        // link instead; the CRC-32 covers it.
        const char* linkTarget = archive_entry_symlink(entry);
        if (rar && linkTarget && archive_format(reader.get()) == ARCHIVE_FORMAT_RAR)
            crc = crc32(crc, reinterpret_cast<const Bytef*>(linkTarget), uInt(qstrlen(linkTarget)));
        // A folder has no data, and the library refuses to read a RAR 5 folder's.
        const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
        while (!folder && (data = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (rar)
                crc = crc32(crc, static_cast<const Bytef*>(block), uInt(size));
            unpacked += qint64(size);
            if (unpackedNow() > limit)
                return tooLarge();
            if (cancelled(cancel))
                return stop();
            if (checkHook())
                checkHook()();
        }
        if (data != ARCHIVE_EOF)
            return refuse(QString::fromUtf8(archive_error_string(reader.get())));
        if (rar) {
            const size_t index = size_t(entries - 1);
            if (index >= rarFiles.size() || (!rarFiles[index].folder && rarFiles[index].crc != quint32(crc)))
                return refuse(QStringLiteral("%1 does not match its CRC-32").arg(QString::fromUtf8(archive_entry_pathname(entry))));
        }
    }
    if (rar && size_t(entries) != rarFiles.size()) {
        qWarning("package %s refused: %d files read of %zu listed", name.constData(), entries, rarFiles.size());
        return text("安装包已损坏");
    }
    if (entries == 0) {
        qWarning("package %s refused: it holds nothing", name.constData());
        return text("安装包为空");
    }
    const QString unsafe = watch.verdict();
    if (!unsafe.isEmpty())
        return refuse(unsafe);
    if (gz) {
        // After the tar's end only its padding is unpacked: a bomb hidden behind it is cut short.
        switch (gzipStreamWhole(path, unpackedNow() + kTarTrailerBytes, cancel)) {
        case Inflated::Whole:
            break;
        case Inflated::Damaged:
            return refuse(QStringLiteral("its gzip checksum or length does not match"));
        case Inflated::TooLarge:
            return refuse(QStringLiteral("its gzip stream goes on past the tar's end"));
        case Inflated::Cancelled:
            return stop();
        }
    }
    return QString();
}

QString checkAside(const QString& path, const QString& target, const std::atomic<bool>* cancel)
{
    QString verdict;
    runAside([&]() { verdict = check(path, target, cancel); });
    return verdict;
}

qint64 unpackedLimitBytes()
{
    return kUnpackedLimitBytes;
}

void setCheckHook(std::function<void()> hook)
{
    checkHook() = std::move(hook);
}

void setCopyHook(std::function<void()> hook)
{
    copyHook() = std::move(hook);
}

namespace {

// Partial copies of placings under way in this process (file paths); under partialsLock.
QMutex partialsLock;
QSet<QString> partialsInUse;

// A partial copy of its own in `folder` for a placing, empty when none can be made there. Partial
// copies that no placing of this process writes are left over from a cut: they go.
QString newPartial(const QDir& folder)
{
    const QMutexLocker hold(&partialsLock);
    const QStringList found = folder.entryList({QString::fromLatin1(kPartialGlob)}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : found) {
        const QString path = folder.filePath(name);
        if (!partialsInUse.contains(path))
            QFile::remove(path);
    }
    QTemporaryFile file(folder.filePath(QString::fromLatin1(kPartialPattern)));
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    // A temporary file is the owner's alone; the package it becomes is readable as any copy is.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    const QString path = file.fileName();
    partialsInUse.insert(path);
    return path;
}

void partialDone(const QString& path)
{
    const QMutexLocker hold(&partialsLock);
    partialsInUse.remove(path);
}

// write() in the thread it runs in: the copy, its digests, the check and the adoption, each of
// which takes seconds with a package of a gigabyte.
bool placeHere(const QString& source, const QString& target, QString* why, const std::atomic<bool>* cancel)
{
    const QDir folder(installFolder());
    // A source that cannot be read is no fault of the install folder.
    {
        QFile in(source);
        if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly)) {
            qWarning("cannot read the package %s; no package placed", qPrintable(source));
            *why = text("无法读取安装包");
            return false;
        }
    }
    const QString partial = newPartial(folder);
    if (partial.isEmpty()) {
        qWarning("cannot make a partial copy in %s; no package placed", qPrintable(folder.path()));
        *why = text("无法写入安装目录");
        return false;
    }
    const auto refuse = [&](const QString& reason) {
        QFile::remove(partial);
        partialDone(partial);
        *why = reason;
        return false;
    };
    switch (copyWhole(source, partial, cancel)) {
    case Copied::Whole:
        break;
    case Copied::Failed:
        qWarning("cannot copy %s into %s whole; no package placed", qPrintable(source), qPrintable(folder.path()));
        return refuse(text("无法写入安装目录"));
    case Copied::Cancelled:
        qInfo("copy of package %s cancelled", qPrintable(source));
        return refuse(text("检查已取消"));
    }
    // What is read through is the copy that will be placed.
    const QString verdict = check(partial, target, cancel);
    if (!verdict.isEmpty())
        return refuse(verdict);
    // A cancel pressed as the check ended, or during the adoption's flush, still keeps the
    // earlier package; adopt() looks at it up to its first rename.
    const bool placed = adopt(partial, target, why, cancel);
    partialDone(partial);
    return placed;
}

}  // namespace

bool write(const QString& source, const QString& target, QString* why, const std::atomic<bool>* cancel)
{
    // One placing, export or group copy at a time: a second one started from the screen's events
    // meanwhile (a timer, a network command) would write under the first one's feet.
    if (runningAside()) {
        qWarning("package %s not placed: other work is under way", qPrintable(source));
        if (why)
            *why = text("另一项操作正在进行，请稍后再试");
        return false;
    }
    bool placed = false;
    QString reason;
    runAside([&]() { placed = placeHere(source, target, &reason, cancel); });
    if (!placed && why)
        *why = reason;
    return placed;
}

bool adopt(const QString& partial, const QString& target, QString* why, const std::atomic<bool>* cancel)
{
    const QDir folder(installFolder());
    const auto fail = [&](const QString& reason) {
        QFile::remove(partial);
        if (why)
            *why = reason;
        return false;
    };
    const auto refuse = [&](const char* log) {
        qWarning("%s; no package placed", log);
        return fail(text("无法写入安装目录"));
    };
    // Up to the first rename the earlier package stands untouched, and a cancel keeps it. From
    // that rename on the placing goes to its end: a half-done swap would be put back only by
    // further renames, which may fail as well.
    bool renamed = false;
    const auto stopBefore = [&](const QString& name) {
        step(name);
        return !renamed && cancelled(cancel);
    };
    const auto stop = [&]() {
        qInfo("placing of package %s cancelled before it took the earlier one's place", qPrintable(target));
        return fail(text("检查已取消"));
    };
    if (stopBefore(QStringLiteral("flush")))
        return stop();
    if (!flushPath(partial))
        return refuse("cannot flush the new package to disk");

    // Left over from a cut: the package they were set aside for is in place, or none is.
    for (const char* name : kPackageNames)
        QFile::remove(folder.filePath(QLatin1String(kAsidePrefix) + QLatin1String(name)));

    // The other packages go aside first, so that a cut never leaves two; one of the target's name
    // is replaced by the rename itself.
    QStringList aside;
    for (const char* name : kPackageNames) {
        const QString package = QString::fromLatin1(name);
        if (package == target || !QFileInfo::exists(folder.filePath(package)))
            continue;
        if (stopBefore(QStringLiteral("aside ") + package))
            return stop();
        if (!renameFile(folder.filePath(package), folder.filePath(QLatin1String(kAsidePrefix) + package))) {
            for (const QString& back : qAsConst(aside))
                renameFile(folder.filePath(QLatin1String(kAsidePrefix) + back), folder.filePath(back));
            flushFolder(folder);
            return refuse("cannot set the earlier package aside");
        }
        aside << package;
        renamed = true;
    }
    if (!aside.isEmpty())
        flushFolder(folder);

    if (stopBefore(QStringLiteral("rename")))
        return stop();
    if (!renameFile(partial, folder.filePath(target))) {
        for (const QString& back : qAsConst(aside))
            renameFile(folder.filePath(QLatin1String(kAsidePrefix) + back), folder.filePath(back));
        flushFolder(folder);
        return refuse("cannot name the new package");
    }
    flushFolder(folder);

    for (const QString& package : qAsConst(aside)) {
        step(QStringLiteral("remove ") + package);
        QFile::remove(folder.filePath(QLatin1String(kAsidePrefix) + package));
    }
    if (!aside.isEmpty())
        flushFolder(folder);
    return true;
}

void setStepHook(std::function<void(const QString& step)> hook)
{
    stepHook() = std::move(hook);
}

}  // namespace PendingPackage
