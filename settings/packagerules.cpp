#include "settings/packagerules.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Type = PackageEntry::Type;

constexpr int kMaxNameBytes = 4095;     // a path, less its closing zero
constexpr int kMaxNamePartBytes = 255;  // one file name
// Folders and entries the names make together: deep names of one letter per folder make many
// from few bytes.
constexpr int kMaxTreeNames = 200000;
// The work the names take to judge: each name is looked at once for each folder above it, so a
// name's bytes count as often as it has parts. A program folder of 100,000 entries ten deep takes
// about 100 MB; names of thousands of one-letter folders each would take minutes.
constexpr qint64 kMaxNameWork = qint64(256) << 20;
// The most links one way may follow, the first included, as the kernel allows one path.
constexpr int kMaxLinkChain = 40;

// The parts of a name or link target, empty and "." parts left out: what the kernel takes.
QList<QByteArray> partsOf(const QByteArray& name)
{
    QList<QByteArray> parts = name.split('/');
    parts.removeAll(QByteArray());
    parts.removeAll(QByteArrayLiteral("."));
    return parts;
}

QByteArray keyOf(const QList<QByteArray>& parts, int count)
{
    QByteArray key;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            key += '/';
        key += parts.at(i);
    }
    return key;
}

// Why `name` is longer than a file system takes; empty when it is not.
QString tooLong(const QByteArray& name, const QList<QByteArray>& parts)
{
    if (name.size() > kMaxNameBytes)
        return QStringLiteral("a name too long (%1 bytes)").arg(name.size());
    for (const QByteArray& part : parts)
        if (part.size() > kMaxNamePartBytes)
            return QStringLiteral("a name part too long (%1 bytes)").arg(part.size());
    return QString();
}

// Whether `name` ends as a folder's name does, in "/" or "/." (or is "."): GNU tar cannot make
// anything but a folder there, while the rules, dropping empty and "." parts, read the name
// without them.
bool namedAsFolder(const QByteArray& name)
{
    const QByteArray last = name.mid(name.lastIndexOf('/') + 1);
    return last.isEmpty() || last == ".";
}

// Why the target of the link `e` cannot be taken, as the rest of a phrase; empty when it can.
QString targetFault(const PackageEntry& e)
{
    const QString to = PackageRules::shown(e.target);
    if (e.target.isEmpty())
        return QStringLiteral("with an empty link target");
    const QString fault = PackageRules::bytesFault(e.target);
    if (!fault.isEmpty())
        return QStringLiteral("whose link target holds %1").arg(fault);
    const QList<QByteArray> parts = partsOf(e.target);
    const QString longTarget = tooLong(e.target, parts);
    if (!longTarget.isEmpty())
        return QStringLiteral("whose link target is %1").arg(longTarget);
    if (e.target.startsWith('/') || (e.type == Type::Hardlink && parts.contains(QByteArrayLiteral(".."))))
        return QStringLiteral("to %1, outside the package").arg(to);
    if (e.type == Type::Hardlink && namedAsFolder(e.target))
        return QStringLiteral("to %1, named as a folder").arg(to);
    return QString();
}

// What stands at a name of the install folder, read once each (lstat: a link is not followed).
class StandingFolder {
public:
    enum class Kind { Missing, Folder, Link, Other };

    explicit StandingFolder(const QString& folder)
        : m_root(QFile::encodeName(QDir(folder).absolutePath()))
    {
    }

    // What stands at `parts` (all of them), read from the top: a name under anything but a
    // folder is missing, since nothing reaches it without going through that.
    Kind at(const QList<QByteArray>& parts) { return at(parts, parts.size()); }
    Kind at(const QList<QByteArray>& parts, int count)
    {
        if (count == 0)
            return Kind::Folder;
        const QByteArray key = keyOf(parts, count);
        const auto known = m_kinds.constFind(key);
        if (known != m_kinds.constEnd())
            return *known;
        Kind kind = at(parts, count - 1) == Kind::Folder ? lstatKind(key) : Kind::Missing;
        m_kinds.insert(key, kind);
        return kind;
    }

