// The main window's side of the number picker.
#include "app/MainUnit.h"

#include "core/Convert.h"
#include "core/Draw.h"
#include "core/Random.h"
#include "platform/Accessible.h"
#include "platform/Application.h"

void TMainForm::SetMaxNumber(int32_t value, bool showInEdit)
{
    // the one place the highest number to draw from changes
    MaxNumber = value;
    m_kept.SetMaxNumber(value);
    if (showInEdit)
        MaxLottoEdit->SetText(IntToStr(value));
}

void TMainForm::SpeedButton1Click(TObject *)
{
    SetMaxNumber(StrToInt(MaxLottoEdit->Text()), false);
    if (MaxNumber > kPickSize) {
        RunTimer->SetEnabled(true);
        GenerateTimer->SetEnabled(true);
        return;
    }
    // a running roll cannot go on with fewer than six numbers to draw from
    StopRoll();
    AnnouncePickedNumbers();
    Application->MessageBox(QStringLiteral("Number must be bigger than 6!"), QStringLiteral("Number to small"), MB_OK);
}

void TMainForm::StopRoll()
{
    RunTimer->SetEnabled(false);
    GenerateTimer->SetEnabled(false);
}

void TMainForm::RunTimerTimer(TObject *)
{
    const bool rolled = GenerateTimer->Enabled();
    StopRoll();
    AnnouncePickedNumbers();
    if (rolled) {
        QStringList picked;
        for (const QString &number : PickedNumbers)
            picked << number;
        Announce(this, QStringLiteral("Picked ") + picked.join(QStringLiteral(", ")));
    }
}

void TMainForm::AnnouncePickedNumbers()
{
    // the set the roll ended on, not each set on the way
    for (TzSegmentLabel *display : m_displays)
        display->AnnounceCaption();
}

void TMainForm::GenerateTimerTimer(TObject *)
{
    GenerateNumbers();
}

void TMainForm::GenerateNumbers()
{
    if (MaxNumber < kPickSize)
        return;
    PickedNumbers = DrawSet(MaxNumber, RandomInt);
    for (size_t k = 0; k < PickedNumbers.size(); ++k)
        m_displays[k]->SetCaption(PickedNumbers[k]);
    SpeedButton1->setText(QStringLiteral("Roll Again?"));
}
