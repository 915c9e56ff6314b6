#include "settings/packagecheck.h"

#include "core/platformutils.h"
#include "core/runaside.h"
#include "core/utf8locale.h"
#include "settings/packagelisting.h"
#include "settings/packagerules.h"
#include "settings/packagewriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include <locale.h>

namespace {

constexpr size_t kReadBlock = 64 * 1024;
// The most a package may unpack to. The install folder with the program, its libraries and its
// pictures takes a few hundred MB; a download may bring 512 MB packed.
constexpr qint64 kUnpackedLimitBytes = qint64(2) << 30;
// What the tar stream of a gzip package may hold after the tar's end: the padding of its last
// record (10 KiB by default, 1 MiB at the largest blocking tar offers), with room to spare.
constexpr qint64 kTarTrailerBytes = 16 * 1024 * 1024;

std::function<void()>& checkHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void(const char*, qint64, qint64)>& bytesHook()
{
    static std::function<void(const char*, qint64, qint64)> hook;
    return hook;
}

QString text(const char* source)
{
    return QCoreApplication::translate("PendingPackage", source);
}

using PendingPackage::stopAsked;

// The C locale in the calling thread for the span of an object, where `wanted`, so that the archive
// library hands a tar's names and link targets over as the bytes stored. The names of a pax header
// are UTF-8, which the library converts into the thread's locale and composes on the way ("cafe"
// and a combining accent come as "café"), while GNU tar unpacks the bytes stored. In the C locale
// that conversion fails for every name that is not ASCII, and the library then gives the name as
// stored, with a warning; names in other headers are taken as they are in any locale.
class StoredNames {
public:
    explicit StoredNames(bool wanted)
    {
        // Made once and kept: threads use it side by side.
        static const locale_t plain = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
        if (wanted && plain)
            m_previous = ::uselocale(plain);
    }
    ~StoredNames()
    {
        if (m_previous)
            ::uselocale(m_previous);
    }
    StoredNames(const StoredNames&) = delete;
    StoredNames& operator=(const StoredNames&) = delete;

private:
    locale_t m_previous = locale_t(0);
};

bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// The gzip stream of `path` inflated to its end, member after member, each against its CRC-32 and
// length; the archive library does not look at them. Only zero bytes may follow the last member.
// Stops as soon as more than `maxBytes` have come out, or on a cancel.
enum class Inflated { Whole, Damaged, TooLarge, Cancelled };
// `readSoFar` is told the bytes of the file read, and of how many, after each block.
Inflated gzipStreamWhole(const QString& path, qint64 maxBytes, const std::atomic<bool>* cancel,
                         const std::function<void(qint64, qint64)>& readSoFar)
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
        if (stopAsked(cancel))
            return Inflated::Cancelled;
        if (stream.avail_in == 0) {
            in = file.read(qint64(kReadBlock));
            if (in.isEmpty())
                return !inMember && file.error() == QFileDevice::NoError ? Inflated::Whole : Inflated::Damaged;
            readSoFar(file.pos(), file.size());
            if (checkHook())
                checkHook()();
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

// What the archive library reads of an entry, as the rules and GNU tar's listing take it.
PackageEntry entryOf(archive_entry* entry)
{
    PackageEntry e;
    const char* name = archive_entry_pathname(entry);
    e.name = name ? QByteArray(name) : QByteArray(archive_entry_pathname_utf8(entry));
    if (archive_entry_size_is_set(entry))
        e.size = archive_entry_size(entry);
    e.perm = int(archive_entry_perm(entry) & 07777);
    e.mtime = archive_entry_mtime(entry);
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        e.type = PackageEntry::Type::Hardlink;
        e.target = hardlink;
        return e;
    }
    switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
        e.type = PackageEntry::Type::Folder;
        break;
    case AE_IFREG:
        e.type = PackageEntry::Type::File;
        break;
    case AE_IFLNK:
        e.type = PackageEntry::Type::Symlink;
        if (const char* target = archive_entry_symlink(entry))
            e.target = target;
        break;
    case AE_IFCHR:
    case AE_IFBLK:
        e.type = PackageEntry::Type::Device;
        break;
    case AE_IFIFO:
        e.type = PackageEntry::Type::Fifo;
        break;
    case AE_IFSOCK:
        e.type = PackageEntry::Type::Socket;
        break;
    default:
        // A tar hard link with an empty target comes without a target and without a file type.
        e.type = PackageEntry::Type::Unknown;
        break;
    }
    return e;
}

