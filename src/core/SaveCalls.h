#pragma once

#include <QByteArray>

#include <functional>

// The tests' seam in the calls the numbers file's reader and writer make.
// Only the file-system calls (FileSystemPosix.cpp, FileSystemWin.cpp) ask
// it.

// Lets tests make the next writes fail at one stage, as a full disk or a
// read-only folder would, without changing the file system.
enum class WriteFault { None, Create, Write, Replace, SyncFolder };
void SetWriteFaultForTesting(WriteFault fault);
// Called before each step of every write with the step it is about to take
// (the values of WriteFault but None); returning true fails that step as the
// fault would, throwing stands for the program being killed there.
using WriteStepHook = std::function<bool(WriteFault step)>;
void SetWriteStepHookForTesting(WriteStepHook hook);

// Every call a save makes on the file system, for tests that interleave
// saves call by call or fail one call. The path is the one the call
// concerns (for a call on an open file, that file's name).
// On Windows the calls are named so (FileSystemWin.cpp): Lock the folder's
// named mutex or the clean-up's open of a temporary file, Exchange
// ReplaceFileW, Rename MoveFileExW or a rename on an open handle, Link a
// rename of a complete side copy to its name, Attributes SetFileAttributes,
// SyncFolder the flush of the file in place.
enum class SaveCall {
    Open,       // open() of an existing file or folder, to read or sync it
    Stat,       // stat(), lstat(), fstat(), access(): a look at what a name is
    ReadLink,   // readlink(): where a link leads
    Read,       // read(): one block of a file being looked at
    Create,     // open(O_CREAT | O_EXCL): a new file (temporary or side copy)
    Write,      // write(): one block of a new file
    Sync,       // fdatasync() of a new file
    Owner,      // fchown(): the new file takes an owner and group
    Mode,       // fchmod(): the new file takes the old one's permissions
    Attributes, // listxattr(), getxattr(), fsetxattr(): ACL and user.* attributes
    Lock,       // flock() of the folder (the save's final steps, the clean-up) or of
                // a temporary file (its writer's, or the clean-up's try): once per
                // lock, before its first try
    Unlock,     // flock(LOCK_UN) of the folder
    Exchange,   // renameat2(RENAME_EXCHANGE): the new file and the old swap names
                // (the path: the numbers file), again to swap them back
    Rename,     // renameat2(RENAME_NOREPLACE) or rename(): a file put under a name
    Link,       // link(): a side copy's name for a complete file
    Unlink,     // unlink(): a temporary name removed (or a rescue copy)
    SyncFolder, // fsync() of a folder, so that a rename or link survives a power cut
    MakeFolder, // mkdir(): a part of the fallback folder
    ListFolder, // opendir(): the clean-up's look at a folder
    Close,      // close() or closedir(): the descriptor is released even when told to fail
};
// Its name as text ("Rename"), for schedules a test prints.
const char *SaveCallName(SaveCall call);
// Called just before each such call with the path it concerns; returning
// true makes the call fail as an I/O error would (EIO), without making it.
// It may block as long as it likes; a throw stands for the program killed
// just before the call (once: the unwinding asks it again).
using SaveCallHook = std::function<bool(SaveCall call, const QByteArray &path)>;
void SetSaveCallHookForTesting(SaveCallHook hook);

// Whether the tests fail this step of a write (a throwing step hook stands
// for the program killed there), and whether they fail this call (it is
// then not made).
bool WriteStepFails(WriteFault step);
bool SaveCallRefused(SaveCall call, const QByteArray &path);
