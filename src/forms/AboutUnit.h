#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Timer.h"

#include <cstdint>

class QScrollArea;

// The About box: the program's picture, name, version, a link to the maker's
// web site and the maker's notice. It opens as a small square and grows to
// its full size in 56 steps of 10 ms.
class TAboutBox : public TForm {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *owner);

    TPanel *Panel1 = nullptr;
    TImage *ProgramIcon = nullptr;
    TLabel *ProductName = nullptr;
    TLabel *Version = nullptr;
    TLabel *Copyright = nullptr;
    TButton *OKButton = nullptr;
    TLabel *Label1 = nullptr;
    TTimer *Timer1 = nullptr;

    // event handlers
    void Timer1Timer(TObject *Sender);
    void Label1Click(TObject *Sender);

protected:
    void FormCreate() override;
    void PaletteChanged() override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int32_t GrowWidth = 0;
    int32_t GrowHeight = 0;

    // scroll bars while the window is smaller than what it holds
    QScrollArea *m_scrollBox = nullptr;
};

extern TAboutBox *AboutBox;
