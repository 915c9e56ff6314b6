/*
 * Turns GNU tar's verbose, C-quoted listing of a tar package into PackageEntry values and compares
 * them with the archive library's reading. list() feeds the package to tar on standard input, with
 * bounds on time and output, and splits the output into lines. parseLine() rebuilds each line's
 * type, permission bits, size, name and link target as raw bytes, using typeOf, unquote and
 * permOf. difference() reports the first entry where the two readings disagree, and
 * writtenDifference() also checks permission bits for a package the program wrote itself.
 */
#include "settings/packagelisting.h"

#include "core/shellrunner.h"
#include "settings/packagerules.h"

#include <QFileInfo>

namespace {

using Type = PackageEntry::Type;

// The listing's longest: a line of fields for each entry, and each byte of the names written as
// \ooo at worst.
constexpr qint64 kMaxListingBytes = qint64(PackageRules::kMaxEntries) * 96 + 4 * PackageRules::kMaxAllNameBytes;
// Listing a package of 512 MB takes well under a minute on the panel PC; the operator's 取消 ends
// it sooner.
constexpr int kListingTimeoutMs = 10 * 60 * 1000;

// Maps the first character of the mode field to a type; any other character gives Unknown, which
// PackageRules::entryFault refuses.
Type typeOf(char c)
{
    switch (c) {
    case '-':
    case 'C':  // a contiguous file, which GNU tar unpacks as a regular one
        return Type::File;
    case 'd':
        return Type::Folder;
    case 'l':
        return Type::Symlink;
    case 'h':
        return Type::Hardlink;
    case 'c':
    case 'b':
        return Type::Device;
    case 'p':
        return Type::Fifo;
    case 's':
        return Type::Socket;
    default:
        return Type::Unknown;
    }
}

// A string in the C quoting style from `at` (its opening quote) into `out`; `at` then stands past
// its closing quote. False when it does not read so.
bool unquote(const QByteArray& line, int& at, QByteArray& out)
{
    // Example: the text "a\303\251" reads back as the bytes 'a', 0xC3, 0xA9, and `at` ends just
    // past the closing quote.
    if (at >= line.size() || line.at(at) != '"')
        return false;
    ++at;
    while (at < line.size()) {
        const char c = line.at(at++);
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= line.size())
            return false;
        const char e = line.at(at++);
        switch (e) {
        case '\\':
        case '"':
        case '\'':
        case '?':
            out += e;
            break;
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        default: {
            // An octal escape is exactly three digits and its first is 0 to 3, so the value stays
            // below 256; "\303" gives 3*64+0*8+3 = 195.
            if (e < '0' || e > '3' || at + 2 > line.size())
                return false;
            int value = e - '0';
            for (int k = 0; k < 2; ++k) {
                const char d = line.at(at++);
                if (d < '0' || d > '7')
                    return false;
                value = value * 8 + (d - '0');
            }
            // A \000 escape is refused, so no name read here holds a zero byte.
            if (value == 0)
                return false;
            out += char(value);
        }
        }
    }
    // The line ended inside the quotes.
    return false;
}

// The permission bits of a mode field such as "-rwsr-xr-t".
int permOf(const QByteArray& mode)
{
    // The mode is assumed to be 10 characters; parseLine checks that before calling. Example
    // "-rwsr-xr-t": 's' sets 0100 and 04000, 't' sets 01 and 01000, giving 05755. A capital 'S' or
    // 'T' sets only the special bit.
    int perm = 0;
    for (int i = 0; i < 9; ++i) {
        const char c = mode.at(1 + i);
        const int bit = 1 << (8 - i);
        const bool execute = i % 3 == 2;
        if (c == (i % 3 == 0 ? 'r' : i % 3 == 1 ? 'w' : 'x'))
            perm |= bit;
        if (execute && (c == 's' || c == 't'))
            perm |= bit;
        if (execute && c != 'x' && c != '-') {
            const int special = i == 2 ? 04000 : i == 5 ? 02000 : 01000;
            perm |= special;
        }
    }
    return perm;
}

bool allDigits(const QByteArray& field)
{
    if (field.isEmpty())
        return false;
    for (const char c : field)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The entry for the log; with `bytes`, its name and target as escaped bytes.
QString described(const PackageEntry& e, bool bytes = false)
{
    // Escaped bytes are used when two differing names would print alike.
    const auto show = [bytes](const QByteArray& name) { return bytes ? PackageRules::escaped(name) : PackageRules::shown(name); };
    QString text = QStringLiteral("%1 %2 of %3 bytes").arg(PackageRules::typeName(e.type), show(e.name)).arg(e.size);
    if (e.type == Type::Symlink || e.type == Type::Hardlink)
        text += QStringLiteral(" to %1").arg(show(e.target));
    return text;
}

}  // namespace

