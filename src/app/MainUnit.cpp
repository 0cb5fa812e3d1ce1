#include "app/MainUnit.h"

#include "ProductInfo.h"
#include "core/Convert.h"
#include "forms/AboutUnit.h"
#include "forms/SplashUnit.h"
#include "pictures/Pictures.h"
#include "platform/Accessible.h"
#include "platform/Application.h"
#include "platform/Clipboard.h"
#include "platform/Colours.h"

#include <QGuiApplication>
#include <QHash>

TMainForm *MainForm = nullptr;

namespace {

// The layout's controls by name, from one walk of the tree.
using ControlIndex = QHash<QString, QObject *>;

ControlIndex indexControls(const QObject *form)
{
    ControlIndex index;
    const QList<QObject *> all = form->findChildren<QObject *>();
    index.reserve(all.size());
    for (QObject *object : all)
        index.insert(object->objectName(), object);
    return index;
}

template <typename T> T *control(const ControlIndex &index, const QString &name)
{
    T *found = qobject_cast<T *>(index.value(name));
    if (!found)
        throw Exception(QStringLiteral("Control %1 is missing from the layout").arg(name));
    return found;
}

constexpr int kClientWidth = 538;
constexpr int kClientHeight = 437;
// where the window first stands on the screen
constexpr QPoint kDesignedPlace(271, 169);

// a new set of picked numbers this often while a roll lasts
constexpr int kRollTickMs = 11;

// only the first five names have a typing limit, of ten characters
constexpr int kShortNameGroups = 5;
constexpr int kShortNameLength = 10;

// each display shows two digit cells of 38 x 58 pixels (twice the cell's 19 x 29)
constexpr int kDisplayDigits = 2;
constexpr int kDisplayCellScale = 2;

// the Check page's picture of the balls is drawn at this many pixels square
constexpr int kBallsPictureSize = 32;

// the Pick page's panel behind the displays, and the displays on it: yellow
// segments on teal, the unlit ones the display's own teal
constexpr QRgb kNavy = qRgb(0, 0, 128);
constexpr QRgb kTeal = qRgb(0, 128, 128);
constexpr QRgb kYellow = qRgb(255, 255, 0);

// The "Name" caption above each group's name edit, group 1's first: the
// layout numbers them on from its other labels.
constexpr const char *kNameCaptions[] = {"Label18", "Label19", "Label20", "Label21", "Label22",
                                         "Label23", "Label24", "Label25", "Label26", "Label27"};
static_assert(std::size(kNameCaptions) == kGroupCount);

} // namespace

TMainForm::TMainForm(QWidget *owner)
    : TForm(owner), RunTimer(new TTimer(this)), GenerateTimer(new TTimer(this, kRollTickMs))
{
    setupUi(this);
    FinishLayout();
    PlaceWindow();
    FindControls();
    SetUpGroupPanels();
    SetUpPickedNumbers();
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    CheckBtn->setCursor(Qt::PointingHandCursor);
    SetPictures();
    BindHandlers();
    KeepGroupsAsTyped();
    WatchClipboard();
    WhenFirstDrawn([this] { TellUntoldCopies(); });
}

void TMainForm::GetReadyToBeShown()
{
    if (m_readyToBeShown)
        return;
    m_readyToBeShown = true;
    PaletteChanged();
    DrawBallsPicture();
    NameForScreenReaders();
    AddDrawAndCheckItems();
    AddPasteGroupsItems();
}

TMainForm::~TMainForm()
{
    // waits for a signal's save that is still at work on the keeper
    SetUnattendedSave({});
    // the program's reference to its window goes with the window
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::PlaceWindow()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // the client area lies under the menu bar
    const int menuHeight = MainMenu1->sizeHint().height();
    MainMenu1->setGeometry(0, 0, kClientWidth, menuHeight);
    PageControl1->setGeometry(0, menuHeight, kClientWidth, kClientHeight);
    setFixedSize(kClientWidth, kClientHeight + menuHeight);
    SetDesignedPlace(kDesignedPlace);
}

