// The main window's side of the draw pasted in one go and the check copied out.
#include "app/MainUnit.h"

#include "core/CheckReport.h"
#include "core/PastedDraw.h"
#include "platform/Clipboard.h"
#include "platform/EditCommands.h"

void TMainForm::AddDrawAndCheckItems()
{
    // as far as the clipboard is known without waiting for it
    const auto canPaste = [] {
        const std::optional<QString> text = KnownClipboardText();
        return !text || !DrawFromText(*text).isEmpty();
    };
    const QKeySequence keys(Qt::CTRL | Qt::SHIFT | Qt::Key_V);
    for (TEdit *edit : m_drawEdits)
        AddContextItem(
            edit, QStringLiteral("Paste &Draw"), canPaste, [this] { PasteDraw(); }, keys);
    AddContextItem(
        BonusEdit, QStringLiteral("Paste &Draw"), canPaste, [this] { PasteDraw(); }, keys);
    AddContextItem(
        ResultsMemo, QStringLiteral("Copy C&heck"), [this] { return m_lastCheck.has_value(); },
        [this] { CopyCheck(); });
}

void TMainForm::PasteDraw()
{
    // the results stay as they are until the next check
    const QStringList numbers = DrawFromText(ClipboardText());
    for (qsizetype i = 0; i < numbers.size(); ++i)
        PasteOver(i < kNumbersPerGroup ? DrawEdit(int(i + 1)) : BonusEdit, numbers[i]);
}

void TMainForm::KeepCheck()
{
    CheckRecord check;
    for (int i = 1; i <= kNumbersPerGroup; ++i)
        check.drawn[size_t(i - 1)] = DrawEdit(i)->Text();
    check.bonus = BonusEdit->Text();
    for (int k = 1; k <= kGroupCount; ++k) {
        check.names[size_t(k - 1)] = NameEdit(k)->Text();
        check.totals[size_t(k - 1)] = TotalLabel(k)->Caption();
        check.bonusMarks[size_t(k - 1)] = BonusLabel(k)->Caption();
    }
    check.resultLines = ResultsMemo->Text().split(QStringLiteral("\r\n"));
    // every line ends in a line break: the last "line" is the empty one after it
    check.resultLines.removeLast();
    m_lastCheck = std::move(check);
}

void TMainForm::CopyCheck()
{
    SetClipboardText(CheckReportText(*m_lastCheck));
}
