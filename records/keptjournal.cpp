#include "records/keptjournal.h"

#include "core/atomicfile.h"
#include "records/damagedstore.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A header line is short: "#" + length + " " + 8 hex digits.
constexpr int kMaxHeader = 32;
constexpr int kChecksumDigits = 8;

QByteArray checksum(const QByteArray& payload)
{
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha1).toHex().left(kChecksumDigits);
}

// A header line as it stands at `at` ("#<length> <checksum>" and its line end).
struct Header {
    qint64 length = 0;
    QByteArray checksum;
    qint64 payloadAt = 0;
};

// The line end of the header line that begins at `at`, looked for within a header's length only
// (so a stretch of damage is searched in one pass); -1 when there is none.
qint64 headerLineEnd(const QByteArray& data, qint64 at)
{
    const char* start = data.constData() + at;
    const void* found = std::memchr(start, '\n', size_t(std::min<qint64>(kMaxHeader + 1, data.size() - at)));
    return found ? at + (static_cast<const char*>(found) - start) : -1;
}

bool parseHeader(const QByteArray& data, qint64 at, Header* header)
{
    const qint64 lineEnd = headerLineEnd(data, at);
    if (lineEnd < 0)
        return false;
    const QList<QByteArray> fields = data.mid(int(at + 1), int(lineEnd - at - 1)).split(' ');
    if (fields.size() != 2 || fields.at(1).size() != kChecksumDigits)
        return false;
    bool numeric = false;
    header->length = fields.at(0).toLongLong(&numeric);
    header->checksum = fields.at(1);
    header->payloadAt = lineEnd + 1;
    return numeric && header->length >= 0;
}

// The record whose header begins at `at`, when it is whole and its checksum holds: its payload,
// and where the bytes after it begin.
bool wholeRecordAt(const QByteArray& data, qint64 at, QByteArray* payload, qint64* next)
{
    Header header;
    if (!parseHeader(data, at, &header))
        return false;
    const qint64 end = header.payloadAt + header.length + 1;
    if (end > data.size() || data.at(int(end - 1)) != '\n')
        return false;
    *payload = data.mid(int(header.payloadAt), int(header.length));
    if (checksum(*payload) != header.checksum)
        return false;
    *next = end;
    return true;
}

// The first place from `from` on where a record reads: a whole record whose checksum holds (a
// header may stand anywhere: the line end before it may be the damaged byte), or, before the
// file is `framed`, a line of the older format; the end of the data when there is none.
// Payloads hold no line end, so no header inside one is taken for a record.
qint64 nextRecord(const QByteArray& data, qint64 from, bool framed)
{
    const qint64 lastLineEnd = data.lastIndexOf('\n');
    QByteArray payload;
    qint64 next = 0;
    for (qint64 at = from; at < data.size(); ++at) {
        const char c = data.at(int(at));
        if (c == '#' && wholeRecordAt(data, at, &payload, &next))
            return at;
        if (c == '{' && !framed && data.at(int(at - 1)) == '\n' && at < lastLineEnd)
            return at;
    }
    return data.size();
}

// The lines in [from, to) that begin as a header does: the records a damaged stretch held.
int headerLines(const QByteArray& data, qint64 from, qint64 to)
{
    int headers = 0;
    for (qint64 at = from; at < to; ++at)
        if (data.at(int(at)) == '#' && (at == from || data.at(int(at - 1)) == '\n'))
            ++headers;
    return headers;
}

// The bytes from `at` to the end are the first part of a frame, as an append a cut or a full
// disk stopped leaves them: a header cut short, or a whole header whose record would end past
// the end of the data, followed by a payload without its line end.
bool tornFrameAt(const QByteArray& data, qint64 at)
{
    if (headerLineEnd(data, at) < 0)
        return data.size() - at <= kMaxHeader;
    Header header;
    return parseHeader(data, at, &header) && header.payloadAt + header.length + 1 > data.size()
           && data.indexOf('\n', int(header.payloadAt)) < 0;
}

std::mutex& readFaultMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<bool(const QString&)>& readFault()
{
    static std::function<bool(const QString&)> fault;
    return fault;
}

bool readFaults(const QString& path)
{
    // A test sets the fault while the writer runs: called from a copy, outside the lock.
    std::function<bool(const QString&)> fault;
    {
        std::lock_guard<std::mutex> lock(readFaultMutex());
        fault = readFault();
    }
    return fault && fault(path);
}