void TMainForm::FindControls()
{
    const ControlIndex byName = indexControls(this);
    for (int k = 1; k <= kGroupCount; ++k) {
        m_nameEdits[size_t(k - 1)] = control<TEdit>(byName, QStringLiteral("No%1_Name").arg(k));
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            m_numberEdits[size_t(k - 1)][size_t(p - 1)] =
                control<TEdit>(byName, QStringLiteral("No%1_%2").arg(k).arg(p));
        m_nameLabels[size_t(k - 1)] = control<TLabel>(byName, QStringLiteral("Label%1Name").arg(k));
        m_totalLabels[size_t(k - 1)] = control<TLabel>(byName, QStringLiteral("Group%1Label").arg(k));
        m_bonusLabels[size_t(k - 1)] = control<TLabel>(byName, QStringLiteral("Bonus%1Label").arg(k));
        m_nameCaptions[size_t(k - 1)] = control<TLabel>(byName, QString::fromLatin1(kNameCaptions[k - 1]));
        m_panels[size_t(k - 1)] = control<TPanel>(byName, QStringLiteral("Panel%1").arg(k));
    }
    for (int i = 1; i <= kNumbersPerGroup; ++i)
        m_drawEdits[size_t(i - 1)] = control<TEdit>(byName, QStringLiteral("L%1").arg(i));
    for (int i = 1; i <= kPickSize; ++i)
        m_displays[size_t(i - 1)] = control<TzSegmentLabel>(byName, QStringLiteral("Edit%1").arg(i));
}

void TMainForm::SetUpGroupPanels()
{
    for (TPanel *panel : m_panels)
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    for (int k = 1; k <= kShortNameGroups; ++k)
        NameEdit(k)->SetMaxLength(kShortNameLength);
}

void TMainForm::SetUpPickedNumbers()
{
    Panel11->SetColor(QColor(kNavy));
    Panel11->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel11->setLineWidth(1);
    for (TzSegmentLabel *display : m_displays) {
        display->SetNumberOfChars(kDisplayDigits);
        display->SetSize(kDisplayCellScale);
        display->SetColor(QColor(kTeal));
        display->SetLitColor(QColor(kYellow));
        display->SetUnLitColor(QColor(kTeal));
        display->SetCaption(QStringLiteral("0"));
    }
}

void TMainForm::SetPictures()
{
    setWindowIcon(LottoBallsIcon());
    Image2->SetPicture(BannerPicture(qGuiApp->devicePixelRatio()));
    CheckBtn->setIcon(LottoBallsOnWhiteIcon());
    SpeedButton1->setIcon(MoneyIcon());
}

