// The main window's side of checking a draw.
#include "app/MainUnit.h"

#include "core/Match.h"
#include "platform/Accessible.h"

// Order matters: all ten groups are checked before any total is shown, KeepCheck records the
// captions and the results text only once they are final, and TellResults reads the accessible
// names that NameTotalRow has set.
void TMainForm::CheckBtnClick(TObject *)
{
    // CheckGroup only adds to the counts and only ever sets the bonus caption, so without this
    // reset the previous click's results would carry over.
    MatchCounts.fill(0);
    for (TLabel *label : m_bonusLabels)
        label->SetCaption(kNoBonusCaption);
    ReadGroupsFromEdits();
    // Group 1 must come first: its check clears the results memo.
    CheckGroup1();
    CheckGroup2();
    CheckGroup3();
    CheckGroup4();
    CheckGroup5();
    CheckGroup6();
    CheckGroup7();
    CheckGroup8();
    CheckGroup9();
    CheckGroup10();
    ShowGroupTotal1();
    ShowGroupTotal2();
    ShowGroupTotal3();
    ShowGroupTotal4();
    ShowGroupTotal5();
    ShowGroupTotal6();
    ShowGroupTotal7();
    ShowGroupTotal8();
    ShowGroupTotal9();
    ShowGroupTotal10();
    KeepCheck();
    TellResults();
}

void TMainForm::TellResults()
{
    // what a sighted user sees at a glance: the rows with a match or the bonus
    QStringList rows;
    // A group with no match but the bonus caption is still told, as a sighted user would see it.
    for (int k = 1; k <= kGroupCount; ++k)
        if (MatchCounts[size_t(k - 1)] > 0 || BonusLabel(k)->Caption() == kBonusCaption)
            rows << TotalLabel(k)->accessibleName() + QLatin1Char('.');
    Announce(this, rows.isEmpty() ? QStringLiteral("No group matched.") : rows.join(QLatin1Char(' ')));
}

void TMainForm::CheckGroup(int k)
{
    if (k == 1)
        ResultsMemo->Clear();
    SixTexts drawn;
    for (int i = 1; i <= kNumbersPerGroup; ++i)
        drawn[size_t(i - 1)] = DrawEdit(i)->Text();
    const GroupMatch match = MatchGroup(GroupNumbers[size_t(k - 1)], drawn, BonusEdit->Text());
    const QString name = NameEdit(k)->Text();
    // Every result line is followed by an empty line added after it, which KeepCheck relies on
    // when it drops the last piece of the split text.
    const auto append = [this](const QString &line) {
        ResultsMemo->InsertAtCaret(line);
        ResultsMemo->AddLine(QString());
    };
    for (int p = 1; p <= kNumbersPerGroup; ++p) {
        if (match.matched[size_t(p - 1)]) {
            append(NumberMatchedLine(name, p));
            ++MatchCounts[size_t(k - 1)];
        }
    }
    if (match.holdsBonus) {
        append(BonusLine(name));
        BonusLabel(k)->SetCaption(kBonusCaption);
    }
}

void TMainForm::ShowGroupTotal(int k)
{
    // Reads the count CheckGroup built, so the group must have been checked first.
    TotalLabel(k)->SetCaption(TotalCaption(MatchCounts[size_t(k - 1)]));
    NameTotalRow(k);
}

// Takes the bonus caption too, so it must run after CheckGroup may have set it.
void TMainForm::NameTotalRow(int k)
{
    // a screen reader reads the row whole on its total
    TotalLabel(k)->setAccessibleName(
        TotalRowName(k, NameLabel(k)->Caption(), TotalLabel(k)->Caption(), BonusLabel(k)->Caption()));
}
