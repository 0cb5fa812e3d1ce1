// The main window's side of the number groups and of Numbers.txt.
#include "app/MainUnit.h"

#include "groups/NumberGroups.h"
#include "platform/Convert.h"
#include "platform/TextFile.h"

#include <QFileInfo>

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

void TMainForm::FormShow()
{
    MaxNumber = 0;
    m_fileState = QFileInfo::exists(kNumbersFileName) ? FileState::Unreadable : FileState::Missing;
    const NumbersFileContent content = ReadNumbersFile(kNumbersFileName);
    GroupNames = content.names;
    GroupNumbers = content.numbers;
    for (int k = 1; k <= kGroupCount; ++k) {
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            NumberEdit(k, p)->SetText(GroupNumbers[size_t(k - 1)][size_t(p - 1)]);
        NameEdit(k)->SetText(GroupNames[size_t(k - 1)]);
    }
    m_fileState = FileState::Loaded;
    MaxNumber = StrToInt(content.lottoNumber);
    MaxLottoEdit->SetText(IntToStr(MaxNumber));
    RefreshGroupNames();
}

void TMainForm::FormClose()
{
    RunTimer->SetEnabled(false);
    GenerateTimer->SetEnabled(false);
    ReadGroupsFromEdits();
    // The edits hold only the form's defaults when the file could not be read
    // or the window never came up: writing them would wipe the user's groups.
    const bool groupsNeverShown = m_fileState == FileState::NotShown || m_fileState == FileState::Unreadable;
    if (groupsNeverShown && QFileInfo::exists(kNumbersFileName))
        return;
    SaveNumbersFile();
}

void TMainForm::SaveNumbersFile()
{
    // The memo shows what is written, set in one go: line by line it laid out
    // a long value again for every line after it, minutes for a 1 MiB name.
    // The bytes are not read back from it either, as a text view gives a
    // no-break space back as a space and U+2028 or U+2029 as a line break.
    const QString text = NumbersFileText(GroupNames, GroupNumbers, MaxNumber);
    ResultsMemo->SetText(text);
    WriteFileAtomically(kNumbersFileName, text.toUtf8());
}
