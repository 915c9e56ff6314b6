/*
 * Keeps the count of unkept rounds in one file of exactly kSize bytes. encode turns a tally into a
 * single line with an MD5-based check, padded to that size. read opens the file afresh and accepts
 * only a whole, well-formed line whose check matches. allocate must succeed before write does
 * anything: it makes the file whole where needed and holds a descriptor open. write then
 * overwrites the file in place from byte 0 and flushes it, and the destructor closes the
 * descriptor.
 */
#include "records/unkeptcount.h"

#include "core/atomicfile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The check of a line's fields: the first eight hex digits of their MD5.
QByteArray checkOf(const QByteArray& fields)
{
    return QCryptographicHash::hash(fields, QCryptographicHash::Md5).toHex().left(8);
}

}  // namespace

const char* const UnkeptCount::kFile = "ResStatistics.unkept-count.txt";

// A side with zero rounds is ignored, so its zero times never pull firstMs down to 0; for example
// {2,100,200} plus {1,50,60} gives {3,50,200}.
UnkeptCount::Tally UnkeptCount::Tally::plus(const Tally& other) const
{
    if (other.rounds == 0)
        return *this;
    if (rounds == 0)
        return other;
    return Tally{rounds + other.rounds, std::min(firstMs, other.firstMs), std::max(lastMs, other.lastMs)};
}

UnkeptCount::UnkeptCount(QString path)
    : m_path(std::move(path))
{
}

UnkeptCount::~UnkeptCount()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray UnkeptCount::encode(const Tally& tally)
{
    const QByteArray fields = QByteArray("unkept-rounds ") + QByteArray::number(tally.rounds) + " first "
                              + QByteArray::number(tally.firstMs) + " last " + QByteArray::number(tally.lastMs);
    QByteArray line = fields + " check " + checkOf(fields);
    // Truncation is on, so a longer line is cut and a shorter one padded with blanks to 127 bytes;
    // the newline always lands as byte 128 and the file's size never changes.
    line = line.leftJustified(kSize - 1, ' ', true);
    line += '\n';
    return line;
}

UnkeptCount::Found UnkeptCount::read(Tally* tally, QString* error) const
{
    *tally = Tally();
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return Found::Missing;
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return Found::Unreadable;
    }
    // One byte more than kSize is asked for, so a longer file reads 129 bytes and fails the size
    // check below.
    QByteArray bytes(kSize + 1, '\0');
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return Found::Unreadable;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.truncate(int(got));
    if (bytes.size() != kSize || !bytes.endsWith('\n')) {
        *error = QStringLiteral("%1 bytes, not %2").arg(bytes.size()).arg(kSize);
        return Found::Unreadable;
    }
    // simplified drops the padding blanks and the newline; the check is then recomputed over the
    // first six words rejoined with single blanks, as encode hashed them.
    const QList<QByteArray> words = bytes.simplified().split(' ');
    bool ok = words.size() == 8 && words.at(0) == "unkept-rounds" && words.at(2) == "first" && words.at(4) == "last"
              && words.at(6) == "check";
    if (ok) {
        const QByteArray fields = words.mid(0, 6).join(' ');
        bool number[3] = {false, false, false};
        tally->rounds = words.at(1).toInt(&number[0]);
        tally->firstMs = words.at(3).toLongLong(&number[1]);
        tally->lastMs = words.at(5).toLongLong(&number[2]);
        ok = number[0] && number[1] && number[2] && tally->rounds >= 0 && checkOf(fields) == words.at(7);
    }
    if (!ok) {
        *tally = Tally();
        *error = QStringLiteral("its content is damaged");
        return Found::Unreadable;
    }
    return Found::Read;
}

bool UnkeptCount::allocate(QString* error)
{
    if (m_fd >= 0)
        return true;
    // Made whole before it is used: a cut leaves it absent or whole, never short.
    if (QFileInfo(m_path).size() != kSize && !replaceFileContent(m_path, encode(Tally()))) {
        *error = QStringLiteral("it cannot be made");
        return false;
    }
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat info {};
    // The size is checked again through the descriptor that write will use.
    if (::fstat(m_fd, &info) != 0 || info.st_size != kSize) {
        *error = QStringLiteral("it is not of its size");
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool UnkeptCount::write(const Tally& tally)
{
    if (m_fd < 0)
        return false;
    const QByteArray bytes = encode(tally);
    qint64 done = 0;
    while (done < bytes.size()) {
        // Each retry writes at offset `done`, continuing a partial write over the file's own bytes
        // from the start, never appending.
        const ssize_t n = ::pwrite(m_fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written is taken as a failure, so the loop cannot spin.
        if (n <= 0)
            return false;
        done += n;
    }
    // True only once the data has reached the disk.
    return ::fdatasync(m_fd) == 0;
}
