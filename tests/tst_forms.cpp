// The splash screen, the About box and the program's pictures.
#include "TestSupport.h"

#include "core/NumberGroups.h"
#include "forms/AboutUnit.h"
#include "forms/SplashUnit.h"
#include "pictures/Pictures.h"
#include "platform/Browser.h"

#include <QAccessible>
#include <QFile>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

namespace {

// What the splash screen shows at one moment.
struct SplashState {
    // The defaults differ from anything a shown splash screen reports: the bar runs 0 to 100, so
    // -1 and mrNone mean the hook never took a reading.
    int position = -1;
    QString text;
    bool visible = false;
    int modalResult = mrNone;
};

// Takes a copy of the splash screen's state while it is up, because once CreateAndRun returns,
// SplashForm is back to nullptr, as cleanup checks.
SplashState stateOf(const TSplashForm *splash)
{
    return {splash->ProgressBar1->Position(), splash->Label1->Caption(), splash->isVisible(), splash->ModalResult()};
}

// The splash screen driven by hand: its own timer is stopped, the test ticks.
void driveSplash(const std::function<void(TSplashForm *)> &drive)
{
    // The hook runs while the form is shown modally. It stops Timer2 first, so only tick() moves
    // the splash screen on and each test decides exactly how many steps happen.
    SetModalHookForTesting([&](TForm *form) {
        // qobject_cast gives null for any other form, so a hook that sees a different form does
        // nothing to it.
        auto *splash = qobject_cast<TSplashForm *>(form);
        if (splash) {
            splash->Timer2->SetEnabled(false);
            drive(splash);
        }
        // Returning mrNone leaves the form's own modal result as the one CreateAndRun reports, as
        // splashOnTheClock and aboutKeys rely on.
        return int(mrNone);
    });
    // CreateAndRun is passed the global reference and fills it while the form is up; the tests
    // check that it is cleared afterwards.
    TForm::CreateAndRun(SplashForm);
}

// Calls the timer's handler directly, the same call the timer would make, so each call is one
// step. A count of zero or less runs no step.
void tick(TSplashForm *splash, int times)
{
    for (int i = 0; i < times; ++i)
        splash->Timer2Timer(splash->Timer2);
}

// Takes the screen's full geometry, not its available area, so a task bar does not move the
// expected centre.
QPoint screenCentre(const QWidget *w)
{
    return w->screen()->geometry().center();
}

// what the modal hook answers when the box is still open after the keys
constexpr int kStillOpen = 42;

// Looks up the about box's only scroll area by type; the design and growth tests read its scroll
// bars through it.
QScrollArea *scrollBox(const TAboutBox *box)
{
    return box->findChild<QScrollArea *>();
}

// A form whose close event can refuse the close, as a save that fails does.
class RefusingForm : public TForm {
public:
    // Takes an owner like any form, so the application can create it as its main form.
    explicit RefusingForm(QWidget *owner) : TForm(owner) {}
    // Set by each test row before the event loop starts; false lets the close go ahead.
    bool refuse = false;

protected:
    // Throwing EAbort from the close event refuses the close. The main-form test depends on this
    // to show that a refused close does not end the program.
    void FormClose() override
    {
        if (refuse)
            throw EAbort();
    }
};

// Holds whatever handler was installed before dropSizeHintNoise, so that all other messages still
// reach it; it is set in initTestCase and put back in cleanupTestCase.
QtMessageHandler g_previousHandler = nullptr;

// the offscreen platform says so at every size change of a fixed-size window
void dropSizeHintNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A substring match, so only that one platform notice is dropped; every other message, of any
    // type, is passed on unchanged.
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    g_previousHandler(type, context, message);
}

// Scans row by row and stops at the first pixel the test accepts. An empty image has no pixels, so
// the answer is false.
bool hasColour(const QImage &image, const std::function<bool(QColor)> &test)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y)))
                return true;
    return false;
}

} // namespace

