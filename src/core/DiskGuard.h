#pragma once

#include "core/NumberGroups.h"
#include "core/TextFile.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

// Numbers.txt is the user's: another copy of the program, a restored backup
// or a sync tool may change it while the window is open. Before a save the
// program looks at it again and decides here what to do.

// What a look at the file found.
struct DiskState {
    // NotShown: the window was never shown, its edits hold nothing of the
    // file's, and it never looked
    enum class Kind { Absent, Unreadable, Bytes, NotShown };
    DiskState() = default;
    DiskState(Kind kind_, QByteArray fingerprint_, QByteArray leadsTo_ = {}, bool notAFile_ = false)
        : kind(kind_), fingerprint(std::move(fingerprint_)), leadsTo(std::move(leadsTo_)), notAFile(notAFile_)
    {
    }
    Kind kind = Kind::Absent;
    QByteArray fingerprint; // Bytes: of what was read
    // where the name led (the end of its links); empty: anywhere. A name
    // that leads elsewhere than at show is a changed file.
    QByteArray leadsTo;
    // Unreadable: a folder, a pipe or a device stands in the file's place
    bool notAFile = false;
};
// A refused file counts as unreadable: it is never replaced.
DiskState DiskStateOf(const NumbersFileLook &look);

enum class Asker { User, Nobody };
enum class SaveAction {
    Write,    // replace the file with the window's groups
    Ask,      // the file was changed: the user decides
    SideCopy, // keep the file, put the window's groups beside it
    Nothing,  // the file already holds what the window holds
};

// atShow: the file when the window was shown (a window never shown counts
// as Unreadable, and when nobody can answer it saves nothing: a signal
// during the splash screen writes no file). written: the
// fingerprints of every file this program wrote or tried to write.
// windowDiffers: the window's groups or highest number are not those of the
// file now on disk (of the last known content when it cannot be read).
SaveAction DecideSave(const DiskState &atShow, const QList<QByteArray> &written, const DiskState &now, Asker asker,
                      bool windowDiffers);

// The groups and the highest number, as a window holds them or a file gives.
struct GroupsSnapshot {
    GroupNameList names;
    GroupNumberRows numbers;
    int32_t maxNumber = 0;
    bool operator==(const GroupsSnapshot &other) const
    {
        return names == other.names && numbers == other.numbers && maxNumber == other.maxNumber;
    }
    bool operator!=(const GroupsSnapshot &other) const { return !(*this == other); }
};
// A load's result: the highest number is 0 when the text is not a number.
GroupsSnapshot SnapshotOf(const NumbersFileContent &content);

// Whether the look found the name leading where it led at show.
bool SamePlace(const DiskState &atShow, const DiskState &now);

// Whether a window's groups differ from the file's (onDisk: what the file
// holds now, or the last known groups when it cannot be read), counting only
// what is the user's: a window never shown holds the form's defaults, and so
// does one that could not read its file until the user types (the file may
// have been mended since: the defaults are no copy worth keeping).
bool WindowDiffers(DiskState::Kind atShow, const GroupsSnapshot &shown, const GroupsSnapshot &onDisk,
                   const GroupsSnapshot &lastKnown);
// The same at a close's look: a folder or a pipe in the file's place, or a
// name that leads elsewhere now to no file one can read, holds none of the
// window's groups (they are only in the window now).
bool WindowDiffersNow(const DiskState &atShow, const DiskState &now, const GroupsSnapshot &shown,
                      const GroupsSnapshot &onDisk, const GroupsSnapshot &lastKnown);

// A write that failed. The user sees the error and the window stays open
// (Tell). With nobody to answer, the groups go beside the file (SideCopy)
// when the window holds something of the user's that the file does not
// hold: now is the look the write was decided on, and fileStillHoldsThem
// says it held the window's groups and was still as looked at after the
// failure (another program may have removed or replaced it meanwhile).
enum class AfterFailure { Tell, SideCopy };
AfterFailure DecideAfterFailedWrite(DiskState::Kind atShow, DiskState::Kind now, Asker asker, bool windowHoldsUsers,
                                    bool fileStillHoldsThem);
// The window holds something of the user's (see WindowDiffers).
bool WindowHoldsUsers(DiskState::Kind atShow, const GroupsSnapshot &shown, const GroupsSnapshot &lastKnown);

// Why the groups shown went beside the file instead of into it: the file
// could not be read, was created or changed by another program since the
// show, or the user chose to keep it.
enum class WhyLeft { Unreadable, Created, Changed, KeptBoth };

// What a close does with the file as its look found it, and why: the one
// decision the keeper carries out.
struct CloseDecision {
    SaveAction action = SaveAction::Nothing;
    // SideCopy: why the file is left as it is
    WhyLeft why = WhyLeft::Changed;
    // Write: what a failed write leads to. tellIfStillAsLooked: the file
    // held the window's groups at the look, so if it is still as looked at
    // after the failure nothing is lost, and the error is told instead.
    AfterFailure ifWriteFails = AfterFailure::Tell;
    bool tellIfStillAsLooked = false;
};
// onDisk: the groups the file holds now (the last known ones when it cannot
// be read); the rest as for DecideSave and WindowDiffersNow.
CloseDecision DecideClose(const DiskState &atShow, const QList<QByteArray> &written, const DiskState &now, Asker asker,
                          const GroupsSnapshot &shown, const GroupsSnapshot &onDisk, const GroupsSnapshot &lastKnown);
// The user's answer to the question (Ask): replace the file, or keep it and
// put the groups beside it.
CloseDecision Answered(const CloseDecision &asked, bool replace);