// The whole file at `path` into `data`: 0 when it was read, ENOENT when it is not there, else the
// error that stopped the read (a file cut short meanwhile is read as far as it goes).
int readWhole(const QString& path, QByteArray* data)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    struct stat info {};
    if (readFaults(path)) {
        error = EIO;
    } else if (::fstat(fd, &info) != 0) {
        error = errno;
    } else {
        data->reserve(int(std::min<qint64>(info.st_size, std::numeric_limits<int>::max() / 2)));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0)
                break;
            data->append(buffer, int(n));
        }
    }
    ::close(fd);
    if (error != 0)
        data->clear();
    return error;
}

// "<stem>.<tag>-<yyyy-MM-dd>.<suffix>" beside `path`, or the first free "..._<n>.<suffix>"
// (n from 2).
QString asidePath(const QString& path, const char* tag, const QDate& date)
{
    const QFileInfo info(path);
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.')
                         + QLatin1String(tag) + QLatin1Char('-') + date.toString(QStringLiteral("yyyy-MM-dd"));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString aside = base + suffix;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QStringLiteral("_%1").arg(n) + suffix;
    return aside;
}

bool writeAll(int fd, const char* data, qint64 size, qint64 offset)
{
    qint64 written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(fd, data + written, size_t(size - written), off_t(offset + written));
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// Payloads of one line each: a header inside a payload could otherwise be taken for a record
// when the record around it is damaged.
bool oneLineEach(const QList<QByteArray>& payloads)
{
    return std::none_of(payloads.cbegin(), payloads.cend(), [](const QByteArray& p) { return p.contains('\n'); });
}

}  // namespace

KeptJournal::KeptJournal(QString path)
    : m_path(std::move(path))
{
}

QByteArray KeptJournal::frame(const QByteArray& payload)
{
    return '#' + QByteArray::number(payload.size()) + ' ' + checksum(payload) + '\n' + payload + '\n';
}

void KeptJournal::setReadFault(std::function<bool(const QString& path)> fault)
{
    std::lock_guard<std::mutex> lock(readFaultMutex());
    readFault() = std::move(fault);
}

KeptJournal::Content KeptJournal::read(const QString& path)
{
    Content content;
    QByteArray data;
    const int error = readWhole(path, &data);
    if (error == ENOENT)
        return content;
    if (error != 0) {
        content.failed = true;
        content.error = QString::fromLocal8Bit(std::strerror(error));
        return content;
    }
    content.size = data.size();
    // Lines of the older format stand only before the first header: after it a line that
    // begins with "{" is a payload, read only with its header's checksum.
    bool framed = false;
    qint64 pos = 0;
    while (pos < data.size()) {
        const char first = data.at(int(pos));
        if (first == '\n') {
            ++pos;
            continue;
        }
        qint64 next = 0;
        QByteArray payload;
        if (first == '#' && wholeRecordAt(data, pos, &payload, &next)) {
            content.payloads << payload;
            content.older << false;
            framed = true;
            pos = next;
            continue;
        }
        if (first == '{' && !framed) {
            // The older format: a JSON object a line; a line without its end is torn.
            const int lineEnd = data.indexOf('\n', int(pos));
            if (lineEnd < 0) {
                content.validEnd = pos;
                return content;
            }
            content.payloads << data.mid(int(pos), int(lineEnd - pos));
            content.older << true;
            pos = lineEnd + 1;
            continue;
        }
        // Damage, or an append a cut or a full disk stopped: it ends where the next record that
        // reads begins, whatever the length in a damaged header says.
        framed = framed || first == '#';
        const qint64 end = nextRecord(data, pos + 1, framed);
        const int headers = headerLines(data, pos, end);
        // At the end of the file one frame begun and not ended is a torn append: it was never
        // reported kept, and the next append goes in its place. A frame that ends (its payload's
        // line ended) was written whole and damaged after, as are other bytes there: that is
        // damage, and the file is appended to after it.
        const bool torn = end == data.size() && (framed ? first == '#' && tornFrameAt(data, pos)
                                                        : pos > data.lastIndexOf('\n'));
        if (torn) {
            content.validEnd = pos;
            return content;
        }
        content.unreadable += std::max(1, headers);
        content.damagedBytes += end - pos;
        pos = end;
    }
    content.validEnd = data.size();
    return content;
}

QStringList KeptJournal::unreadCopies(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString prefix = info.completeBaseName() + QStringLiteral(".unread-");
    QStringList names = info.absoluteDir().entryList({prefix + QLatin1Char('*') + suffix},
                                                     QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden
                                                         | QDir::NoDotAndDotDot);
    // By the date in the name, then by the number after it (none before _2, _2 before _10).
    const auto key = [&](const QString& name) {
        const QString rest = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
        return std::make_pair(rest.left(10), rest.mid(11).toInt());
    };
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return key(a) < key(b); });
    QStringList paths;
    for (const QString& name : names)
        paths << info.absoluteDir().absoluteFilePath(name);
    return paths;
}

