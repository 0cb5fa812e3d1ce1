#pragma once

#include "core/CheckReport.h"
#include "core/DiskGuard.h"
#include "core/Draw.h"
#include "core/KeptGroups.h"
#include "core/NumberGroups.h"
#include "core/NumbersKeeper.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/SegmentLabel.h"
#include "platform/Timer.h"

#include "ui_MainUnit.h"

#include <array>
#include <cstdint>
#include <optional>

// The main window: the three pages, the menu, and all of the program's state.
// Checking lives in check/, picking in pick/, the groups and their file in
// groups/; this unit holds the window itself and its commands.
class TMainForm : public TForm, public Ui::TMainFormLayout {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *owner);
    ~TMainForm() override;

    // event handlers
    void CheckBtnClick(TObject *Sender);
    void SpeedButton1Click(TObject *Sender);
    void RunTimerTimer(TObject *Sender);
    void GenerateTimerTimer(TObject *Sender);
    void PageControl1Change(TObject *Sender);
    void CheckNumbersx1Click(TObject *Sender);
    void PickNumbers1Click(TObject *Sender);
    void AboutProgram1Click(TObject *Sender);
    void Exit1Click(TObject *Sender);
    void Exit2Click(TObject *Sender);

    TTimer *RunTimer;
    TTimer *GenerateTimer;

    // the controls of group k (1..10), position p (1..6)
    TEdit *NameEdit(int k) const { return m_nameEdits[size_t(k - 1)]; }
    TEdit *NumberEdit(int k, int p) const { return m_numberEdits[size_t(k - 1)][size_t(p - 1)]; }
    TLabel *NameLabel(int k) const { return m_nameLabels[size_t(k - 1)]; }
    TLabel *TotalLabel(int k) const { return m_totalLabels[size_t(k - 1)]; }
    TLabel *BonusLabel(int k) const { return m_bonusLabels[size_t(k - 1)]; }
    TEdit *DrawEdit(int i) const { return m_drawEdits[size_t(i - 1)]; }
    TzSegmentLabel *Display(int k) const { return m_displays[size_t(k - 1)]; }

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    void PaletteChanged() override;

private:
    friend struct MainFormProbe; // tests read the state through this

    // steps of building the window
    void PlaceWindow();
    void FindControls();
    void SetUpGroupPanels();
    void SetUpPickedNumbers();
    void SetPictures();
    void BindHandlers();
    void NameForScreenReaders();
    // What the window needs only once it is on screen (the colours fitted
    // to the palette, the Check page's picture of the balls, the names
    // screen readers read, the context menus' own items): made while the
    // splash screen is on screen, or at the latest when the window is first
    // shown. Once.
    void GetReadyToBeShown();
    void DrawBallsPicture();

    // groups/
    // Numbers.txt into the edits, giving its LottoNumber text; throws when
    // the file is missing or cannot be read
    QString LoadGroups();
    // the edits into Numbers.txt, unless the file changed on disk meanwhile
    void SaveGroups();
    void ReadGroupsFromEdits();
    void RefreshGroupNames();
    void SaveNumbersFile();
    // "Paste Groups" in the context menu of every name and number edit
    void AddPasteGroupsItems();
    void PasteGroups(int first);
    GroupsSnapshot EditsSnapshot() const;
    NumbersKeeper::Answer AskAboutChangedFile(const QString &question) const;
    // the edits into m_kept as they change; from the show on, a signal or
    // the loss of the display saves m_kept without the window's thread
    void KeepGroupsAsTyped();
    void SaveUnattendedOnceShown();
    // once the window is on screen: the side copies nobody was told of
    void TellUntoldCopies();

    // check/
    void CheckGroup(int k);
    void CheckGroup1() { CheckGroup(1); }
    void CheckGroup2() { CheckGroup(2); }
    void CheckGroup3() { CheckGroup(3); }
    void CheckGroup4() { CheckGroup(4); }
    void CheckGroup5() { CheckGroup(5); }
    void CheckGroup6() { CheckGroup(6); }
    void CheckGroup7() { CheckGroup(7); }
    void CheckGroup8() { CheckGroup(8); }
    void CheckGroup9() { CheckGroup(9); }
    void CheckGroup10() { CheckGroup(10); }
    void ShowGroupTotal(int k);
    void ShowGroupTotal1() { ShowGroupTotal(1); }
    void ShowGroupTotal2() { ShowGroupTotal(2); }
    void ShowGroupTotal3() { ShowGroupTotal(3); }
    void ShowGroupTotal4() { ShowGroupTotal(4); }
    void ShowGroupTotal5() { ShowGroupTotal(5); }
    void ShowGroupTotal6() { ShowGroupTotal(6); }
    void ShowGroupTotal7() { ShowGroupTotal(7); }
    void ShowGroupTotal8() { ShowGroupTotal(8); }
    void ShowGroupTotal9() { ShowGroupTotal(9); }
    void ShowGroupTotal10() { ShowGroupTotal(10); }
    void NameTotalRow(int k);
    // tells a screen reader the rows with a match or the bonus
    void TellResults();
    // "Paste Draw" for the draw's seven edits, "Copy Check" for the results
    void AddDrawAndCheckItems();
    void PasteDraw();
    void KeepCheck();
    void CopyCheck();

    // pick/
    void SetMaxNumber(int32_t value, bool showInEdit);
    void StopRoll();
    void GenerateNumbers();
    void AnnouncePickedNumbers();

    std::array<TEdit *, kGroupCount> m_nameEdits{};
    std::array<std::array<TEdit *, kNumbersPerGroup>, kGroupCount> m_numberEdits{};
    std::array<TLabel *, kGroupCount> m_nameLabels{};
    std::array<TLabel *, kGroupCount> m_totalLabels{};
    std::array<TLabel *, kGroupCount> m_bonusLabels{};
    std::array<TLabel *, kGroupCount> m_nameCaptions{}; // "Name" above each name edit
    std::array<TPanel *, kGroupCount> m_panels{};
    std::array<TEdit *, kNumbersPerGroup> m_drawEdits{};
    std::array<TzSegmentLabel *, kPickSize> m_displays{};

    // the program's state
    GroupNameList GroupNames;
    GroupNumberRows GroupNumbers;
    std::array<int32_t, kGroupCount> MatchCounts{};
    std::array<QString, kPickSize> PickedNumbers;
    int32_t MaxNumber = 0;
    // what the last check showed, for Copy Check (in memory only)
    std::optional<CheckRecord> m_lastCheck;

    // what this window knows of Numbers.txt from show to close
    NumbersKeeper m_keeper;
    KeptGroups m_kept;
    QList<QByteArray> m_untold; // rescued at show, and not noted
    bool m_readyToBeShown = false;
};

extern TMainForm *MainForm;