    // The target of the link that stands at `key`; empty when none can be read.
    QByteArray linkTarget(const QByteArray& key) const
    {
        QByteArray target(4096, '\0');
        const ssize_t size = ::readlink((m_root + '/' + key).constData(), target.data(), size_t(target.size()));
        if (size <= 0 || size >= target.size())
            return QByteArray();
        target.resize(int(size));
        return target;
    }

private:
    Kind lstatKind(const QByteArray& key) const
    {
        struct stat st;
        if (::lstat((m_root + '/' + key).constData(), &st) != 0)
            return Kind::Missing;
        if (S_ISLNK(st.st_mode))
            return Kind::Link;
        return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
    }

    QByteArray m_root;
    QHash<QByteArray, Kind> m_kinds;
};

using Standing = StandingFolder::Kind;

// The judgement of one package: its entries by name, and what each name is once it is unpacked.
class Judge {
public:
    Judge(const std::vector<PackageEntry>& entries, const QString& installFolder, bool rar)
        : m_entries(entries)
        , m_standing(installFolder)
        , m_rar(rar)
    {
    }

    QString verdict()
    {
        QString why = readNames();
        if (why.isEmpty())
            why = nothingThroughALink();
        if (why.isEmpty())
            why = linksLeadInside();
        return why;
    }

private:
    // Each entry on its own, and the names together: what each name holds, and which names are
    // folders the entries lie under.
    QString readNames()
    {
        qint64 nameBytes = 0;
        qint64 nameWork = 0;
        m_parts.reserve(m_entries.size());
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const PackageEntry& e = m_entries[i];
            const QString name = PackageRules::shown(e.name);
            const QList<QByteArray> parts = partsOf(e.name);
            m_parts.push_back(parts);
            nameBytes += e.name.size() + e.target.size();
            if (nameBytes > PackageRules::kMaxAllNameBytes)
                return QStringLiteral("names of more than %1 bytes together").arg(PackageRules::kMaxAllNameBytes);
            nameWork += qint64(e.name.size()) * parts.size() + qint64(e.target.size()) * partsOf(e.target).size();
            if (nameWork > kMaxNameWork)
                return QStringLiteral("names nested deeper together than the check takes (%1 bytes over their folders)")
                    .arg(nameWork);
            const QString fault = PackageRules::entryFault(e, m_rar);
            if (!fault.isEmpty())
                return fault;
            const QByteArray key = keyOf(parts, parts.size());
            if (e.type == Type::Hardlink) {
                // GNU tar links to the name as it stands then: a file of this package before it.
                const auto earlier = m_entryAt.constFind(keyOf(partsOf(e.target), partsOf(e.target).size()));
                const QString to = PackageRules::shown(e.target);
                if (earlier == m_entryAt.constEnd())
                    return QStringLiteral("%1: a hard link to %2, not in the package before it").arg(name, to);
                const Type linked = m_entries[size_t(*earlier)].type;
                if (linked == Type::Folder)
                    return QStringLiteral("%1: a hard link to a folder, %2").arg(name, to);
                if (linked == Type::Symlink)
                    return QStringLiteral("%1: a hard link to a symbolic link, %2").arg(name, to);
            }
            const auto same = m_entryAt.constFind(key);
            if (same != m_entryAt.constEnd()) {
                // A folder named twice only names it again; anything else replaces what came
                // first, or is written through it.
                if (e.type == Type::Folder && m_entries[size_t(*same)].type == Type::Folder)
                    continue;
                return QStringLiteral("%1: a second entry of the same name as %2")
                    .arg(name, PackageRules::shown(m_entries[size_t(*same)].name));
            }
            m_entryAt.insert(key, int(i));
            for (int k = 1; k < parts.size(); ++k)
                m_folders.insert(keyOf(parts, k));
            if (m_entryAt.size() + m_folders.size() > kMaxTreeNames)
                return QStringLiteral("names of more than %1 folders and entries").arg(kMaxTreeNames);
        }
        return QString();
    }

    // No entry is written through a symbolic link or under a file: not one of the package
    // (before or after the entry), not one that stands in the install folder. A folder entry does
    // not take the place of a link that stands, nor anything but a folder that of a folder.
    QString nothingThroughALink()
    {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const PackageEntry& e = m_entries[i];
            const QList<QByteArray>& parts = m_parts[i];
            const QString name = PackageRules::shown(e.name);
            bool reached = true;  // every folder above stands as a folder
            for (int k = 1; k < parts.size(); ++k) {
                const QByteArray above = keyOf(parts, k);
                const auto own = m_entryAt.constFind(above);
                if (own != m_entryAt.constEnd() && m_entries[size_t(*own)].type != Type::Folder) {
                    const bool link = m_entries[size_t(*own)].type == Type::Symlink;
                    return QStringLiteral("%1: placed through %2, a %3 of the package")
                        .arg(name, PackageRules::shown(above), QLatin1String(link ? "symbolic link" : "file"));
                }
                if (!reached)
                    continue;
                switch (m_standing.at(parts, k)) {
                case Standing::Folder:
                    break;
                case Standing::Missing:
                    reached = false;
                    break;
                case Standing::Link:
                    return QStringLiteral("%1: written under %2, which stands in the install folder as a symbolic link")
                        .arg(name, PackageRules::shown(above));
                case Standing::Other:
                    // GNU tar puts a folder entry in place of a file, before what lies under it.
                    if (own == m_entryAt.constEnd() || *own > int(i))
                        return QStringLiteral("%1: written under %2, which stands in the install folder as a file")
                            .arg(name, PackageRules::shown(above));
                    reached = false;
                    break;
                }
            }
            if (!reached || parts.isEmpty())
                continue;
            const Standing standing = m_standing.at(parts);
            if (e.type == Type::Folder && standing == Standing::Link)
                return QStringLiteral("%1: a folder where a symbolic link stands in the install folder").arg(name);
            if (e.type != Type::Folder && standing == Standing::Folder)
                return QStringLiteral("%1: %2 where a folder stands in the install folder")
                    .arg(name, PackageRules::typeName(e.type));
        }
        return QString();
    }

    // What `parts` (its first `count`) is once the package is unpacked.
    enum class Final { Folder, File, Link, StandingLink, Missing };
    Final finalAt(const QList<QByteArray>& parts, int count)
    {
        const QByteArray key = keyOf(parts, count);
        const auto own = m_entryAt.constFind(key);
        if (own != m_entryAt.constEnd()) {
            switch (m_entries[size_t(*own)].type) {
            case Type::Folder:
                return Final::Folder;
            case Type::Symlink:
                return Final::Link;
            default:
                return Final::File;
            }
        }
        if (count == 0 || m_folders.contains(key))
            return Final::Folder;
        switch (m_standing.at(parts, count)) {
        case Standing::Folder:
            return Final::Folder;
        case Standing::Link:
            return Final::StandingLink;
        case Standing::Other:
            return Final::File;
        case Standing::Missing:
            break;
        }
        return Final::Missing;
    }

    // Each symbolic link leads, read from the folder it stands in without following any link,
    // to a name inside the install folder, and through folders only: a name before a ".." or
    // another name is a folder once the package is unpacked, and stays one (no later package may
    // put anything else in a folder's place). It may end at a link of the package, whose own way
    // is judged alike, or at one that stands in the install folder and leads inside as well
    // (standingLeadsInside); a chain of links of the package ends within 40 and in no loop.
    QString linksLeadInside()
    {
        QHash<int, int> next;  // a link ending at another link of the package: entry indices
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const PackageEntry& e = m_entries[i];
            if (e.type != Type::Symlink)
                continue;
            const QString named = QStringLiteral("%1: a symbolic link to %2, ")
                                      .arg(PackageRules::shown(e.name), PackageRules::shown(e.target));
            QList<QByteArray> at = m_parts[i];
            at.removeLast();
            const QList<QByteArray> way = partsOf(e.target);
            for (int w = 0; w < way.size(); ++w) {
                if (way.at(w) == "..") {
                    if (at.isEmpty())
                        return named + QStringLiteral("outside the install folder");
                    at.removeLast();
                    continue;
                }
                at << way.at(w);
                if (w + 1 == way.size())
                    break;
                switch (finalAt(at, at.size())) {
                case Final::Folder:
                    continue;
                case Final::Link:
                case Final::StandingLink:
                    return named + QStringLiteral("which passes through the symbolic link %1")
                                       .arg(PackageRules::shown(keyOf(at, at.size())));
                case Final::File:
                case Final::Missing:
                    return named + QStringLiteral("which passes through %1, no folder of the package or the install folder")
                                       .arg(PackageRules::shown(keyOf(at, at.size())));
                }
            }
            const Final end = finalAt(at, at.size());
            if (end == Final::StandingLink) {
                const QString why = standingLeadsInside(at);
                if (!why.isEmpty())
                    return named + QStringLiteral("which ends at %1, a symbolic link standing in the install folder %2")
                                       .arg(PackageRules::shown(keyOf(at, at.size())), why);
            }
            if (end == Final::Link)
                next.insert(int(i), m_entryAt.value(keyOf(at, at.size())));
        }
        for (auto link = next.constBegin(); link != next.constEnd(); ++link) {
            QSet<int> seen{link.key()};
            int links = 1;
            for (auto step = next.constFind(link.key()); step != next.constEnd(); step = next.constFind(*step)) {
                const QString named = QStringLiteral("%1: a symbolic link to %2, ")
                                          .arg(PackageRules::shown(m_entries[size_t(link.key())].name),
                                               PackageRules::shown(m_entries[size_t(link.key())].target));
                if (seen.contains(*step))
                    return named + QStringLiteral("through a loop of symbolic links");
                if (++links > kMaxLinkChain)
                    return named + QStringLiteral("through a chain of more than %1 links").arg(kMaxLinkChain);
                seen.insert(*step);
            }
        }
        return QString();
    }

    // Why the link that stands in the install folder at `at` (which the package leaves in place)
    // does not lead inside through folders only, read as linksLeadInside reads a link of the
    // package and followed where it ends at another standing link, 40 links at most; empty when
    // it does. It may end at a link of the package, whose own way is judged.
    QString standingLeadsInside(QList<QByteArray> at)
    {
        for (int links = 1; links <= kMaxLinkChain; ++links) {
            const QByteArray target = m_standing.linkTarget(keyOf(at, at.size()));
            if (target.isEmpty() || target.startsWith('/') || !PackageRules::bytesFault(target).isEmpty())
                return QStringLiteral("whose target %1 cannot be followed inside").arg(PackageRules::shown(target));
            at.removeLast();
            const QList<QByteArray> way = partsOf(target);
            for (int w = 0; w < way.size(); ++w) {
                if (way.at(w) == "..") {
                    if (at.isEmpty())
                        return QStringLiteral("that leads outside it");
                    at.removeLast();
                    continue;
                }
                at << way.at(w);
                if (w + 1 < way.size() && finalAt(at, at.size()) != Final::Folder)
                    return QStringLiteral("whose target %1 passes through %2, no folder")
                        .arg(PackageRules::shown(target), PackageRules::shown(keyOf(at, at.size())));
            }
            if (finalAt(at, at.size()) != Final::StandingLink)
                return QString();
        }
        return QStringLiteral("through a chain of more than %1 links").arg(kMaxLinkChain);
    }

    const std::vector<PackageEntry>& m_entries;
    StandingFolder m_standing;
    const bool m_rar;
    std::vector<QList<QByteArray>> m_parts;  // of each entry's name
    QHash<QByteArray, int> m_entryAt;        // the entry of a name (its first, for a folder named twice)
    QSet<QByteArray> m_folders;              // names the entries lie under
};

}  // namespace