qint64 KeptJournal::end()
{
    if (m_end >= 0)
        return m_end;
    // A file once found unreadable is never cut, also when a later read would succeed: what its
    // end holds was never looked at.
    if (!m_unread) {
        const Content content = read(m_path);
        if (!content.failed) {
            m_end = content.validEnd;
            return m_end;
        }
    }
    // Nothing of it is known: appends go after its last byte, and it is never cut.
    m_unread = true;
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    m_end = info.st_size;
    return m_end;
}

bool KeptJournal::append(const QList<QByteArray>& payloads, const std::function<void()>& halfway)
{
    if (!oneLineEach(payloads))
        return false;
    QByteArray bytes;
    for (const QByteArray& payload : payloads)
        bytes += frame(payload);
    const qint64 at = end();
    if (at < 0)
        return false;
    const bool isNew = !QFileInfo::exists(m_path);
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A torn append of an earlier try (or run) is cut off: the records go right after the last
    // whole one.
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && (info.st_size == at || ::ftruncate(fd, off_t(at)) == 0);
    if (ok && halfway) {
        const qint64 half = bytes.size() / 2;
        ok = writeAll(fd, bytes.constData(), half, at);
        if (ok)
            ::fsync(fd);
        halfway();
        ok = ok && writeAll(fd, bytes.constData() + half, bytes.size() - half, at + half);
    } else if (ok) {
        ok = writeAll(fd, bytes.constData(), bytes.size(), at);
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok) {
        // Whole or absent: what went out of this append is taken back (a full disk frees it).
        if (::ftruncate(fd, off_t(at)) == 0)
            ::fsync(fd);
    }
    ::close(fd);
    if (!ok)
        return false;
    // A file this journal made may have been made by an append that failed afterwards: its name
    // goes to the disk with the first records that last.
    if (isNew || at == 0)
        flushPath(QFileInfo(m_path).absolutePath());
    m_end = at + bytes.size();
    return true;
}

bool KeptJournal::replace(const QList<QByteArray>& payloads)
{
    if (m_holdsDamage || m_unread || !oneLineEach(payloads))
        return false;
    QByteArray bytes;
    for (const QByteArray& payload : payloads)
        bytes += frame(payload);
    if (!replaceFileContent(m_path, bytes))
        return false;
    m_end = bytes.size();
    return true;
}

bool KeptJournal::remove()
{
    if (m_holdsDamage || m_unread)
        return false;
    if (QFileInfo::exists(m_path) && !QFile::remove(m_path))
        return false;
    flushPath(QFileInfo(m_path).absolutePath());
    m_end = 0;
    return true;
}

bool KeptJournal::keepAside(QString* copy)
{
    const QFileInfo info(m_path);
    const quint64 identity = storeFileIdentity(m_path);
    if (identity == 0)
        return false;
    const QDir folder = info.absoluteDir();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QStringList earlier =
        folder.entryList({info.completeBaseName() + QStringLiteral(".damaged-*") + suffix}, QDir::Files | QDir::Hidden);
    for (const QString& name : earlier) {
        if (storeFileIdentity(folder.absoluteFilePath(name)) == identity) {
            *copy = folder.absoluteFilePath(name);
            return true;
        }
    }
    const QString path = damagedCopyPath(m_path);
    if (::link(QFile::encodeName(m_path).constData(), QFile::encodeName(path).constData()) == 0) {
        if (flushPath(folder.absolutePath())) {
            *copy = path;
            return true;
        }
        // Not known to be on the disk: the name is taken back, the file stays as it is.
        QFile::remove(path);
    } else {
        // A copy only of bytes that were read whole: a read that fails is no empty file.
        QByteArray bytes;
        if (readWhole(m_path, &bytes) == 0 && replaceFileContent(path, bytes)) {
            *copy = path;
            return true;
        }
    }
    m_holdsDamage = true;
    return false;
}

bool KeptJournal::setAsideUnread(QString* copy)
{
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink()) {
        copy->clear();
        m_end = 0;
        return true;
    }
    const QString path = asidePath(m_path, "unread", info.lastModified().date());
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(path).constData()) == 0) {
        if (flushPath(info.absolutePath())) {
            *copy = path;
            m_end = 0;
            m_unread = false;
            m_holdsDamage = false;
            return true;
        }
        // Not known to be on the disk: the file goes back where it was.
        ::rename(QFile::encodeName(path).constData(), QFile::encodeName(m_path).constData());
    }
    m_unread = true;
    m_end = -1;
    return false;
}

bool KeptJournal::retireUnreadCopy(const QString& copy, QString* kept)
{
    const QString path = asidePath(m_path, "damaged", QFileInfo(copy).lastModified().date());
    if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    flushPath(QFileInfo(m_path).absolutePath());
    *kept = path;
    return true;
}
