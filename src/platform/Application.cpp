#include "platform/Application.h"

#include "platform/Accessible.h"
#include "platform/Fonts.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include "platform/ConsoleEvents.h"
#include "platform/SessionEnd.h"
#endif

TApplication *Application = nullptr;

TApplication::TApplication()
{
    // what a handler raises is shown by the program's application (tests
    // make more than one), and no form comes up once it is ending; the box
    // says what failed, standard error why as well
    SetErrorDisplay([](const QString &message, const QString &cause) {
        if (!Application)
            return;
        if (!cause.isEmpty())
            ToStandardError(Application->Title, ErrorTextWithCause(message, cause));
        Application->ShowException(message);
    });
    TForm::SetProgramEnding([] { return Application && Application->Terminated(); });
}

namespace {

// The window system is handed every size of an icon, up to 128 pixels, when
// a window is made; drawing them all held the first window back. The icon
// goes to the windows once the first one is on screen.
class IconOnceShown : public QObject {
public:
    explicit IconOnceShown(const QIcon &icon) : QObject(qApp), m_icon(icon) { qApp->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType() &&
            static_cast<QWindow *>(watched)->isExposed()) {
            qApp->removeEventFilter(this);
            // after the frame the expose draws
            QTimer::singleShot(0, this, [this] {
                QApplication::setWindowIcon(m_icon);
                deleteLater();
            });
        }
        return false;
    }

private:
    QIcon m_icon;
};

} // namespace

void TApplication::SetIcon(const QIcon &icon)
{
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    if (std::any_of(windows.begin(), windows.end(), [](QWindow *w) { return w->isExposed(); }))
        QApplication::setWindowIcon(icon);
    else
        new IconOnceShown(icon);
}

void TApplication::Run()
{
    if (!m_mainForm || m_terminated)
        return;
    QObject::connect(m_mainForm, &TForm::Closed, m_mainForm, [this] { Terminate(); });
    m_mainForm->show();
    // the session may have ended under a box of the show event
    if (m_mainForm->isVisible() && !m_terminated)
        QApplication::exec();
}

void TApplication::EndSession()
{
    // one save only: a second signal, or one after the window closed
    if (m_ending || m_terminated)
        return;
    m_ending = true;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isModal())
            window->hide();
    // a signal's thread saved already, without waiting for this one: what
    // the window did after it (a paste it finished) is saved again
    if (m_mainForm && !SaveUnattended(UnattendedSave::Again))
        m_mainForm->CloseUnattended();
    Terminate();
}

void TApplication::FreeMainForm()
{
    delete m_mainForm;
}

void TApplication::Terminate()
{
    m_terminated = true;
    // quit() does nothing before the main loop runs and may be refused by a
    // window; exit() ends every loop, nested ones too, and makes any loop
    // started later return at once
    QCoreApplication::exit(0);
}