namespace PackageListing {

bool parseLine(const QByteArray& line, PackageEntry& entry, QString* why)
{
    const auto fail = [&](const char* reason) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(QLatin1String(reason), PackageRules::shown(line.left(200)));
        return false;
    };
    // The fields before the name: mode, owner, size, then the time (two fields, or one number
    // for a time tar cannot show as a date); none holds a quote.
    const int quote = line.indexOf('"');
    // Searching for the first quote is sound because no field before the name can hold one.
    if (quote < 0)
        return fail("a line of GNU tar's listing without a quoted name");
    // simplified() collapses the runs of blanks tar uses to align columns, so the fields split on
    // single spaces.
    const QList<QByteArray> fields = line.left(quote).simplified().split(' ');
    // Requiring a blank before the quote and a quote at the end refuses lines where the name is
    // glued to a field or followed by stray text.
    if (fields.size() < 4 || fields.size() > 5 || fields.at(0).size() != 10 || !line.endsWith('"')
        || line.at(quote - 1) != ' ')
        return fail("a line of GNU tar's listing that does not read as one entry");
    const QList<QByteArray> owner = fields.at(1).split('/');
    if (owner.size() != 2 || !allDigits(owner.at(0)) || !allDigits(owner.at(1)))
        return fail("a line of GNU tar's listing without a numeric owner");
    entry = PackageEntry{};
    entry.type = typeOf(fields.at(0).at(0));
    entry.perm = permOf(fields.at(0));
    // Only these types carry a plain byte count in the third field; for other types that field
    // holds something else and is not read.
    if (entry.type == Type::File || entry.type == Type::Folder || entry.type == Type::Symlink
        || entry.type == Type::Hardlink) {
        bool number = allDigits(fields.at(2));
        entry.size = fields.at(2).toLongLong(&number);
        if (!number)
            return fail("a line of GNU tar's listing without a size");
    }
    int at = quote;
    if (!unquote(line, at, entry.name))
        return fail("a name in GNU tar's listing that does not read in the C quoting style");
    // What follows the name's closing quote must be empty, or a link joint followed by a quoted
    // target.
    const QByteArray rest = line.mid(at);
    if (rest.isEmpty())
        return entry.type != Type::Symlink && entry.type != Type::Hardlink
                   ? true
                   : fail("a link without its target in GNU tar's listing");
    const QByteArray joint = entry.type == Type::Symlink ? QByteArrayLiteral(" -> ")
                                                         : entry.type == Type::Hardlink ? QByteArrayLiteral(" link to ")
                                                                                        : QByteArray();
    if (joint.isEmpty() || !rest.startsWith(joint))
        return fail("more after the name in GNU tar's listing than a link target");
    at += joint.size();
    // The target must end the line exactly; trailing bytes are refused.
    if (!unquote(line, at, entry.target) || at != line.size())
        return fail("a link target in GNU tar's listing that does not read in the C quoting style");
    return true;
}

