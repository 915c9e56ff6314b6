// Writes the tar package that is placed as the pending one, entry by entry, from what the check
// read of the package sent: libarchive's pax writer (ustar headers, an extended header only where a
// name or link target is too long for ustar or not ASCII), compressed as GNU tar reads the placed
// name: gzip at level 1 in members made side by side on the machine's cores and written to the
// file by a thread of their own (a piece that does not shrink stored as it is), or xz at preset 0
// with the library's threads. Only folders, regular files with their bytes, symbolic links and
// hard links are written, owned by the install folder's owner and group, without set-user or
// set-group bit and with whole-second times. Names and link targets are written as the UTF-8
// bytes they are, byte for byte (none composed or decomposed), under a UTF-8 locale of the
// writer's own whatever the process's locale; a name or target that is not plain UTF-8 is not
// written at all. The check's thread only.
#pragma once

#include "settings/packagerules.h"

#include <QString>

#include <memory>

class PackageWriter {
public:
    PackageWriter();
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // Starts the package at `path` (truncated), xz-compressed when `xz`, else gzip. False, with
    // error() telling why, when it cannot be written.
    bool open(const QString& path, bool xz);
    // The header of `e` (a folder, file, symbolic or hard link); for a file its e.size bytes
    // follow through data().
    bool header(const PackageEntry& e);
    bool data(const char* bytes, size_t size);
    // `size` zero bytes of a file.
    bool zeros(qint64 size);
    // Ends the package and brings it whole into its file. False when any of it failed.
    bool finish();
    // Drops the package part-way (a refusal or a cancel); the caller removes its file.
    void abandon();
    QString error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
