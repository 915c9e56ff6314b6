// The count of rounds that were neither written into ResStatistics.db nor kept beside it (a full
// disk, files that take no byte): a small file of a fixed size beside the store, made whole at the
// start and from then on only written over in place. A full disk gives no new space, but it still
// takes bytes written over space the file holds already, so the count survives where the rounds
// do not, and the next start says it.
#pragma once

#include <QString>
#include <QtGlobal>

class QByteArray;

class UnkeptCount {
public:
    static const char* const kFile;
    // The file's size: it is never grown nor shrunk once made.
    static constexpr int kSize = 128;

    // Rounds not kept, and the round starts of the first and the last of them (ms since the epoch).
    struct Tally {
        int rounds = 0;
        qint64 firstMs = 0;
        qint64 lastMs = 0;
        // Both counted together.
        Tally plus(const Tally& other) const;
        bool operator==(const Tally& other) const
        {
            return rounds == other.rounds && firstMs == other.firstMs && lastMs == other.lastMs;
        }
        bool operator!=(const Tally& other) const { return !(*this == other); }
    };
    enum class Found { Missing, Read, Unreadable };

    explicit UnkeptCount(QString path);
    ~UnkeptCount();
    UnkeptCount(const UnkeptCount&) = delete;
    UnkeptCount& operator=(const UnkeptCount&) = delete;

    // What the file holds; `error` says why it cannot be read (an error of the disk, a size or a
    // content that is not the file's).
    Found read(Tally* tally, QString* error) const;
    // The file of its size in place (made whole where it is missing or of another size; one of
    // its size is kept as it is) and open for writing; false (`error`) when it cannot be.
    bool allocate(QString* error);
    bool allocated() const { return m_fd >= 0; }
    // The file holds `tally`: written whole over itself and flushed to the disk; false when not.
    bool write(const Tally& tally);
    // The file's content for `tally`.
    static QByteArray encode(const Tally& tally);
    QString path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};
