/*
 * Builds the file lists and the order notes for the template folders
 * "./cammer<camera+1><detect+1>" and for record folders. Template files are found by a name filter
 * and mapped to slots by templateSlotOfFile, which also decides which names the order file may
 * keep. writeTemplateFile writes the picture first and only then updates the order file, while
 * holding the folder lock. noteTemplateWritten rebuilds the order from the templates present and
 * the saved order, then saves it whole. Record folders are listed by modification time.
 */
#include "view/recordlists.h"

#include "core/atomicfile.h"
#include "core/folderwritelock.h"
#include "core/writtenorder.h"
#include "view/framefile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>

namespace {

QString templateFolder(int camera, int detect)
{
    return QStringLiteral("./cammer%1%2").arg(camera + 1).arg(detect + 1);
}

QString orderFile(int camera, int detect)
{
    return templateFolder(camera, detect) + QStringLiteral("/written-order.txt");
}

}  // namespace

QFileInfoList templateEntries(int camera, int detect)
{
    const QDir folder(templateFolder(camera, detect));
    // The wildcard also matches names like "templateA.bmp" or a folder, so callers still pass each
    // name through templateSlotOfFile.
    return folder.entryInfoList({QStringLiteral("template*.bmp")}, QDir::NoFilter, QDir::NoSort);
}

QFileInfoList recordEntries(const QDir& folder)
{
    // QDir::Time sorts by modification time, newest first, which is the order recordIndex steps
    // through.
    return folder.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Dirs | QDir::Drives, QDir::Time);
}

bool writeTemplateFile(int camera, int detect, int slot, const unsigned char* frame, int width, int height, bool colour)
{
    FolderWriteLock lock;
    const QString path = templateFolder(camera, detect) + QStringLiteral("/template%1.bmp").arg(slot);
    if (!writeFrameFile(path, frame, width, height, colour))
        return false;
    // Reached only after the picture was written, so a failed write leaves the order file as it
    // was.
    noteTemplateWritten(camera, detect, slot);
    return true;
}

int templateSlotOfFile(const QString& fileName)
{
    // Up to four digits: "template07.bmp" gives 7, while "template.bmp" and "template12345.bmp"
    // give -1.
    static const QRegularExpression pattern(QStringLiteral("^template(\\d{1,4})\\.bmp$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QStringList templateWrittenOrder(int camera, int detect)
{
    // Only names that stand for a slot survive the read; any other line in the order file is
    // dropped.
    return readWrittenOrder(orderFile(camera, detect), [](const QString& name) { return templateSlotOfFile(name) >= 0; });
}

void noteTemplateWritten(int camera, int detect, int slot)
{
    const QString path = orderFile(camera, detect);
    // What an earlier replacement by a temporary file of a random name left beside the file; it
    // would travel with the group.
    for (const QString& leftover : leftoverTemporaryFiles(path))
        QFile::remove(leftover);
    // Templates the saved order lost (a damaged file, a cut) keep the place they have now.
    QFileInfoList templates;
    // Folders and names without a slot number are left out, so they never enter the saved order.
    for (const QFileInfo& file : templateEntries(camera, detect))
        if (file.isFile() && templateSlotOfFile(file.fileName()) >= 0)
            templates << file;
    const QStringList names = noteWritten(writtenOrderOf(templates, templateWrittenOrder(camera, detect)),
                                          QStringLiteral("template%1.bmp").arg(slot), QDir(templateFolder(camera, detect)));
    // Failure only logs: the template file is already written and stays in use.
    if (saveWrittenOrder(path, names, true) < 0)
        qWarning("template order not saved: %s", qPrintable(path));
}
