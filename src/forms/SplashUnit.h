#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Timer.h"

#include "ui_SplashUnit.h"

#include <cstdint>

// The splash screen: the banner with a progress bar and a status line that a
// 300 ms timer moves on; it closes itself on the tenth tick. Its controls
// come from its layout.
class TSplashForm : public TForm, public Ui::TSplashFormLayout {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget *owner);

    TTimer *Timer2 = nullptr;

    // event handlers
    void Timer2Timer(TObject *Sender);
    void Image1DblClick(TObject *Sender);

protected:
    void FormShow() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void StartWhenFirstDrawn();

    int32_t TickCount = 0;
    bool m_painted = false;
    QString m_firstStatus; // the layout's, until the second tick
};

extern TSplashForm *SplashForm;
