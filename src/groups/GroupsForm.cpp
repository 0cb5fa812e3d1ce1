// The main window's side of the number groups and of Numbers.txt.
#include "app/MainUnit.h"

#include "core/Convert.h"
#include "core/NumberGroups.h"
#include "core/SideCopy.h"
#include "platform/Application.h"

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

void TMainForm::KeepGroupsAsTyped()
{
    for (int k = 1; k <= kGroupCount; ++k) {
        connect(NameEdit(k), &QLineEdit::textChanged, this,
                [this, k](const QString &text) { m_kept.SetName(k, text); });
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            connect(NumberEdit(k, p), &QLineEdit::textChanged, this,
                    [this, k, p](const QString &text) { m_kept.SetNumber(k, p, text); });
    }
}

void TMainForm::SaveUnattendedOnceShown()
{
    m_kept.Set(EditsSnapshot());
    // on the signal's thread (or, Again, on the window's once its work is
    // done): the keeper and m_kept only, no widget
    SetUnattendedSave([this, title = Application->Title](UnattendedSave how) {
        const std::optional<GroupsSnapshot> groups =
            how == UnattendedSave::First ? m_kept.Get() : m_kept.UnsavedChange();
        if (!groups)
            return;
        const auto nobody = [](const QString &) { return NumbersKeeper::Answer::Cancel; };
        try {
            const NumbersKeeper::Result result = how == UnattendedSave::Beside
                                                     ? m_keeper.KeepBesideAtOnce(*groups)
                                                     : m_keeper.Close(*groups, Asker::Nobody, nobody);
            if (result.kind == NumbersKeeper::Result::Kind::SideCopy ||
                result.kind == NumbersKeeper::Result::Kind::SideCopyFailed)
                ToStandardError(title, result.message);
            if (result.kind == NumbersKeeper::Result::Kind::SideCopy)
                NoteUntoldCopy(result.copy);
        } catch (const Exception &e) {
            ToStandardError(title, ErrorDisplayText(e.Message()));
        } catch (...) {
            ToStandardError(title, QStringLiteral("The groups could not be saved."));
        }
        // once done: an end that comes meanwhile puts them beside the file
        m_kept.Saved(*groups);
    });
}

QString TMainForm::LoadGroups()
{
    const NumbersFileLook look = m_keeper.Show(EditsSnapshot());
    // what a killed save left, now under a name of its own: said where it
    // is, and noted until the box that tells of it is seen
    for (const QByteArray &copy : m_keeper.Rescued()) {
        ToStandardError(Application->Title,
                        QStringLiteral("A save that did not finish left a file behind; it is kept as \"%1\".")
                            .arg(QFile::decodeName(copy)));
        if (!NoteUntoldCopy(copy))
            m_untold << copy;
    }
    if (look.state == NumbersFileLook::State::Refused)
        throw Exception(look.problem);
    if (look.state != NumbersFileLook::State::Read)
        throw Exception(QStringLiteral("Cannot open file %1").arg(kNumbersFileName));
    GroupNames = look.content.names;
    GroupNumbers = look.content.numbers;
    const KeptGroups::OneChange load(m_kept, [this] { return EditsSnapshot(); });
    for (int k = 1; k <= kGroupCount; ++k) {
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            NumberEdit(k, p)->SetText(GroupNumbers[size_t(k - 1)][size_t(p - 1)]);
        NameEdit(k)->SetText(GroupNames[size_t(k - 1)]);
    }
    return look.content.lottoNumber;
}

void TMainForm::TellUntoldCopies()
{
    QList<QByteArray> copies = UntoldCopies();
    for (const QByteArray &copy : std::exchange(m_untold, {}))
        if (!copies.contains(copy))
            copies << copy;
    if (copies.isEmpty())
        return;
    QStringList named;
    for (const QByteArray &copy : copies)
        named << CopyAsNamed(copy);
    // a box the session's end took away was seen by nobody: noted still
    if (Application->MessageBox(NumbersKeeper::UntoldCopiesText(named), Application->Title, MB_ICONINFORMATION) == IDOK)
        ForgetUntoldCopies(copies);
}

void TMainForm::SaveGroups()
{
    ReadGroupsFromEdits();
    SaveNumbersFile();
}

NumbersKeeper::Answer TMainForm::AskAboutChangedFile(const QString &question) const
{
    // the buttons are the answers in their order: Enter keeps both, Escape cancels
    using Answer = NumbersKeeper::Answer;
    switch (Application->Choose(question, Application->Title, MB_ICONWARNING, NumbersKeeper::QuestionAnswers(),
                                int(Answer::KeepBoth), int(Answer::Cancel))) {
    case int(Answer::Replace):
        return Answer::Replace;
    case int(Answer::KeepBoth):
        return Answer::KeepBoth;
    }
    // called off, or the session ended under the box (and saved on its own)
    return Answer::Cancel;
}

void TMainForm::SaveNumbersFile()
{
    // The memo shows what is written, set in one go: line by line it laid out
    // a long value again for every line after it, minutes for a 1 MiB name.
    ResultsMemo->SetText(NumbersFileText(GroupNames, GroupNumbers, MaxNumber));
    const bool unattended = Application && Application->EndingSession();
    const NumbersKeeper::Result result =
        m_keeper.Close({GroupNames, GroupNumbers, MaxNumber}, unattended ? Asker::Nobody : Asker::User,
                       [this](const QString &question) { return AskAboutChangedFile(question); });
    switch (result.kind) {
    case NumbersKeeper::Result::Kind::Written:
    case NumbersKeeper::Result::Kind::Nothing:
        return;
    case NumbersKeeper::Result::Kind::Cancelled:
        throw EAbort();
    case NumbersKeeper::Result::Kind::SideCopy:
        // at a logout only standard error hears of it: the next start tells
        if (unattended)
            NoteUntoldCopy(result.copy);
        Application->MessageBox(result.message, Application->Title, MB_ICONINFORMATION);
        return;
    case NumbersKeeper::Result::Kind::SideCopyFailed:
        Application->MessageBox(result.message, Application->Title, MB_ICONSTOP);
        return;
    }
}
