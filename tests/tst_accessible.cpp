// What a screen reader gets from the windows: names, roles, the picked numbers and the totals.
#include "TestSupport.h"

#include "forms/AboutUnit.h"
#include "forms/SplashUnit.h"
#include "platform/Accessible.h"

#include <QAccessible>
#include <QScopeGuard>
#include <QSet>
#include <QTabBar>

namespace {

QString nameOf(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

QAccessible::Role roleOf(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->role() : QAccessible::NoRole;
}

// The names of what a screen reader can put the focus on, as it walks the
// tree. A tab list is called after its current tab, the platform's way.
void focusableNames(QAccessibleInterface *iface, QStringList &names)
{
    if (!iface || iface->state().invisible)
        return;
    if (iface->state().focusable && iface->role() != QAccessible::PageTabList)
        names << iface->text(QAccessible::Name).trimmed();
    for (int i = 0; i < iface->childCount(); ++i)
        focusableNames(iface->child(i), names);
}

} // namespace

class TestAccessible : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_app = std::make_unique<AppFixture>(); }
    void cleanupTestCase() { m_app.reset(); }
    void init() { m_shown = std::make_unique<ShownMainWindow>(*m_app); }
    void cleanup() { m_shown.reset(); }

    // Every control the Tab key reaches on a page has a name, its own.
    void namesOnEachPage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addRow("Pick Lotto Numbers") << 0;
        QTest::addRow("Check Lotto Numbers") << 1;
        QTest::addRow("Your Numbers") << 2;
    }
    void namesOnEachPage()
    {
        QFETCH(int, page);
        m_shown->form->PageControl1->setCurrentIndex(page);
        QStringList names;
        focusableNames(QAccessible::queryAccessibleInterface(m_shown->form.get()), names);
        QVERIFY(names.size() >= 4);
        QVERIFY2(!names.contains(QString()), qPrintable(names.join(u'|')));
        const QSet<QString> unique(names.cbegin(), names.cend());
        QVERIFY2(unique.size() == names.size(), qPrintable(names.join(u'|')));
    }

    void names_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addRow("first name edit") << "No1_Name"
                                         << "Group 1 name";
        QTest::addRow("last name edit") << "No10_Name"
                                        << "Group 10 name";
        QTest::addRow("number edit") << "No7_4"
                                     << "Group 7 number 4";
        QTest::addRow("drawn number") << "L6"
                                      << "Drawn number 6";
        QTest::addRow("bonus edit") << "BonusEdit"
                                    << "Bonus number";
        QTest::addRow("results") << "ResultsMemo"
                                 << "Results listed";
        QTest::addRow("highest number") << "MaxLottoEdit"
                                        << "Max Lotto Number";
        QTest::addRow("pick button") << "SpeedButton1"
                                     << "Make me a winner!!";
        QTest::addRow("banner") << "Image2"
                                << "Quillora banner";
        QTest::addRow("small picture") << "Image1"
                                       << "Lottery balls";
        QTest::addRow("displays' panel") << "Panel11"
                                         << "Picked numbers";
        QTest::addRow("page control") << "PageControl1"
                                      << "Pages";
    }
    void names()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QObject *object = m_shown->form->findChild<QObject *>(control);
        QVERIFY(object);
        QCOMPARE(nameOf(object), name);
    }

    // The label beside an edit is what labels it, for a reader that asks;
    // the draw's heading and the groups' "Name" label none: a screen reader
    // reads a label in place of the edit's own name ("Drawn number 1",
    // "Group 1 name"), and they stand for six edits or for every group.
    void labelledBy_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("labels");
        QTest::addRow("draw") << "L1" << QStringList{};
        QTest::addRow("bonus") << "BonusEdit" << QStringList{"Label14"};
        QTest::addRow("results") << "ResultsMemo" << QStringList{"Label3"};
        QTest::addRow("highest number") << "MaxLottoEdit" << QStringList{"Label17"};
        QTest::addRow("name of group 1") << "No1_Name" << QStringList{};
        QTest::addRow("name of group 10") << "No10_Name" << QStringList{};
    }
    void labelledBy()
    {
        QFETCH(QString, edit);
        QFETCH(QStringList, labels);
        QAccessibleInterface *editIface =
            QAccessible::queryAccessibleInterface(m_shown->form->findChild<QWidget *>(edit));
        QVERIFY(editIface);
        QStringList found;
        for (const auto &[other, relation] : editIface->relations(QAccessible::Label))
            found << other->object()->objectName();
        QCOMPARE(found, labels);
    }

    void windowRoles()
    {
        QCOMPARE(roleOf(m_shown->form.get()), QAccessible::Window);
        QCOMPARE(nameOf(m_shown->form.get()), QStringLiteral("Quillora"));
        QAccessible::Role about = QAccessible::NoRole, splash = QAccessible::NoRole;
        QString aboutName, progress;
        SetModalHookForTesting([&](TForm *form) {
            if (form == AboutBox) {
                about = roleOf(form);
                aboutName = nameOf(form);
            } else if (form == SplashForm) {
                splash = roleOf(form);
                progress = nameOf(SplashForm->ProgressBar1);
            }
            return int(mrCancel);
        });
        TForm::CreateAndRun(AboutBox);
        TForm::CreateAndRun(SplashForm);
        QCOMPARE(about, QAccessible::Dialog);
        QCOMPARE(aboutName, QStringLiteral("About"));
        QCOMPARE(splash, QAccessible::Window);
        // the splash screen's bar says what it counts
        QCOMPARE(progress, QStringLiteral("Loading"));
    }

    // A display reads as the text its cells show.
    void displays_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shown");
        QTest::addRow("one digit") << "7"
                                   << "7";
        QTest::addRow("two digits") << "42"
                                    << "42";
        QTest::addRow("three digits show two") << "123"
                                               << "12";
        QTest::addRow("start") << "0"
                               << "0";
    }
    void displays()
    {
        QFETCH(QString, caption);
        QFETCH(QString, shown);
        TzSegmentLabel *display = m_shown->form->Display(3);
        display->SetCaption(caption);
        QCOMPARE(roleOf(display), QAccessible::StaticText);
        QCOMPARE(nameOf(display), shown);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(display);
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Picked number 3"));
    }

    // A roll tells a screen reader its last set, once, and nothing while it
    // rolls: 90 sets a second would drown everything else.
    void rollIsHeardOnceAtItsEnd_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addRow("the roll ends") << false;
        QTest::addRow("a refusal ends it") << true;
    }
    void rollIsHeardOnceAtItsEnd()
    {
        QFETCH(bool, refused);
        QStringList told;
        for (int k = 1; k <= 6; ++k)
            connect(m_shown->form->Display(k), &TzSegmentLabel::captionAnnounced, this,
                    [&told, k](const QString &shown) { told << QStringLiteral("%1: %2").arg(k).arg(shown); });
        m_shown->form->MaxLottoEdit->SetText(QStringLiteral("49"));
        m_shown->form->SpeedButton1->click();
        for (int tick = 0; tick < 90; ++tick)
            m_shown->form->GenerateTimerTimer(m_shown->form->GenerateTimer);
        QCOMPARE(told, QStringList());
        if (refused) {
            m_shown->form->MaxLottoEdit->SetText(QStringLiteral("6"));
            m_shown->form->SpeedButton1->click();
        } else {
            m_shown->form->RunTimerTimer(m_shown->form->RunTimer);
        }
        QVERIFY(!m_shown->form->GenerateTimer->Enabled());
        QStringList expected;
        for (int k = 1; k <= 6; ++k) {
            const QString shown = MainFormProbe::pickedNumbers(*m_shown->form)[size_t(k - 1)].left(2);
            expected << QStringLiteral("%1: %2").arg(k).arg(shown);
            QCOMPARE(nameOf(m_shown->form->Display(k)), shown);
        }
        QCOMPARE(told, expected);
        // nothing new, nothing told
        m_shown->form->RunTimerTimer(m_shown->form->RunTimer);
        QCOMPARE(told.size(), qsizetype(6));
    }

    // What a screen reader is told after a check and at the end of a roll,
    // once each, with the focus left where it is.
    void resultsAreTold()
    {
        // (the bridge to the bus is not there on the test platform: the
        // desktop tests hear it there)
        QStringList told;
        SetAnnouncementHookForTesting([&told](QWidget *, const QString &text) { told << text; });
        const auto done = qScopeGuard([] { SetAnnouncementHookForTesting({}); });
        TMainForm *form = m_shown->form.get();
        form->NameEdit(1)->SetText(QStringLiteral("Family"));
        form->NameEdit(4)->SetText(QStringLiteral("Dad"));
        form->PageControl1->setCurrentIndex(1);
        form->CheckBtn->setFocus();
        const QStringList first{"1", "2", "3", "4", "5", "6"};
        for (int p = 1; p <= 6; ++p)
            form->NumberEdit(1, p)->SetText(first[p - 1]);
        form->NumberEdit(4, 1)->SetText(QStringLiteral("9"));
        form->NumberEdit(4, 2)->SetText(QStringLiteral("40"));
        const QStringList drawn{"1", "2", "3", "40", "41", "42"};
        for (int i = 1; i <= 6; ++i)
            form->DrawEdit(i)->SetText(drawn[i - 1]);

        const struct {
            const char *bonus, *heard;
        } checks[] = {
            {"9", "Family: 3 matched, no bonus. Dad: 1 matched, bonus YES."},
            {"00", "Family: 3 matched, no bonus. Dad: 1 matched, no bonus."},
        };
        for (const auto &check : checks) {
            told.clear();
            form->BonusEdit->SetText(QString::fromLatin1(check.bonus));
            form->CheckNumbersx1->trigger();
            QCOMPARE(told, QStringList{QString::fromLatin1(check.heard)});
            QCOMPARE(form->focusWidget(), form->CheckBtn);
        }
        for (int i = 1; i <= 6; ++i)
            form->DrawEdit(i)->SetText(QStringLiteral("47"));
        told.clear();
        form->CheckBtn->click();
        QCOMPARE(told, QStringList{QStringLiteral("No group matched.")});

        // a roll: nothing while it rolls, its six numbers once at its end
        told.clear();
        form->MaxLottoEdit->SetText(QStringLiteral("49"));
        form->SpeedButton1->click();
        for (int tick = 0; tick < 90; ++tick)
            form->GenerateTimerTimer(form->GenerateTimer);
        QCOMPARE(told, QStringList());
        form->RunTimerTimer(form->RunTimer);
        QStringList picked;
        for (const QString &n : MainFormProbe::pickedNumbers(*form))
            picked << n;
        QCOMPARE(told, QStringList{QStringLiteral("Picked ") + picked.join(QStringLiteral(", "))});
        form->RunTimerTimer(form->RunTimer);
        QCOMPARE(told.size(), qsizetype(1));
        QCOMPARE(form->focusWidget(), form->CheckBtn);
    }

    // Each group's total is read with its name and its bonus mark, and
    // follows the captions.
    void totalsReadAsRows()
    {
        const QStringList first{"1", "2", "3", "4", "5", "6"};
        for (int p = 1; p <= 6; ++p)
            m_shown->form->NumberEdit(1, p)->SetText(first[p - 1]);
        m_shown->form->NumberEdit(2, 1)->SetText(QStringLiteral("9"));
        const QStringList drawn{"1", "2", "3", "40", "41", "42"};
        for (int i = 1; i <= 6; ++i)
            m_shown->form->DrawEdit(i)->SetText(drawn[i - 1]);
        m_shown->form->BonusEdit->SetText(QStringLiteral("9"));
        // no file, so the design's names are shown
        QCOMPARE(nameOf(m_shown->form->TotalLabel(1)), QStringLiteral("Group 1: not checked yet"));

        m_shown->form->CheckBtn->click();
        QCOMPARE(nameOf(m_shown->form->TotalLabel(1)), QStringLiteral("Group 1: 3 matched, no bonus"));
        QCOMPARE(nameOf(m_shown->form->TotalLabel(2)), QStringLiteral("Group 2: 0 matched, bonus YES"));
        QCOMPARE(nameOf(m_shown->form->TotalLabel(10)), QStringLiteral("Group 10: 0 matched, no bonus"));

        // a new name reaches the row when the names are refreshed, as the caption does
        m_shown->form->NameEdit(1)->SetText(QStringLiteral("Family"));
        m_shown->form->NameEdit(2)->SetText(QString());
        QCOMPARE(nameOf(m_shown->form->TotalLabel(1)), QStringLiteral("Group 1: 3 matched, no bonus"));
        m_shown->form->PageControl1->setCurrentIndex(1);
        QCOMPARE(nameOf(m_shown->form->TotalLabel(1)), QStringLiteral("Family: 3 matched, no bonus"));
        QCOMPARE(nameOf(m_shown->form->TotalLabel(3)), QStringLiteral("Name Here: 0 matched, no bonus"));
        // a name left empty still reads as its group
        QCOMPARE(m_shown->form->NameLabel(2)->Caption(), QString());
        QCOMPARE(nameOf(m_shown->form->TotalLabel(2)), QStringLiteral("Group 2: 0 matched, bonus YES"));

        // a check that changes the bonus mark changes the row
        m_shown->form->BonusEdit->SetText(QStringLiteral("5"));
        m_shown->form->CheckBtn->click();
        QCOMPARE(nameOf(m_shown->form->TotalLabel(1)), QStringLiteral("Family: 3 matched, bonus YES"));
        QCOMPARE(nameOf(m_shown->form->TotalLabel(2)), QStringLiteral("Group 2: 0 matched, no bonus"));
    }

    // Alt, alone or with a key, leaves the keyboard where it was: Alt+M
    // (the pick button's access key) picks, and nothing takes the keyboard
    // into the menu bar (F10 goes there), where Enter could run Exit.
    // Keys as the window system gives them: a modifier's own press without
    // it, its release with it.
    void altLeavesTheKeyboardInThePage_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QList<int>>("keys"); // a key, pressed when positive, released when negative
        QTest::addColumn<bool>("picks");
        const QList<int> altM{Qt::Key_Alt, Qt::Key_M, -Qt::Key_M, -Qt::Key_Alt};
        const QList<int> altLetGoFirst{Qt::Key_Alt, Qt::Key_M, -Qt::Key_Alt, -Qt::Key_M};
        const QList<int> altAlone{Qt::Key_Alt, -Qt::Key_Alt};
        for (const char *control : {"MaxLottoEdit", "qt_tabwidget_tabbar"}) {
            QTest::addRow("Alt+M in %s", control) << control << altM << true;
            QTest::addRow("Alt+M, Alt let go first, in %s", control) << control << altLetGoFirst << true;
            QTest::addRow("Alt alone in %s", control) << control << altAlone << false;
        }
    }
    void altLeavesTheKeyboardInThePage()
    {
        QFETCH(QString, control);
        QFETCH(QList<int>, keys);
        QFETCH(bool, picks);
        TMainForm *form = m_shown->form.get();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        auto *had = form->findChild<QWidget *>(control);
        QVERIFY(had);
        had->setFocus();
        QCOMPARE(QApplication::focusWidget(), had);
        Qt::KeyboardModifiers held;
        const auto key = [&held, form](int code) {
            const auto k = Qt::Key(std::abs(code));
            const QString text = k == Qt::Key_M        ? QStringLiteral("m")
                                 : k == Qt::Key_Return ? QStringLiteral("\r")
                                                       : QString();
            QTest::simulateEvent(form->windowHandle(), code > 0, k, held, text, false);
            if (k == Qt::Key_Alt)
                held.setFlag(Qt::AltModifier, code > 0);
        };
        for (const int code : keys)
            key(code);
        if (picks) {
            // the button clicks a moment after its key, as it shows itself pressed
            QTRY_VERIFY(form->RunTimer->Enabled());
        }
        QCOMPARE(QApplication::focusWidget(), had);
        QCOMPARE(form->MainMenu1->activeAction(), nullptr);
        key(Qt::Key_Return);
        key(-Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(form->isVisible());
        QCOMPARE(QApplication::focusWidget(), had);
        QCOMPARE(form->RunTimer->Enabled(), picks);
        QCOMPARE(m_app->messages.size(), size_t(0));
    }

    // One object for each total row, the group panels by their groups, the
    // About box with what it is about.
    void tidyTree()
    {
        QAccessibleInterface *box = QAccessible::queryAccessibleInterface(m_shown->form->GroupBox1);
        QCOMPARE(box->role(), QAccessible::Grouping);
        QCOMPARE(box->text(QAccessible::Name).trimmed(), QStringLiteral("Total correct per group"));
        QStringList children;
        for (int i = 0; i < box->childCount(); ++i) {
            QCOMPARE(box->indexOfChild(box->child(i)), i);
            children << box->child(i)->text(QAccessible::Name);
        }
        QStringList expected{QStringLiteral("Bonus No'")};
        for (int k = 1; k <= 10; ++k)
            expected << QStringLiteral("Group %1: not checked yet").arg(k);
        children.sort();
        expected.sort();
        QCOMPARE(children, expected);
        const QPoint onBonus = m_shown->form->GroupBox1->mapToGlobal(m_shown->form->BonusLabel(3)->geometry().center());
        QCOMPARE(box->childAt(onBonus.x(), onBonus.y()), nullptr);

        for (int k = 1; k <= 10; ++k)
            QCOMPARE(nameOf(m_shown->form->findChild<QWidget *>(QStringLiteral("Panel%1").arg(k))),
                     QStringLiteral("Group %1").arg(k));

        QString description;
        SetModalHookForTesting([&](TForm *form) {
            description = QAccessible::queryAccessibleInterface(form)->text(QAccessible::Description);
            return int(mrCancel);
        });
        TForm::CreateAndRun(AboutBox);
        QCOMPARE(description, QStringLiteral("Quillora, Version 2.1"));
    }

private:
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<ShownMainWindow> m_shown;
};

QTEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
