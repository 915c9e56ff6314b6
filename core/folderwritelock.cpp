#include "core/folderwritelock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <mutex>

namespace {

// One lock for all the working template folders: their writers all run on the screen's thread,
// and a copy holds it for one folder's listing at a time.
std::mutex& folderWriteMutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

FolderWriteLock::FolderWriteLock()
{
    folderWriteMutex().lock();
}

FolderWriteLock::~FolderWriteLock()
{
    folderWriteMutex().unlock();
}

bool isWorkingTemplateFolder(const QString& path)
{
    static const QRegularExpression name(QStringLiteral("^cammer\\d\\d$"));
    const QFileInfo folder(path);
    if (!name.match(folder.fileName()).hasMatch())
        return false;
    const QString parent = QFileInfo(folder.absolutePath()).canonicalFilePath();
    return !parent.isEmpty() && parent == QDir::current().canonicalPath();
}