// How far a check has got, from its steps that run side by side: the reading of the package sent
// (and the writing of the one placed in its stead), GNU tar's listing of the package sent (beside
// the reading), its gzip stream read back against its checksums, and GNU tar's listing of the
// written package once it is ended. Each step tells the fraction of its bytes it has read; the bar
// shows their sum, each weighted by about the time it takes. Any thread.
class Shares {
public:
    enum Step { Reading, SentListing, GzipStream, WrittenListing, kSteps };

    Shares(const PendingPackage::Progress& progress, bool listed, bool gzip, bool written)
        : m_progress(progress)
    {
        const double weights[kSteps] = {0.6, listed ? 0.1 : 0.0, gzip ? 0.15 : 0.0, written ? 0.15 : 0.0};
        double all = 0;
        for (const double w : weights)
            all += w;
        for (int i = 0; i < kSteps; ++i)
            m_weight[i] = weights[i] / all;
    }

    // `fraction` (0 to 1) of the step's bytes read.
    void done(Step step, double fraction)
    {
        m_done[step] = int(std::clamp(fraction, 0.0, 1.0) * kScale);
        double sum = 0;
        for (int i = 0; i < kSteps; ++i)
            sum += m_weight[i] * m_done[i] / kScale;
        m_progress.at(sum);
    }
    // `read` of the step's `total` bytes read, told to the bar and to the tests' hook.
    void read(Step step, qint64 read, qint64 total)
    {
        static const char* const names[kSteps] = {"reading", "listing", "gzip stream", "written listing"};
        done(step, double(read) / double(std::max<qint64>(1, total)));
        PendingPackage::bytesRead(names[step], read, total);
    }

private:
    static constexpr int kScale = 1 << 20;
    const PendingPackage::Progress m_progress;
    double m_weight[kSteps] = {};
    std::atomic<int> m_done[kSteps] = {};  // in parts of kScale
};

// GNU tar's listing of a package in a thread of its own, so that it runs beside the library's
// reading (and the writing) instead of after it: the listing spends its time in GNU tar and gzip
// or xz, the check's thread in the library and the compression. Stopped on a cancel, and when the
// check ends without it (a refusal, or its destruction), waited for before its entries are read.
class ListingAside {
public:
    // `readSoFar` is told the bytes GNU tar has read so far, and of how many, in the listing's
    // thread.
    ListingAside(const QString& path, bool xz, const std::atomic<bool>* cancel,
                 std::function<void(qint64, qint64)> readSoFar)
        : m_thread([this, path, xz, cancel, readSoFar]() {
            m_why = PackageListing::list(path, xz, m_entries, [this, cancel] { return m_abandon || stopAsked(cancel); },
                                         &m_stopped, readSoFar);
        })
    {
    }
    ~ListingAside()
    {
        m_abandon = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    ListingAside(const ListingAside&) = delete;
    ListingAside& operator=(const ListingAside&) = delete;

    // Waits for the listing to end; what PackageListing::list gives.
    QString result(std::vector<PackageEntry>& entries, bool& stopped)
    {
        if (m_thread.joinable())
            m_thread.join();
        entries.swap(m_entries);
        stopped = m_stopped;
        return m_why;
    }

private:
    std::atomic<bool> m_abandon{false};
    std::vector<PackageEntry> m_entries;
    QString m_why;
    bool m_stopped = false;
    std::thread m_thread;  // last: started once the rest is made
};

}  // namespace

