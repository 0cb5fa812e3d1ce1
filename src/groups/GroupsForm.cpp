// The main window's side of the number groups and of Numbers.txt.
#include "app/MainUnit.h"

#include "groups/DiskGuard.h"
#include "groups/NumberGroups.h"
#include "platform/Convert.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>

// what can be typed must load again
static_assert(TEdit::kDefaultMaxLength == kMaxValueLength);

void TMainForm::ReadGroupsFromEdits()
{
    for (int k = 1; k <= kGroupCount; ++k) {
        GroupNames[size_t(k - 1)] = NameEdit(k)->Text();
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            GroupNumbers[size_t(k - 1)][size_t(p - 1)] = NumberEdit(k, p)->Text();
    }
}

void TMainForm::RefreshGroupNames()
{
    for (int k = 1; k <= kGroupCount; ++k)
        GroupNames[size_t(k - 1)] = NameEdit(k)->Text();
    for (int k = 1; k <= kGroupCount; ++k) {
        NameLabel(k)->SetCaption(GroupNames[size_t(k - 1)]);
        NameTotalRow(k);
    }
}

GroupsSnapshot TMainForm::EditsSnapshot() const
{
    GroupsSnapshot snapshot;
    for (int k = 1; k <= kGroupCount; ++k) {
        snapshot.names[size_t(k - 1)] = NameEdit(k)->Text();
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            snapshot.numbers[size_t(k - 1)][size_t(p - 1)] = NumberEdit(k, p)->Text();
    }
    snapshot.maxNumber = MaxNumber;
    return snapshot;
}

QString TMainForm::LoadGroups()
{
    RemoveSaveLeftovers(kNumbersFileName);
    const NumbersFileLook look = LookAtNumbersFile(kNumbersFileName);
    m_diskAtShow = DiskStateOf(look);
    if (look.state != NumbersFileLook::State::Read) {
        // what the user types is measured against the form's defaults
        m_lastKnown = EditsSnapshot();
        if (look.state == NumbersFileLook::State::Refused)
            throw Exception(look.problem);
        throw Exception(QStringLiteral("Cannot open file %1").arg(kNumbersFileName));
    }
    m_lastKnown = SnapshotOf(look.content);
    GroupNames = look.content.names;
    GroupNumbers = look.content.numbers;
    for (int k = 1; k <= kGroupCount; ++k) {
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            NumberEdit(k, p)->SetText(GroupNumbers[size_t(k - 1)][size_t(p - 1)]);
        NameEdit(k)->SetText(GroupNames[size_t(k - 1)]);
    }
    return look.content.lottoNumber;
}

void TMainForm::SaveGroups()
{
    ReadGroupsFromEdits();
    SaveNumbersFile();
}

SaveAction TMainForm::AskAboutChangedFile() const
{
    const QString what = m_diskAtShow && m_diskAtShow->kind == DiskState::Kind::Absent
                             ? QStringLiteral("%1 was created by another program after Quillora started.")
                             : QStringLiteral("%1 was changed by another program after Quillora read it.");
    const QString text = what.arg(kNumbersFileName) +
                         QStringLiteral("\n\nReplace it with the groups shown here, or keep it and save the groups "
                                        "shown in a new file beside it?");
    const QStringList answers{QStringLiteral("Replace it"), QStringLiteral("Keep it and save mine beside it"),
                              QStringLiteral("Cancel")};
    switch (Application->Choose(text, Application->Title, MB_ICONWARNING, answers, 1, 2)) {
    case 0:
        return SaveAction::Write;
    case 1:
        return SaveAction::SideCopy;
    }
    // called off, or the session ended under the box (and saved on its own)
    throw EAbort();
}