QString list(const QString& path, bool xz, std::vector<PackageEntry>& entries, const std::function<bool()>& stop,
             bool* stopped, const std::function<void(qint64 read, qint64 total)>& readSoFar)
{
    // The package on standard input ("--file -"), so that the bytes GNU tar has read are counted as
    // they go to it.
    const QStringList args = {QStringLiteral("--list"),
                              QStringLiteral("--verbose"),
                              QStringLiteral("--numeric-owner"),
                              QStringLiteral("--full-time"),
                              QStringLiteral("--quoting-style=c"),
                              xz ? QStringLiteral("--xz") : QStringLiteral("--gzip"),
                              QStringLiteral("--file"),
                              QStringLiteral("-")};
    // The package's size on disk is the total reported to the progress callback.
    const qint64 total = QFileInfo(path).size();
    const ShellRunner::ReadingResult listed = ShellRunner::runReading(
        QStringLiteral("tar"), args, {QStringLiteral("LC_ALL=C"), QStringLiteral("TAR_OPTIONS")}, kListingTimeoutMs,
        kMaxListingBytes, stop, nullptr, QFileInfo(path).absoluteFilePath(),
        readSoFar ? std::function<void(qint64)>([&](qint64 read) { readSoFar(read, total); }) : nullptr);
    // `stopped` is set before any other outcome, so the caller can tell a cancel from a failure.
    if (stopped)
        *stopped = listed.stopped;
    if (listed.stopped)
        return QStringLiteral("stopped");
    if (!listed.started)
        return QStringLiteral("GNU tar could not be started to list it");
    if (listed.tooMuch)
        return QStringLiteral("GNU tar's listing of it is longer than %1 bytes").arg(kMaxListingBytes);
    if (!listed.ok())
        return QStringLiteral("GNU tar cannot list it (status %1): %2")
            .arg(listed.exitCode)
            .arg(PackageRules::shown(listed.errors.left(400).trimmed()));
    // A final line without a newline means the output was cut off, so it is not parsed as a whole
    // entry.
    if (!listed.output.isEmpty() && !listed.output.endsWith('\n'))
        return QStringLiteral("GNU tar's listing of it ends within a line");
    QList<QByteArray> lines = listed.output.split('\n');
    // Output that ends in '\n' splits into one extra empty element, which is dropped here; empty
    // output becomes zero entries.
    lines.removeLast();
    // The entry count is checked before parsing, so an oversized listing is refused without
    // building its entries.
    if (lines.size() > PackageRules::kMaxEntries)
        return QStringLiteral("GNU tar lists more than %1 entries").arg(PackageRules::kMaxEntries);
    entries.clear();
    entries.reserve(size_t(lines.size()));
    for (const QByteArray& line : qAsConst(lines)) {
        PackageEntry entry;
        QString why;
        // One unreadable line refuses the whole listing; entries read so far are left in
        // `entries`, but the reason returned is non-empty.
        if (!parseLine(line, entry, &why))
            return why;
        entries.push_back(entry);
    }
    // GNU tar stops at the tar's end, before the padding and the compression's trailer.
    if (readSoFar)
        readSoFar(total, total);
    return QString();
}

QString difference(const std::vector<PackageEntry>& library, const std::vector<PackageEntry>& gnuTar)
{
    // Entries are compared in order up to the shorter list, so a missing or extra entry shows as
    // the first shifted mismatch before any count difference.
    const size_t common = std::min(library.size(), gnuTar.size());
    for (size_t i = 0; i < common; ++i) {
        const PackageEntry& a = library[i];
        const PackageEntry& b = gnuTar[i];
        const bool linked = a.type == Type::Symlink || a.type == Type::Hardlink;
        // Link targets are compared only when the library reads a link; size, name bytes and type
        // are compared for every entry.
        if (a.name != b.name || a.type != b.type || a.size != b.size || (linked && a.target != b.target)) {
            // Names of other bytes may read alike ("café" composed and decomposed, a Kelvin sign
            // and a "K"): then as bytes.
            const auto form = [](const PackageEntry& e) {
                // NFKC folding is used only to decide whether the two descriptions would look
                // identical to a reader; the comparison itself is on raw bytes.
                return described(e).normalized(QString::NormalizationForm_KC);
            };
            const bool alike = form(a) == form(b);
            return QStringLiteral("GNU tar reads entry %1 as %2, the archive library as %3")
                .arg(i + 1)
                .arg(described(b, alike), described(a, alike));
        }
    }
    if (library.size() != gnuTar.size())
        return QStringLiteral("GNU tar reads %1 entries, the archive library %2").arg(gnuTar.size()).arg(library.size());
    return QString();
}

QString writtenDifference(const std::vector<PackageEntry>& written, const std::vector<PackageEntry>& gnuTar)
{
    // When difference() is empty the two lists have the same length, so gnuTar[i] below is always
    // in range.
    const QString differs = difference(written, gnuTar);
    if (!differs.isEmpty())
        return differs;
    for (size_t i = 0; i < written.size(); ++i) {
        // The writer's bits: 0777 for a symbolic link; otherwise set-user and set-group are
        // cleared and the sticky bit kept, so 04755 is expected as 0755.
        const int perm = written[i].type == Type::Symlink ? 0777 : written[i].perm & 01777;
        if (gnuTar[i].perm != perm)
            return QStringLiteral("GNU tar reads entry %1 (%2) with mode %3, written with %4")
                .arg(i + 1)
                .arg(PackageRules::shown(written[i].name))
                .arg(gnuTar[i].perm, 4, 8, QLatin1Char('0'))
                .arg(perm, 4, 8, QLatin1Char('0'));
    }
    return QString();
}

}  // namespace PackageListing
