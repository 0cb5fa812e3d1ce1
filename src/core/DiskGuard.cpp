#include "core/DiskGuard.h"

#include "core/Convert.h"

DiskState DiskStateOf(const NumbersFileLook &look)
{
    switch (look.state) {
    case NumbersFileLook::State::Missing:
        return {DiskState::Kind::Absent, {}, look.leadsTo};
    case NumbersFileLook::State::Read:
        return {DiskState::Kind::Bytes, look.fingerprint, look.leadsTo};
    case NumbersFileLook::State::Unreadable:
    case NumbersFileLook::State::Refused:
        break;
    }
    return {DiskState::Kind::Unreadable, {}, look.leadsTo, look.notAFile};
}

bool SamePlace(const DiskState &atShow, const DiskState &now)
{
    return atShow.leadsTo.isEmpty() || now.leadsTo.isEmpty() || atShow.leadsTo == now.leadsTo;
}

SaveAction DecideSave(const DiskState &atShow, const QList<QByteArray> &written, const DiskState &now, Asker asker,
                      bool windowDiffers)
{
    if (atShow.kind == DiskState::Kind::NotShown) {
        if (asker == Asker::Nobody)
            return SaveAction::Nothing;
        return DecideSave({DiskState::Kind::Unreadable, {}}, written, now, asker, windowDiffers);
    }
    // a link made, changed or removed since is a change, whatever it leads to
    const bool samePlace = SamePlace(atShow, now);
    // nothing on disk to lose; this is also how the file first comes to be
    if (now.kind == DiskState::Kind::Absent && samePlace)
        return SaveAction::Write;
    if (now.kind == DiskState::Kind::Bytes && samePlace) {
        const bool asShown = atShow.kind == DiskState::Kind::Bytes && now.fingerprint == atShow.fingerprint;
        if (asShown || written.contains(now.fingerprint))
            return SaveAction::Write;
    }
    if (!windowDiffers)
        return SaveAction::Nothing;
    // Only a file that the user saw, or saw missing, is worth a question:
    // the edits of a window that could not read it hold the form's defaults.
    const bool seen = atShow.kind != DiskState::Kind::Unreadable;
    // (a name that leads to no file now: replacing it makes one there)
    if (asker == Asker::User && seen && (now.kind == DiskState::Kind::Bytes || now.kind == DiskState::Kind::Absent))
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

bool WindowDiffersNow(const DiskState &atShow, const DiskState &now, const GroupsSnapshot &shown,
                      const GroupsSnapshot &onDisk, const GroupsSnapshot &lastKnown)
{
    if (now.kind != DiskState::Kind::Bytes && (now.notAFile || !SamePlace(atShow, now)))
        return WindowHoldsUsers(atShow.kind, shown, lastKnown);
    return WindowDiffers(atShow.kind, shown, onDisk, lastKnown);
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

namespace {

WhyLeft whyLeft(const DiskState &atShow, const DiskState &now)
{
    if (now.kind == DiskState::Kind::Unreadable || atShow.kind == DiskState::Kind::Unreadable ||
        atShow.kind == DiskState::Kind::NotShown)
        return WhyLeft::Unreadable;
    return atShow.kind == DiskState::Kind::Absent ? WhyLeft::Created : WhyLeft::Changed;
}

} // namespace

CloseDecision DecideClose(const DiskState &atShow, const QList<QByteArray> &written, const DiskState &now, Asker asker,
                          const GroupsSnapshot &shown, const GroupsSnapshot &onDisk, const GroupsSnapshot &lastKnown)
{
    const bool differs = WindowDiffersNow(atShow, now, shown, onDisk, lastKnown);
    const bool holdsUsers = WindowHoldsUsers(atShow.kind, shown, lastKnown);
    CloseDecision decision;
    decision.action = DecideSave(atShow, written, now, asker, differs);
    decision.why = whyLeft(atShow, now);
    decision.ifWriteFails = DecideAfterFailedWrite(atShow.kind, now.kind, asker, holdsUsers, false);
    // the file is looked at again after a failure only where the answer can
    // matter: a user is told in any case
    const bool heldThem = now.kind == DiskState::Kind::Bytes && !differs;
    decision.tellIfStillAsLooked =
        heldThem && decision.ifWriteFails == AfterFailure::SideCopy &&
        DecideAfterFailedWrite(atShow.kind, now.kind, asker, holdsUsers, true) == AfterFailure::Tell;
    return decision;
}

CloseDecision Answered(const CloseDecision &asked, bool replace)
{
    CloseDecision answered = asked;
    answered.action = replace ? SaveAction::Write : SaveAction::SideCopy;
    if (!replace)
        answered.why = WhyLeft::KeptBoth;
    return answered;
}
