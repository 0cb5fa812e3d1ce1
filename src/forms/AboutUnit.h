#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Timer.h"

#include "ui_AboutUnit.h"

#include <cstdint>

// The About box: the program's picture, name, version, a link to the maker's
// web site and the maker's notice. It opens as a small square and grows to
// its full size in 56 steps of 10 ms; scroll bars (ScrollBox) show while it
// is smaller than what it holds. Its controls come from its layout.
class TAboutBox : public TForm, public Ui::TAboutBoxLayout {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *owner);

    TTimer *Timer1 = nullptr;

    // event handlers
    void Timer1Timer(TObject *Sender);
    void Label1Click(TObject *Sender);

protected:
    void FormCreate() override;
    void PaletteChanged() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int32_t GrowWidth = 0;
    int32_t GrowHeight = 0;
};

extern TAboutBox *AboutBox;
