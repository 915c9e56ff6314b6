#include "settings/packagewriter.h"

#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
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

// What deflate at level 1 makes of the first 64 KiB of `in`, as a fraction of it: a piece that
// does not shrink there (a program's compressed pictures, libraries packed already) is stored,
// which takes a copy's time instead of a search for matches that finds none.
double sampleRatio(const std::string& in)
{
    const uLong sample = uLong(std::min<size_t>(in.size(), 64 * 1024));
    if (sample == 0)
        return 1;
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    std::string out(deflateBound(&stream, sample), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = uInt(sample);
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    const double ratio = double(stream.total_out) / double(sample);
    deflateEnd(&stream);
    return ratio;
}

// One gzip member of `in`, at level 1, or stored where it does not shrink.
bool gzipMember(const std::string& in, std::string& out)
{
    const int level = sampleRatio(in) < 0.97 ? 1 : 0;
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&stream, uLong(in.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = uInt(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

// The tar stream compressed into gzip members side by side, written to `fd` in their order. A
// bounded number of pieces is under way at once.
class ParallelGzip {
public:
    ParallelGzip(int fd, int threads)
        : m_fd(fd)
        , m_inFlight(size_t(threads) * 2)
    {
        for (int i = 0; i < threads; ++i)
            m_workers.emplace_back([this] { work(); });
    }
    ~ParallelGzip() { stop(); }

    bool write(const char* bytes, size_t size)
    {
        while (size > 0) {
            const size_t take = std::min(size, kGzipPiece - m_open.size());
            m_open.append(bytes, take);
            bytes += take;
            size -= take;
            if (m_open.size() == kGzipPiece && !submit())
                return false;
        }
        return true;
    }

    bool finish()
    {
        if (!m_open.empty() && !submit())
            return false;
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_order.empty() && !m_failed) {
            if (!writeDone(lock))
                m_done.wait(lock);
        }
        return !m_failed;
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_stopping = true;
        }
        m_work.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
        m_workers.clear();
    }

private:
    struct Piece {
        std::string in;
        std::string out;
        bool done = false;
        bool ok = false;
    };

    bool submit()
    {
        auto piece = std::make_shared<Piece>();
        piece->in.swap(m_open);
        m_open.reserve(kGzipPiece);
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_failed && m_order.size() >= m_inFlight) {
            if (!writeDone(lock))
                m_done.wait(lock);
        }
        if (m_failed)
            return false;
        m_order.push_back(piece);
        m_todo.push_back(piece);
        m_work.notify_one();
        return true;
    }

    // Writes the pieces done at the head of the order; false when none was.
    bool writeDone(std::unique_lock<std::mutex>& lock)
    {
        bool wrote = false;
        while (!m_order.empty() && m_order.front()->done) {
            const std::shared_ptr<Piece> head = m_order.front();
            m_order.pop_front();
            lock.unlock();
            const bool ok = head->ok && writeAll(m_fd, head->out.data(), head->out.size());
            lock.lock();
            if (!ok)
                m_failed = true;
            wrote = true;
        }
        return wrote;
    }

    void work()
    {
        for (;;) {
            std::shared_ptr<Piece> piece;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_work.wait(lock, [this] { return m_stopping || !m_todo.empty(); });
                if (m_todo.empty())
                    return;
                piece = m_todo.front();
                m_todo.pop_front();
            }
            const bool ok = gzipMember(piece->in, piece->out);
            std::string().swap(piece->in);
            const std::lock_guard<std::mutex> lock(m_lock);
            piece->ok = ok;
            piece->done = true;
            m_done.notify_all();
        }
    }

    const int m_fd;
    const size_t m_inFlight;
    std::string m_open;  // the piece being filled, on the writing thread alone
    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<std::shared_ptr<Piece>> m_order;
    std::deque<std::shared_ptr<Piece>> m_todo;
    std::vector<std::thread> m_workers;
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
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), e.name.constData());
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
        archive_entry_set_symlink_utf8(entry.get(), e.target.constData());
        break;
    case Type::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), perm);
        archive_entry_set_hardlink_utf8(entry.get(), e.target.constData());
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
