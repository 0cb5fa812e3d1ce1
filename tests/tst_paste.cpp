// A draw pasted in one go, groups pasted from a spreadsheet or a list, and a
// check copied out: the two readers of the clipboard, the copied text, and
// the three items of the edits' context menus.
#include "TestSupport.h"

#include "core/CheckReport.h"
#include "core/PastedDraw.h"
#include "core/PastedGroups.h"
#include "platform/Accessible.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>

namespace {

// a group as "name|n1,n2,..", "*" for a group that keeps its name
QStringList describe(const std::vector<PastedGroup> &groups)
{
    QStringList out;
    for (const PastedGroup &g : groups)
        out << g.name.value_or(QStringLiteral("*")) + u'|' + g.numbers.join(u',');
    return out;
}

// Joins rows with line breaks and puts no break after the last row, so a caller that wants a
// trailing break adds it, as the group paste does.
QString lines(const QStringList &rows)
{
    return rows.join(u'\n');
}

// the program's item in an edit's context menu
QAction *item(QWidget *edit, const QString &text)
{
    // Searches every action that is a child of the edit and returns nullptr when none matches.
    // Menu texts carry an ampersand for their mnemonic, so "Paste &Draw" is matched by "Paste
    // Draw".
    for (QAction *a : edit->findChildren<QAction *>())
        if (QString(a->text()).remove(u'&') == text)
            return a;
    return nullptr;
}

// chooses an item as the menu does: it runs once the choice is handled
void choose(QAction *action)
{
    // trigger only hands the choice on. Processing events lets the work the item queues run before
    // the test reads the edits or the clipboard.
    action->trigger();
    QCoreApplication::processEvents();
}

// Separators have no text, so each is written as "-". Two menus can then be compared as plain
// lists of strings.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

} // namespace

// Each test gets a newly shown main window over one application fixture kept for the whole run.
// Message boxes are read from m_app->messages, and announcements are caught through the testing
// hook.
class TestPaste : public QObject {
    Q_OBJECT
private slots:
    // The fixture is made once before the first test and dropped after the last, so it outlives
    // every window made in init.
    void initTestCase() { m_app = std::make_unique<AppFixture>(); }
    void cleanupTestCase() { m_app.reset(); }
    void init() { m_shown = std::make_unique<ShownMainWindow>(*m_app); }
    void cleanup()
    {
        // A context menu left open by a test is still the active popup. Closing each one until
        // none is left keeps it from reaching into the next test's window.
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        m_shown.reset();
    }

    // --- the readers

