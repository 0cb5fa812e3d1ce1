#pragma once

#include "platform/Guarded.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QKeyEvent;
class TButton;

// A form's modal result is its dialog's result code. Qt's Rejected (0) is
// "none yet" here, while the form is shown; a form closed without a result
// answers Cancel, the code after Accepted.
enum TModalResult : int { mrNone = QDialog::Rejected, mrOk = QDialog::Accepted, mrCancel = QDialog::Accepted + 1 };

// Where a form goes when it is shown.
enum class TPosition { Designed, ScreenCenter };

// Where a window of that outer size first stands when its designed place
// would put it partly off the screen's available area: moved just as far as
// it takes to be whole on it (its top-left corner on it when it is larger).
QPoint KeptOnScreen(QPoint place, QSize outer, const QRect &available);

// Base of every window: create, show and close events, modal showing.
// A form is built from its stored layout by the derived class's constructor;
// TApplication::CreateForm (or CreateAndRun) then runs its create event.
// The form connects its buttons' modal results (FinishLayout).
// A form is a QDialog, a window of its own type (not a dialog's): exec()
// runs its modal display, done() ends it with a modal result, and Enter
// presses its default button. Two differences: Escape closes no form; and no
// button becomes the default by taking the focus, while Enter on a focused
// push button presses it, as Space does.
class TForm : public QDialog {
    Q_OBJECT
public:
    explicit TForm(QWidget *owner = nullptr);

    // Shows the form modally and returns its modal result once it closes.
    int ShowModal();
    // Asks the form to close: runs the close event; a modal form ends its
    // modal display with mrCancel.
    void Close();

    int ModalResult() const { return result(); }
    // A result other than mrNone ends the modal display with it.
    void SetModalResult(int result);

    // Puts the form in the middle of the screen at its current size.
    void CentreOnScreen();
    void SetPosition(TPosition position) { m_position = position; }
    // the designed place on the screen, kept whole on it when shown
    void SetDesignedPlace(QPoint place);

    // The outer size, frame and caption bar included. Setting it keeps the
    // left and top edges where they are.
    int Width() const;
    int Height() const;
    void SetWidth(int width);
    void SetHeight(int height);

    // Runs the create event behind the error boundary (done by the creator).
    void DoCreate();
    // Runs the close event when the session ends, also while a close is
    // already under way (a box of it open); the form is not closed by it.
    void CloseUnattended();

    // What runs a modal display and returns its result: the dialog's own
    // loop (exec) unless another is set (tests drive the form without one).
    using ModalLoop = std::function<int(TForm &)>;
    static void SetModalLoop(ModalLoop loop);

    // Whether the program is ending (the application says): from then on a
    // form is not shown modally (ShowModal answers mrCancel), and a form
    // whose show event saw it end does not come on screen.
    static void SetProgramEnding(std::function<bool()> ending);

    // Runs once the form's first frame is on screen, from its event loop
    // (behind the error boundary); dropped if the form goes first.
    void WhenFirstDrawn(std::function<void()> work) { m_whenFirstDrawn = std::move(work); }

    // Builds a form of this kind, shows it modally and frees it; whileShown
    // (if any) runs once its first frame is on screen.
    // The form is freed and the reference cleared however the run ends.
    template <typename Form> static int CreateAndRun(Form *&reference, std::function<void()> whileShown = {})
    {
        struct Owner {
            Form *&reference;
            ~Owner()
            {
                delete reference;
                reference = nullptr;
            }
        } owner{reference};
        reference = new Form(nullptr);
        reference->DoCreate();
        reference->WhenFirstDrawn(std::move(whileShown));
        return reference->ShowModal();
    }

signals:
    // The form closed (its close event let it): the application ends the
    // program when its main form does.
    void Closed();

protected:
    virtual void FormCreate() {}
    virtual void FormShow() {}
    // Throwing here keeps the window open.
    virtual void FormClose() {}

    // After setupUi: fonts given in points become pixels at 96 dpi (so the
    // fixed layout holds whatever the screen's dpi), families name the face
    // they are drawn in (InstalledFace), the rest is the design's 11-pixel
    // regular whatever a desktop theme gives, the form waits to be polished until
    // it is shown (labels take their text's size then), a button with a modal
    // result ends the modal display with it, F10 opens the menu bar if there
    // is one, and Alt with a key types nothing into an edit.
    void FinishLayout();

    // The palette changed (a desktop theme did it): colours fitted to the
    // palette are fitted again.
    virtual void PaletteChanged() {}

    // a close from the dialog's own code: the close box's, with its close event
    void reject() override;

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // FinishLayout's steps
    void WatchKeys(QWidget *control);
    void EndModalDisplayWith(TButton *button);
    void OpenMenuBarWithF10();
    // eventFilter's: what a key does in a control, whether it was taken
    bool KeyTaken(QWidget *control, const QKeyEvent &key);
    void RunWhenFirstDrawnOnce();

    void setClientSize(QSize size);
    // the focus goes back from the menu bar once it is left
    void LeaveMenuBarSoon();

    bool m_showingModal = false;
    bool m_paletteChangeQueued = false;
    TPosition m_position = TPosition::Designed;
    std::optional<QPoint> m_designedPlace;
    std::function<void()> m_whenFirstDrawn;
    QPointer<QWidget> m_focusBeforeMenuBar;
};