namespace {

// The unattended save and whether it ran, under a lock that a save in
// progress holds (First and Again); Beside, which must not wait for them,
// has a lock of its own. Setting it takes both.
std::mutex g_unattendedLock;
std::mutex g_besideLock;
std::function<void(UnattendedSave)> g_unattendedSave;
std::atomic<bool> g_savedUnattended{false};

// how long after a signal's save the program ends, whatever the window's
// thread is doing; what changed since is put beside the file by then, or
// given up at the second limit
constexpr auto kEndWithin = std::chrono::milliseconds(1500);
constexpr auto kBesideWithin = std::chrono::milliseconds(1900);

// what a process ended at once has printed still reaches its reader
[[noreturn]] void endNow(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// The end of a signal's answer, on its thread: at kEndWithin whatever the
// window's thread has not saved goes beside the file, and the program ends
// (at kBesideWithin at the latest: a disk that hangs keeps no one).
[[noreturn]] void endByTheDeadline(std::chrono::steady_clock::time_point signalled)
{
    std::this_thread::sleep_until(signalled + kEndWithin);
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> beside = done->get_future();
    std::thread([done] {
        SaveUnattended(UnattendedSave::Beside);
        done->set_value();
    }).detach();
    beside.wait_until(signalled + kBesideWithin);
    endNow(0);
}

#ifdef Q_OS_UNIX
// Made by CatchTerminationSignals: the handler writes a byte into [1], the
// signal thread reads [0]. The flag tells RunProgram a signal came before
// there was a thread to read it.
int g_signalPipe[2] = {-1, -1};
// set by the handler, read by any thread
std::atomic<bool> g_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onTerminationSignal(int)
{
    const int savedErrno = errno;
    g_signalled.store(true);
    const char c = 1;
    // never blocks (a full pipe holds enough) and never raises SIGPIPE
    [[maybe_unused]] const ssize_t n = ::send(g_signalPipe[1], &c, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    errno = savedErrno;
}

// The event loop the signal thread asks to end, while there is one.
std::mutex g_loopLock;
bool g_loopAlive = false;

// false: the program's work is over (its window closed and was freed)
bool askEventLoopToEnd()
{
    std::lock_guard lock(g_loopLock);
    if (!g_loopAlive)
        return false;
    QMetaObject::invokeMethod(
        qApp,
        [] {
            if (Application)
                Application->EndSession();
        },
        Qt::QueuedConnection);
    return true;
}

// A signal may come while the window's thread is held (a clipboard owner
// that does not answer, a long paste): it is answered on a thread of its
// own. Once the main window is shown, the groups are saved there, then the
// window's thread is asked to end, and given until kEndWithin after the
// signal; before that, the window's thread closes as at a logout.

void watchTerminationSignals()
{
    if (g_signalPipe[0] < 0)
        return;
    {
        std::lock_guard lock(g_loopLock);
        g_loopAlive = true;
    }
    std::thread([] {
        struct pollfd wait = {g_signalPipe[0], POLLIN, 0};
        int ready;
        while ((ready = ::poll(&wait, 1, -1)) < 0 && errno == EINTR) {
        }
        if (ready < 0)
            return;
        const auto signalled = std::chrono::steady_clock::now();
        const bool saved = SaveUnattended();
        // what is left after the window is gone (the application's end
        // waiting on a clipboard manager) does not hold the end back
        if (!askEventLoopToEnd())
            endNow(0);
        if (!saved)
            return;
        endByTheDeadline(signalled);
    }).detach();
}

void stopWatchingTerminationSignals()
{
    std::lock_guard lock(g_loopLock);
    g_loopAlive = false;
}
#endif

bool terminationSignalled()
{
#ifdef Q_OS_UNIX
    return g_signalled.load();
#elif defined(Q_OS_WIN)
    return ConsoleEventCame();
#else
    return false;
#endif
}

#ifdef Q_OS_WIN
// The groups as typed, as a signal saves them, on the window's thread (it
// may be in a box's loop, or a question of the close's), when Windows asks
// whether the session may end. It is not taken as the end's save: the
// session may go on, and the close that ends it saves again.
void saveForTheSessionsEnd()
{
    std::lock_guard lock(g_unattendedLock);
    if (g_unattendedSave && !g_savedUnattended)
        g_unattendedSave(UnattendedSave::First);
}
#endif

void watchSessionEnd(QApplication &app)
{
#ifdef Q_OS_WIN
    WatchSessionEndMessages(app, saveForTheSessionsEnd, [] {
        if (Application)
            Application->EndSession();
    });
#elif QT_CONFIG(sessionmanager)
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager &) {
        if (Application)
            Application->EndSession();
    });
#else
    Q_UNUSED(app);
#endif
#ifdef Q_OS_UNIX
    watchTerminationSignals();
#elif defined(Q_OS_WIN)
    // as a signal: the groups saved at once on the handler's own thread,
    // then the window's thread asked to end
    WatchConsoleEvents(
        &app,
        [] {
            if (Application)
                Application->EndSession();
        },
        [] {
            const auto signalled = std::chrono::steady_clock::now();
            if (SaveUnattended())
                std::thread([signalled] { endByTheDeadline(signalled); }).detach();
        });
#endif
}

} // namespace

void CatchTerminationSignals()
{
#ifdef Q_OS_UNIX
    if (g_signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &action, nullptr);
#elif defined(Q_OS_WIN)
    CatchConsoleEvents();
#endif
}

void SetUnattendedSave(std::function<void(UnattendedSave)> save)
{
    std::scoped_lock lock(g_unattendedLock, g_besideLock);
    g_unattendedSave = std::move(save);
}

bool SavedUnattended()
{
    return g_savedUnattended;
}

bool SaveUnattended(UnattendedSave how)
{
    if (how == UnattendedSave::Beside) {
        std::lock_guard lock(g_besideLock);
        if (!g_savedUnattended || !g_unattendedSave)
            return false;
        g_unattendedSave(how);
        return true;
    }
    std::lock_guard lock(g_unattendedLock);
    // a signal that came first saved already
    if (!g_unattendedSave)
        return g_savedUnattended;
    if (how == UnattendedSave::First) {
        if (g_savedUnattended)
            return true;
        g_savedUnattended = true;
    } else if (!g_savedUnattended) {
        return false;
    }
    g_unattendedSave(how);
    return true;
}

void ForgetUnattendedSaveForTesting()
{
    std::scoped_lock lock(g_unattendedLock, g_besideLock);
    g_savedUnattended = false;
}

void ToStandardError(const QString &caption, const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    std::fflush(stderr);
}

int TApplication::MessageBox(const QString &text, const QString &caption, unsigned flags)
{
    if (m_ending) {
        ToStandardError(caption, text);
        return 0;
    }
    int answer = IDOK;
    if (m_recorder) {
        answer = m_recorder(MessageRecord{text, caption, flags, {}, -1});
    } else {
        QMessageBox box(QMessageBox::Icon(flags), caption, text, QMessageBox::Ok);
        answer = box.exec();
    }
    return m_ending ? 0 : answer;
}

