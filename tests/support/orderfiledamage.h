// The ways a saved written-order file is found damaged at a start, for the tables of the stores
// that keep one (the LOG folder, the templates, the result pictures).
#pragma once

#include "core/writtenorder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstring>
#include <vector>

struct OrderFileDamage {
    const char* name;
    void (*apply)(const QString& path);
};

// Tests run as root, who reads a file whatever its permissions: the reader is made to fail on a
// file its owner may not read, as it fails for any other user.
inline bool readFailsWithoutPermission(const char* step, const QString& path)
{
    return std::strcmp(step, "read") != 0 || QFileInfo(path).permission(QFileDevice::ReadOwner);
}

inline void replaceWith(const QString& path, const QByteArray& content)
{
    QFile::remove(path);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

inline const std::vector<OrderFileDamage>& orderFileDamages()
{
    static const std::vector<OrderFileDamage> damages = {
        {"missing", [](const QString& path) { QFile::remove(path); }},
        {"a folder in its place",
         [](const QString& path) {
             QFile::remove(path);
             QDir().mkpath(path);
             replaceWith(path + QStringLiteral("/left here"), "someone's file");
         }},
        {"unreadable (mode 000)", [](const QString& path) { QFile::setPermissions(path, QFileDevice::Permissions()); }},
        {"50 MB, the order beyond its first 64 KiB",
         [](const QString& path) {
             QFile in(path);
             const QByteArray order = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
             in.close();
             QFile file(path);
             if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                 return;
             const QByteArray block = QByteArray("gone-long-ago.jpg\n").repeated(1 << 16);
             for (qint64 written = 0; written < 50 * 1024 * 1024; written += block.size())
                 file.write(block);
             file.write(order);
         }},
        {"garbage",
         [](const QString& path) {
             QByteArray bytes(4096, '\0');
             quint32 state = 12345;
             for (char& byte : bytes) {
                 state = state * 1103515245u + 12345u;
                 byte = char(state >> 24);
             }
             replaceWith(path, bytes);
         }},
        {"names of files that do not exist",
         [](const QString& path) {
             replaceWith(path, "glog_20990101_000000.txt\ntemplate9.bmp\n2099-01-01_00.00.00.jpg\n../escape\n");
         }},
        {"truncated in its first name", [](const QString& path) { QFile(path).resize(7); }},
    };
    return damages;
}
