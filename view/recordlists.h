// The file lists the region editor and its image picker browse: the template files of a camera's
// detect and the result pictures of a record folder. A list is a snapshot of the folder.
#pragma once

#include <QFileInfoList>
#include <QStringList>

class QDir;
class QString;

// "./cammer<camera+1><detect+1>/template*.bmp" in the order the directory delivers them.
QFileInfoList templateEntries(int camera, int detect);
// The template file names of (camera, detect) in the order they were written, oldest first, as
// the folder's order file keeps them ("written-order.txt" beside the templates, so that it travels
// with the group's templates). Names of files written before the file was kept, or by other
// means, are not in it. Empty when there is no such file.
QStringList templateWrittenOrder(int camera, int detect);
// Notes in the order file of (camera, detect) that the template file of `slot` has just been
// written: its name moves to the end; names of files that are gone drop out, and templates it
// does not name take the place they have now (see writtenOrderOf). The file is replaced
// whole and flushed (see saveWrittenOrder), so a cut leaves the earlier order or the new one; an
// unreadable one is replaced by a readable one, and a folder in its place keeps the order beside it.
void noteTemplateWritten(int camera, int detect, int slot);
// The "*.jpg" entries of a result-picture folder, newest first.
QFileInfoList recordEntries(const QDir& folder);
// Writes `frame` as template file `slot` of (camera, detect) (see writeFrameFile) and, when that
// succeeded, notes it in the folder's order file: one change under FolderWriteLock, so that a copy
// of the folder beside it takes both or neither. False when the picture was not written.
bool writeTemplateFile(int camera, int detect, int slot, const unsigned char* frame, int width, int height,
                       bool colour);
// The template slot a file name stands for: n of "template<n>.bmp"; -1 for any other name (a
// name without a number is no slot, least of all the base template 0).
int templateSlotOfFile(const QString& fileName);
