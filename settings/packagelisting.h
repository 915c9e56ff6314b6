// GNU tar's own reading of a tar package: the listing of the tar the start script unpacks with,
// run as a command that only reads, and parsed byte for byte. The start script unpacks with GNU
// tar; where GNU tar and the archive library read the same bytes as different entries, names,
// types, link targets or sizes, what the check judged is not what is unpacked.
//
// The listing: tar --list --verbose --numeric-owner --full-time --quoting-style=c, in the C
// locale with no TAR_OPTIONS. Each line is
//   <type and mode, 10 characters> <uid>/<gid> <size> <date> <time> "<name>"
// followed, for a symbolic link, by ` -> "<target>"` and, for a hard link, by ` link to "<target>"`.
// The C quoting style puts every name and target between double quotes and writes \" \\ \a \b
// \f \n \r \t \v and \ooo (three octal digits) for every byte that is not printable in the C
// locale (all bytes from 0x80 up): quotes and blanks in a name cannot be taken for the line's
// own, and every byte comes back. A line that does not read so is not guessed at: the package is
// refused.
#pragma once

#include "settings/packagerules.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace PackageListing {

// One line of the listing as an entry (its permission bits from the mode field); false, with the reason in `why`, when it does not read as
// above.
bool parseLine(const QByteArray& line, PackageEntry& entry, QString* why);

// GNU tar's listing of `path`, a tar compressed by gzip (or xz when `xz`), read into `entries`.
// Empty when listed whole; else why not, for the log. `stop`, asked while tar runs, ends it
// ("stopped" is then the reason and `stopped` true). Bounded in time and output. GNU tar reads the
// package from its standard input, and `readSoFar`, when given, is told how many of the package's
// bytes it has read so far, and of how many, as it reads them: a listing's lines come at once for
// small entries and not at all while a large one is read. Any thread but the screen's: the listing
// takes as long as unpacking the package.
QString list(const QString& path, bool xz, std::vector<PackageEntry>& entries, const std::function<bool()>& stop,
             bool* stopped, const std::function<void(qint64 read, qint64 total)>& readSoFar = nullptr);

// Where GNU tar's reading `gnuTar` differs from the archive library's `library`: the first entry
// whose name's bytes, type, link target or size differ, or the count of entries; empty when the
// two agree.
QString difference(const std::vector<PackageEntry>& library, const std::vector<PackageEntry>& gnuTar);

// Where GNU tar's reading `gnuTar` of a package the program wrote differs from the entries
// `written` it wrote: as difference(), and each entry's permission bits as the writer writes them
// (a symbolic link's all set, no set-user or set-group bit).
QString writtenDifference(const std::vector<PackageEntry>& written, const std::vector<PackageEntry>& gnuTar);

}  // namespace PackageListing