// Tests the splash screen's design and its tick-driven timeline, the about box's growth, keys and
// link, the order in which the main window comes up behind the splash screen, and the icons and
// pictures. Most tests install a modal hook that runs while a form is shown through
// TForm::CreateAndRun. The hook inspects or drives the form and returns a result; mrNone lets the
// form's own result stand. TestClock drives timed runs, and init and cleanup check between tests
// that no form, global reference or visible window is left behind.
class TestForms : public QObject {
    Q_OBJECT
private slots:
    // One application fixture serves the whole run. The message filter goes in after it, so
    // notices raised while the fixture is built still reach the previous handler.
    void initTestCase()
    {
        m_app = std::make_unique<AppFixture>();
        g_previousHandler = qInstallMessageHandler(dropSizeHintNoise);
    }
    // Undoes initTestCase in reverse order, putting the previous handler back before the fixture
    // goes.
    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        m_app.reset();
    }
    void init()
    {
        // Each test counts only the messages it caused itself, for example the single timer
        // warning.
        m_app->messages.clear();
        // Each test gets fresh switches, created before the test runs.
        m_switches = std::make_unique<TestSwitches>();
    }
    void cleanup()
    {
        // The switches go first, then the checks: a form still up or a global still set means a
        // test leaked it.
        m_switches.reset();
        QCOMPARE(SplashForm, nullptr);
        QCOMPARE(AboutBox, nullptr);
        // Every top-level window must be hidden by now; the failure names the window that is still
        // showing.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }

    // All the checks run inside the hook, while the splash screen is actually shown, since size,
    // centring and the grabbed image only hold then.
    void splashDesign()
    {
        bool shown = false;
        SetModalHookForTesting([&](TForm *form) {
            shown = true;
            // QCOMPARE returns from the function it is in when it fails, and the hook must return
            // an int. The checks are therefore wrapped in a lambda called at once, whose return
            // type is void.
            [&] {
                TSplashForm *s = SplashForm;
                QCOMPARE(form, s);
                QVERIFY(s->isVisible());
                QCOMPARE(s->windowTitle(), QStringLiteral("Quillora"));
                QVERIFY(s->windowFlags() & Qt::FramelessWindowHint);
                QCOMPARE(s->size(), QSize(465, 222));
                // With no frame, the frame geometry and the client size must match exactly.
                QCOMPARE(s->frameGeometry().size(), QSize(465, 222));
                // Allows two pixels for rounding when an odd size is centred on the screen.
                QVERIFY((s->frameGeometry().center() - screenCentre(s)).manhattanLength() <= 2);
                QCOMPARE(s->Panel1->geometry(), s->rect());
                // designed places are inside the panel's sunken border
                const QRect client = s->Panel1->contentsRect();
                // The sunken border takes two pixels on each side, so every designed position
                // below is measured from this client origin.
                QCOMPARE(client, s->Panel1->rect().adjusted(2, 2, -2, -2));
                const QPoint origin = client.topLeft();
                // The image starts 6 pixels in from a client origin of (2,2), so at (8,8) in panel
                // terms.
                QCOMPARE(s->Image1->geometry().translated(-origin), QRect(6, 6, 449, 206));
                QCOMPARE(s->ProgressBar1->geometry().translated(-origin), QRect(16, 120, 425, 8));
                QCOMPARE(s->Label1->pos() - origin, QPoint(15, 131));
                // The device-independent size holds at any device pixel ratio.
                QCOMPARE(s->Image1->pixmap().deviceIndependentSize(), QSizeF(447, 205));
                // the bar and the text lie over the banner
                QCOMPARE(s->Panel1->childAt(s->ProgressBar1->geometry().center()), s->ProgressBar1);
                QCOMPARE(s->Panel1->childAt(s->Label1->geometry().center()), s->Label1);
                QCOMPARE(s->ProgressBar1->Min(), 0);
                QCOMPARE(s->ProgressBar1->Max(), 100);
                QCOMPARE(s->ProgressBar1->Step(), 10);
                QCOMPARE(s->ProgressBar1->Position(), 0);
                QCOMPARE(s->Label1->Caption(), QStringLiteral("Loading...."));
                // The label is sized to its text, so the longer captions that come later are not
                // cut off.
                QCOMPARE(s->Label1->size(), s->Label1->sizeHint());
                QCOMPARE(s->Label1->font().pixelSize(), 11);
                QCOMPARE(s->Label1->palette().color(QPalette::WindowText), QColor(Qt::white));
                QVERIFY(!s->Label1->autoFillBackground());
                QCOMPARE(s->Timer2->Interval(), 300);
                QVERIFY(s->Timer2->Enabled());
                // a red band shows between the bevels; the banner's ground is dark blue
                const QImage shot = s->grab().toImage();
                // x=4 lies between the 2-pixel border and the image at x=8. On the right, the
                // image ends at 8+449=457, so x=460 lies between it and the border at 463.
                QCOMPARE(shot.pixelColor(4, 100), QColor(Qt::red));
                QCOMPARE(shot.pixelColor(460, 100), QColor(Qt::red));
                // (12,12) is four pixels inside the image, which starts at (8,8).
                const QColor ground = shot.pixelColor(12, 12);
                QVERIFY2(ground.blue() > 60 && ground.red() < 40 && ground.green() < 50, qPrintable(ground.name()));
            }();
            // Cancelling closes the splash screen at once, without running its timeline.
            return int(mrCancel);
        });
        TForm::CreateAndRun(SplashForm);
        QVERIFY(shown);
    }

    // Each tick adds the bar's Step of 10. The caption changes on ticks 2, 4, 6, 8 and 9. The
    // tenth tick reaches Max, 100, and closes the screen with mrCancel.
    void splashTimeline_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("closed");
        QTest::addRow("none yet") << 0 << 0 << "Loading...." << false;
        QTest::addRow("1") << 1 << 10 << "Loading...." << false;
        QTest::addRow("2") << 2 << 20 << "Checking Users..." << false;
        QTest::addRow("3") << 3 << 30 << "Checking Users..." << false;
        QTest::addRow("4") << 4 << 40 << "Setting Memory space..." << false;
        QTest::addRow("5") << 5 << 50 << "Setting Memory space..." << false;
        QTest::addRow("6") << 6 << 60 << "Making grid(s)..." << false;
        QTest::addRow("7") << 7 << 70 << "Making grid(s)..." << false;
        QTest::addRow("8") << 8 << 80 << "Setting Number Parameters..." << false;
        QTest::addRow("9") << 9 << 90 << "Complete..." << false;
        QTest::addRow("10") << 10 << 100 << "Complete..." << true;
    }
    void splashTimeline()
    {
        QFETCH(int, ticks);
        QFETCH(int, position);
        QFETCH(QString, text);
        QFETCH(bool, closed);
        bool visibleBefore = false;
        SplashState after;
        QSize labelSize, labelHint;
        driveSplash([&](TSplashForm *s) {
            // All but the last tick run first, so visibility can be read just before the step
            // under test. With 0 ticks, both calls run nothing.
            tick(s, ticks - 1);
            visibleBefore = s->isVisible();
            // The final single step, or none for the 0-tick row.
            tick(s, ticks > 0 ? 1 : 0);
            after = stateOf(s);
            labelSize = s->Label1->size();
            labelHint = s->Label1->sizeHint();
        });
        // The screen was still up before the last step, so any close comes from that step alone.
        QVERIFY(visibleBefore);
        QCOMPARE(after.position, position);
        QCOMPARE(after.text, text);
        // A closed row must end hidden; every other row must still be showing.
        QCOMPARE(!after.visible, closed);
        QCOMPARE(after.modalResult, closed ? int(mrCancel) : int(mrNone));
        // The label is resized each time its caption changes, not only at design time.
        QCOMPARE(labelSize, labelHint);
    }

    // Only a double click on the picture closes it before its time: not a
    // click, nor a key
    void splashDoubleClickCloses_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        // The rows show that a double click keeps whatever position and caption the ticks so far
        // have set.
        QTest::addRow("before the first tick") << 0 << 0 << "Loading....";
        QTest::addRow("at tick 5") << 5 << 50 << "Setting Memory space...";
        QTest::addRow("at tick 9") << 9 << 90 << "Complete...";
    }
    void splashDoubleClickCloses()
    {
        QFETCH(int, ticks);
        QFETCH(int, position);
        QFETCH(QString, text);
        SplashState afterClicks, afterDoubleClick;
        driveSplash([&](TSplashForm *s) {
            // Steps the screen to the row's point before trying to close it.
            tick(s, ticks);
            // Single clicks on each of the three children must all leave the screen up.
            QTest::mouseClick(s->Image1, Qt::LeftButton);
            QTest::mouseClick(s->Label1, Qt::LeftButton);
            QTest::mouseClick(s->ProgressBar1, Qt::LeftButton);
            // nor do the keys a dialog closes on
            for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space})
                QTest::keyClick(s, key);
            afterClicks = stateOf(s);
            // Only this double click on the image should close the screen.
            QTest::mouseDClick(s->Image1, Qt::LeftButton);
            afterDoubleClick = stateOf(s);
        });
        QVERIFY(afterClicks.visible);
        QCOMPARE(afterClicks.modalResult, int(mrNone));
        QVERIFY(!afterDoubleClick.visible);
        QCOMPARE(afterDoubleClick.modalResult, int(mrCancel));
        // Closing does not move the bar on or change the text; the values are those of the last
        // tick.
        QCOMPARE(afterDoubleClick.position, position);
        QCOMPARE(afterDoubleClick.text, text);
    }

    // Ticks are counted, not time: a first tick that comes late still leaves
    // nine more before the close. On the test clock, exactly.
    void splashOnTheClock_data()
    {
        // lateBy stalls the clock before the first tick. On time: ten ticks at 300, 600, ... 3000.
        // Late by 1000: the first tick comes at 1000 and nine more follow 300 apart, so the close
        // is at 3700.
        QTest::addColumn<int>("lateBy");
        QTest::addColumn<qint64>("closedAt");
        QTest::addRow("on time") << 0 << qint64(3000);
        QTest::addRow("late first tick") << 1000 << qint64(1000 + 9 * 300);
    }
    void splashOnTheClock()
    {
        QFETCH(int, lateBy);
        QFETCH(qint64, closedAt);
        TestClock clock;
        std::vector<std::pair<qint64, int>> ticks; // time, bar position
        qint64 closed = -1;
        SetModalHookForTesting([&](TForm *form) {
            // Records the clock time and value at every bar change; these are the tick times
            // checked below.
            connect(SplashForm->ProgressBar1, &QProgressBar::valueChanged,
                    [&](int value) { ticks.emplace_back(clock.Now(), value); });
            clock.Stall(lateBy);
            // Bounded at 10000 on the test clock. If the screen never sets a modal result, closed
            // stays -1 and the comparison fails.
            if (runUntil(
                    clock, [&] { return form->ModalResult() != mrNone; }, 10000))
                closed = clock.Now();
            return int(mrNone);
        });
        // The hook returns mrNone, so this mrCancel comes from the splash screen's own close on
        // its tenth tick.
        QCOMPARE(TForm::CreateAndRun(SplashForm), int(mrCancel));
        QCOMPARE(closed, closedAt);
        QCOMPARE(ticks.size(), size_t(10));
        for (size_t i = 0; i < ticks.size(); ++i) {
            QCOMPARE(ticks[i].second, int(i + 1) * 10);
            // The first tick falls at the later of 300 and the stall, and each later one 300 after
            // it. For the late row: i=0 gives 1000, and i=9 gives 1000+2700=3700.
            QCOMPARE(ticks[i].first, qMax(qint64(300), qint64(lateBy)) + qint64(i) * 300);
        }
    }

    // an error while the window is up still frees it and clears its reference
    void createAndRunCleansUpAfterAnError()
    {
        // A QPointer becomes null when its object is deleted, so it can show the form was freed
        // and not just dropped.
        QPointer<TForm> shown;
        bool reached = false;
        // Throws while the form is up, to test that CreateAndRun lets the error through but still
        // frees the form and clears AboutBox.
        SetModalHookForTesting([&](TForm *form) -> int {
            shown = form;
            reached = true;
            throw Exception(QStringLiteral("broken"));
        });
        QVERIFY_THROWS_EXCEPTION(Exception, TForm::CreateAndRun(AboutBox));
        QVERIFY(reached);
        QCOMPARE(AboutBox, nullptr);
        QVERIFY(shown.isNull()); // freed
    }

    // The application ends the program when its main form closes, and only
    // then: a close its close event refuses, or another form's close, leaves
    // the event loop running.
    void mainFormsCloseEndsTheProgram_data()
    {
        QTest::addColumn<QString>("closing");
        QTest::addColumn<bool>("ended");
        QTest::addRow("the main form") << "main" << true;
        QTest::addRow("the main form, refused by its close event") << "refused" << false;
        QTest::addRow("another form") << "other" << false;
    }
    void mainFormsCloseEndsTheProgram()
    {
        QFETCH(QString, closing);
        QFETCH(bool, ended);
        // Puts a fresh application in place of the fixture's for this test only, and restores the
        // fixture's once the loop has ended.
        TApplication *const fixtures = Application;
        TApplication application;
        Application = &application;
        RefusingForm *mainForm = nullptr;
        // CreateForm builds mainForm, which this test treats as the main form; FreeMainForm
        // releases it after Run.
        application.CreateForm(mainForm);
        // The other form has no owner and lives on the stack, so it is gone when the test returns.
        RefusingForm other(nullptr);
        // Only the refused row makes the main form's close event throw.
        mainForm->refuse = closing == QLatin1String("refused");
        bool endedByTheClose = false;
        // Runs once the loop that Run starts is turning. Terminated is read straight after the
        // close, before the test's own exit is requested.
        QTimer::singleShot(0, mainForm, [&] {
            if (closing == QLatin1String("other")) {
                other.show();
                other.Close();
            } else {
                mainForm->Close();
            }
            endedByTheClose = application.Terminated();
            // the loop ends here in any case, as the test is over
            QCoreApplication::exit(0);
        });
        // Blocks until the timer's exit call ends the loop.
        application.Run();
        application.FreeMainForm();
        Application = fixtures;
        clearApplicationExit();
        QCOMPARE(endedByTheClose, ended);
        // In the other-form row, its Close must really have hidden it.
        QVERIFY(!other.isVisible());
    }

    // With no timer free while the main form is built, the splash screen is never shown. Exactly
    // one warning appears, with the program's caption.
    void splashNeedsATimer()
    {
        TempWorkDir dir;
        bool shown = false;
        SetModalHookForTesting([&](TForm *) {
            shown = true;
            return int(mrCancel);
        });
        std::unique_ptr<TMainForm> form;
        {
            // The shortage lasts only for this block, so the rest of the test runs with timers
            // available again.
            NoFreeTimers none;
            form.reset(makeMainForm());
        }
        QVERIFY(!shown);
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("Not enough timers available."));
        QCOMPARE(m_app->messages[0].caption, QStringLiteral("Quillora"));
        // the rest of the create event is skipped
        QCOMPARE(form->SpeedButton1->text(), QStringLiteral("&Make me a Winner!!"));
        // and the window still comes up ready: named for screen readers,
        // with the balls' picture
        QCOMPARE(form->NameEdit(1)->accessibleName(), QString());
        form->show();
        QCOMPARE(form->NameEdit(1)->accessibleName(), QStringLiteral("Group 1 name"));
        QVERIFY(!form->Image1->pixmap().isNull());
    }

    void mainWindowComesAfterTheSplash()
    {
        TempWorkDir dir;
        GroupNameList names;
        names.fill(QStringLiteral("Name Here"));
        names[0] = QStringLiteral("Lucky");
        // Writes a numbers file before the main form is made, so loading it can be checked. Group
        // 1 is "Lucky" and the rest keep the default name.
        QFile file(kNumbersFileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(NumbersFileText(names, GroupNumberRows{}, 20).toUtf8());
        file.close();

        struct {
            bool mainVisible = true;
            QString nameEdit, buttonCaption;
            bool closedAtTen = false;
        } during;
        // Any other form shown modally during creation is cancelled; only the splash screen is
        // examined.
        SetModalHookForTesting([&](TForm *form) {
            auto *splash = qobject_cast<TSplashForm *>(form);
            if (!splash)
                return int(mrCancel);
            // Taken while the splash screen is up: the main window is hidden and still holds its
            // design values, since nothing has been loaded yet.
            during.mainVisible = MainForm->isVisible();
            during.nameEdit = MainForm->NameEdit(1)->Text();
            during.buttonCaption = MainForm->SpeedButton1->text();
            splash->Timer2->SetEnabled(false);
            // Ten steps run the splash screen to its close. The hook returns mrNone, so the splash
            // screen's own result stands.
            tick(splash, 10);
            during.closedAtTen = !splash->isVisible();
            return int(mrNone);
        });
        std::unique_ptr<TMainForm> form(makeMainForm());
        QVERIFY(!during.mainVisible);
        QCOMPARE(during.nameEdit, QStringLiteral("Name Here"));
        QCOMPARE(during.buttonCaption, QStringLiteral("&Make me a Winner!!"));
        QVERIFY(during.closedAtTen);
        // then the picker's start state, and at show the numbers
        QCOMPARE(SplashForm, nullptr);
        // The lowercase caption shows that the rest of the create work ran after the splash screen
        // closed.
        QCOMPARE(form->SpeedButton1->text(), QStringLiteral("&Make me a winner!!"));
        form->show();
        // The name from the file appears only once the window is shown.
        QCOMPARE(form->NameEdit(1)->Text(), QStringLiteral("Lucky"));
        // No message means the file was read without complaint.
        QVERIFY(m_app->messages.empty());
        form->hide();
    }

    void mainWindowGetsReadyWhileTheSplashWaits()
    {
        // on the real event loop: the main window is polished (its labels
        // measured) once the splash screen's first frame is on screen, not
        // before, and before the splash screen has closed
        TempWorkDir dir;
        // An empty hook lets the splash screen run modally on the real loop with its own timer.
        // The poll below watches it every millisecond.
        SetModalHookForTesting({});
        struct {
            bool tooSoon = false, whileUp = false, pictureTooSoon = false, picture = false;
            QSize label17, label17Hint;
        } seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            // Nothing to see until both the main form and the splash screen exist.
            if (!MainForm || !SplashForm)
                return;
            const QWindow *window = SplashForm->windowHandle();
            const bool exposed = window && window->isExposed();
            // the Check page's picture waits for the splash screen's frame too
            if (!exposed && !MainForm->Image1->pixmap().isNull())
                seen.pictureTooSoon = true;
            // Keeps polling until the main window has been polished. The readings below are taken
            // at that first moment.
            if (!MainForm->testAttribute(Qt::WA_WState_Polished))
                return;
            poll.stop();
            seen.tooSoon = !exposed;
            seen.whileUp = SplashForm->isVisible();
            seen.picture = !MainForm->Image1->pixmap().isNull();
            seen.label17 = MainForm->Label17->size();
            seen.label17Hint = MainForm->Label17->sizeHint();
            // Closing the splash screen now means the test does not wait for its full run.
            SplashForm->Close();
        });
        poll.start(1);
        std::unique_ptr<TMainForm> form(makeMainForm());
        // Stops the poll in case makeMainForm returned before it fired.
        poll.stop();
        QVERIFY(!seen.tooSoon);
        QVERIFY(seen.whileUp);
        QVERIFY(!seen.pictureTooSoon);
        QVERIFY(seen.picture);
        // Polishing must have measured the label to its text.
        QCOMPARE(seen.label17, seen.label17Hint);
        // makeMainForm builds the main window but does not show it.
        QVERIFY(!form->isVisible());
    }

    void iconGoesToTheWindowsOnceOneIsOnScreen()
    {
        // Clears any icon left over from earlier tests so the first check starts from null.
        QApplication::setWindowIcon(QIcon());
        Application->SetIcon(LottoBallsIcon());
        // With no window on screen yet, SetIcon leaves the application icon unset.
        QVERIFY(QApplication::windowIcon().isNull());
        {
            QWidget window;
            window.resize(60, 40);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // QTRY waits for the icon to arrive after the window is exposed.
            QTRY_VERIFY(!QApplication::windowIcon().isNull());
            // Equal cache keys mean the window carries the same icon data, not another picture.
            QCOMPARE(window.windowHandle()->icon().cacheKey(), LottoBallsIcon().cacheKey());

            // with a window on screen already, at once
            QApplication::setWindowIcon(QIcon());
            const QIcon money = MoneyIcon();
            Application->SetIcon(money);
            // A window is already on screen, so the icon is set during the SetIcon call itself,
            // with no waiting.
            QCOMPARE(QApplication::windowIcon().cacheKey(), money.cacheKey());
        }
        // Clears the icon again so that later tests start without one.
        QApplication::setWindowIcon(QIcon());
    }

    void firstFrameWorkRunsOnceAfterIt()
    {
        TForm form;
        form.resize(60, 40);
        int runs = 0;
        bool exposed = false;
        // The work must run exactly once, after the window is first exposed.
        form.WhenFirstDrawn([&] {
            ++runs;
            exposed = form.windowHandle() && form.windowHandle()->isExposed();
        });
        form.show();
        // show() alone does not run it; the work waits for the first frame.
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
        QVERIFY(exposed);
        form.hide();
        form.show();
        // shown and drawn again: the work is not done a second time
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Flushes any run that might have been queued by the second exposure, before the count is
        // checked.
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
        form.hide();
    }

    void bannerIsSharedNotCopied()
    {
        // the splash screen and the Pick page show one decoded picture
        TempWorkDir dir;
        qint64 splashPicture = 0;
        SetModalHookForTesting([&](TForm *f) {
            // Pixmap copies share a cache key, so equal keys prove both places use one decoded
            // picture.
            if (auto *splash = qobject_cast<TSplashForm *>(f))
                splashPicture = splash->Image1->pixmap().cacheKey();
            return int(mrCancel);
        });
        std::unique_ptr<TMainForm> form(makeMainForm());
        // A zero key would mean the hook never saw the splash screen.
        QVERIFY(splashPicture != 0);
        QCOMPARE(form->Image2->pixmap().cacheKey(), splashPicture);
    }

    void aboutDesign()
    {
        bool shown = false;
        SetModalHookForTesting([&](TForm *form) {
            shown = true;
            [&] {
                TAboutBox *b = AboutBox;
                QCOMPARE(form, b);
                QCOMPARE(b->windowTitle(), QStringLiteral("About"));
                QCOMPARE(b->size(), QSize(297, 145));
                // Equal minimum and maximum sizes make the box fixed-size, so the user cannot
                // resize it.
                QCOMPARE(b->minimumSize(), b->maximumSize());
                QVERIFY((b->frameGeometry().center() - screenCentre(b)).manhattanLength() <= 2);
                const Qt::WindowFlags flags = b->windowFlags();
                // WindowType_Mask keeps only the window type bits, which must be exactly Dialog.
                QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
                QVERIFY(flags & Qt::WindowCloseButtonHint);
                QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
                QCOMPARE(b->font().pixelSize(), 11);

                QCOMPARE(b->Panel1->geometry(), QRect(8, 8, 281, 105));
                QCOMPARE(b->ProgramIcon->geometry(), QRect(8, 8, 32, 32));
                QCOMPARE(b->ProgramIcon->pixmap().deviceIndependentSize(), QSizeF(32, 32));
                QCOMPARE(b->ProductName->pos(), QPoint(104, 8));
                QCOMPARE(b->ProductName->Caption(), QStringLiteral("Quillora"));
                QCOMPARE(b->Version->pos(), QPoint(120, 24));
                QCOMPARE(b->Version->Caption(), QStringLiteral("Version 2.1"));
                QCOMPARE(b->Label1->pos(), QPoint(48, 64));
                QCOMPARE(b->Label1->Caption(), QStringLiteral("Click here for more great software"));
                QCOMPARE(b->Label1->font().pixelSize(), 13);
                QVERIFY(b->Label1->font().underline());
                QCOMPARE(b->Label1->palette().color(QPalette::WindowText), QColor(Qt::blue));
                QCOMPARE(b->Label1->cursor().shape(), Qt::PointingHandCursor);
                QCOMPARE(b->Copyright->pos(), QPoint(48, 88));
                QCOMPARE(b->Copyright->Caption(), MakersNotice());
                // Each label is sized to its text and ends before the panel's 2-pixel bevel, so no
                // caption is cut off by it.
                for (TLabel *label : {b->ProductName, b->Version, b->Label1, b->Copyright}) {
                    QCOMPARE(label->size(), label->sizeHint());
                    // inside the panel's bevel
                    QVERIFY2(label->geometry().right() < b->Panel1->width() - 2, qPrintable(label->objectName()));
                }
                QCOMPARE(b->OKButton->geometry(), QRect(111, 116, 75, 25));
                QCOMPARE(b->OKButton->text(), QStringLiteral("OK"));
                QVERIFY(b->OKButton->isDefault());
                QCOMPARE(b->OKButton->ModalResult(), int(mrOk));
                QCOMPARE(b->focusWidget(), b->OKButton);
                // the only control that takes the focus
                for (QWidget *w : b->findChildren<QWidget *>())
                    if (w != b->OKButton && w->isVisibleTo(b))
                        QVERIFY2(!(w->focusPolicy() & Qt::TabFocus), qPrintable(w->objectName()));
                // Growth runs on a 10 ms timer that is already running when the box is shown at
                // its design size.
                QCOMPARE(b->Timer1->Interval(), 10);
                QVERIFY(b->Timer1->Enabled());
                // No scroll bar shows at the design size.
                QVERIFY(!scrollBox(b)->horizontalScrollBar()->isVisible());
                QVERIFY(!scrollBox(b)->verticalScrollBar()->isVisible());
            }();
            return int(mrCancel);
        });
        QCOMPARE(TForm::CreateAndRun(AboutBox), int(mrCancel));
        QVERIFY(shown);
    }

    void aboutGrowth_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<bool>("growing");
        QTest::addColumn<bool>("hBar");
        QTest::addColumn<bool>("vBar");
        // The box starts at 30 by 30 and grows by 5 in each direction per step. The height stops
        // at 30+30*5=180, and the width keeps growing to 30+56*5=310, where the timer is switched
        // off. The vertical bar is gone by a height of 175 and the horizontal one by a width of
        // 305.
        QTest::addRow("1") << 1 << QSize(35, 35) << true << true << true;
        QTest::addRow("2") << 2 << QSize(40, 40) << true << true << true;
        QTest::addRow("29: height 175 grows") << 29 << QSize(175, 175) << true << true << false;
        QTest::addRow("30: height 180 stops") << 30 << QSize(180, 180) << true << true << false;
        QTest::addRow("31") << 31 << QSize(185, 180) << true << true << false;
        QTest::addRow("55: width 305 grows") << 55 << QSize(305, 180) << true << false << false;
        QTest::addRow("56: width 310 stops") << 56 << QSize(310, 180) << false << false << false;
        QTest::addRow("57: no further change") << 57 << QSize(310, 180) << false << false << false;
    }
    void aboutGrowth()
    {
        QFETCH(int, steps);
        QFETCH(QSize, outer);
        QFETCH(bool, growing);
        QFETCH(bool, hBar);
        QFETCH(bool, vBar);
        QPoint centred, corner;
        QSize size;
        bool enabled = false, h = false, v = false;
        SetModalHookForTesting([&](TForm *) {
            TAboutBox *b = AboutBox;
            // The top-left corner at show is compared after the steps, to prove the box grows from
            // that corner and is not re-centred.
            centred = b->frameGeometry().topLeft();
            for (int i = 0; i < steps; ++i)
                b->Timer1Timer(b->Timer1);
            corner = b->frameGeometry().topLeft();
            size = QSize(b->Width(), b->Height());
            enabled = b->Timer1->Enabled();
            h = scrollBox(b)->horizontalScrollBar()->isVisible();
            v = scrollBox(b)->verticalScrollBar()->isVisible();
            return int(mrCancel);
        });
        TForm::CreateAndRun(AboutBox);
        QCOMPARE(size, outer);
        QCOMPARE(corner, centred);
        QCOMPARE(enabled, growing);
        QCOMPARE(h, hBar);
        QCOMPARE(v, vBar);
    }

    void aboutClosesWhileGrowing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::addRow("OK clicked") << "click" << int(mrOk);
        QTest::addRow("Enter") << "enter" << int(mrOk);
        QTest::addRow("close box") << "close" << int(mrCancel);
    }
    // Each row closes the box a different way part-way through its growth. OK and Enter give mrOk;
    // the close box gives mrCancel.
    void aboutClosesWhileGrowing()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        TestClock clock;
        int widthThen = 0;
        bool stillGrowing = true;
        SetModalHookForTesting([&](TForm *form) {
            auto *b = qobject_cast<TAboutBox *>(form);
            // 150 ms at a 10 ms interval is fifteen growth steps.
            clock.Advance(150);
            widthThen = b->Width();
            if (how == QLatin1String("click"))
                QTest::mouseClick(b->OKButton, Qt::LeftButton);
            else if (how == QLatin1String("enter"))
                QTest::keyClick(b->OKButton, Qt::Key_Return);
            else
                b->close();
            // Read after the close, to show the close itself does not stop the growth timer.
            stillGrowing = b->Timer1->Enabled();
            return int(mrNone);
        });
        QCOMPARE(TForm::CreateAndRun(AboutBox), result);
        // fifteen steps of 5 pixels from 30, and the close came mid-growth
        QCOMPARE(widthThen, 30 + 15 * 5);
        QVERIFY(stillGrowing);
    }

    // A click on the link opens the site while the box is still growing; then the test waits for
    // growth to end.
    void aboutLinkOpensTheSiteWhileGrowing()
    {
        TestClock clock;
        QStringList opened;
        bool openWhileGrowing = false;
        SetUrlOpenerForTesting([&](const QString &url) {
            opened << url;
            openWhileGrowing = AboutBox && AboutBox->isVisible() && AboutBox->Timer1->Enabled();
        });
        qint64 grownAt = -1;
        QSize grown;
        SetModalHookForTesting([&](TForm *form) {
            auto *b = qobject_cast<TAboutBox *>(form);
            // 100 ms is ten steps, so the box is well short of its full size when the link is
            // clicked.
            clock.Advance(100);
            QTest::mouseClick(b->Label1, Qt::LeftButton);
            // Bounded at 5000 on the test clock; grownAt stays -1 if the timer never stops.
            if (runUntil(
                    clock, [&] { return !b->Timer1->Enabled(); }, 5000))
                grownAt = clock.Now();
            grown = QSize(b->Width(), b->Height());
            // Clicking OK gives mrOk, which CreateAndRun returns because the hook returns mrNone.
            b->OKButton->click();
            return int(mrNone);
        });
        QCOMPARE(TForm::CreateAndRun(AboutBox), int(mrOk));
        QCOMPARE(opened, QStringList{QStringLiteral("https://brightwater-hobby.example/software")});
        QVERIFY(openWhileGrowing);
        QCOMPARE(grown, QSize(310, 180));
        // 56 steps of 10 ms
        QCOMPARE(grownAt, qint64(560));
    }

    // The box with the keyboard alone: the focus stays on OK, so Tab never
    // reaches the link; Escape leaves the box open (OK and the close box
    // close it), and Enter on OK still closes it after one.
    void aboutKeys_data()
    {
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<int>("result");
        const QKeyCombination tab(Qt::Key_Tab), backtab(Qt::ShiftModifier, Qt::Key_Backtab), enter(Qt::Key_Return),
            space(Qt::Key_Space), escape(Qt::Key_Escape), keypadEnter(Qt::KeypadModifier, Qt::Key_Enter);
        // Rows that are meant to close the box end with the closing key, so every key before it is
        // pressed while the box is open.
        QTest::addRow("Enter on OK") << QList{enter} << int(mrOk);
        QTest::addRow("keypad Enter on OK") << QList{keypadEnter} << int(mrOk);
        QTest::addRow("Escape does not close it") << QList{escape} << kStillOpen;
        QTest::addRow("Escape, then Enter") << QList{escape, enter} << int(mrOk);
        QTest::addRow("Tab, Enter") << QList{tab, enter} << int(mrOk);
        QTest::addRow("Tab, Space") << QList{tab, space} << int(mrOk);
        QTest::addRow("Shift+Tab, Enter") << QList{backtab, enter} << int(mrOk);
        QTest::addRow("Tab, Tab, Escape") << QList{tab, tab, escape} << kStillOpen;
    }
    void aboutKeys()
    {
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(int, result);
        QStringList urls;
        SetUrlOpenerForTesting([&](const QString &url) { urls << url; });
        QStringList focused;
        SetModalHookForTesting([&](TForm *box) {
            // Keys go to the active window, so the test waits for activation. Returning -1 fails
            // the result comparison.
            box->activateWindow();
            if (!QTest::qWaitForWindowActive(box))
                return -1;
            for (const QKeyCombination key : keys) {
                // Records the focused widget before each key, as long as the box is still open.
                if (box->isVisible())
                    focused << box->focusWidget()->objectName();
                QTest::keyClick(box->focusWidget(), key.key(), key.keyboardModifiers());
            }
            // Returns kStillOpen when no key closed the box. Otherwise mrNone lets the box's own
            // result be returned.
            return box->isVisible() ? kStillOpen : int(mrNone);
        });
        QCOMPARE(TForm::CreateAndRun(AboutBox), result);
        // One entry per key, and every one OK. If the box closed before the last key, the list
        // would be short and the comparison would fail.
        QCOMPARE(focused, QStringList(keys.size(), QStringLiteral("OKButton")));
        // No key may reach the link and open the site.
        QCOMPARE(urls, QStringList());
    }

    // The main window's designed place on screens it fits and does not fit
    void keptOnScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QPoint>("kept");
        // The main window's outer size, placed at its designed top-left of (271,169).
        const QSize window(538, 458);
        QTest::addRow("fits: where designed") << QRect(0, 0, 1280, 1024) << window << QPoint(271, 169);
        // The right edge 271+538=809 and the bottom 169+458=627 just meet this area, so the
        // designed place stands.
        QTest::addRow("just fits") << QRect(0, 0, 809, 627) << window << QPoint(271, 169);
        // The window is moved back in to 640-538=102 and 512-458=54.
        QTest::addRow("scale 2 on 1280 x 1024") << QRect(0, 0, 640, 512) << window << QPoint(102, 54);
        // Only x moves, to 800-538=262; y keeps 169.
        QTest::addRow("too narrow only") << QRect(0, 0, 800, 1024) << window << QPoint(262, 169);
        // 169 is above the area's top of 200, so y moves down to it; the bottom at 658 still fits.
        QTest::addRow("a panel at the top") << QRect(0, 200, 1280, 824) << window << QPoint(271, 200);
        // A window larger than the area is pinned to the area's top-left corner.
        QTest::addRow("larger than the screen") << QRect(10, 20, 400, 300) << window << QPoint(10, 20);
    }
    void keptOnScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, outer);
        QFETCH(QPoint, kept);
        QCOMPARE(KeptOnScreen(QPoint(271, 169), outer, available), kept);
    }

    // A screen reader finds a link that it can follow.
    void aboutLinkForScreenReaders()
    {
        QStringList urls;
        SetUrlOpenerForTesting([&](const QString &url) { urls << url; });
        SetModalHookForTesting([&](TForm *box) {
            // The press happens only if the label shows as a Link with the expected name and
            // offers actions. Otherwise no address is recorded and the comparison below fails.
            QAccessibleInterface *link = QAccessible::queryAccessibleInterface(static_cast<TAboutBox *>(box)->Label1);
            if (link && link->role() == QAccessible::Link &&
                link->text(QAccessible::Name) == QStringLiteral("Click here for more great software") &&
                link->actionInterface())
                link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            return int(mrOk);
        });
        TForm::CreateAndRun(AboutBox);
        QCOMPARE(urls, QStringList{QStringLiteral("https://brightwater-hobby.example/software")});
    }

    void aboutIsMadeAfreshEachTime()
    {
        TempWorkDir dir;
        std::unique_ptr<TMainForm> form(makeMainForm());
        // What each showing of the box records: its size at show, after one step and after all the
        // steps, and whether the timer was running.
        struct Run {
            QSize atShow, firstStep, last;
            bool growing = false;
        };
        std::vector<Run> runs;
        SetModalHookForTesting([&](TForm *f) {
            auto *b = qobject_cast<TAboutBox *>(f);
            if (!b)
                return int(mrCancel);
            Run run;
            run.atShow = b->size();
            run.growing = b->Timer1->Enabled();
            // The first step takes the box from its design size to 35 by 35.
            b->Timer1Timer(b->Timer1);
            run.firstStep = QSize(b->Width(), b->Height());
            // 1+60=61 steps, more than the 56 growth needs, so the box must end at its full 310 by
            // 180.
            for (int i = 0; i < 60; ++i)
                b->Timer1Timer(b->Timer1);
            run.last = QSize(b->Width(), b->Height());
            runs.push_back(run);
            return int(mrOk);
        });
        form->AboutProgram1->trigger();
        // After the first showing the global is cleared, so the second trigger builds a new box
        // from its design state.
        QCOMPARE(AboutBox, nullptr);
        form->AboutProgram1->trigger();
        QCOMPARE(runs.size(), size_t(2));
        for (const Run &run : runs) {
            QCOMPARE(run.atShow, QSize(297, 145));
            QVERIFY(run.growing);
            QCOMPARE(run.firstStep, QSize(35, 35));
            QCOMPARE(run.last, QSize(310, 180));
        }
    }

    void aboutWithoutATimerOpensAtItsDesignedSize()
    {
        QSize size;
        SetModalHookForTesting([&](TForm *) {
            size = AboutBox->size();
            return int(mrCancel);
        });
        {
            // With no timer free, the box still opens, after one warning, but it never starts its
            // growth, so it stays at the design size.
            NoFreeTimers none;
            TForm::CreateAndRun(AboutBox);
        }
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("Not enough timers available."));
        QCOMPARE(size, QSize(297, 145));
    }

    void bannerDecodes_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addRow("1x") << 1;
        QTest::addRow("2x") << 2;
    }
    void bannerDecodes()
    {
        QFETCH(int, scale);
        // Scale multiplies the pixel size: 447 by 205 at 1x, and 894 by 410 at 2x.
        const QImage banner = BannerImage(scale);
        QCOMPARE(banner.size(), QSize(447, 205) * scale);
        QVERIFY(!banner.hasAlphaChannel());
        // dark blue ground: the channels come out in order
        const QColor ground = banner.pixelColor(2, 2);
        QVERIFY2(ground.blue() > 60 && ground.red() < 40 && ground.green() < 50, qPrintable(ground.name()));
        const QPixmap picture = BannerPicture(scale);
        QCOMPARE(picture.deviceIndependentSize(), QSizeF(447, 205));
        // The device pixel ratio equals the scale, so the picture keeps 447 by 205
        // device-independent pixels at any scale.
        QCOMPARE(picture.devicePixelRatio(), qreal(scale));
    }

    void pictures_data()
    {
        QTest::addColumn<QIcon>("icon");
        QTest::addColumn<QColor>("corner");
        QTest::addColumn<QColor>("main");
        // corner is the exact colour of the top-left pixel, and main is the channel that must
        // clearly lead in some opaque pixel.
        QTest::addRow("lottery balls") << LottoBallsIcon() << QColor(Qt::transparent) << QColor(Qt::red);
        QTest::addRow("balls on white") << LottoBallsOnWhiteIcon() << QColor(Qt::white) << QColor(Qt::red);
        QTest::addRow("money") << MoneyIcon() << QColor(Qt::transparent) << QColor(Qt::green);
    }
    void pictures()
    {
        QFETCH(QIcon, icon);
        QFETCH(QColor, corner);
        QFETCH(QColor, main);
        // Four renderings per icon: 16 and 32 pixels at device pixel ratios 1 and 2.
        for (const qreal dpr : {1.0, 2.0}) {
            for (const int size : {16, 32}) {
                const QPixmap pixmap = icon.pixmap(QSize(size, size), dpr);
                QCOMPARE(pixmap.size(), QSize(size, size) * dpr);
                QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(size, size));
                const QImage image = pixmap.toImage();
                // rgba is compared so that the alpha value must match too, not only the colour.
                QCOMPARE(image.pixelColor(0, 0).rgba(), corner.rgba());
                // A pixel passes if it is opaque and the main channel is above 120 and more than
                // twice the larger of the other two. For example, (200,80,60) passes for red,
                // since 200>120 and 200>160.
                QVERIFY(hasColour(image, [&](QColor c) {
                    const bool redMain = main == QColor(Qt::red);
                    const int ch = redMain ? c.red() : c.green();
                    const int other = redMain ? qMax(c.green(), c.blue()) : qMax(c.red(), c.blue());
                    return c.alpha() == 255 && ch > 120 && ch > 2 * other;
                }));
            }
        }
    }

    void mainWindowPictures()
    {
        TempWorkDir dir;
        std::unique_ptr<TMainForm> form(makeMainForm());
        // The Pick page's banner has the same device-independent size as the splash screen's.
        QCOMPARE(form->Image2->pixmap().deviceIndependentSize(), QSizeF(447, 205));
        QCOMPARE(form->Image1->pixmap().deviceIndependentSize(), QSizeF(32, 32));
        QVERIFY(!form->CheckBtn->icon().isNull());
        QCOMPARE(form->CheckBtn->iconSize(), QSize(16, 16));
        QVERIFY(!form->SpeedButton1->icon().isNull());
        QCOMPARE(form->SpeedButton1->iconSize(), QSize(32, 32));
        QVERIFY(!form->windowIcon().isNull());
    }

private:
    // The application fixture, made once in initTestCase and released in cleanupTestCase.
    std::unique_ptr<AppFixture> m_app;
    // Remade in init for each test and released first in cleanup.
    std::unique_ptr<TestSwitches> m_switches;
};

QTEST_MAIN(TestForms)
#include "tst_forms.moc"
