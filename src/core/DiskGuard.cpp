#include "core/DiskGuard.h"

#include "core/Convert.h"

DiskState DiskStateOf(const NumbersFileLook &look)
{
    switch (look.state) {
    case NumbersFileLook::State::Missing:
        return {DiskState::Kind::Absent, {}};
    case NumbersFileLook::State::Read:
        return {DiskState::Kind::Bytes, look.fingerprint};
    case NumbersFileLook::State::Unreadable:
    case NumbersFileLook::State::Refused:
        break;
    }
    return {DiskState::Kind::Unreadable, {}};
}

SaveAction DecideSave(const DiskState &atShow, const QList<QByteArray> &written, const DiskState &now, Asker asker,
                      bool windowDiffers)
{
    if (atShow.kind == DiskState::Kind::NotShown) {
        if (asker == Asker::Nobody)
            return SaveAction::Nothing;
        return DecideSave({DiskState::Kind::Unreadable, {}}, written, now, asker, windowDiffers);
    }
    // nothing on disk to lose; this is also how the file first comes to be
    if (now.kind == DiskState::Kind::Absent)
        return SaveAction::Write;
    if (now.kind == DiskState::Kind::Bytes) {
        const bool asShown = atShow.kind == DiskState::Kind::Bytes && now.fingerprint == atShow.fingerprint;
        if (asShown || written.contains(now.fingerprint))
            return SaveAction::Write;
    }
    if (!windowDiffers)
        return SaveAction::Nothing;
    // Only a file that the user saw, or saw missing, is worth a question:
    // the edits of a window that could not read it hold the form's defaults.
    const bool seen = atShow.kind != DiskState::Kind::Unreadable;
    if (asker == Asker::User && seen && now.kind == DiskState::Kind::Bytes)
        return SaveAction::Ask;
    return SaveAction::SideCopy;
}

GroupsSnapshot SnapshotOf(const NumbersFileContent &content)
{
    return {content.names, content.numbers, TryStrToInt(content.lottoNumber).value_or(0)};
}

bool WindowHoldsUsers(DiskState::Kind atShow, const GroupsSnapshot &shown, const GroupsSnapshot &lastKnown)
{
    if (atShow == DiskState::Kind::NotShown)
        return false;
    return atShow != DiskState::Kind::Unreadable || shown != lastKnown;
}

bool WindowDiffers(DiskState::Kind atShow, const GroupsSnapshot &shown, const GroupsSnapshot &onDisk,
                   const GroupsSnapshot &lastKnown)
{
    return WindowHoldsUsers(atShow, shown, lastKnown) && shown != onDisk;
}

AfterFailure DecideAfterFailedWrite(DiskState::Kind atShow, DiskState::Kind now, Asker asker, bool windowHoldsUsers,
                                    bool fileStillHoldsThem)
{
    if (asker == Asker::User)
        return AfterFailure::Tell;
    // a window shown when there was no file: whatever it shows is the
    // user's first groups
    if (now == DiskState::Kind::Absent)
        return atShow != DiskState::Kind::NotShown ? AfterFailure::SideCopy : AfterFailure::Tell;
    return windowHoldsUsers && !fileStillHoldsThem ? AfterFailure::SideCopy : AfterFailure::Tell;
}
