#include "forms/AboutUnit.h"

#include "pictures/Pictures.h"
#include "platform/Browser.h"
#include "platform/Colours.h"

#include "ProductInfo.h"

TAboutBox *AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget *owner) : TForm(owner)
{
    setupUi(this);
    ProductName->setText(QString::fromUtf8(ProductInfo::Name));
    Version->setText(QStringLiteral("Version ") + QString::fromUtf8(ProductInfo::Version));
    Copyright->setText(QString::fromUtf8(ProductInfo::MakersNotice));
    FinishLayout();

    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(297, 145);
    SetPosition(TPosition::ScreenCenter);

    Panel1->SetBevels(TBevel::Lowered, TBevel::Raised);
    ProgramIcon->SetPicture(PictureOf(LottoBallsIcon(), 32));
    ProgramIcon->setAccessibleName(QStringLiteral("Lottery balls"));
    // what the box is about, for a screen reader that reads the dialog first
    setAccessibleDescription(ProductName->Caption() + QStringLiteral(", ") + Version->Caption());
    PaletteChanged();
    Bind(Label1, &TLabel::clicked, this, &TAboutBox::Label1Click);
    OKButton->SetModalResult(mrOk);
    OKButton->setFocus();

    Timer1 = new TTimer(this, 10);
    Timer1->OnTimer = [this](TObject *sender) { Timer1Timer(sender); };
}

void TAboutBox::FormCreate()
{
    GrowWidth = 30;
    GrowHeight = 30;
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
    if (GrowWidth <= 306) {
        GrowWidth += 5;
        AboutBox->SetWidth(GrowWidth);
        AboutBox->repaint();
    }
    if (GrowHeight <= 176) {
        GrowHeight += 5;
        AboutBox->SetHeight(GrowHeight);
        AboutBox->repaint();
    }
    if (GrowWidth > 306)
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
