// What a package holds, entry by entry, as a reader gives it, and the rules a package keeps so
// that GNU tar, unpacking it over the install folder as the start script does, writes nothing
// outside that folder: names and link targets are plain UTF-8 bytes compared as bytes, no entry is
// written through a symbolic link, a link leads inside and through folders only. The rules judge
// the package against the install folder as it stands when the package is checked: the pending
// package is unpacked over it at the next boot, and a later package is checked after that.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

struct PackageEntry {
    enum class Type { Folder, File, Symlink, Hardlink, Device, Fifo, Socket, Unknown };
    Type type = Type::Unknown;
    QByteArray name;    // as stored, bytes
    QByteArray target;  // of a symbolic or hard link, as stored
    qint64 size = 0;    // as declared
    int perm = 0;       // permission bits, as stored
    qint64 mtime = 0;   // seconds
};

namespace PackageRules {

// The most a package may hold, and its longest names: beyond them GNU tar could not unpack it
// whole (a name longer than the file system takes stops it half-way), or the check would take
// memory and time without end. An install folder holds a few thousand files.
constexpr int kMaxEntries = 100000;
constexpr qint64 kMaxAllNameBytes = 4 << 20;  // every name and link target together

// Why the bytes of a name or link target cannot be taken, as a phrase ("a backslash", "bytes that
// are not UTF-8", "a control character"); empty when they can. GNU tar takes a backslash as a
// character where other unpackers take a folder separator, and bytes that are not UTF-8 may be
// shown, logged or compared as some other name.
QString bytesFault(const QByteArray& bytes);

// The type for the log, with its article: "a folder", "a symbolic link" and the like.
QString typeName(PackageEntry::Type type);

// `bytes` for the log: as they are when they are plain UTF-8, else with every byte outside
// printable ASCII as \ooo.
QString shown(const QByteArray& bytes);

// `bytes` with every byte outside printable ASCII, and the backslash, as \ooo.
QString escaped(const QByteArray& bytes);

// Why `e` declares data its type cannot hold (a folder or a link of any size but 0), as a phrase
// for the log; empty when it does not. GNU tar's unpacking reads what follows such a header
// otherwise than its listing and the archive library.
QString sizeFault(const PackageEntry& e);

// What the program writes of a tar package, entry by entry in its order: the entries as read,
// except a hard link to a symbolic link of the package, written as a symbolic link with the same
// target, and a hard link to its own name (GNU tar stores a file named twice so), written once.
class WrittenEntries {
public:
    // Takes the next entry as read; false when it is not written (written once already). `e` is
    // then what is written in its place.
    bool take(PackageEntry& e);

private:
    QHash<QByteArray, PackageEntry> m_written;  // by name
};

// The name as the kernel takes it: its parts without empty and "." ones, joined by "/".
QByteArray nameKey(const QByteArray& name);

// Why the entry `e` cannot be unpacked by GNU tar as the rules read it, judged on its own before
// anything of it is written: its name's and link target's bytes (plain UTF-8), an absolute name or
// one that climbs out, a name too long, a type that is not placed, a link in a RAR package, and a
// name that GNU tar takes otherwise than the rules (a trailing "/" or "/." on anything but a
// folder, or on a hard link's target). Empty when it can; the reason is for the log.
QString entryFault(const PackageEntry& e, bool rar);

// Why `entries`, in the package's order, cannot be unpacked by GNU tar over `installFolder` as it
// stands; empty when they can. `rar`: a RAR package, whose links are refused (its unpacker is not
// GNU tar, and what it makes of a link cannot be listed beforehand). The reason is for the log.
QString judge(const std::vector<PackageEntry>& entries, const QString& installFolder, bool rar);

}  // namespace PackageRules
