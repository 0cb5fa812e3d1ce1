// The main window's side of groups pasted from a spreadsheet or a list.
#include "app/MainUnit.h"

#include "core/PastedGroups.h"
#include "platform/Accessible.h"
#include "platform/Application.h"
#include "platform/Clipboard.h"
#include "platform/EditCommands.h"

void TMainForm::AddPasteGroupsItems()
{
    // as far as the clipboard is known without waiting for it
    const auto canPaste = [] {
        const std::optional<QString> text = KnownClipboardText();
        return !text || !GroupsFromText(*text).empty();
    };
    // Every edit of group k, its name and all six numbers, pastes starting at group k.
    for (int k = 1; k <= kGroupCount; ++k) {
        const auto paste = [this, k] { PasteGroups(k); };
        AddContextItem(NameEdit(k), QStringLiteral("Paste &Groups"), canPaste, paste);
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            AddContextItem(NumberEdit(k, p), QStringLiteral("Paste &Groups"), canPaste, paste);
    }
}

void TMainForm::PasteGroups(int first)
{
    const std::vector<PastedGroup> groups = GroupsFromText(ClipboardText());
    // Groups beyond what fits are counted as left out further down. If fit is 3 and the clipboard
    // gives 4 groups, 3 are pasted and leftOut is 1.
    const int fit = GroupLinesFrom(first);
    const int pasted = std::min(int(groups.size()), fit);
    {
        // Both guards last only while the edits are written and end at the closing brace, before
        // anything is announced or shown.
        const QuietTextChanges quiet;
        // kept as one change: a signal meanwhile saves the groups as before it
        const KeptGroups::OneChange paste(m_kept, [this] { return EditsSnapshot(); });
        for (int i = 0; i < pasted; ++i) {
            const PastedGroup &group = groups[size_t(i)];
            const int k = first + i;
            // A group without a name leaves that name edit as it was.
            if (group.name)
                PasteOver(NameEdit(k), *group.name);
            // Positions past a group's numbers are cleared. A group of 4 numbers empties positions
            // 5 and 6.
            for (int p = 1; p <= kNumbersPerGroup; ++p)
                PasteOver(NumberEdit(k, p), p <= group.numbers.size() ? group.numbers[p - 1] : QString());
        }
    }
    // With first 3 and pasted 2 this says "Groups 3 to 4 pasted". When nothing is pasted, nothing
    // is announced.
    if (pasted == 1)
        Announce(this, QStringLiteral("Group %1 pasted").arg(first));
    else if (pasted > 1)
        Announce(this, QStringLiteral("Groups %1 to %2 pasted").arg(first).arg(first + pasted - 1));
    const int leftOut = int(groups.size()) - pasted;
    if (leftOut == 1)
        Application->MessageBox(
            QStringLiteral("1 line of the clipboard was left out: there is no group after group 10."),
            Application->Title, MB_ICONINFORMATION);
    else if (leftOut > 1)
        Application->MessageBox(
            QStringLiteral("%1 lines of the clipboard were left out: there is no group after group 10.").arg(leftOut),
            Application->Title, MB_ICONINFORMATION);
}