void TMainForm::BindHandlers()
{
    RunTimer->OnTimer = [this](TObject *sender) { RunTimerTimer(sender); };
    GenerateTimer->OnTimer = [this](TObject *sender) { GenerateTimerTimer(sender); };

    Bind(CheckBtn, &QPushButton::clicked, this, &TMainForm::CheckBtnClick);
    Bind(SpeedButton1, &QToolButton::clicked, this, &TMainForm::SpeedButton1Click);
    Bind(PageControl1, &QTabWidget::currentChanged, this, &TMainForm::PageControl1Change);
    Bind(CheckNumbersx1, &QAction::triggered, this, &TMainForm::CheckNumbersx1Click);
    Bind(PickNumbers1, &QAction::triggered, this, &TMainForm::PickNumbers1Click);
    Bind(AboutProgram1, &QAction::triggered, this, &TMainForm::AboutProgram1Click);
    Bind(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
    Bind(Exit2, &QAction::triggered, this, &TMainForm::Exit2Click);
}

void TMainForm::NameForScreenReaders()
{
    // each control is called what a sighted user reads beside it
    for (int k = 1; k <= kGroupCount; ++k) {
        NameEdit(k)->setAccessibleName(QStringLiteral("Group %1 name").arg(k));
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            NumberEdit(k, p)->setAccessibleName(QStringLiteral("Group %1 number %2").arg(k).arg(p));
    }
    for (int i = 1; i <= kNumbersPerGroup; ++i)
        DrawEdit(i)->setAccessibleName(QStringLiteral("Drawn number %1").arg(i));
    for (int i = 1; i <= kPickSize; ++i)
        Display(i)->setAccessibleDescription(QStringLiteral("Picked number %1").arg(i));
    const std::pair<QWidget *, const char *> names[] = {
        {PageControl1, "Pages"},         {BonusEdit, "Bonus number"},
        {ResultsMemo, "Results listed"}, {MaxLottoEdit, "Max Lotto Number"},
        {Panel11, "Picked numbers"},     {Image1, "Lottery balls"},
    };
    for (const auto &[control, name] : names)
        control->setAccessibleName(QString::fromLatin1(name));
    Image2->setAccessibleName(QString::fromUtf8(ProductInfo::Name) + QStringLiteral(" banner"));
    // A label that labels an edit is read in place of the edit's own name:
    // the draw's heading ("This weeks lottery numbers") and the groups'
    // "Name" label none, or a screen reader would call drawn number 1 by the
    // heading of all six and every name edit "Name".
    const std::pair<TLabel *, QWidget *> buddies[] = {
        {Label14, BonusEdit}, {Label3, ResultsMemo}, {Label17, MaxLottoEdit}};
    for (const auto &[label, buddy] : buddies)
        label->setBuddy(buddy);
    // a row reads whole on its total: its name and bonus mark not again beside it
    for (int k = 1; k <= kGroupCount; ++k) {
        NameTotalRow(k);
        LeaveOutForScreenReaders(NameLabel(k));
        LeaveOutForScreenReaders(BonusLabel(k));
        m_panels[size_t(k - 1)]->setAccessibleName(QStringLiteral("Group %1").arg(k));
    }
}

void TMainForm::FormCreate()
{
    // the main window gets ready to be drawn while the splash screen waits
    TForm::CreateAndRun(SplashForm, [this] {
        GetReadyToBeShown();
        ensurePolished();
    });
    // the splash screen may have gone before its first frame
    GetReadyToBeShown();
    for (size_t k = 0; k < PickedNumbers.size(); ++k)
        PickedNumbers[k] = m_displays[k]->Caption();
    SpeedButton1->setText(QStringLiteral("&Make me a winner!!"));
    SpeedButton1->setEnabled(true);
}

void TMainForm::DrawBallsPicture()
{
    // the balls' digits load a face of their own
    if (Image1->pixmap().isNull())
        Image1->SetPicture(PictureOf(LottoBallsIcon(), kBallsPictureSize));
}

void TMainForm::FormShow()
{
    // a create event cut short (no timer for the splash screen) left it
    GetReadyToBeShown();
    // nothing to draw from until the file is read
    SetMaxNumber(0, false);
    // from here on, read or refused, the window holds what a signal saves
    struct Shown {
        TMainForm *form;
        ~Shown() { form->SaveUnattendedOnceShown(); }
    } shown{this};
    const QString lottoNumber = LoadGroups();
    SetMaxNumber(StrToInt(lottoNumber), true);
    RefreshGroupNames();
}

void TMainForm::FormClose()
{
    StopRoll();
    SaveGroups();
}

void TMainForm::PaletteChanged()
{
    // The design's colours, each moved in lightness just as far as it takes
    // to be read on what this palette draws behind it. The Pick page is the
    // active title bar's colour, dark enough for the white texts on it.
    UseButtonFace(this);
    const QColor white = Label28->palette().color(QPalette::WindowText);
    const QColor pickPage = CaptionBackground(ActiveCaptionColour(palette()), white);
    Shape1->SetBrushColor(pickPage);
    const QColor page = PageColour(PageControl1);
    // The edits' and the results' borders stand out from the page around
    // them (the style's own are faint).
    const TFrameColours onPage = L1->FrameColoursOn(page);
    for (TEdit *edit : findChildren<TEdit *>())
        edit->SetFrameColours(onPage);
    MaxLottoEdit->SetFrameColours(MaxLottoEdit->FrameColoursOn(pickPage));
    ResultsMemo->SetFrameColours(ResultsMemo->FrameColoursOn(page));
    const QColor red = ReadableOn(Qt::red, page, kSmallTextRatio);
    for (TLabel *label : m_bonusLabels)
        SetPaletteColour(label, QPalette::WindowText, red);
    SetPaletteColour(BonusEdit, QPalette::Text, ReadableOn(Qt::red, palette().color(QPalette::Base), kSmallTextRatio));
}

void TMainForm::PageControl1Change(TObject *)
{
    RefreshGroupNames();
}

void TMainForm::CheckNumbersx1Click(TObject *)
{
    CheckBtn->click();
}

void TMainForm::PickNumbers1Click(TObject *)
{
    SpeedButton1->click();
}

void TMainForm::AboutProgram1Click(TObject *)
{
    TForm::CreateAndRun(AboutBox);
}

void TMainForm::Exit1Click(TObject *)
{
    Close();
}

void TMainForm::Exit2Click(TObject *)
{
    Close();
}