    void drawFromText_data()
    {
        // Each row gives the pasted text, the drawn numbers and bonus expected as strings, and
        // whether the reader calls the text unclear. Unclear rows expect no numbers at all.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("drawn");
        QTest::addColumn<QString>("bonus");
        QTest::addColumn<bool>("unclear");
        // Most rows expect one of these two draws, written with or without leading zeros as the
        // text has them.
        const QStringList week{"05", "12", "19", "23", "31", "40"};
        const QStringList sat{"4", "9", "17", "28", "33", "45"};
        QTest::addRow("blanks and Bonus") << "05 12 19 23 31 40 Bonus 07" << week << "07" << false;
        QTest::addRow("dashes and plus") << "5-12-19-23-31-40 + 7" << QStringList{"5", "12", "19", "23", "31", "40"}
                                         << "7" << false;
        QTest::addRow("commas") << "05, 12, 19, 23, 31, 40, 07" << week << "07" << false;
        QTest::addRow("line breaks") << "05\r\n12\n19\n23\n31\n40\n\nBonus ball: 07\n" << week << "07" << false;
        QTest::addRow("tabs") << "05\t12\t19\t23\t31\t40\t07" << week << "07" << false;
        // a marked bonus goes to the bonus number, however few come before it
        QTest::addRow("words between") << "Main numbers 3, 14 and 15; bonus 9" << QStringList{"3", "14", "15"} << "9"
                                       << false;
        // Numbers come back as they were written, so "007" and "00" stay. With three numbers and
        // no marked bonus, the bonus stays empty.
        QTest::addRow("leading zeros kept") << "007 00 5" << QStringList{"007", "00", "5"} << "" << false;
        QTest::addRow("six, no bonus") << "1 2 3 4 5 6" << QStringList{"1", "2", "3", "4", "5", "6"} << "" << false;
        // Past six numbers, the seventh is taken as the bonus and the rest are dropped. In "seven
        // before a bonus", seven numbers followed by a marked bonus make the text unclear instead.
        QTest::addRow("more than seven") << "1 2 3 4 5 6 7 8 9" << QStringList{"1", "2", "3", "4", "5", "6"} << "7"
                                         << false;
        QTest::addRow("two") << "12 5" << QStringList{"12", "5"} << "" << false;
        // A single number gives no draw at all, but is not called unclear. The "two" row shows two
        // numbers are already enough.
        QTest::addRow("one is a plain paste's") << "Bonus 12" << QStringList{} << "" << false;
        QTest::addRow("no number") << "Bonus" << QStringList{} << "" << false;
        QTest::addRow("empty") << "" << QStringList{} << "" << false;

        // results lines as they are copied
        QTest::addRow("results page line")
            << "Wednesday 10 December 2026, draw 3046: 05 12 19 23 31 40 Bonus 07" << week << "07" << false;
        // Dates, a draw number, a jackpot figure and a winners count around the draw are all
        // passed over. "Bonus" on a line of its own marks the number on the next line.
        QTest::addRow("results page, one a line")
            << "Lotto results\nWednesday 10 December 2026\nDraw number: 3046\n05\n12\n19\n23\n31\n40\nBonus\n07\n"
               "Jackpot \u00a32,400,000\nWinners 0\n"
            << week << "07" << false;
        // The newspaper and message rows write the date, draw number and jackpot in different
        // forms, and each form must be skipped to leave the same six numbers and bonus.
        QTest::addRow("newspaper") << "LOTTO (Sat 13/12/2026): 4, 9, 17, 28, 33, 45. Bonus: 11. Jackpot: 5.2 million"
                                   << sat << "11" << false;
        QTest::addRow("newspaper, month first")
            << "December 13, 2026 - Lotto draw no. 3047 - 4-9-17-28-33-45 + 11" << sat << "11" << false;
        QTest::addRow("text message") << "lotto sat 13th dec was 4 9 17 28 33 45 & 11 bonus x" << sat << "11" << false;
        QTest::addRow("text message, bonus in capitals")
            << "13 Dec: 4 9 17 28 33 45 BONUS 11 :(" << sat << "11" << false;
        // The date cell at the front of a spreadsheet row is dropped, and the unmarked seventh
        // number becomes the bonus.
        QTest::addRow("spreadsheet row with its date") << "13/12/2026\t4\t9\t17\t28\t33\t45\t11\n"
                                                       << sat << "11" << false;
        QTest::addRow("spreadsheet row, ISO date and draw")
            << "3047,2026-12-13,4,9,17,28,33,45,11" << sat << "11" << false;
        QTest::addRow("spreadsheet row, dotted date") << "13.12.26\t4\t9\t17\t28\t33\t45\t11" << sat << "11" << false;
        QTest::addRow("jackpot first") << "Jackpot \u00a38m! Draw #3047 on 13-Dec-2026: 4 9 17 28 33 45 (bonus 11)"
                                       << sat << "11" << false;
        QTest::addRow("bonus ball before the date")
            << "Main numbers 4 9 17 28 33 45, bonus ball 11, drawn on 13 December 2026" << sat << "11" << false;
        // Text in the form the Copy Check item produces is read back as its draw: the numbers
        // after the heading and the number after "Bonus number". The per-group totals and matched
        // lines below them are not taken.
        QTest::addRow("a copied check") << kCheckHeading +
                                               ": 12, 5, 40, 07, 19, 33\nBonus number: 31\n\n"
                                               "Total correct per group (total, Bonus No'):\nName Here\t3\tYES\n"
                                               "Results listed:\nName Here's Number 2 has matched\n"
                                        << QStringList{"12", "5", "40", "07", "19", "33"} << "31" << false;
        // too unclear to guess
        QTest::addRow("two draws") << "Wed 10 Dec: 1 2 3 4 5 6 bonus 7\nSat 13 Dec: 8 9 10 11 12 13 bonus 14"
                                   << QStringList{} << "" << true;
        // Two rows that each carry a full draw are unclear, like two lines naming two draws. The
        // reader fills neither draw.
        QTest::addRow("two spreadsheet rows")
            << "10/12/2026\t1\t2\t3\t4\t5\t6\t7\n13/12/2026\t4\t9\t17\t28\t33\t45\t11\n"
            << QStringList{} << "" << true;
        // A date and a draw number with no draw numbers are unclear, not empty like the "no
        // number" row.
        QTest::addRow("a date and a draw number only") << "Draw 3047, 13 December 2026" << QStringList{} << "" << true;
        // The same four numbers as "words between", with names between them and no bonus mark, are
        // unclear.
        QTest::addRow("numbers scattered") << "Ann has 3, Bob 14 and 15, Cy 9" << QStringList{} << "" << true;
        QTest::addRow("seven before a bonus") << "1 2 3 4 5 6 7 bonus 8" << QStringList{} << "" << true;
    }
    void drawFromText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, drawn);
        QFETCH(QString, bonus);
        QFETCH(bool, unclear);
        // DrawFromText works on text alone, with no window. Its three fields are compared, so an
        // unclear text must also leave drawn and bonus empty.
        const PastedDraw draw = DrawFromText(text);
        QCOMPARE(draw.drawn, drawn);
        QCOMPARE(draw.bonus, bonus);
        QCOMPARE(draw.unclear, unclear);
    }

    void groupsFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("groups");
        // Expected groups are written as describe writes them, with "*" for a row whose name cell
        // gives no name.
        QTest::addRow("spreadsheet row") << "Smith\t05\t12\t19\t23\t31\t40" << QStringList{"Smith|05,12,19,23,31,40"};
        QTest::addRow("header row and rows, as copied")
            << "Name\tNo 1\tNo 2\tNo 3\tNo 4\tNo 5\tNo 6\nSmith\t5\t12\t19\t23\t31\t40\nJones\t1\t2\t3\t4\t5\t6\n"
            << QStringList{"Smith|5,12,19,23,31,40", "Jones|1,2,3,4,5,6"};
        // Empty cells among the numbers keep their place as empty numbers. The "empty cells at the
        // end" row shows that trailing empty cells are dropped.
        QTest::addRow("empty cells") << "Smith\t05\t\t19\t\t31\t40" << QStringList{"Smith|05,,19,,31,40"};
        QTest::addRow("empty name cell") << "\t05\t12\t19\t23\t31\t40" << QStringList{"*|05,12,19,23,31,40"};
        QTest::addRow("numbers only") << "05\t12\t19\t23\t31\t40" << QStringList{"*|05,12,19,23,31,40"};
        // A number cell before a name is skipped as a row number. With no name after it, as in
        // "numbers only", the first cell counts as the first number.
        QTest::addRow("row number first")
            << "3\tSmith\t05\t12\t19\t23\t31\t40" << QStringList{"Smith|05,12,19,23,31,40"};
        // The name cell is kept exactly as it stands, inner and outer blanks included.
        QTest::addRow("name with blanks")
            << " The  Smiths \t1\t2\t3\t4\t5\t6" << QStringList{" The  Smiths |1,2,3,4,5,6"};
        QTest::addRow("fewer than six") << "Smith\t05\t12\t19" << QStringList{"Smith|05,12,19"};
        QTest::addRow("empty cells at the end") << "Smith\t05\t12\t\t\t\t\t\t" << QStringList{"Smith|05,12"};
        // Past six numbers the rest are dropped, with no bonus taken as a draw would.
        QTest::addRow("more than six") << "Smith\t1\t2\t3\t4\t5\t6\t7\t8" << QStringList{"Smith|1,2,3,4,5,6"};
        // Cells are neither trimmed nor checked, so the blank before "05" and the "x" stay.
        QTest::addRow("cells as they stand")
            << "Smith\t 05\tx\t19\t23\t31\t40" << QStringList{"Smith| 05,x,19,23,31,40"};
        // A name with no number makes no group.
        QTest::addRow("name without numbers") << "Smith\t\t\t" << QStringList{};
        // In a line without tabs, the name is the text before the numbers, without the colon or
        // dash that ends it. The numbers are then split on blanks, dashes or commas.
        QTest::addRow("list line") << "Smith family: 05 12 19 23 31 40"
                                   << QStringList{"Smith family|05,12,19,23,31,40"};
        QTest::addRow("list line with dashes") << "Jones - 5-12-19-23-31-40" << QStringList{"Jones|5,12,19,23,31,40"};
        QTest::addRow("commas") << "Ann,5,12,19,23,31,40" << QStringList{"Ann|5,12,19,23,31,40"};
        // "Team2" stays one name although it holds a digit, and the seventh number is dropped.
        QTest::addRow("digits in a name") << "Team2 05 12 19 23 31 40 7" << QStringList{"Team2|05,12,19,23,31,40"};
        QTest::addRow("list line without a name") << "05 12 19 23 31 40" << QStringList{"*|05,12,19,23,31,40"};
        // CR LF endings count as line breaks, and the empty line between makes no group.
        QTest::addRow("CR LF and empty lines") << "A 1 2\r\n\r\nB 3 4\r\n" << QStringList{"A|1,2", "B|3,4"};
        QStringList twelve, twelveGroups;
        for (int i = 1; i <= 12; ++i) {
            // For i = 1 the line is "G1\t1\t21" and the group "G1|1,21". Twelve such lines show
            // that the reader drops no line after ten; only the window runs out of groups.
            twelve << QStringLiteral("G%1\t%1\t%2").arg(i).arg(i + 20);
            twelveGroups << QStringLiteral("G%1|%1,%2").arg(i).arg(i + 20);
        }
        QTest::addRow("more than ten lines") << lines(twelve) << twelveGroups;
        // A first row whose cells hold no number is taken as a header, so a header alone gives no
        // group.
        QTest::addRow("header only") << "Name\tNumbers" << QStringList{};
        QTest::addRow("empty") << "" << QStringList{};
    }
    void groupsFromText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, groups);
        // The result is flattened by describe, so whole lists of groups compare as strings and a
        // failure prints them readably.
        QCOMPARE(describe(GroupsFromText(text)), groups);
    }

    // --- the items in the window

    void menusKeepTheEditsOwnItems_data()
    {
        // Each row names an edit on the form, the item added after its standard items (with its
        // mnemonic), and the shortcut shown for that item, empty when there is none.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("keys");
        QTest::addRow("drawn number") << "L4"
                                      << "Paste &Draw"
                                      << "Ctrl+Shift+V";
        QTest::addRow("bonus") << "BonusEdit"
                               << "Paste &Draw"
                               << "Ctrl+Shift+V";
        QTest::addRow("name") << "No2_Name"
                              << "Paste &Groups"
                              << "";
        QTest::addRow("number") << "No10_6"
                                << "Paste &Groups"
                                << "";
        QTest::addRow("results") << "ResultsMemo"
                                 << "Copy C&heck"
                                 << "";
    }
    void menusKeepTheEditsOwnItems()
    {
        QFETCH(QString, edit);
        QFETCH(QString, added);
        QFETCH(QString, keys);
        // No edit with this object name means QVERIFY stops the test here.
        auto *widget = m_shown->form->findChild<QWidget *>(edit);
        QVERIFY(widget);
        // The edit's own standard menu is made separately and owned here. The program's menu must
        // begin with exactly these items.
        std::unique_ptr<QMenu> own;
        // Line edits and plain-text edits build their standard menus through different classes, so
        // the widget is cast to whichever it is.
        if (auto *line = qobject_cast<QLineEdit *>(widget))
            own.reset(line->createStandardContextMenu());
        else
            own.reset(qobject_cast<QPlainTextEdit *>(widget)->createStandardContextMenu());
        // A keyboard-reason event at a point inside the edit opens the menu the way the
        // context-menu key would, and the menu becomes the active popup.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(widget, &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        // The program's menu must hold the standard items, then a separator, then the added item,
        // in that order and with nothing else.
        QCOMPARE(texts(menu->actions()), texts(own->actions()) << "-" << added);
        // QKeySequence::toString gives "Ctrl+Shift+V" in its portable form, and an empty string
        // for an action with no shortcut.
        QCOMPARE(menu->actions().last()->shortcut().toString(), keys);
        // what a screen reader reads for the item
        QAccessibleInterface *menuAccessible = QAccessible::queryAccessibleInterface(menu);
        // The added item is the menu's last accessible child. Its name drops the ampersand, so
        // "Paste &Draw" is read as "Paste Draw".
        QAccessibleInterface *last = menuAccessible->child(menuAccessible->childCount() - 1);
        QCOMPARE(last->text(QAccessible::Name), QString(added).remove(u'&'));

        // Shift+F10 opens the same menu, as the context-menu key does
        const QPointer<QAction> first = menu->actions().last();
        menu->close();
        QVERIFY(!QApplication::activePopupWidget());
        // the closed menu goes, and its item with it
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        // The key click must reach this edit, so it is given focus first.
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_F10, Qt::ShiftModifier);
        // A new menu must come up in place of the deleted one, with the same items and shortcut.
        auto *byKeys = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(byKeys);
        QCOMPARE(texts(byKeys->actions()), texts(own->actions()) << "-" << added);
        QCOMPARE(byKeys->actions().last()->shortcut().toString(), keys);
        // read as on the first opening, as an item of this menu
        QAccessibleInterface *again = QAccessible::queryAccessibleInterface(byKeys);
        // The item is looked up again from the new menu. It must be valid, and its parent's object
        // must be byKeys, not the menu deleted above.
        QAccessibleInterface *item = again->child(again->childCount() - 1);
        QVERIFY(item->isValid());
        QCOMPARE(item->text(QAccessible::Name), QString(added).remove(u'&'));
        QCOMPARE(item->parent()->object(), byKeys);
    }

    void enabledAsTheClipboardSays_data()
    {
        // Each row sets the clipboard text, then expects the menu's last item to be enabled or
        // greyed out.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("enabled");
        // The enabled state follows the readers. Two numbers give a draw, while a lone number or
        // no text give none. A line with a number gives a group, while a header alone gives none.
        QTest::addRow("draw: two numbers") << "L1"
                                           << "12 5" << true;
        QTest::addRow("draw: one number") << "L1"
                                          << "Bonus 12" << false;
        QTest::addRow("draw: no text") << "BonusEdit"
                                       << "" << false;
        QTest::addRow("groups: a line with a number") << "No3_1"
                                                      << "Name\tNo 1\nAnn\t7" << true;
        QTest::addRow("groups: only a header") << "No3_Name"
                                               << "Name\tNo 1" << false;
    }
    void enabledAsTheClipboardSays()
    {
        QFETCH(QString, edit);
        QFETCH(QString, clipboard);
        QFETCH(bool, enabled);
        auto *widget = m_shown->form->findChild<TEdit *>(edit);
        // The clipboard is set before the menu opens, so the menu sees that text when it is built.
        QGuiApplication::clipboard()->setText(clipboard);
        // A mouse-reason event opens the menu the way a right click would, where the test above
        // used the keyboard reason.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(widget, &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().last()->isEnabled(), enabled);
    }

    void pasteDraw()
    {
        TMainForm &f = *m_shown->form;
        // Group 1 is stored and a check is run first. The paste must then leave the results and
        // totals as they were.
        const QStringList stored{"00", "12", "19", "23", "31", "40"};
        for (int p = 1; p <= 6; ++p)
            f.NumberEdit(1, p)->SetText(stored[p - 1]);
        f.CheckBtn->click();
        QCOMPARE(f.TotalLabel(1)->Caption(), QStringLiteral("1"));
        // The memo text and group 1's total are saved for comparison after the paste.
        const QString results = f.ResultsMemo->Text();
        const QString total = f.TotalLabel(1)->Caption();

        // The item is chosen on L3, yet the draw fills from L1 on, as the comparisons below show.
        QGuiApplication::clipboard()->setText(QStringLiteral("05 12 19 23 31 40 Bonus 07"));
        choose(item(f.L3, QStringLiteral("Paste Draw")));
        QStringList draw;
        for (int i = 1; i <= 6; ++i)
            draw << f.DrawEdit(i)->Text();
        QCOMPARE(draw, (QStringList{"05", "12", "19", "23", "31", "40"}));
        QCOMPARE(f.BonusEdit->Text(), QStringLiteral("07"));
        // no check runs: the results stay until the next one
        QCOMPARE(f.ResultsMemo->Text(), results);
        QCOMPARE(f.TotalLabel(1)->Caption(), total);
        // The stored group number "00" is unchanged, so the paste wrote only to the draw and bonus
        // edits.
        QCOMPARE(f.NumberEdit(1, 1)->Text(), QStringLiteral("00"));
        // each edit undoes its own part
        f.L2->undo();
        QCOMPARE(f.L2->Text(), QStringLiteral("00"));
        QCOMPARE(f.L1->Text(), QStringLiteral("05"));

        // fewer numbers fill from the first edit, the rest stay
        QGuiApplication::clipboard()->setText(QStringLiteral("3 - 9"));
        choose(item(f.BonusEdit, QStringLiteral("Paste Draw")));
        QCOMPARE(f.L1->Text(), QStringLiteral("3"));
        QCOMPARE(f.L2->Text(), QStringLiteral("9"));
        QCOMPARE(f.L3->Text(), QStringLiteral("19"));
        QCOMPARE(f.BonusEdit->Text(), QStringLiteral("07"));
        // a single number is a plain paste's: the item does nothing
        QGuiApplication::clipboard()->setText(QStringLiteral("Bonus 44"));
        choose(item(f.L1, QStringLiteral("Paste Draw")));
        QCOMPARE(f.L1->Text(), QStringLiteral("3"));
        QCOMPARE(m_app->messages.size(), size_t(0));
    }

    // A paste is told to a screen reader as a check is; a text with no one
    // draw in it fills nothing and a box says so.
    void pasteDrawIsToldOrRefused_data()
    {
        // Each row gives the clipboard text, the announcement expected (empty when the paste is
        // refused), and the bonus text expected afterwards.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("bonus");
        QTest::addRow("results line") << "Wednesday 10 December 2026, draw 3046: 05 12 19 23 31 40 Bonus 07"
                                      << "Draw pasted: 05, 12, 19, 23, 31, 40, bonus 07"
                                      << "07";
        QTest::addRow("no bonus") << "Draw: 3, 14, 15"
                                  << "Draw pasted: 3, 14, 15"
                                  << "44";
        QTest::addRow("two draws") << "Wed: 1 2 3 4 5 6 bonus 7\nSat: 8 9 10 11 12 13 bonus 14"
                                   << ""
                                   << "44";
    }
    void pasteDrawIsToldOrRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, told);
        QFETCH(QString, bonus);
        QStringList heard;
        // The hook collects each announcement's text. The scope guard clears the hook however the
        // test ends, including a failed QCOMPARE returning early, so no later announcement reaches
        // this test's list.
        SetAnnouncementHookForTesting([&heard](QWidget *, const QString &news) { heard << news; });
        const auto done = qScopeGuard([] { SetAnnouncementHookForTesting({}); });
        TMainForm &f = *m_shown->form;
        // The bonus is set beforehand so a kept bonus can be told from a replaced one: "no bonus"
        // keeps "44" and its announcement leaves the bonus out.
        f.BonusEdit->SetText(QStringLiteral("44"));
        QGuiApplication::clipboard()->setText(text);
        choose(item(f.L2, QStringLiteral("Paste Draw")));
        QCOMPARE(f.BonusEdit->Text(), bonus);
        if (told.isEmpty()) {
            QCOMPARE(heard, QStringList());
            // A refused text leaves L1 at "00", its text in a new window. It also shows exactly
            // one box, with OK and an information icon, saying nothing was pasted.
            QCOMPARE(f.L1->Text(), QStringLiteral("00"));
            QCOMPARE(m_app->messages.size(), size_t(1));
            QVERIFY2(m_app->messages[0].text.contains(QStringLiteral("nothing was pasted")),
                     qPrintable(m_app->messages[0].text));
            QCOMPARE(m_app->messages[0].flags, unsigned(MB_OK | MB_ICONINFORMATION));
        } else {
            QCOMPARE(heard, QStringList{told});
            QCOMPARE(m_app->messages.size(), size_t(0));
        }
    }

    void pasteDrawKeys()
    {
        TMainForm &f = *m_shown->form;
        // Key clicks need an active window and a focused edit, so the test waits for activation
        // before typing.
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.PageControl1->setCurrentIndex(1);
        f.L5->setFocus();
        QGuiApplication::clipboard()->setText(QStringLiteral("05 12 19"));
        // a plain paste stays what it was: the whole text into the edit
        f.L5->selectAll();
        QTest::keyClick(f.L5, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.L5->Text(), QStringLiteral("05 12 19"));
        QCOMPARE(f.L1->Text(), QStringLiteral("00"));
        // Ctrl+Shift+V, the item's shortcut, puts the three numbers in L1 to L3. L5 keeps its
        // plain paste because three numbers stop short of it.
        QTest::keyClick(f.L5, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        // As in choose, processing events lets the work the shortcut queues run before the edits
        // are read.
        QCoreApplication::processEvents();
        QCOMPARE(f.L1->Text(), QStringLiteral("05"));
        QCOMPARE(f.L2->Text(), QStringLiteral("12"));
        QCOMPARE(f.L3->Text(), QStringLiteral("19"));
        QCOMPARE(f.L5->Text(), QStringLiteral("05 12 19"));
    }

    void pasteGroups()
    {
        TMainForm &f = *m_shown->form;
        // Group 2 lies before the group pasted into and must stay. Groups 4 and 5 hold texts that
        // the paste must keep or replace.
        f.NameEdit(2)->SetText(QStringLiteral("Kept"));
        f.NameEdit(3)->SetText(QStringLiteral("Group"));
        f.NumberEdit(2, 1)->SetText(QStringLiteral("8"));
        f.NameEdit(4)->SetText(QStringLiteral("Old four"));
        for (int p = 1; p <= 6; ++p)
            f.NumberEdit(5, p)->SetText(QStringLiteral("x"));
        // After the header, eleven lines would fill groups 3 to 13. The form stops at group 10, so
        // eight lines are pasted and three are left out.
        const QStringList rows{
            "Name\tNo 1\tNo 2\tNo 3\tNo 4\tNo 5\tNo 6",
            "Big Syndicate Group\t05\t12\t19\t23\t31\t40", // group 3: the first five names' limit
            "\t1\t2\t3\t4\t5\t6",                          // group 4 keeps its name
            "Short\t7\t8",                                 // group 5: the others emptied
            "Fourteen chars\t9\t10\t11\t12\t13\t14",       // group 6: no limit
            "G7\t1",
            "G8\t1",
            "G9\t1",
            "G10\t1",
            "G11\t1",
            "G12\t1",
            "G13\t1",
        };
        QStringList heard;
        SetAnnouncementHookForTesting([&heard](QWidget *, const QString &news) { heard << news; });
        const auto done = qScopeGuard([] { SetAnnouncementHookForTesting({}); });
        // The trailing line break makes no group and no left-out line, so the count stays at
        // three.
        QGuiApplication::clipboard()->setText(lines(rows) + u'\n');
        // The paste starts at the group of the edit whose menu is used, here group 3 from its
        // fourth number edit, not at group 1.
        choose(item(f.NumberEdit(3, 4), QStringLiteral("Paste Groups")));
        QCOMPARE(heard, QStringList{"Groups 3 to 10 pasted"});

        QCOMPARE(f.NameEdit(2)->Text(), QStringLiteral("Kept"));
        QCOMPARE(f.NumberEdit(2, 1)->Text(), QStringLiteral("8"));
        // In group 3, "Big Syndicate Group" is cut to its first ten characters, while group 6
        // keeps "Fourteen chars" whole.
        QCOMPARE(f.NameEdit(3)->Text(), QStringLiteral("Big Syndic"));
        QCOMPARE(f.NumberEdit(3, 1)->Text(), QStringLiteral("05"));
        QCOMPARE(f.NumberEdit(3, 6)->Text(), QStringLiteral("40"));
        // The empty name cell leaves "Old four" in group 4, while its numbers are replaced.
        QCOMPARE(f.NameEdit(4)->Text(), QStringLiteral("Old four"));
        QCOMPARE(f.NumberEdit(4, 6)->Text(), QStringLiteral("6"));
        // "Short" brings two numbers, so numbers 3 to 6 of group 5, which held "x", are emptied.
        QCOMPARE(f.NameEdit(5)->Text(), QStringLiteral("Short"));
        QCOMPARE(f.NumberEdit(5, 2)->Text(), QStringLiteral("8"));
        QCOMPARE(f.NumberEdit(5, 3)->Text(), QString());
        QCOMPARE(f.NumberEdit(5, 6)->Text(), QString());
        QCOMPARE(f.NameEdit(6)->Text(), QStringLiteral("Fourteen chars"));
        QCOMPARE(f.NameEdit(10)->Text(), QStringLiteral("G10"));
        // the three lines after group 10 are told of
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text,
                 QStringLiteral("3 lines of the clipboard were left out: there is no group after group 10."));
        QCOMPARE(m_app->messages[0].flags, unsigned(MB_OK | MB_ICONINFORMATION));
        // undone edit by edit
        f.NumberEdit(5, 3)->undo();
        QCOMPARE(f.NumberEdit(5, 3)->Text(), QStringLiteral("x"));

        // one line left out has a sentence of its own; all that fits is pasted
        m_app->messages.clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("Ann 1 2 3\nBob 4 5 6"));
        // Two lines pasted at group 10 fill it from the first line and leave the second out. This
        // gives a one-group announcement and the singular sentence.
        choose(item(f.NameEdit(10), QStringLiteral("Paste Groups")));
        QCOMPARE(f.NameEdit(10)->Text(), QStringLiteral("Ann"));
        QCOMPARE(heard.last(), QStringLiteral("Group 10 pasted"));
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text,
                 QStringLiteral("1 line of the clipboard was left out: there is no group after group 10."));
    }

    void copyCheckAfterTheWorkedExample()
    {
        TMainForm &f = *m_shown->form;
        QStringList heard;
        SetAnnouncementHookForTesting([&heard](QWidget *, const QString &news) { heard << news; });
        const auto done = qScopeGuard([] { SetAnnouncementHookForTesting({}); });
        // Before any check the item copies nothing, so the clipboard keeps "before" and nothing is
        // announced.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QAction *copy = item(f.ResultsMemo, QStringLiteral("Copy Check"));
        choose(copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(heard, QStringList());

        // Group 1's numbers, group 2's name, and the draw and bonus below make up the worked
        // example that the expected text traces.
        const QStringList stored{"05", "12", "19", "23", "31", "40"};
        for (int p = 1; p <= 6; ++p)
            f.NumberEdit(1, p)->SetText(stored[p - 1]);
        f.NameEdit(2)->SetText(QStringLiteral("Second"));
        const QStringList drawn{"12", "5", "40", "07", "19", "33"};
        for (int i = 1; i <= 6; ++i)
            f.DrawEdit(i)->SetText(drawn[i - 1]);
        f.BonusEdit->SetText(QStringLiteral("31"));
        // Group 1's 12, 19 and 40 are among the drawn numbers, and its fifth number, 31, is the
        // bonus. That gives a total of 3 with YES.
        f.CheckBtn->click();
        // edited after the check: the copy says what was checked
        f.L1->SetText(QStringLiteral("99"));
        f.NameEdit(1)->SetText(QStringLiteral("Renamed"));
        f.ResultsMemo->InsertAtCaret(QStringLiteral("a note"));
        heard.clear();
        choose(copy);
        QCOMPARE(heard, QStringList{"Check copied"});
        QString rows;
        // k = 2 gives "Second\t----------\t----------\n". Each of k = 3 to 10 gives the same line
        // with "Name Here", so groups without a total show dashes in both columns.
        for (int k = 2; k <= 10; ++k)
            rows += (k == 2 ? QStringLiteral("Second") : QStringLiteral("Name Here")) +
                    QStringLiteral("\t----------\t----------\n");
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 kCheckHeading +
                     QStringLiteral(": 12, 5, 40, 07, 19, 33\n"
                                    "Bonus number: 31\n"
                                    "\n"
                                    "Total correct per group (total, Bonus No'):\n"
                                    "Name Here\t3\tYES\n") +
                     rows +
                     QStringLiteral("\n"
                                    "Results listed:\n"
                                    "Name Here's Number 2 has matched\n"
                                    "Name Here's Number 3 has matched\n"
                                    "Name Here's Number 6 has matched\n"
                                    "Name Here has a BONUS number\n"));
        // a copied check pasted as a draw gives the draw back
        choose(item(f.L1, QStringLiteral("Paste Draw")));
        // The copy, still on the clipboard, is read back as its draw. L1 gets "12" in place of the
        // "99" typed after the check, and the bonus gets "31".
        QCOMPARE(f.L1->Text(), QStringLiteral("12"));
        QCOMPARE(f.BonusEdit->Text(), QStringLiteral("31"));
    }

    void copyCheckWithoutResults()
    {
        TMainForm &f = *m_shown->form;
        // Every draw edit is set to "1" before the check. The copy is then expected to end with
        // the "none" line after a blank line.
        for (int i = 1; i <= 6; ++i)
            f.DrawEdit(i)->SetText(QStringLiteral("1"));
        f.CheckBtn->click();
        choose(item(f.ResultsMemo, QStringLiteral("Copy Check")));
        QVERIFY(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("\n\nResults listed: none\n")));
    }

private:
    // One fixture serves the whole run; the tests read its recorded message boxes.
    std::unique_ptr<AppFixture> m_app;
    // The current test's window is made in init and dropped in cleanup.
    std::unique_ptr<ShownMainWindow> m_shown;
};

QTEST_MAIN(TestPaste)
#include "tst_paste.moc"
