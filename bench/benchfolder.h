// The working folders of the bench programs: each run in a fresh folder of its own inside the
// folder the program was started in.
#pragma once

#include <QDir>
#include <QString>

// The folder the program was started in (set by main).
inline QString& startFolder()
{
    static QString folder;
    return folder;
}

// A fresh working folder of its own for each run, inside the start folder.
inline void freshFolder(const QString& name)
{
    QDir::setCurrent(startFolder());
    QDir(name).removeRecursively();
    QDir().mkpath(name);
    QDir::setCurrent(name);
}
