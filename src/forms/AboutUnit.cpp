#include "forms/AboutUnit.h"

#include "pictures/Pictures.h"
#include "platform/Browser.h"
#include "platform/Colours.h"

#include "ProductInfo.h"

TAboutBox *AboutBox = nullptr;

namespace {

// the client size of the layout, which the box's window is made at before
// it is grown
constexpr QSize kLayoutSize(297, 145);

// The box opens as a square of 30 pixels, frame included, and grows by 5
// pixels each way every 10 ms: its height stops at 180, its width at 310
// (56 steps), which ends the growing.
constexpr int kGrowFrom = 30;
constexpr int kGrowStep = 5;
constexpr int kGrowIntervalMs = 10;
constexpr int kGrownWidth = 310;
constexpr int kGrownHeight = 180;
static_assert((kGrownWidth - kGrowFrom) % kGrowStep == 0 && (kGrownHeight - kGrowFrom) % kGrowStep == 0,
              "the growing reaches its sizes exactly");

// the picture of the program, pixels square
constexpr int kIconSize = 32;

} // namespace

TAboutBox::TAboutBox(QWidget *owner) : TForm(owner)
{
    setupUi(this);
    ProductName->setText(QString::fromUtf8(ProductInfo::Name));
    Version->setText(QStringLiteral("Version ") + QString::fromUtf8(ProductInfo::Version));
    Copyright->setText(QString::fromUtf8(ProductInfo::MakersNotice));
    FinishLayout();

    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kLayoutSize);
    SetPosition(TPosition::ScreenCenter);

    Panel1->SetBevels(TBevel::Lowered, TBevel::Raised);
    ProgramIcon->SetPicture(PictureOf(LottoBallsIcon(), kIconSize));
    ProgramIcon->setAccessibleName(QStringLiteral("Lottery balls"));
    // what the box is about, for a screen reader that reads the dialog first
    setAccessibleDescription(ProductName->Caption() + QStringLiteral(", ") + Version->Caption());
    PaletteChanged();
    Bind(Label1, &TLabel::clicked, this, &TAboutBox::Label1Click);
    OKButton->SetModalResult(mrOk);
    OKButton->setFocus();

    Timer1 = new TTimer(this, kGrowIntervalMs);
    Timer1->OnTimer = [this](TObject *sender) { Timer1Timer(sender); };
}

void TAboutBox::FormCreate()
{
    GrowWidth = kGrowFrom;
    GrowHeight = kGrowFrom;
    Timer1->SetEnabled(true);
}

void TAboutBox::PaletteChanged()
{
    // the link's blue, light enough on a dark theme
    SetPaletteColour(Label1, QPalette::WindowText,
                     ReadableOn(Qt::blue, Panel1->palette().color(QPalette::Window), kSmallTextRatio));
}

void TAboutBox::Timer1Timer(TObject *)
{
    if (GrowWidth < kGrownWidth) {
        GrowWidth += kGrowStep;
        AboutBox->SetWidth(GrowWidth);
        AboutBox->repaint();
    }
    if (GrowHeight < kGrownHeight) {
        GrowHeight += kGrowStep;
        AboutBox->SetHeight(GrowHeight);
        AboutBox->repaint();
    }
    if (GrowWidth >= kGrownWidth)
        Timer1->SetEnabled(false);
}

void TAboutBox::Label1Click(TObject *)
{
    OpenURL(QString::fromUtf8(ProductInfo::WebAddress));
}

void TAboutBox::resizeEvent(QResizeEvent *event)
{
    TForm::resizeEvent(event);
    ScrollBox->setGeometry(rect());
}
