#pragma once

#include "platform/Forms.h"
#include "platform/Guarded.h"

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QIcon;

// Message box flags and answers, as the program asks for them: the flags
// are the icons of Qt's message boxes (MB_OK alone: none), and OK is their
// only button.
enum MessageFlags : unsigned {
    MB_OK = QMessageBox::NoIcon,
    MB_ICONSTOP = QMessageBox::Critical,
    MB_ICONWARNING = QMessageBox::Warning,
    MB_ICONINFORMATION = QMessageBox::Information,
};
enum MessageAnswer : int { IDOK = QMessageBox::Ok };

struct MessageRecord {
    QString text;
    QString caption;
    unsigned flags = MB_OK;
    // a question's own answers, and the one that Enter gives
    QStringList buttons;
    int defaultButton = -1;
};

// The application object: title, the forms it creates, message boxes and the
// error display, the event loop. It drives the forms (the main form's create
// event, show, unattended close); a form knows nothing of it, and its main
// form's close reaches it as the form's Closed signal.
class TApplication {
public:
    // sets the error display (ShowException) and tells the forms when the
    // program is ending
    TApplication();

    QString Title;

    // Creates a form into its global reference, which is set before the form's
    // create event runs.
    template <typename Form> void CreateForm(Form *&reference)
    {
        reference = new Form(nullptr);
        if (!m_mainForm)
            m_mainForm = reference;
        reference->DoCreate();
    }

    TForm *MainForm() const { return m_mainForm; }
    // Frees the main form (the end of RunProgram).
    void FreeMainForm();

    // The icon of the taskbar button and of every window that has none of its
    // own; given to the windows once the first window is on screen.
    void SetIcon(const QIcon &icon);

    // Shows the main form and runs the event loop until it closes.
    void Run();
    // Ends every event loop, nested ones (open boxes) too; no window is
    // shown and no box waits after it.
    void Terminate();
    bool Terminated() const { return m_terminated; }
    // The desktop session ends, or a termination signal came: nobody is
    // there to answer. Open boxes are closed, the main form's close event
    // runs once (its save must not ask), and the program ends.
    void EndSession();
    bool EndingSession() const { return m_ending; }

    // Once the session is ending no box is shown: the text goes to standard
    // error, and the answer is 0.
    int MessageBox(const QString &text, const QString &caption, unsigned flags);
    // A question with answers of the program's own wording: the index of the
    // button pressed (escapeButton for Escape or the close box), -1 when
    // nobody can answer because the session is ending.
    int Choose(const QString &text, const QString &caption, unsigned flags, const QStringList &buttons,
               int defaultButton, int escapeButton);
    // The error display: the message (with "." added unless it already ends
    // in a character up to "."), the title as caption, a stop icon, OK.
    void ShowException(const QString &message);

    // Tests answer message boxes at once and see what they were shown.
    using MessageRecorder = std::function<int(const MessageRecord &)>;
    void SetMessageRecorder(MessageRecorder recorder) { m_recorder = std::move(recorder); }

private:
    TForm *m_mainForm = nullptr;
    MessageRecorder m_recorder;
    bool m_terminated = false;
    bool m_ending = false;
};

extern TApplication *Application;

// Style and fonts for the fixed pixel layout; done once after QApplication
// is made (by RunProgram, or by a test's main).
void ConfigureQtApplication();

// SIGTERM, SIGHUP and SIGINT end the program as a logout does (EndSession)
// instead of killing it. Called first thing in main, so that no moment of the
// start is left to the signals' default; the signals are only noted here, and
// RunProgram acts on them: one that came before the main window exists ends
// the program with exit code 0, later ones once its event loop runs.
void CatchTerminationSignals();

// What saves the main window's groups when nobody is there to answer and
// the window's thread may not be free: a termination signal once the window
// is shown, or the loss of the display. It is called on another thread (a
// signal's) or on the window's in a message handler, and touches no widget:
//   First   once, at the signal or the display's loss;
//   Again   at the end, on the window's thread, once its event loop is
//           done with what it was doing (a paste, typing): the groups are
//           saved again if they changed since;
//   Beside  at the last moment before the program ends, on the signal's
//           thread, when the window's thread did not get to its end: what
//           changed since goes beside the file, without waiting for a save
//           that may be under way.
// SetUnattendedSave({}) takes it back, waiting for a save in progress.
// After a signal that it answered the process ends with exit code 0 within
// 2 s, whether or not the window's thread gets to end its event loop; after
// the display is lost, with exit code 1.
enum class UnattendedSave { First, Again, Beside };
void SetUnattendedSave(std::function<void(UnattendedSave)> save);
// Whether it ran: the window's own unattended close is then not needed.
bool SavedUnattended();
// Runs it as a signal's thread does (First: once; Again and Beside only
// after a First); whether a save was set. Tests, and the platform's own
// ends of a session.
bool SaveUnattended(UnattendedSave how = UnattendedSave::First);
// Tests: as if no signal had come.
void ForgetUnattendedSaveForTesting();

// What nobody is there to read still reaches the session's log: "caption: text".
void ToStandardError(const QString &caption, const QString &text);

// The entry point's frame: an error outside every handler is shown the same
// way and the program still ends with exit code 0.
int RunProgram(int &argc, char **argv, const std::function<void()> &body);
