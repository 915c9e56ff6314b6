#include "settings/packagewriter.h"

#include "core/utf8locale.h"

#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Type = PackageEntry::Type;

// The tar stream is cut into pieces of this size, each made a gzip member of its own.
constexpr size_t kGzipPiece = 1 << 20;
// The latest time a ustar header holds (11 octal digits); a later or earlier one would take an
// extended header of its own.
constexpr qint64 kLatestTime = 077777777777LL;

bool writeAll(int fd, const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// How many bytes of a piece are looked at before it is compressed, in as many samples spread over
// it: what deflate at level 1 makes of them, as a fraction of them, tells a piece that does not
// shrink (a program's compressed pictures, libraries packed already) before a search for matches
// that finds none is spent on it; such a piece is stored, which takes a copy's time.
constexpr size_t kSampleBytes = 32 * 1024;
constexpr int kSamples = 4;
// A piece that does not come below this fraction of its bytes in the sample is stored.
constexpr double kStoredAbove = 0.97;

// The deflate streams of one compressing thread, made once and reset for each piece: making them
// anew takes and gives back a few hundred KiB each time.
class Compressor {
public:
    Compressor()
    {
        m_ready = deflateInit2(&m_sample, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        m_ready = deflateInit2(&m_fast, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK && m_ready;
        m_ready = deflateInit2(&m_stored, 0, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK && m_ready;
    }
    ~Compressor()
    {
        deflateEnd(&m_sample);
        deflateEnd(&m_fast);
        deflateEnd(&m_stored);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // One gzip member of the `size` bytes at `in` into `out`, at level 1, or stored where the
    // sample does not shrink.
    bool member(const char* in, size_t size, std::vector<char>& out)
    {
        if (!m_ready)
            return false;
        z_stream& stream = sampleRatio(in, size) < kStoredAbove ? m_fast : m_stored;
        if (deflateReset(&stream) != Z_OK)
            return false;
        const size_t bound = deflateBound(&stream, uLong(size));
        if (out.size() < bound)
            out.resize(bound);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        stream.avail_in = uInt(size);
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        const int result = deflate(&stream, Z_FINISH);
        m_outSize = stream.total_out;
        return result == Z_STREAM_END;
    }
    size_t outSize() const { return m_outSize; }

private:
    double sampleRatio(const char* in, size_t size)
    {
        if (size == 0)
            return 1;
        if (deflateReset(&m_sample) != Z_OK)
            return 0;
        const size_t each = std::min(size, kSampleBytes) / kSamples;
        const size_t step = (size - each) / std::max(1, kSamples - 1);
        size_t taken = 0;
        for (int i = 0; i < kSamples && each > 0; ++i) {
            m_sample.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in + size_t(i) * step));
            m_sample.avail_in = uInt(each);
            taken += each;
            // Only its length counts: what comes out is dropped as it comes.
            do {
                m_sample.next_out = m_scratch;
                m_sample.avail_out = sizeof m_scratch;
                deflate(&m_sample, i + 1 < kSamples ? Z_NO_FLUSH : Z_FINISH);
            } while (m_sample.avail_out == 0);
        }
        return taken == 0 ? 1 : double(m_sample.total_out) / double(taken);
    }

    z_stream m_sample{};
    z_stream m_fast{};
    z_stream m_stored{};
    bool m_ready = false;
    size_t m_outSize = 0;
    Bytef m_scratch[16 * 1024];
};

// The tar stream compressed into gzip members side by side, written to `fd` in their order by a
// thread of its own, so that neither the compression nor the file system's writing holds up the
// thread that reads the package. A bounded number of pieces exists at once; their buffers are
// made once and used again. The compressing threads are started as pieces come, up to `threads`.
class ParallelGzip {
public:
    ParallelGzip(int fd, int threads)
        : m_fd(fd)
        , m_threads(size_t(threads))
        , m_pieces(size_t(threads) * 2 + 1)
    {
        m_open = std::make_shared<Piece>();
        m_made = 1;
        m_output = std::thread([this] { output(); });
    }
    ~ParallelGzip() { stop(); }

    bool write(const char* bytes, size_t size)
    {
        while (size > 0) {
            const size_t take = std::min(size, kGzipPiece - m_open->inSize);
            std::memcpy(m_open->in.get() + m_open->inSize, bytes, take);
            m_open->inSize += take;
            bytes += take;
            size -= take;
            if (m_open->inSize == kGzipPiece && !submit(true))
                return false;
        }
        return true;
    }

    // Waits until every piece is in the file; false when any of it failed.
    bool finish()
    {
        if (m_open && m_open->inSize > 0 && !submit(false))
            return false;
        std::unique_lock<std::mutex> lock(m_lock);
        m_written.wait(lock, [this] { return m_failed || m_order.empty(); });
        return !m_failed;
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_stopping = true;
        }
        m_work.notify_all();
        m_done.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
        m_workers.clear();
        if (m_output.joinable())
            m_output.join();
    }

private:
    // A piece's bytes, its pages taken at once: the first touch of each page, one by one, costs
    // the reading thread more than the copy into it.
    struct Unmap {
        void operator()(char* bytes) const { ::munmap(bytes, kGzipPiece); }
    };
    static std::unique_ptr<char[], Unmap> pieceBytes()
    {
        void* bytes = ::mmap(nullptr, kGzipPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (bytes == MAP_FAILED)
            throw std::bad_alloc();
        return std::unique_ptr<char[], Unmap>(static_cast<char*>(bytes));
    }

    struct Piece {
        std::unique_ptr<char[], Unmap> in{pieceBytes()};
        size_t inSize = 0;
        std::vector<char> out;
        size_t outSize = 0;
        bool done = false;
        bool ok = false;
    };

    // Hands the open piece over and takes the next one to fill (when `more` follow): one written
    // already, or a new one while fewer than the bound exist.
    bool submit(bool more)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_failed)
            return false;
        m_order.push_back(m_open);
        m_todo.push_back(m_open);
        m_open.reset();
        if (m_workers.size() < m_threads && m_todo.size() > m_idle)
            m_workers.emplace_back([this] { work(); });
        m_work.notify_one();
        if (!more)
            return true;
        if (m_free.empty() && m_made < m_pieces) {
            ++m_made;
            lock.unlock();
            m_open = std::make_shared<Piece>();
            return true;
        }
        m_written.wait(lock, [this] { return m_failed || !m_free.empty(); });
        if (m_failed)
            return false;
        m_open = m_free.back();
        m_free.pop_back();
        m_open->inSize = 0;
        m_open->done = false;
        m_open->ok = false;
        return true;
    }

    // The output thread: each piece at the head of the order, once compressed, into the file.
    void output()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_done.wait(lock, [this] { return m_stopping || (!m_order.empty() && m_order.front()->done); });
            if (m_stopping)
                return;
            const std::shared_ptr<Piece> head = m_order.front();
            lock.unlock();
            const bool ok = !m_failed && head->ok && writeAll(m_fd, head->out.data(), head->outSize);
            lock.lock();
            m_order.pop_front();
            if (!ok)
                m_failed = true;
            m_free.push_back(head);
            m_written.notify_all();
        }
    }

    void work()
    {
        Compressor compressor;
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            ++m_idle;
            m_work.wait(lock, [this] { return m_stopping || !m_todo.empty(); });
            --m_idle;
            if (m_stopping)
                return;
            const std::shared_ptr<Piece> piece = m_todo.front();
            m_todo.pop_front();
            lock.unlock();
            const bool ok = compressor.member(piece->in.get(), piece->inSize, piece->out);
            lock.lock();
            piece->outSize = compressor.outSize();
            piece->ok = ok;
            piece->done = true;
            if (piece == m_order.front())
                m_done.notify_all();
        }
    }

    const int m_fd;
    const size_t m_threads;
    const size_t m_pieces;          // the most that exist at once, the one being filled included
    std::shared_ptr<Piece> m_open;  // the piece being filled, on the reading thread alone
    size_t m_made = 0;
    std::mutex m_lock;
    std::condition_variable m_work;     // a piece to compress, or the end
    std::condition_variable m_done;     // the head of the order compressed, or the end
    std::condition_variable m_written;  // a piece written (or the writing failed)
    std::deque<std::shared_ptr<Piece>> m_order;  // handed over, not yet written, in their order
    std::deque<std::shared_ptr<Piece>> m_todo;   // handed over, not yet taken by a worker
    std::vector<std::shared_ptr<Piece>> m_free;
    std::vector<std::thread> m_workers;
    std::thread m_output;
    size_t m_idle = 0;  // workers waiting for a piece
    bool m_failed = false;
    bool m_stopping = false;
};

