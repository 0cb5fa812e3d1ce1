#pragma once

#include "CoreTestSupport.h"
#include "ModalHook.h"
#include "ProductInfo.h"
#include "TestClock.h"
#include "app/MainUnit.h"
#include "platform/Application.h"
#include "platform/Browser.h"
#include "platform/Timer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Reads the main window's state for the tests.
struct MainFormProbe {
    static auto &groupNames(TMainForm &f) { return f.GroupNames; }
    static auto &groupNumbers(TMainForm &f) { return f.GroupNumbers; }
    static auto &matchCounts(TMainForm &f) { return f.MatchCounts; }
    static auto &pickedNumbers(TMainForm &f) { return f.PickedNumbers; }
    static auto &maxNumber(TMainForm &f) { return f.MaxNumber; }
    static void generateNumbers(TMainForm &f) { f.GenerateNumbers(); }
};

// QCoreApplication::exit(), as the end of a session calls it, makes every
// event loop started later return at once until exec() runs again: a test
// that ended the session runs exec() once for the tests after it.
// The first words of a copied check, as the tests of pasting and copying
// compare them (the desktop suite's are in tests/desktop/harness/texts.py).
inline const QString kCheckHeading = QStringLiteral("This weeks lottery numbers");

inline void clearApplicationExit()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Every switch the program has for tests, back at its setting for tests
// when this ends, whatever the test set and however it ended: modal windows
// closed at once, links opened nowhere, timers available, the core's
// switches, and an application whose event loops run. One of these lives
// from a test's init to its cleanup.
class TestSwitches {
public:
    TestSwitches() { Reset(); }
    ~TestSwitches() { Reset(); }
    TestSwitches(const TestSwitches &) = delete;
    TestSwitches &operator=(const TestSwitches &) = delete;

    static void Reset()
    {
        SetModalHookForTesting([](TForm *) { return int(mrCancel); });
        SetUrlOpenerForTesting({});
        TimerClock::Set(nullptr);
        CoreTestSwitches::Reset();
        if (Application && Application->Terminated())
            clearApplicationExit();
    }
};

// The application object with message boxes recorded, and modal windows
// closed at once unless a test drives them.
class AppFixture {
public:
    AppFixture()
    {
        ConfigureQtApplication();
        Application = &m_app;
        m_app.Title = QString::fromUtf8(ProductInfo::Name);
        m_app.SetMessageRecorder([this](const MessageRecord &m) {
            messages.push_back(m);
            if (onMessage)
                onMessage(m);
            if (m.buttons.isEmpty())
                return int(IDOK);
            // a question takes the next answer given, else its default
            if (answers.empty())
                return m.defaultButton;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        TestSwitches::Reset();
    }
    ~AppFixture()
    {
        SetModalHookForTesting({});
        Application = nullptr;
    }

    std::vector<MessageRecord> messages;
    std::deque<int> answers;                              // for boxes with buttons of their own
    std::function<void(const MessageRecord &)> onMessage; // runs while the box is up

private:
    TApplication m_app;
};

// Runs a test in an empty folder of its own, the working directory, with a
// fallback folder for side copies of its own ("state" in it).
class TempWorkDir {
public:
    TempWorkDir() : m_old(QDir::currentPath()), m_oldState(qgetenv(kStateVariable))
    {
        QDir::setCurrent(m_dir.path());
        qputenv(kStateVariable, QFile::encodeName(m_dir.filePath(QStringLiteral("state"))));
    }
    ~TempWorkDir()
    {
        QDir::setCurrent(m_old);
        qputenv(kStateVariable, m_oldState);
    }
    QString path() const { return m_dir.path(); }

private:
#ifdef Q_OS_WIN
    static constexpr const char *kStateVariable = "LOCALAPPDATA";
#else
    static constexpr const char *kStateVariable = "XDG_STATE_HOME";
#endif
    QTemporaryDir m_dir;
    QString m_old;
    QByteArray m_oldState;
};

// Makes a main window as start-up does (its create event runs).
inline TMainForm *makeMainForm()
{
    MainForm = nullptr;
    TMainForm *form = new TMainForm(nullptr);
    MainForm = form;
    form->DoCreate();
    return form;
}

// A test's main window, shown as start-up shows it in an empty folder (its
// message about the missing file cleared), with the test switches reset
// after it is gone.
struct ShownMainWindow {
    explicit ShownMainWindow(AppFixture &app) : form(makeMainForm())
    {
        form->show();
        app.messages.clear();
    }

    TempWorkDir dir; // made first, removed last
    TestSwitches switches;
    std::unique_ptr<TMainForm> form;
};

// Moves the test clock on tick by tick until done() holds; false when it did
// not within limit milliseconds, or no timer is left to tick.
inline bool runUntil(TestClock &clock, const std::function<bool()> &done, qint64 limit)
{
    const qint64 until = clock.Now() + limit;
    while (!done()) {
        const qint64 next = clock.NextDue();
        if (next < 0 || next > until)
            return false;
        clock.Advance(next - clock.Now());
    }
    return true;
}
