#include "records/keptjournal.h"

#include "core/atomicfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A header line is short: "#" + length + " " + 8 hex digits.
constexpr int kMaxHeader = 32;

QByteArray checksum(const QByteArray& payload)
{
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha1).toHex().left(8);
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

}  // namespace

KeptJournal::KeptJournal(QString path)
    : m_path(std::move(path))
{
}

QByteArray KeptJournal::frame(const QByteArray& payload)
{
    return '#' + QByteArray::number(payload.size()) + ' ' + checksum(payload) + '\n' + payload + '\n';
}

KeptJournal::Content KeptJournal::read(const QString& path)
{
    Content content;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return content;
    const QByteArray data = file.readAll();
    content.size = data.size();
    qint64 pos = 0;
    while (pos < data.size()) {
        const char first = data.at(int(pos));
        if (first == '\n') {
            content.validEnd = ++pos;
            continue;
        }
        const int lineEnd = data.indexOf('\n', int(pos));
        if (first == '{') {
            // The older format: a JSON object a line; a line without its end is torn.
            if (lineEnd < 0)
                break;
            content.payloads << data.mid(int(pos), int(lineEnd - pos));
            content.older << true;
            pos = lineEnd + 1;
            content.validEnd = pos;
            continue;
        }
        if (first == '#' && lineEnd > pos && lineEnd - pos <= kMaxHeader) {
            const QList<QByteArray> fields = data.mid(int(pos + 1), int(lineEnd - pos - 1)).split(' ');
            bool numeric = false;
            const qint64 length = fields.size() == 2 ? fields.at(0).toLongLong(&numeric) : -1;
            if (numeric && length >= 0) {
                const qint64 payloadAt = lineEnd + 1;
                if (payloadAt + length + 1 > data.size())
                    break;  // torn: the rest never reached the disk
                const QByteArray payload = data.mid(int(payloadAt), int(length));
                const qint64 next = payloadAt + length + 1;
                if (data.at(int(next - 1)) == '\n' && checksum(payload) == fields.at(1)) {
                    content.payloads << payload;
                    content.older << false;
                    pos = next;
                    content.validEnd = pos;
                    continue;
                }
                if (next == data.size())
                    break;  // the last record, written in part over older bytes
                // A record damaged in the middle: its frame still says where the next begins.
                ++content.unreadable;
                pos = next;
                content.validEnd = pos;
                continue;
            }
        }
        // Neither a record nor a line of the older format.
        if (lineEnd < 0)
            break;
        ++content.unreadable;
        pos = lineEnd + 1;
        content.validEnd = pos;
    }
    return content;
}

qint64 KeptJournal::end()
{
    if (m_end < 0)
        m_end = QFileInfo::exists(m_path) ? read(m_path).validEnd : 0;
    return m_end;
}

bool KeptJournal::append(const QList<QByteArray>& payloads, const std::function<void()>& halfway)
{
    QByteArray bytes;
    for (const QByteArray& payload : payloads)
        bytes += frame(payload);
    const qint64 at = end();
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
    if (isNew)
        flushPath(QFileInfo(m_path).absolutePath());
    m_end = at + bytes.size();
    return true;
}

bool KeptJournal::replace(const QList<QByteArray>& payloads)
{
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
    if (QFileInfo::exists(m_path) && !QFile::remove(m_path))
        return false;
    flushPath(QFileInfo(m_path).absolutePath());
    m_end = 0;
    return true;
}