// The compressing threads beside the check's own: the machine's cores less the one the screen and
// the machine cycle use, at most 8.
int compressingThreads()
{
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 8);
}

}  // namespace

struct PackageWriter::Impl {
    archive* out = nullptr;
    int fd = -1;
    std::unique_ptr<ParallelGzip> gzip;
    QString error;
    uid_t owner = 0;
    gid_t group = 0;

    static la_ssize_t written(archive*, void* self, const void* bytes, size_t size)
    {
        auto* d = static_cast<Impl*>(self);
        const char* data = static_cast<const char*>(bytes);
        const bool ok = d->gzip ? d->gzip->write(data, size) : writeAll(d->fd, data, size);
        return ok ? la_ssize_t(size) : -1;
    }

    bool fail(const QString& why)
    {
        if (error.isEmpty())
            error = why;
        return false;
    }
    bool failed(const char* step)
    {
        return fail(QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromUtf8(archive_error_string(out))));
    }

    void close()
    {
        const Utf8Locale names;
        if (out) {
            archive_write_fail(out);
            archive_write_free(out);
            out = nullptr;
        }
        if (gzip) {
            gzip->stop();
            gzip.reset();
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

PackageWriter::PackageWriter()
    : d(std::make_unique<Impl>())
{
}

PackageWriter::~PackageWriter()
{
    d->close();
}

bool PackageWriter::open(const QString& path, bool xz)
{
    d->close();
    d->error.clear();
    // Owned as the install folder is, which the package is unpacked over.
    struct stat folder;
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(parent.constData(), &folder) == 0) {
        d->owner = folder.st_uid;
        d->group = folder.st_gid;
    } else {
        d->owner = ::getuid();
        d->group = ::getgid();
    }
    d->fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (d->fd < 0)
        return d->fail(QStringLiteral("cannot open %1 for writing").arg(path));
    // The library converts names through the thread's locale, at each call: a UTF-8 one, for the
    // names to go out as the UTF-8 bytes they were judged as, whatever LANG the program has.
    const Utf8Locale names;
    d->out = archive_write_new();
    if (archive_write_set_format_pax_restricted(d->out) != ARCHIVE_OK)
        return d->failed("pax format");
    if (xz) {
        const QByteArray threads = QByteArray::number(compressingThreads());
        if (archive_write_add_filter_xz(d->out) != ARCHIVE_OK
            || archive_write_set_filter_option(d->out, "xz", "compression-level", "0") != ARCHIVE_OK)
            return d->failed("xz filter");
        // Without threads in the library the preset alone holds.
        archive_write_set_filter_option(d->out, "xz", "threads", threads.constData());
    } else {
        if (archive_write_add_filter_none(d->out) != ARCHIVE_OK)
            return d->failed("no filter");
        d->gzip = std::make_unique<ParallelGzip>(d->fd, compressingThreads());
    }
    if (archive_write_open(d->out, d.get(), nullptr, &Impl::written, nullptr) != ARCHIVE_OK)
        return d->failed("open");
    return true;
}

bool PackageWriter::header(const PackageEntry& e)
{
    if (!d->out)
        return d->fail(QStringLiteral("not open"));
    // Only names and targets of plain UTF-8 are written: the library's header step cannot convert
    // others, and fails on them without a word or worse.
    const bool linked = e.type == Type::Symlink || e.type == Type::Hardlink;
    if (!PackageRules::bytesFault(e.name).isEmpty() || (linked && !PackageRules::bytesFault(e.target).isEmpty()))
        return d->fail(QStringLiteral("%1 cannot be written as UTF-8").arg(PackageRules::shown(e.name)));
    // The names go in as the locale's bytes, which in a UTF-8 locale the header takes as they are.
    // The library's UTF-8 setters would hand them through its own conversion, which composes them
    // ("cafe" and a combining accent become "café"): GNU tar would then unpack other names than
    // were judged.
    const Utf8Locale names;
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_copy_pathname(entry.get(), e.name.constData());
    archive_entry_set_uid(entry.get(), d->owner);
    archive_entry_set_gid(entry.get(), d->group);
    archive_entry_set_mtime(entry.get(), std::clamp<qint64>(e.mtime, 0, kLatestTime), 0);
    // The permission bits, without set-user and set-group.
    const int perm = e.perm & 01777;
    switch (e.type) {
    case Type::Folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), perm);
        break;
    case Type::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), perm);
        archive_entry_set_size(entry.get(), e.size);
        break;
    case Type::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_copy_symlink(entry.get(), e.target.constData());
        break;
    case Type::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), perm);
        archive_entry_copy_hardlink(entry.get(), e.target.constData());
        archive_entry_set_size(entry.get(), 0);
        break;
    default:
        return d->fail(QStringLiteral("%1 cannot be written").arg(PackageRules::typeName(e.type)));
    }
    if (archive_write_header(d->out, entry.get()) != ARCHIVE_OK)
        return d->failed("header");
    return true;
}