int TApplication::Choose(const QString &text, const QString &caption, unsigned flags, const QStringList &buttons,
                         int defaultButton, int escapeButton)
{
    if (m_ending)
        return -1;
    int answer = escapeButton;
    if (m_recorder) {
        answer = m_recorder(MessageRecord{text, caption, flags, buttons, defaultButton});
    } else {
        QMessageBox box(QMessageBox::Icon(flags), caption, text, QMessageBox::NoButton);
        QList<QPushButton *> pushButtons;
        for (qsizetype i = 0; i < buttons.size(); ++i)
            pushButtons << box.addButton(buttons[i],
                                         i == escapeButton ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        if (defaultButton >= 0 && defaultButton < pushButtons.size())
            box.setDefaultButton(pushButtons[defaultButton]);
        if (escapeButton >= 0 && escapeButton < pushButtons.size())
            box.setEscapeButton(pushButtons[escapeButton]);
        box.exec();
        const qsizetype pressed = pushButtons.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
        if (pressed >= 0)
            answer = int(pressed);
    }
    // a box closed because the session ended was answered by nobody
    return m_ending ? -1 : answer;
}

void TApplication::ShowException(const QString &message)
{
    MessageBox(ErrorDisplayText(message), Title, MB_OK | MB_ICONSTOP);
}

void ConfigureQtApplication()
{
    InstallAccessibleInterfaces();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setQuitOnLastWindowClosed(false);
    // the layout is drawn in these faces; Liberation Sans has their metrics
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QApplication::setFont(DesignFont());
}

namespace {

// Without a display Qt ends the process through qFatal when its window-system
// plugin cannot start, with an abort and a paragraph about reinstalling. That
// is the user's situation, not a crash: while the application object is
// being made, Qt's messages are held back, and a fatal one is answered with
// one sentence and exit code 1.
struct HeldMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};

std::mutex g_heldLock;
std::vector<HeldMessage> g_held;
QtMessageHandler g_previousHandler = nullptr;
const char *g_programName = "";

QByteArray noDisplaySentence()
{
    QByteArrayList settings;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            settings << QByteArray(name) + " is " + value;
    }
    const QByteArray why =
        settings.isEmpty() ? QByteArray("DISPLAY and WAYLAND_DISPLAY are not set") : settings.join(", ");
    return QByteArray(g_programName) + ": cannot show its window, as no graphical display could be opened (" + why +
           "); start it in a desktop session, or with xvfb-run.\n";
}

void replay(const HeldMessage &m)
{
    const QMessageLogContext context(m.file.constData(), m.line, m.function.constData(), m.category.constData());
    g_previousHandler(m.type, context, m.text);
}

void holdWhileOpeningDisplay(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    std::lock_guard lock(g_heldLock);
    if (type == QtFatalMsg) {
        // who asked Qt to explain its plugins gets the explanation too
        if (qEnvironmentVariableIsSet("QT_DEBUG_PLUGINS")) {
            for (const HeldMessage &m : g_held)
                replay(m);
        }
        std::fputs(noDisplaySentence().constData(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_held.push_back({type, context.file, context.function, context.category, context.line, text});
}

void beginOpeningDisplay(const char *programName)
{
    g_programName = programName;
    for (const char *c = programName; *c; ++c) {
        if (*c == '/' || *c == '\\')
            g_programName = c + 1;
    }
    g_previousHandler = qInstallMessageHandler(holdWhileOpeningDisplay);
}

// Once the display is open, losing it ends the program from inside Qt (its
// X11 plugin says so and exits): the groups are saved first.
void watchForTheDisplayLost(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_previousHandler(type, context, text);
    if ((type == QtWarningMsg || type == QtFatalMsg) && text.startsWith(QLatin1String("The X11 connection broke"))) {
        SaveUnattended();
        // and what the window did after a signal's save, if one came first
        SaveUnattended(UnattendedSave::Again);
        endNow(1);
    }
}

void endOpeningDisplay()
{
    qInstallMessageHandler(watchForTheDisplayLost);
    std::lock_guard lock(g_heldLock);
    for (const HeldMessage &m : g_held)
        replay(m);
    g_held.clear();
}

} // namespace

int RunProgram(int &argc, char **argv, const std::function<void()> &body)
{
    // A signal before the main window exists ends the program as it is:
    // nothing was read or typed yet, so there is nothing to save.
    if (terminationSignalled())
        return 0;
    beginOpeningDisplay(argc > 0 ? argv[0] : "");
    QApplication app(argc, argv);
    endOpeningDisplay();
    // one that came while the display was opened, too; any later one is
    // read by the first event loop
    if (terminationSignalled())
        return 0;
    ConfigureQtApplication();
    TApplication application;
    Application = &application;
    watchSessionEnd(app);
    Guarded(body);
    // what the window's thread did after a signal's save, up to the end of
    // its event loop
    SaveUnattended(UnattendedSave::Again);
    application.FreeMainForm();
    Application = nullptr;
#ifdef Q_OS_UNIX
    stopWatchingTerminationSignals();
#endif
#ifdef Q_OS_WIN
    ConsoleProgramDone();
#endif
    // after a signal's save nothing is left to do: the application's end
    // would hand a copied check to a clipboard manager, which may not answer
    if (SavedUnattended())
        endNow(0);
    qInstallMessageHandler(g_previousHandler);
    return 0;
}