namespace PackageRules {

QString bytesFault(const QByteArray& bytes)
{
    const int size = bytes.size();
    for (int i = 0; i < size;) {
        const uchar c = uchar(bytes.at(i));
        if (c == '\\')
            return QStringLiteral("a backslash");
        if (c < 0x20 || c == 0x7f)
            return QStringLiteral("a control character");
        if (c < 0x80) {
            ++i;
            continue;
        }
        // One UTF-8 sequence: its length by the lead byte, no overlong form, no surrogate, no
        // code point past U+10FFFF.
        int length = 0;
        uint point = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            point = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            point = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            point = c & 0x07;
        } else {
            return QStringLiteral("bytes that are not UTF-8");
        }
        if (i + length > size)
            return QStringLiteral("bytes that are not UTF-8");
        for (int k = 1; k < length; ++k) {
            const uchar more = uchar(bytes.at(i + k));
            if ((more & 0xc0) != 0x80)
                return QStringLiteral("bytes that are not UTF-8");
            point = (point << 6) | (more & 0x3f);
        }
        const uint least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
            return QStringLiteral("bytes that are not UTF-8");
        if (point >= 0x80 && point <= 0x9f)
            return QStringLiteral("a control character");
        i += length;
    }
    return QString();
}

QString entryFault(const PackageEntry& e, bool rar)
{
    const QString name = shown(e.name);
    if (e.name.isEmpty())
        return QStringLiteral("an entry without a name");
    const QString fault = bytesFault(e.name);
    if (!fault.isEmpty())
        return QStringLiteral("%1: a name with %2").arg(name, fault);
    if (e.name.startsWith('/'))
        return QStringLiteral("%1: an absolute name").arg(name);
    const QList<QByteArray> parts = partsOf(e.name);
    if (parts.contains(QByteArrayLiteral("..")))
        return QStringLiteral("%1: a name that climbs out with ..").arg(name);
    const QString longName = tooLong(e.name, parts);
    if (!longName.isEmpty())
        return QStringLiteral("%1: %2").arg(name.left(80), longName);
    switch (e.type) {
    case Type::Device:
    case Type::Fifo:
    case Type::Socket:
        return QStringLiteral("%1: %2").arg(name, typeName(e.type));
    case Type::Unknown:
        return QStringLiteral("%1: an entry of no file type the check knows").arg(name);
    default:
        break;
    }
    if (rar && (e.type == Type::Symlink || e.type == Type::Hardlink))
        return QStringLiteral("%1: %2 in a RAR package").arg(name, typeName(e.type));
    if (e.type != Type::Folder && parts.isEmpty())
        return QStringLiteral("%1: in place of the install folder itself").arg(name);
    if (e.type != Type::Folder && namedAsFolder(e.name))
        return QStringLiteral("%1: %2 named as a folder").arg(name, typeName(e.type));
    if (e.type == Type::Symlink || e.type == Type::Hardlink) {
        const QString why = targetFault(e);
        if (!why.isEmpty())
            return QStringLiteral("%1: %2 %3").arg(name, typeName(e.type), why);
    }
    return QString();
}