bool PackageWriter::data(const char* bytes, size_t size)
{
    const Utf8Locale names;
    while (size > 0) {
        const la_ssize_t n = archive_write_data(d->out, bytes, size);
        if (n <= 0)
            return d->failed("data");
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool PackageWriter::zeros(qint64 size)
{
    static const std::vector<char> block(64 * 1024, '\0');
    while (size > 0) {
        const size_t take = size_t(std::min<qint64>(size, qint64(block.size())));
        if (!data(block.data(), take))
            return false;
        size -= qint64(take);
    }
    return true;
}

bool PackageWriter::finish()
{
    if (!d->out)
        return d->fail(QStringLiteral("not open"));
    const Utf8Locale names;
    const bool closed = archive_write_close(d->out) == ARCHIVE_OK || d->failed("close");
    archive_write_free(d->out);
    d->out = nullptr;
    bool whole = closed;
    if (d->gzip) {
        whole = d->gzip->finish() && whole;
        d->gzip->stop();
        d->gzip.reset();
    }
    // Brought to the disk by the adoption's flush.
    if (::close(d->fd) != 0)
        whole = false;
    d->fd = -1;
    return whole || d->fail(QStringLiteral("the package could not be written whole"));
}

void PackageWriter::abandon()
{
    d->close();
}

QString PackageWriter::error() const
{
    return d->error;
}