namespace PendingPackage {

bool stopAsked(const std::atomic<bool>* cancel)
{
    return (cancel && cancel->load()) || asideStopRequested();
}

void Progress::at(double fraction) const
{
    if (!m_sink)
        return;
    const int value = m_from + int(std::clamp(fraction, 0.0, 1.0) * (m_to - m_from));
    int now = m_sink->load();
    while (now < value && !m_sink->compare_exchange_weak(now, value)) {
    }
}

Progress Progress::part(double a, double b) const
{
    return Progress(m_sink, m_from + int(a * (m_to - m_from)), m_from + int(b * (m_to - m_from)));
}

QString check(const QString& path, const QString& target, const std::atomic<bool>* cancel)
{
    return checkAndWrite(path, target, QString(), cancel);
}

QString checkAndWrite(const QString& path, const QString& target, const QString& written,
                      const std::atomic<bool>* cancel, const Progress& progress)
{
    // The archive library reads and writes names through the thread's locale: a UTF-8 one, so
    // that the names come and go as the bytes they are whatever LANG the program was started with;
    // a tar package is read in the C locale, in which it gives every name as stored (the writer
    // takes the UTF-8 locale again for its own calls).
    const Utf8Locale names;
    const bool gz = target.endsWith(QLatin1String(".tar.gz"));
    const bool xz = target.endsWith(QLatin1String(".tar.xz"));
    const bool rar = target.endsWith(QLatin1String(".rar"));
    const StoredNames storedNames(gz || xz);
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
    // The package placed in this one's stead, written as the entries are read (a tar package).
    const bool writing = !rar && !written.isEmpty();
    PackageWriter writer;
    const auto unwritable = [&]() {
        qWarning("package %s not written to %s: %s", name.constData(), qPrintable(written), qPrintable(writer.error()));
        return text("无法写入安装目录");
    };
    if (writing && !writer.open(written, xz))
        return unwritable();
    // The bar's share of each step; before the listings, which report to it from their threads.
    Shares shares(progress, !rar, gz, writing);
    // GNU tar's own reading of the package sent, beside the library's.
    std::unique_ptr<ListingAside> sentListing;
    if (!rar)
        sentListing = std::make_unique<ListingAside>(
            path, xz, cancel, [&shares](qint64 read, qint64 total) { shares.read(Shares::SentListing, read, total); });
    // A failure of the writing is told once the package has been judged: a refusal says more.
    bool writeFailed = false;
    const qint64 packedBytes = std::max<qint64>(1, QFileInfo(path).size());
    const qint64 limit = unpackedLimitBytes();
    const auto tooLarge = [&]() {
        return refuse(QStringLiteral("it unpacks to more than %1 bytes").arg(limit));
    };
    // What unpacking would write: the sizes the entries declare (a sparse or lying entry
    // included), and what comes out of the compression (a tar's stream; a RAR's files).
    qint64 declared = 0;
    qint64 unpacked = 0;
    const auto unpackedNow = [&]() { return rar ? unpacked : qint64(archive_filter_bytes(reader.get(), 0)); };
    // What the archive library reads, entry by entry, for GNU tar's reading; and what is judged
    // and written in the package's stead (of a RAR package, what is read).
    std::vector<PackageEntry> read;
    std::vector<PackageEntry> judged;
    PackageRules::WrittenEntries writtenEntries;
    qint64 nameBytes = 0;
    int entries = 0;
    QSet<QByteArray> warnings;  // of the library's reading, logged
    archive_entry* entry = nullptr;
    for (;;) {
        if (stopAsked(cancel))
            return stop();
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        if (header == ARCHIVE_WARN) {
            // A name the locale cannot show and the like: the entry is read all the same. Each
            // warning once: a pax package of names that are not ASCII gives one for every entry.
            const QByteArray warning(archive_error_string(reader.get()));
            if (!warnings.contains(warning)) {
                warnings.insert(warning);
                qInfo("package %s: %s", name.constData(), warning.constData());
            }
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
        read.push_back(entryOf(entry));
        nameBytes += read.back().name.size() + read.back().target.size();
        if (entries > PackageRules::kMaxEntries)
            return refuse(QStringLiteral("more than %1 entries").arg(PackageRules::kMaxEntries));
        if (nameBytes > PackageRules::kMaxAllNameBytes)
            return refuse(QStringLiteral("names of more than %1 bytes together").arg(PackageRules::kMaxAllNameBytes));
        if (archive_entry_size_is_set(entry))
            declared += std::max<qint64>(0, archive_entry_size(entry));
        if (declared > limit || unpackedNow() > limit)
            return tooLarge();
        // What is written for it: nothing for a second naming of a file.
        PackageEntry placed = read.back();
        const bool kept = rar || writtenEntries.take(placed);
        if (kept && placed.type == PackageEntry::Type::Folder && !placed.name.endsWith('/'))
            placed.name += '/';  // as the writer names a folder
        if (!rar && placed.type != PackageEntry::Type::File)
            placed.size = 0;  // written without data
        // Judged on its own before anything of it is written: the writer meets no name the rules
        // refuse, nor one it cannot write as it was judged.
        const QString fault = PackageRules::entryFault(kept ? placed : read.back(), rar);
        if (!fault.isEmpty())
            return refuse(fault);
        if (!names.active() && (!isAscii(read.back().name) || !isAscii(read.back().target)))
            return refuse(QStringLiteral("%1: a name that is not ASCII, and no UTF-8 locale to read and write it in")
                              .arg(PackageRules::shown(read.back().name)));
        if (kept)
            judged.push_back(placed);
        // Only what the written package can carry is written; the rest is refused by the rules.
        const bool writable = placed.type == PackageEntry::Type::Folder || placed.type == PackageEntry::Type::File
                              || placed.type == PackageEntry::Type::Symlink
                              || placed.type == PackageEntry::Type::Hardlink;
        const bool writeThis = writing && !writeFailed && kept && writable;
        if (writeThis && !writer.header(placed))
            writeFailed = true;
        bool fileData = writeThis && !writeFailed && placed.type == PackageEntry::Type::File;
        // A sparse file's map: its data regions in order, inside the file.
        qint64 mapped = 0;
        const int regions = archive_entry_sparse_reset(entry);
        if (regions > 0) {
            la_int64_t offset = 0;
            la_int64_t length = 0;
            qint64 end = 0;
            while (archive_entry_sparse_next(entry, &offset, &length) == ARCHIVE_OK) {
                if (offset < end || length < 0 || offset + length > placed.size)
                    return refuse(QStringLiteral("%1: a sparse file whose map is out of order or beyond its size")
                                      .arg(PackageRules::shown(placed.name)));
                end = offset + length;
                mapped += length;
            }
        }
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
        qint64 at = 0;         // of the file written, holes filled with zeros
        qint64 delivered = 0;  // bytes the library handed over
        while (!folder && (data = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (rar)
                crc = crc32(crc, static_cast<const Bytef*>(block), uInt(size));
            unpacked += qint64(size);
            delivered += qint64(size);
            if (unpackedNow() > limit)
                return tooLarge();
            if (fileData) {
                if (offset < at || offset + qint64(size) > placed.size)
                    return refuse(QStringLiteral("%1: data outside the file's size").arg(PackageRules::shown(placed.name)));
                if (!writer.zeros(offset - at) || !writer.data(static_cast<const char*>(block), size)) {
                    writeFailed = true;
                    fileData = false;
                }
                at = offset + qint64(size);
            }
            if (stopAsked(cancel))
                return stop();
            shares.read(Shares::Reading, archive_filter_bytes(reader.get(), -1), packedBytes);
            if (checkHook())
                checkHook()();
        }
        if (data != ARCHIVE_EOF)
            return refuse(QString::fromUtf8(archive_error_string(reader.get())));
        // GNU tar reads as many blocks as the map asks for, whatever the entry stores.
        if (regions > 0 && mapped != delivered)
            return refuse(QStringLiteral("%1: a sparse file whose map runs past its data (%2 bytes mapped, %3 stored)")
                              .arg(PackageRules::shown(placed.name))
                              .arg(mapped)
                              .arg(delivered));
        if (fileData && !writer.zeros(placed.size - at))
            writeFailed = true;
        if (rar) {
            const size_t index = size_t(entries - 1);
            if (index >= rarFiles.size() || (!rarFiles[index].folder && rarFiles[index].crc != quint32(crc)))
                return refuse(QStringLiteral("%1 does not match its CRC-32").arg(QString::fromUtf8(archive_entry_pathname(entry))));
        }
        shares.read(Shares::Reading, archive_filter_bytes(reader.get(), -1), packedBytes);
    }
    if (rar && size_t(entries) != rarFiles.size()) {
        qWarning("package %s refused: %d files read of %zu listed", name.constData(), entries, rarFiles.size());
        return text("安装包已损坏");
    }
    if (entries == 0) {
        qWarning("package %s refused: it holds nothing", name.constData());
        return text("安装包为空");
    }
    // The written package is ended now and listed by GNU tar beside the rest of the check (the
    // listing is stopped when the package is refused); a failure of the writing is told once the
    // package sent has been judged whole.
    shares.read(Shares::Reading, packedBytes, packedBytes);
    std::unique_ptr<ListingAside> writtenListing;
    if (writing && !writeFailed) {
        if (writer.finish())
            writtenListing = std::make_unique<ListingAside>(written, xz, cancel, [&shares](qint64 read, qint64 total) {
                shares.read(Shares::WrittenListing, read, total);
            });
        else
            writeFailed = true;
    }
    const QString unsafe = PackageRules::judge(judged, installFolder(), rar);
    if (!unsafe.isEmpty())
        return refuse(unsafe);
    // After the tar's end only its padding is unpacked: a bomb hidden behind it is cut short.
    const Inflated inflated =
        gz ? gzipStreamWhole(path, unpackedNow() + kTarTrailerBytes, cancel,
                             [&shares](qint64 read, qint64 total) { shares.read(Shares::GzipStream, read, total); })
           : Inflated::Whole;
    if (!rar) {
        // GNU tar's own reading of the package sent, entry for entry: where it reads otherwise,
        // the package is no package GNU tar and the library agree on.
        std::vector<PackageEntry> listed;
        bool stopped = false;
        const QString unlisted = sentListing->result(listed, stopped);
        if (stopped)
            return stop();
        if (!unlisted.isEmpty())
            return refuse(unlisted);
        const QString differs = PackageListing::difference(read, listed);
        if (!differs.isEmpty())
            return refuse(differs);
        // What GNU tar's unpacking reads of such an entry's data, neither reading shows.
        for (const std::vector<PackageEntry>* reading : {&read, &listed}) {
            for (const PackageEntry& e : *reading) {
                const QString fault = PackageRules::sizeFault(e);
                if (!fault.isEmpty())
                    return refuse(QStringLiteral("%1: %2").arg(PackageRules::shown(e.name), fault));
            }
        }
    }
    switch (inflated) {
    case Inflated::Whole:
        break;
    case Inflated::Damaged:
        return refuse(QStringLiteral("its gzip checksum or length does not match"));
    case Inflated::TooLarge:
        return refuse(QStringLiteral("its gzip stream goes on past the tar's end"));
    case Inflated::Cancelled:
        return stop();
    }
    if (writing) {
        if (stopAsked(cancel))
            return stop();
        if (writeFailed)
            return unwritable();
        // A check of our own writing: GNU tar reads back what was judged, entry for entry.
        std::vector<PackageEntry> listed;
        bool stopped = false;
        const QString unlisted = writtenListing->result(listed, stopped);
        if (stopped)
            return stop();
        QString differs = unlisted;
        if (differs.isEmpty())
            differs = PackageListing::writtenDifference(judged, listed);
        if (!differs.isEmpty()) {
            // No fault of the install folder, nor of the package sent: the operator reads what
            // happened, the log how.
            qWarning("package %s written to %s does not read back as judged: %s", name.constData(),
                     qPrintable(written), qPrintable(differs));
            return text("重写的安装包与原包不符");
        }
    }
    progress.at(1);
    return QString();
}

QString checkAside(const QString& path, const QString& target, const std::atomic<bool>* cancel)
{
    QString verdict;
    runAside([&]() { verdict = check(path, target, cancel); });
    return verdict;
}

QString checkAndWriteAside(const QString& path, const QString& target, const QString& written,
                           const std::atomic<bool>* cancel, const Progress& progress)
{
    QString verdict;
    runAside([&]() { verdict = checkAndWrite(path, target, written, cancel, progress); });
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

void setBytesHook(std::function<void(const char* step, qint64 read, qint64 total)> hook)
{
    bytesHook() = std::move(hook);
}

void bytesRead(const char* step, qint64 read, qint64 total)
{
    if (bytesHook())
        bytesHook()(step, read, total);
}

}  // namespace PendingPackage
