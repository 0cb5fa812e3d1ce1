#pragma once

#include "app/MainUnit.h"
#include "platform/Application.h"
#include "platform/Timer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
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

// The application object with message boxes recorded, and modal windows
// closed at once unless a test drives them.
class AppFixture {
public:
    AppFixture()
    {
        ConfigureQtApplication();
        Application = &m_app;
        m_app.Title = QStringLiteral("Quillora");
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
        TForm::SetModalHookForTesting([](TForm *) { return int(mrCancel); });
    }
    ~AppFixture()
    {
        TForm::SetModalHookForTesting({});
        Application = nullptr;
    }

    std::vector<MessageRecord> messages;
    std::deque<int> answers;                          // for boxes with buttons of their own
    std::function<void(const MessageRecord &)> onMessage; // runs while the box is up

private:
    TApplication m_app;
};

// Runs a test in an empty folder of its own, the working directory.
class TempWorkDir {
public:
    TempWorkDir() : m_old(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~TempWorkDir() { QDir::setCurrent(m_old); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_old;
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

// QCoreApplication::exit(), as the end of a session calls it, makes every
// event loop started later return at once until exec() runs again: a test
// that ended the session runs exec() once for the tests after it.
inline void clearApplicationExit()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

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
