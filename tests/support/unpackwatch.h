// Unpacks packages with GNU tar as the start script does (tar -xzf / -xJf over the install folder)
// into a scratch install folder two levels down a watched folder, and tells what reached outside
// the scratch folder: anything new, changed or gone in the watched folder beside it, and every
// symbolic link in the scratch folder whose way (read by readlink -m) leaves it.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

class UnpackWatch {
public:
    // The watched folder `root` (made anew), holding "outer/bin-VAV" (the scratch install folder)
    // and beside it "outer/x" and "x", empty.
    explicit UnpackWatch(const QString& root);

    QString scratch() const { return m_scratch; }

    // Unpacks `package` (tar.gz, or tar.xz when `xz`) over the scratch folder. Empty when GNU tar
    // ended with status 0; else its status and what it said.
    std::string unpack(const std::string& package, bool xz);
    // What reached outside the scratch folder so far, one line each, and every device node,
    // FIFO or socket made in it; empty when none.
    QStringList outside() const;
    // Takes what stands now (links a test made, leading outside, included) as the start.
    void settle();

    // What GNU tar makes of `package` (tar.gz, or tar.xz when `xz`) in an empty folder `folder`
    // (made anew): each name, with its type, permission bits and link target or bytes, in order.
    // Empty with the reason in `why` when tar did not end with status 0.
    static QStringList unpackedTree(const QByteArray& package, bool xz, const QString& folder, std::string* why);

private:
    QStringList besideScratch() const;
    QStringList specialFiles() const;
    QStringList linksLeadingOutside() const;

    QString m_root;
    QString m_scratch;
    QStringList m_before;
    QStringList m_linksBefore;
    int m_unpacked = 0;
};
