// The working template folders ./cammer<c><d> change while the program runs: the screen's thread
// writes template files into them (the re-sampling "重新取样", the machine cycle's update of
// template 0, "添加为模板" with the folder's order file, the ignore mask) and removes templates.
// A group backup and the USB export copy those folders meanwhile in a thread of their own.
//
// Each such change holds a FolderWriteLock from before its first file operation until its last
// (a new template and the order file that names it count as one change). A copy of a working
// template folder holds one only while it lists the folder and opens every file in it; it reads
// the open files afterwards, without the lock, and since every write replaces a file by a rename
// (never in place) the open files keep the content of that moment. So the copy holds one
// moment's templates with its order file, never a temporary file of a write, and the screen's
// thread waits at most for the listing and the opening of one folder (at most a hundred-odd
// files), never for a copy.
#pragma once

class QString;

class FolderWriteLock {
public:
    FolderWriteLock();
    ~FolderWriteLock();
    FolderWriteLock(const FolderWriteLock&) = delete;
    FolderWriteLock& operator=(const FolderWriteLock&) = delete;
};

// `path` names a working template folder: cammer<digit><digit> directly in the working
// directory (however the path spells it).
bool isWorkingTemplateFolder(const QString& path);
