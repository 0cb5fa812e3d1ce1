// The main window's side of the draw pasted in one go and the check copied out.
#include "app/MainUnit.h"

#include "core/CheckReport.h"
#include "core/PastedDraw.h"
#include "platform/Accessible.h"
#include "platform/Application.h"
#include "platform/Clipboard.h"
#include "platform/EditCommands.h"

void TMainForm::AddDrawAndCheckItems()
{
    // as far as the clipboard is known without waiting for it
    const auto canPaste = [] {
        const std::optional<QString> text = KnownClipboardText();
        if (!text)
            return true;
        const PastedDraw draw = DrawFromText(*text);
        return draw.unclear || !draw.drawn.isEmpty();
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
    const PastedDraw draw = DrawFromText(ClipboardText());
    if (draw.unclear) {
        // a guess would put a date or a jackpot into the draw unseen
        Application->MessageBox(QStringLiteral("The clipboard does not hold one draw that can be told apart from the "
                                               "rest of its text, so nothing was pasted. Copy the six numbers and "
                                               "the bonus number alone, or type them in."),
                                Application->Title, MB_ICONINFORMATION);
        return;
    }
    if (draw.drawn.isEmpty())
        return;
    {
        const QuietTextChanges quiet;
        for (qsizetype i = 0; i < draw.drawn.size(); ++i)
            PasteOver(DrawEdit(int(i + 1)), draw.drawn[i]);
        if (!draw.bonus.isEmpty())
            PasteOver(BonusEdit, draw.bonus);
    }
    Announce(this, QStringLiteral("Draw pasted: ") + draw.drawn.join(QStringLiteral(", ")) +
                       (draw.bonus.isEmpty() ? QString() : QStringLiteral(", bonus ") + draw.bonus));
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
    Announce(this, QStringLiteral("Check copied"));
}
