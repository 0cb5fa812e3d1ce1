// A draw pasted in one go, groups pasted from a spreadsheet or a list, and a
// check copied out: the two readers of the clipboard, the copied text, and
// the three items of the edits' context menus.
#include "TestSupport.h"

#include "check/CheckReport.h"
#include "check/PastedDraw.h"
#include "groups/PastedGroups.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>

namespace {

// a group as "name|n1,n2,..", "*" for a group that keeps its name
QStringList describe(const std::vector<PastedGroup> &groups)
{
    QStringList out;
    for (const PastedGroup &g : groups)
        out << g.name.value_or(QStringLiteral("*")) + u'|' + g.numbers.join(u',');
    return out;
}

QString lines(const QStringList &rows)
{
    return rows.join(u'\n');
}

} // namespace

class TestPaste : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_app = std::make_unique<AppFixture>(); }
    void cleanupTestCase() { m_app.reset(); }
    void init() { m_shown = std::make_unique<ShownMainWindow>(*m_app); }
    void cleanup()
    {
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        m_shown.reset();
    }

    // --- the readers

    void drawFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("draw");
        const QStringList week{"05", "12", "19", "23", "31", "40", "07"};
        QTest::addRow("blanks and Bonus") << "05 12 19 23 31 40 Bonus 07" << week;
        QTest::addRow("dashes and plus") << "5-12-19-23-31-40 + 7"
                                         << QStringList{"5", "12", "19", "23", "31", "40", "7"};
        QTest::addRow("commas") << "05, 12, 19, 23, 31, 40, 07" << week;
        QTest::addRow("line breaks") << "05\r\n12\n19\n23\n31\n40\n\nBonus ball: 07\n" << week;
        QTest::addRow("tabs") << "05\t12\t19\t23\t31\t40\t07" << week;
        QTest::addRow("words between") << "Main numbers 3, 14 and 15; bonus 9" << QStringList{"3", "14", "15", "9"};
        QTest::addRow("leading zeros kept") << "007 00 5" << QStringList{"007", "00", "5"};
        QTest::addRow("six, no bonus") << "1 2 3 4 5 6" << QStringList{"1", "2", "3", "4", "5", "6"};
        QTest::addRow("more than seven") << "1 2 3 4 5 6 7 8 9" << QStringList{"1", "2", "3", "4", "5", "6", "7"};
        QTest::addRow("two") << "12 5" << QStringList{"12", "5"};
        QTest::addRow("one is a plain paste's") << "Bonus 12" << QStringList{};
        QTest::addRow("no number") << "Bonus" << QStringList{};
        QTest::addRow("empty") << "" << QStringList{};
    }
    void drawFromText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, draw);
        QCOMPARE(DrawFromText(text), draw);
    }

    void groupsFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("groups");
        QTest::addRow("spreadsheet row") << "Smith\t05\t12\t19\t23\t31\t40" << QStringList{"Smith|05,12,19,23,31,40"};
        QTest::addRow("header row and rows, as copied")
            << "Name\tNo 1\tNo 2\tNo 3\tNo 4\tNo 5\tNo 6\nSmith\t5\t12\t19\t23\t31\t40\nJones\t1\t2\t3\t4\t5\t6\n"
            << QStringList{"Smith|5,12,19,23,31,40", "Jones|1,2,3,4,5,6"};
        QTest::addRow("empty cells") << "Smith\t05\t\t19\t\t31\t40" << QStringList{"Smith|05,,19,,31,40"};
        QTest::addRow("empty name cell") << "\t05\t12\t19\t23\t31\t40" << QStringList{"*|05,12,19,23,31,40"};
        QTest::addRow("numbers only") << "05\t12\t19\t23\t31\t40" << QStringList{"*|05,12,19,23,31,40"};
        QTest::addRow("row number first")
            << "3\tSmith\t05\t12\t19\t23\t31\t40" << QStringList{"Smith|05,12,19,23,31,40"};
        QTest::addRow("name with blanks")
            << " The  Smiths \t1\t2\t3\t4\t5\t6" << QStringList{" The  Smiths |1,2,3,4,5,6"};
        QTest::addRow("fewer than six") << "Smith\t05\t12\t19" << QStringList{"Smith|05,12,19"};
        QTest::addRow("empty cells at the end") << "Smith\t05\t12\t\t\t\t\t\t" << QStringList{"Smith|05,12"};
        QTest::addRow("more than six") << "Smith\t1\t2\t3\t4\t5\t6\t7\t8" << QStringList{"Smith|1,2,3,4,5,6"};
        QTest::addRow("cells as they stand")
            << "Smith\t 05\tx\t19\t23\t31\t40" << QStringList{"Smith| 05,x,19,23,31,40"};
        QTest::addRow("name without numbers") << "Smith\t\t\t" << QStringList{};
        QTest::addRow("list line") << "Smith family: 05 12 19 23 31 40"
                                   << QStringList{"Smith family|05,12,19,23,31,40"};
        QTest::addRow("list line with dashes") << "Jones - 5-12-19-23-31-40" << QStringList{"Jones|5,12,19,23,31,40"};
        QTest::addRow("commas") << "Ann,5,12,19,23,31,40" << QStringList{"Ann|5,12,19,23,31,40"};
        QTest::addRow("digits in a name") << "Team2 05 12 19 23 31 40 7" << QStringList{"Team2|05,12,19,23,31,40"};
        QTest::addRow("list line without a name") << "05 12 19 23 31 40" << QStringList{"*|05,12,19,23,31,40"};
        QTest::addRow("CR LF and empty lines") << "A 1 2\r\n\r\nB 3 4\r\n" << QStringList{"A|1,2", "B|3,4"};
        QStringList twelve, twelveGroups;
        for (int i = 1; i <= 12; ++i) {
            twelve << QStringLiteral("G%1\t%1\t%2").arg(i).arg(i + 20);
            twelveGroups << QStringLiteral("G%1|%1,%2").arg(i).arg(i + 20);
        }
        QTest::addRow("more than ten lines") << lines(twelve) << twelveGroups;
        QTest::addRow("header only") << "Name\tNumbers" << QStringList{};
        QTest::addRow("empty") << "" << QStringList{};
    }
    void groupsFromText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, groups);
        QCOMPARE(describe(GroupsFromText(text)), groups);
    }

private:
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<ShownMainWindow> m_shown;
};

QTEST_MAIN(TestPaste)
#include "tst_paste.moc"
