#include "forms/SplashUnit.h"

#include "pictures/Pictures.h"

#include "ProductInfo.h"

#include <utility>

#include <QEvent>
#include <QGuiApplication>

TSplashForm *SplashForm = nullptr;

namespace {

// the banner's size, the window's whole
constexpr QSize kSplashSize(465, 222);
// the bar moves on a step every 300 ms, from 0 to 100 % (its step of 10:
// ten ticks), and the screen closes once it is full
constexpr int kTickMs = 300;
constexpr int kBarEmpty = 0;
constexpr int kBarFull = 100;
// the panel's bevels and the border between them, in pixels
constexpr int kBevelWidth = 2;
constexpr int kBorderWidth = 2;

} // namespace

TSplashForm::TSplashForm(QWidget *owner) : TForm(owner)
{
    setupUi(this);
    FinishLayout();

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(kSplashSize);
    SetPosition(TPosition::ScreenCenter);
    QPalette red = palette();
    red.setColor(QPalette::Window, Qt::red);
    setPalette(red);
    setAutoFillBackground(true);

    // The layout places the panel's controls 2 pixels further in than their
    // designed places: those are inside the panel's sunken border.
    Panel1->SetColor(Qt::red);
    Panel1->SetSunkenBorder();
    Panel1->SetBevels(TBevel::Raised, TBevel::Lowered, kBevelWidth, kBorderWidth);
    Image1->SetPicture(BannerPicture(qGuiApp->devicePixelRatio()));
    Image1->setAccessibleName(QString::fromUtf8(ProductInfo::Name) + QStringLiteral(" banner"));
    QPalette white = Label1->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(white);
    Bind(Image1, &TImage::doubleClicked, this, &TSplashForm::Image1DblClick);
    // what the bar counts, read with its percentage
    ProgressBar1->setAccessibleName(QStringLiteral("Loading"));

    Timer2 = new TTimer(this, kTickMs, true);
    Timer2->OnTimer = [this](TObject *sender) { Timer2Timer(sender); };
    m_firstStatus = Label1->Caption();
    Image1->installEventFilter(this);
}

void TSplashForm::FormShow()
{
    TickCount = 0;
}

bool TSplashForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Image1 && event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        Guarded([this] { StartWhenFirstDrawn(); });
    }
    return TForm::eventFilter(watched, event);
}

void TSplashForm::StartWhenFirstDrawn()
{
    // The three seconds are the user's: counted from when the banner is
    // first drawn, not from when the screen was made. A slow start (a third
    // of a second under Wine) let ticks pass that nobody saw: the sequence
    // starts over, as it would have been seen. A timer stopped is left so.
    if (!Timer2->Enabled())
        return;
    Timer2->SetEnabled(false);
    if (TickCount > 0) {
        TickCount = 0;
        ProgressBar1->SetPosition(kBarEmpty);
        Label1->SetCaption(m_firstStatus);
    }
    Timer2->SetEnabled(true);
}

void TSplashForm::Timer2Timer(TObject *)
{
    ++TickCount;
    ProgressBar1->SetMin(kBarEmpty);
    ProgressBar1->SetMax(kBarFull);
    ProgressBar1->StepIt();
    // the close only ends the modal display once this tick is done
    if (ProgressBar1->Position() >= kBarFull)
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
