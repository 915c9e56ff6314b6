/*
 * Builds test archives in memory and returns their bytes. tarball has libarchive write tar or cpio
 * entries through gzip or xz. rar4 and rar5 write RAR headers byte by byte, using little-endian
 * and variable-length integers and zlib's CRC-32. RawTar appends 512-byte ustar headers and their
 * padded data to m_bytes in the order its methods are called. tar() then closes the result, and
 * gz() or xz() pass it through compressed. make picks a writer by Kind, and name and extension
 * label each kind.
 */
#include "tests/support/packagearchives.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace {

// Each entry is a regular file with mode 0755 and a fixed modification time rather than the
// clock's. libarchive writes into a fixed 64 MiB buffer and sets `used` to the bytes it wrote, and
// only those bytes are returned. `cpio` selects the newc format in place of restricted pax.
std::string tarball(bool xz, const PackageArchives::Files& files, bool cpio = false)
{
    archive* writer = archive_write_new();
    if (cpio)
        archive_write_set_format_cpio_newc(writer);
    else
        archive_write_set_format_pax_restricted(writer);
    if (xz)
        archive_write_add_filter_xz(writer);
    else
        archive_write_add_filter_gzip(writer);
    std::vector<char> buffer(64 << 20);
    size_t used = 0;
    if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer));
    for (const auto& [name, content] : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_size(entry, la_int64_t(content.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0755);
        archive_entry_set_mtime(entry, 1765400000, 0);
        archive_write_header(writer, entry);
        archive_write_data(writer, content.data(), content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return std::string(buffer.data(), used);
}

uint32_t crc32Of(const std::string& bytes)
{
    // The inner crc32 call gives zlib's initial value, so this is the plain CRC-32 of `bytes`.
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// Little-endian, low 16 bits only: 0x1234 gives the bytes 0x34 then 0x12.
void put16(std::string& out, uint32_t v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

// Two little-endian halves, low half first: 0x5b8a0000 gives 00 00 8a 5b.
void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

using PackageArchives::RarEntry;

// Wraps name/content pairs as RAR file entries with no link target.
std::vector<RarEntry> plainFiles(const PackageArchives::Files& files)
{
    std::vector<RarEntry> entries;
    for (const auto& [name, content] : files)
        entries.push_back({RarEntry::File, name, content, ""});
    return entries;
}

// RAR 4: marker, main header, a stored file header and its data per entry, end of archive. Each
// header starts with the low half of the CRC-32 of the rest of it.
std::string rar4(const std::vector<RarEntry>& entries)
{
    // Prefixes a header with the low 16 bits of its body's CRC-32, which is the RAR 4 header
    // check.
    const auto block = [](const std::string& body) {
        std::string out;
        put16(out, crc32Of(body) & 0xffff);
        return out + body;
    };
    // The length is given explicitly so that the embedded NUL byte is kept.
    std::string out("Rar!\x1a\x07\x00", 7);
    std::string main;
    // Main header type 0x73, with a size of 13: CRC 2, type 1, flags 2, size 2, then 2 and 4
    // reserved bytes.
    main += char(0x73);
    put16(main, 0);       // flags
    put16(main, 13);      // header size
    put16(main, 0);
    put32(main, 0);
    out += block(main);
    for (const RarEntry& entry : entries) {
        if (entry.type == RarEntry::Hardlink)
            throw std::invalid_argument("RAR 4 has no hard links");
        const std::string& name = entry.name;
        // A symbolic link keeps its target as its data.
        const std::string& content = entry.type == RarEntry::Symlink ? entry.target : entry.content;
        const bool folder = entry.type == RarEntry::Folder;
        std::string head;
        head += char(0x74);
        put16(head, 0x8000 | (folder ? 0x00e0 : 0));  // long block: data follows; a folder
        // The fixed part is 32 bytes: CRC 2, type 1, flags 2, size 2, packed 4, unpacked 4, OS 1,
        // CRC 4, time 4, version 1, method 1, name length 2, attributes 4. A 3-byte name gives 35.
        put16(head, uint32_t(32 + name.size()));     // header size
        put32(head, uint32_t(content.size()));       // packed
        put32(head, uint32_t(content.size()));       // unpacked
        head += char(3);                             // Unix
        put32(head, crc32Of(content));
        put32(head, 0x5b8a0000);                     // DOS time
        head += char(20);                            // version needed
        head += char(0x30);                          // stored
        put16(head, uint32_t(name.size()));
        // Unix mode bits: 040755 for a folder, 0120777 for a symbolic link, 0100755 for a file.
        put32(head, folder ? 040755 : entry.type == RarEntry::Symlink ? 0120777 : 0100755);
        head += name;
        out += block(head) + content;
    }
    std::string end;
    // End-of-archive header 0x7b, sized 7 (CRC 2, type 1, flags 2, size 2).
    end += char(0x7b);
    put16(end, 0x4000);
    put16(end, 7);
    return out + block(end);
}

// Seven bits per byte, low bits first, with the high bit set while more follow. For example, 300
// gives 0xAC 0x02. Because the loop is a do-while, zero still writes a single 0x00 byte.
void putVint(std::string& out, uint64_t v)
{
    do {
        uint8_t byte = v & 0x7f;
        v >>= 7;
        if (v)
            byte |= 0x80;
        out += char(byte);
    } while (v);
}

// RAR 5: signature, main header, a stored file header and its data per entry, end of archive. Each
// header is its CRC-32, its size and its fields, the CRC covering size and fields. A link has no
// data, and its target in a redirection record.
std::string rar5(const std::vector<RarEntry>& entries)
{
    // The CRC-32 covers the size vint and the fields, but not itself.
    const auto header = [](const std::string& fields) {
        std::string sized;
        putVint(sized, fields.size());
        sized += fields;
        std::string out;
        put32(out, crc32Of(sized));
        return out + sized;
    };
    // The RAR 5 signature is 8 bytes, one more than RAR 4's.
    std::string out("Rar!\x1a\x07\x01\x00", 8);
    std::string main;
    putVint(main, 1);  // main archive header
    putVint(main, 0);  // header flags
    putVint(main, 0);  // archive flags
    out += header(main);
    for (const RarEntry& entry : entries) {
        const std::string& name = entry.name;
        const bool link = entry.type == RarEntry::Symlink || entry.type == RarEntry::Hardlink;
        const bool folder = entry.type == RarEntry::Folder;
        // Links and folders carry no data, so their sizes are 0 and any CRC is that of empty
        // bytes.
        const std::string content = link || folder ? std::string() : entry.content;
        std::string extra;
        if (link) {
            std::string redirection;
            putVint(redirection, 5);                                          // redirection record
            putVint(redirection, entry.type == RarEntry::Symlink ? 1 : 4);   // Unix symbolic link, hard link
            putVint(redirection, 0);                                          // flags
            putVint(redirection, entry.target.size());
            redirection += entry.target;
            putVint(extra, redirection.size());
            extra += redirection;
        }
        std::string file;
        putVint(file, 2);  // file header
        putVint(file, (extra.empty() ? 0 : 0x0001) | 0x0002);  // an extra area; a data area follows
        if (!extra.empty())
            putVint(file, extra.size());
        putVint(file, content.size());
        putVint(file, folder ? 0x0001 : 0x0004);  // file flags: a folder, or CRC-32 present
        putVint(file, content.size());            // unpacked size
        putVint(file, folder ? 040755 : entry.type == RarEntry::Symlink ? 0120777 : 0100755);  // attributes
        // A folder has no CRC field, which matches file flag 0x0001 without 0x0004.
        if (!folder)
            put32(file, crc32Of(content));
        putVint(file, 0);  // version 0, stored
        putVint(file, 1);  // Unix
        putVint(file, name.size());
        file += name + extra;
        out += header(file) + content;
    }
    // End-of-archive header: type 5, header flags 0, archive-end flags 0.
    std::string end;
    putVint(end, 5);
    putVint(end, 0);
    putVint(end, 0);
    return out + header(end);
}

}  // namespace

namespace PackageArchives {

// The RAR kinds go through plainFiles, so they hold only regular files. CpioGz uses tarball with
// its cpio switch on. The empty return is reached only for a value outside the enum.
std::string make(Kind kind, const Files& files)
{
    switch (kind) {
    case Kind::TarGz:
        return tarball(false, files);
    case Kind::TarXz:
        return tarball(true, files);
    case Kind::Rar4:
    case Kind::Rar5:
        return makeRar(kind, plainFiles(files));
    case Kind::CpioGz:
        return tarball(false, files, true);
    }
    return {};
}

// Any kind other than the two RAR kinds throws invalid_argument.
std::string makeRar(Kind kind, const std::vector<RarEntry>& entries)
{
    if (kind == Kind::Rar4)
        return rar4(entries);
    if (kind == Kind::Rar5)
        return rar5(entries);
    throw std::invalid_argument("not a RAR kind");
}

// The generator is seeded with 7, so the noise is the same on every run. With the default 200000,
// the binary gets 100000 random bytes and README at least 100000 bytes, in whole lines, of
// repeated text.
Files programFiles(size_t bytes)
{
    std::mt19937 random(7);
    std::string noise(bytes / 2, '\0');
    for (char& c : noise)
        c = char(random());
    std::string text;
    while (text.size() < bytes / 2)
        text += "mould-monitor build 2026-12-10\n";
    return {{"bin-VAV/mould-monitor", noise}, {"bin-VAV/README", text}, {"bin-VAV/empty.log", ""}};
}

namespace {

// Pads to the next multiple of 512 bytes. For example, 700 bytes get 324 zeros, giving 1024, while
// 0 or 512 bytes get none.
std::string padded(const std::string& bytes)
{
    return bytes + std::string((512 - bytes.size() % 512) % 512, '\0');
}

// Fields sit at their ustar offsets: name 0, mode 100, uid 108, gid 116, size 124 (11 octal
// digits), mtime 136, type 156, link 157, magic and version 257. Names and links are cut at 100
// bytes.
std::string header(const std::string& name, char type, unsigned long long size, const std::string& link)
{
    std::string h(512, '\0');
    h.replace(0, std::min<size_t>(name.size(), 100), name, 0, 100);
    h.replace(100, 8, "0000644", 8);
    h.replace(108, 8, "0000000", 8);
    h.replace(116, 8, "0000000", 8);
    char number[16];
    std::snprintf(number, sizeof number, "%011llo", size);
    h.replace(124, 12, number, 12);
    h.replace(136, 12, "15077030400", 12);
    h[156] = type;
    h.replace(157, std::min<size_t>(link.size(), 100), link, 0, 100);
    h.replace(257, 8, "ustar\0" "00", 8);
    // The checksum is summed with its own field set to spaces. Six octal digits and a NUL are then
    // written over it, which leaves the eighth byte a space.
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (const char c : h)
        sum += static_cast<unsigned char>(c);
    std::snprintf(number, sizeof number, "%06o", sum);
    h.replace(148, 7, number, 7);
    return h;
}

}  // namespace

// `declared` changes only the size in the header. The data that follows is still `content`, padded
// by its real length.
RawTar& RawTar::entry(const std::string& name, char type, const std::string& content, const std::string& link,
                      long long declared)
{
    m_bytes += header(name, type, declared < 0 ? content.size() : (unsigned long long)(declared), link);
    m_bytes += padded(content);
    return *this;
}

namespace {

// The record's length counts its own digits, so the loop settles it. " path=abc\n" is 10 bytes:
// the guess 11 has two digits, giving 12, and 12 also has two digits, so the record is "12
// path=abc\n".
std::string paxBody(const std::vector<std::pair<std::string, std::string>>& records)
{
    std::string body;
    for (const auto& [keyword, value] : records) {
        const std::string record = " " + keyword + "=" + value + "\n";
        size_t length = record.size() + 1;
        while (std::to_string(length).size() + record.size() != length)
            length = std::to_string(length).size() + record.size();
        body += std::to_string(length) + record;
    }
    return body;
}

// `h` with its checksum made anew.
void checksummed(std::string& h)
{
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (const char c : h)
        sum += static_cast<unsigned char>(c);
    char number[16];
    std::snprintf(number, sizeof number, "%06o", sum);
    h.replace(148, 7, number, 7);
}

// Writes `width - 1` zero-padded octal digits and ends the field with a NUL. For example, width 8
// and mode 0666 give "0000666" and a NUL.
void octal(std::string& h, size_t at, size_t width, long long value)
{
    char number[32];
    std::snprintf(number, sizeof number, "%0*llo", int(width - 1), value);
    h.replace(at, width - 1, number, width - 1);
    h[at + width - 1] = '\0';
}

}  // namespace

RawTar& RawTar::pax(const std::vector<std::pair<std::string, std::string>>& records)
{
    return entry("PaxHeader", 'x', paxBody(records));
}

RawTar& RawTar::paxGlobal(const std::vector<std::pair<std::string, std::string>>& records)
{
    return entry("GlobalHead", 'g', paxBody(records));
}

// Mode, devmajor (329) and devminor (337) are written over the plain header, so the checksum must
// be made again afterwards.
RawTar& RawTar::device(const std::string& name, int major, int minor, int mode)
{
    std::string h = header(name, '3', 0, "");
    octal(h, 100, 8, mode);
    octal(h, 329, 8, major);
    octal(h, 337, 8, minor);
    checksummed(h);
    m_bytes += h;
    return *this;
}

// Uses the old GNU magic "ustar  \0". Its sparse map starts at 386, with 24 bytes per region
// (offset, then length), and it keeps only the first 4 regions. The real size goes at 483. The
// stored data is `stored` bytes of `fill`.
RawTar& RawTar::oldGnuSparse(const std::string& name, size_t stored, long long realSize,
                             const std::vector<std::pair<long long, long long>>& map, char fill)
{
    std::string h = header(name, 'S', stored, "");
    h.replace(257, 8, "ustar  \0", 8);
    for (size_t i = 0; i < map.size() && i < 4; ++i) {
        octal(h, 386 + 24 * i, 12, map[i].first);
        octal(h, 386 + 24 * i + 12, 12, map[i].second);
    }
    octal(h, 483, 12, realSize);
    checksummed(h);
    m_bytes += h;
    m_bytes += padded(std::string(stored, fill));
    return *this;
}

RawTar& RawTar::gnuLongName(const std::string& name)
{
    // Data is the name plus a NUL, under the conventional ././@LongLink header name.
    return entry("././@LongLink", 'L', name + '\0');
}

RawTar& RawTar::gnuLongLink(const std::string& link)
{
    return entry("././@LongLink", 'K', link + '\0');
}

// Nothing is padded or given a header here: callers align the bytes themselves.
RawTar& RawTar::raw(const std::string& bytes)
{
    m_bytes += bytes;
    return *this;
}

std::string RawTar::tar() const
{
    // Two 512-byte zero blocks mark the end of the tar.
    return m_bytes + std::string(1024, '\0');
}

std::string RawTar::gz() const
{
    return compressed(tar(), false);
}

std::string RawTar::xz() const
{
    return compressed(tar(), true);
}

// libarchive's raw format writes a single unnamed entry's data through the filter alone. The
// output buffer is the input's size plus 1 MiB.
std::string compressed(const std::string& bytes, bool xz)
{
    archive* writer = archive_write_new();
    archive_write_set_format_raw(writer);
    if (xz)
        archive_write_add_filter_xz(writer);
    else
        archive_write_add_filter_gzip(writer);
    std::vector<char> buffer(bytes.size() + (1 << 20));
    size_t used = 0;
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(writer, entry);
    archive_write_data(writer, bytes.data(), bytes.size());
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    return std::string(buffer.data(), used);
}

const char* name(Kind kind)
{
    switch (kind) {
    case Kind::TarGz:
        return "tar.gz";
    case Kind::TarXz:
        return "tar.xz";
    case Kind::Rar4:
        return "RAR 4";
    case Kind::Rar5:
        return "RAR 5";
    case Kind::CpioGz:
        return "cpio.gz";
    }
    return "";
}

// CpioGz takes the tar.gz extension, and the default case serves both RAR kinds.
const char* extension(Kind kind)
{
    switch (kind) {
    case Kind::TarGz:
    case Kind::CpioGz:
        return ".tar.gz";
    case Kind::TarXz:
        return ".tar.xz";
    default:
        return ".rar";
    }
}

}  // namespace PackageArchives