void TMainForm::KeepSideCopy(const QByteArray &bytes, const QString &why)
{
    const bool unattended = Application->EndingSession();
    // the same groups twice (a signal under the box that told of the first)
    // make one copy
    const QByteArray fingerprint = FingerprintOf(bytes);
    if (fingerprint != m_sideCopyOf) {
        try {
            m_sideCopyPath = WriteSideCopy({QDir::currentPath(), SideCopyFallbackFolder()}, bytes,
                                           QDateTime::currentDateTime());
        } catch (const Exception &e) {
            if (!unattended)
                throw;
            // the last place left: the session's log
            Application->MessageBox(why + QStringLiteral(" The groups shown could not be saved (%1); they were:\n")
                                              .arg(e.Message()) +
                                        QString::fromUtf8(bytes),
                                    Application->Title, MB_ICONSTOP);
            return;
        }
        m_sideCopyOf = fingerprint;
    }
    const QFileInfo copy(m_sideCopyPath);
    const bool beside = !unattended && copy.absolutePath() == QDir::currentPath();
    const QString where = beside ? QStringLiteral("\"%1\" beside it; rename that file to %2 to use them.")
                                       .arg(copy.fileName(), kNumbersFileName)
                                 : QStringLiteral("\"%1\"; put that file in place of %2 to use them.")
                                       .arg(QDir::toNativeSeparators(m_sideCopyPath), kNumbersFileName);
    Application->MessageBox(why + QStringLiteral(" The groups shown were saved in ") + where, Application->Title,
                            MB_ICONINFORMATION);
}

void TMainForm::SaveNumbersFile()
{
    // Ended before the window was shown (a signal under the splash screen):
    // nothing was read or typed, so there is nothing to save.
    if (!m_diskAtShow && Application && Application->EndingSession())
        return;
    // The memo shows what is written, set in one go: line by line it laid out
    // a long value again for every line after it, minutes for a 1 MiB name.
    // The bytes are not read back from it either, as a text view gives a
    // no-break space back as a space and U+2028 or U+2029 as a line break.
    const QString text = NumbersFileText(GroupNames, GroupNumbers, MaxNumber);
    ResultsMemo->SetText(text);
    const QByteArray bytes = text.toUtf8();

    // Look again: the file may have changed since it was read.
    const NumbersFileLook look = LookAtNumbersFile(kNumbersFileName);
    const DiskState now = DiskStateOf(look);
    const GroupsSnapshot shown{GroupNames, GroupNumbers, MaxNumber};
    const GroupsSnapshot onDisk = now.kind == DiskState::Kind::Bytes ? SnapshotOf(look.content) : m_lastKnown;
    // A window never shown holds the form's defaults, nothing of the user's;
    // nor does one that could not read its file, until the user types (the
    // file may have been mended since: the defaults are no copy worth keeping).
    const bool unreadAtShow = m_diskAtShow && m_diskAtShow->kind == DiskState::Kind::Unreadable;
    const bool differs = m_diskAtShow && shown != onDisk && (!unreadAtShow || shown != m_lastKnown);
    const bool unattended = Application && Application->EndingSession();
    const DiskState atShow = m_diskAtShow.value_or(DiskState{DiskState::Kind::Unreadable, {}});
    SaveAction action = DecideSave(atShow, m_written, now, unattended ? Asker::Nobody : Asker::User, differs);

    const QString left = QStringLiteral(", so it was left as it is.");
    QString why;
    if (now.kind == DiskState::Kind::Unreadable || atShow.kind == DiskState::Kind::Unreadable)
        why = QStringLiteral("%1 could not be read").arg(kNumbersFileName) + left;
    else if (atShow.kind == DiskState::Kind::Absent)
        why = QStringLiteral("%1 was created by another program after Quillora started").arg(kNumbersFileName) + left;
    else
        why = QStringLiteral("%1 was changed by another program after Quillora read it").arg(kNumbersFileName) + left;
    if (action == SaveAction::Ask) {
        action = AskAboutChangedFile();
        why = QStringLiteral("%1 was left as it is.").arg(kNumbersFileName);
    }

    switch (action) {
    case SaveAction::Nothing:
        return;
    case SaveAction::SideCopy:
        KeepSideCopy(bytes, why);
        return;
    case SaveAction::Write:
    case SaveAction::Ask:
        break;
    }
    // before the write: a sync failing after the rename leaves this on disk
    const QByteArray fingerprint = FingerprintOf(bytes);
    if (!m_written.contains(fingerprint))
        m_written << fingerprint;
    if (!unattended) {
        WriteFileAtomically(kNumbersFileName, bytes);
    } else {
        // Nobody will see an error box: what the file cannot take goes
        // beside it. The one place where the program catches its own error.
        try {
            WriteFileAtomically(kNumbersFileName, bytes);
        } catch (const Exception &e) {
            if (now.kind == DiskState::Kind::Absent ? m_diskAtShow.has_value() : differs)
                KeepSideCopy(bytes, ErrorDisplayText(e.Message()));
            else
                throw;
            return;
        }
    }
    m_lastKnown = shown;
}
