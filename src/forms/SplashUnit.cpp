#include "forms/SplashUnit.h"

#include "pictures/Pictures.h"

#include "ProductInfo.h"

#include <utility>

#include <QGuiApplication>

TSplashForm *SplashForm = nullptr;

TSplashForm::TSplashForm(QWidget *owner) : TForm(owner)
{
    setupUi(this);
    FinishLayout();

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(465, 222);
    SetPosition(TPosition::ScreenCenter);
    QPalette red = palette();
    red.setColor(QPalette::Window, Qt::red);
    setPalette(red);
    setAutoFillBackground(true);

    // The layout places the panel's controls 2 pixels further in than their
    // designed places: those are inside the panel's sunken border.
    Panel1->SetColor(Qt::red);
    Panel1->SetSunkenBorder();
    Panel1->SetBevels(TBevel::Raised, TBevel::Lowered, 2, 2);
    Image1->SetPicture(BannerPicture(qGuiApp->devicePixelRatio()));
    Image1->setAccessibleName(QString::fromUtf8(ProductInfo::Name) + QStringLiteral(" banner"));
    QPalette white = Label1->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(white);
    Bind(Image1, &TImage::doubleClicked, this, &TSplashForm::Image1DblClick);
    // what the bar counts, read with its percentage
    ProgressBar1->setAccessibleName(QStringLiteral("Loading"));

    Timer2 = new TTimer(this, 300, true);
    Timer2->OnTimer = [this](TObject *sender) { Timer2Timer(sender); };
}

void TSplashForm::FormShow()
{
    TickCount = 0;
}

void TSplashForm::Timer2Timer(TObject *)
{
    ++TickCount;
    ProgressBar1->SetMin(0);
    ProgressBar1->SetMax(100);
    ProgressBar1->StepIt();
    // the close only ends the modal display once this tick is done
    if (ProgressBar1->Position() >= 100)
        Close();
    // the status text that belongs to a tick, if any
    static const std::pair<int, const char *> kStatus[] = {
        {2, "Checking Users..."}, {4, "Setting Memory space..."},
        {6, "Making grid(s)..."}, {8, "Setting Number Parameters..."},
        {9, "Complete..."},
    };
    for (const auto &[tick, text] : kStatus)
        if (tick == TickCount)
            Label1->SetCaption(QString::fromLatin1(text));
}

void TSplashForm::Image1DblClick(TObject *)
{
    Close();
}