QString typeName(PackageEntry::Type type)
{
    switch (type) {
    case Type::Folder:
        return QStringLiteral("a folder");
    case Type::File:
        return QStringLiteral("a file");
    case Type::Symlink:
        return QStringLiteral("a symbolic link");
    case Type::Hardlink:
        return QStringLiteral("a hard link");
    case Type::Device:
        return QStringLiteral("a device node");
    case Type::Fifo:
        return QStringLiteral("a FIFO");
    case Type::Socket:
        return QStringLiteral("a socket");
    case Type::Unknown:
        break;
    }
    return QStringLiteral("an entry of another type");
}

QString shown(const QByteArray& bytes)
{
    if (bytesFault(bytes).isEmpty())
        return QString::fromUtf8(bytes);
    return escaped(bytes);
}

QString escaped(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes) {
        const uchar u = uchar(c);
        if (u >= 0x20 && u < 0x7f && u != '\\')
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\%1").arg(uint(u), 3, 8, QLatin1Char('0'));
    }
    return text;
}

QString sizeFault(const PackageEntry& e)
{
    if (e.size == 0 || (e.type != Type::Folder && e.type != Type::Symlink && e.type != Type::Hardlink))
        return QString();
    return QStringLiteral("%1 declaring %2 bytes of data").arg(typeName(e.type)).arg(e.size);
}

QByteArray nameKey(const QByteArray& name)
{
    const QList<QByteArray> parts = partsOf(name);
    return keyOf(parts, parts.size());
}

bool WrittenEntries::take(PackageEntry& e)
{
    const QByteArray key = nameKey(e.name);
    if (e.type == Type::Hardlink) {
        const QByteArray to = nameKey(e.target);
        const auto earlier = m_written.constFind(to);
        if (earlier != m_written.constEnd()) {
            // The same file named again: GNU tar made its second entry a link to the first.
            if (to == key && earlier->type != Type::Folder)
                return false;
            // A link to a link: made as a link to the same target (a copy of a tree of hard links).
            if (earlier->type == Type::Symlink) {
                e.type = Type::Symlink;
                e.target = earlier->target;
            }
        }
    }
    if (!m_written.contains(key))
        m_written.insert(key, e);
    return true;
}

QString judge(const std::vector<PackageEntry>& entries, const QString& installFolder, bool rar)
{
    return Judge(entries, installFolder, rar).verdict();
}

}  // namespace PackageRules
