// Update packages for tests, made in memory: tar.gz and tar.xz by libarchive, RAR 4 and RAR 5 by
// hand (no RAR writer is packaged), their files stored uncompressed with their CRC-32s, as rar
// writes them with -m0. Each reads back whole through libarchive.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace PackageArchives {

// CpioGz: a gzip-compressed cpio archive, whose leading bytes are those of a tar.gz.
enum class Kind { TarGz, TarXz, Rar4, Rar5, CpioGz };

using Files = std::vector<std::pair<std::string, std::string>>;  // name, content

std::string make(Kind kind, const Files& files);

// An entry of a hand-made RAR: a file, a folder, or a symbolic or hard link to `target`, stored as
// rar stores them (a RAR 4 link's target as its data, a RAR 5 link in a redirection record).
struct RarEntry {
    enum Type { File, Folder, Symlink, Hardlink };
    Type type = File;
    std::string name;
    std::string content;  // of a file
    std::string target;   // of a link
};
// A RAR 4 or RAR 5 of `entries`. RAR 4 has no hard links: asked for one, it throws.
std::string makeRar(Kind kind, const std::vector<RarEntry>& entries);

// A few files of a program folder, some of them incompressible, about `bytes` in all.
Files programFiles(size_t bytes = 200000);

// A tar written header by header, for archives libarchive's writer cannot make: a GNU long name
// or long link name beside a pax record, a hard link that declares a size, names of any bytes.
// Headers are ustar, with their checksums.
class RawTar {
public:
    // An entry of ustar type `type` ('0' file, '1' hard link, '2' symbolic link, '5' folder)
    // holding `content`; `declared`, when not negative, is the size its header gives instead.
    RawTar& entry(const std::string& name, char type, const std::string& content = {},
                  const std::string& link = {}, long long declared = -1);
    // A pax extended header ('x') with `records` (keyword, value) for the entry that follows.
    RawTar& pax(const std::vector<std::pair<std::string, std::string>>& records);
    // A GNU long name ('L') or long link name ('K') for the entry that follows.
    RawTar& gnuLongName(const std::string& name);
    RawTar& gnuLongLink(const std::string& link);
    // A character device node `major`,`minor` with mode `mode`.
    RawTar& device(const std::string& name, int major, int minor, int mode);
    // A pax global header ('g') with `records`, for every entry after it.
    RawTar& paxGlobal(const std::vector<std::pair<std::string, std::string>>& records);
    // An old GNU sparse file ('S'): `stored` bytes of `fill` stored, `realSize` in all, its map the
    // regions (offset, length) given (at most 4).
    RawTar& oldGnuSparse(const std::string& name, size_t stored, long long realSize,
                         const std::vector<std::pair<long long, long long>>& map, char fill = 'A');
    // Bytes as they are, for entries written inside another's data.
    RawTar& raw(const std::string& bytes);
    // The headers so far, without the tar's end.
    const std::string& bytes() const { return m_bytes; }
    // The whole tar, closed by two zero blocks, and gzip- or xz-compressed.
    std::string tar() const;
    std::string gz() const;
    std::string xz() const;

private:
    std::string m_bytes;
};

// `bytes` through libarchive's gzip or xz filter.
std::string compressed(const std::string& bytes, bool xz);

const char* name(Kind kind);
// The extension of a package of this kind: ".tar.gz", ".tar.xz" or ".rar".
const char* extension(Kind kind);

}  // namespace PackageArchives
