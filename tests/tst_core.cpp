// The widget-free parts: conversion, file lines, matching, drawing, messages.
#include "core/Convert.h"
#include "core/Draw.h"
#include "core/Exception.h"
#include "core/Match.h"
#include "core/NumberGroups.h"
#include "core/TextFile.h"

#include <QSet>
#include <QTest>

#include <random>

// Data-driven Qt Test slots: each slot with a _data twin runs once per row of the table that twin
// builds, fetching the columns by name, so adding a case means adding a row, not code.
class TestCore : public QObject {
    Q_OBJECT
private slots:
    void conversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::addRow("plain") << "49" << true << 49;
        // Leading spaces are skipped, before a decimal number here and before a "$" number in the
        // "blanks before hex" row, but a tab is not skipped ("tab before") and nothing may follow
        // the digits ("trailing blank", "blank after hex").
        QTest::addRow("leading blanks") << "  49" << true << 49;
        QTest::addRow("plus") << "+49" << true << 49;
        QTest::addRow("minus") << "-5" << true << -5;
        QTest::addRow("leading zero") << "049" << true << 49;
        QTest::addRow("dollar hex") << "$31" << true << 49;
        QTest::addRow("0x hex") << "0x31" << true << 49;
        QTest::addRow("0X hex") << "0X1f" << true << 31;
        QTest::addRow("x hex") << "x31" << true << 49;
        QTest::addRow("X hex") << "X31" << true << 49;
        // A prefixed hex value takes all 32 bits and is read back as a signed int, so FFFFFFFF
        // becomes -1. Without a prefix the same letters are no decimal digits and fail.
        QTest::addRow("all ones is -1") << "$FFFFFFFF" << true << -1;
        QTest::addRow("hex leading zeros") << "$000000031" << true << 49;
        QTest::addRow("max") << "2147483647" << true << 2147483647;
        QTest::addRow("min") << "-2147483648" << true << int(INT32_MIN);
        QTest::addRow("just over max") << "2147483648" << false << 0;
        QTest::addRow("just under min") << "-2147483649" << false << 0;
        // Nine hex digits with a non-zero first one need 33 bits and are refused, while extra
        // leading zeros ("hex leading zeros") still fit.
        QTest::addRow("hex over 32 bits") << "$100000000" << false << 0;
        QTest::addRow("bare FFFFFFFF") << "FFFFFFFF" << false << 0;
        QTest::addRow("trailing blank") << "20 " << false << 0;
        QTest::addRow("inner blank") << "4 9" << false << 0;
        QTest::addRow("empty") << "" << false << 0;
        QTest::addRow("blanks only") << "   " << false << 0;
        QTest::addRow("sign only") << "-" << false << 0;
        QTest::addRow("dollar only") << "$" << false << 0;
        QTest::addRow("0x only") << "0x" << false << 0;
        QTest::addRow("sign before hex") << "-$1" << false << 0;
        QTest::addRow("letters") << "abc" << false << 0;
        QTest::addRow("tab before") << "\t5" << false << 0;
        // Length alone does not fail a number: twenty-one digits whose value is 49 are accepted.
        QTest::addRow("many digits") << "000000000000000000049" << true << 49;
        QTest::addRow("long overflow") << "99999999999999999999999" << false << 0;
        // 2^64 + 49 would come out as 49 if the value wrapped in 64 bits. This row, and the hex
        // row below it whose low digits are also 31, require the overflow to be caught instead.
        QTest::addRow("2^64 + 49") << "18446744073709551665" << false << 0;
        QTest::addRow("blanks before hex") << "  $31" << true << 49;
        QTest::addRow("blank after sign") << "- 5" << false << 0;
        QTest::addRow("blank after dollar") << "$ 31" << false << 0;
        QTest::addRow("two signs") << "--5" << false << 0;
        QTest::addRow("blank after hex") << "$31 " << false << 0;
        QTest::addRow("g is no hex digit") << "$1g" << false << 0;
        QTest::addRow("0 then dollar") << "0$31" << false << 0;
        QTest::addRow("hex past 64 bits") << "$10000000000000031" << false << 0;
    }
    void conversion()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        // Each row is checked two ways: TryStrToInt returns an empty optional on failure, while
        // StrToInt must give the same value or throw.
        const auto result = TryStrToInt(text);
        QCOMPARE(result.has_value(), ok);
        if (ok) {
            QCOMPARE(*result, value);
            QCOMPARE(StrToInt(text), value);
        } else {
            // QFAIL is reached only if StrToInt returned. The message must quote the input exactly
            // as given, blanks and all.
            try {
                StrToInt(text);
                QFAIL("no error raised");
            } catch (const Exception &e) {
                QCOMPARE(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
            }
        }
    }

    // The rows require a full stop after a closing letter, digit or slash, none after '.', '!' or
    // ')', and an empty message to stay empty.
    void errorDisplayText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::addRow("ends in letter") << "Cannot open file Numbers.txt"
                                        << "Cannot open file Numbers.txt.";
        QTest::addRow("ends in dot") << "Done."
                                     << "Done.";
        QTest::addRow("ends in bang") << "Stop!"
                                      << "Stop!";
        QTest::addRow("ends in paren") << "(x)"
                                       << "(x)";
        QTest::addRow("ends in quote") << "'x' is not"
                                       << "'x' is not.";
        QTest::addRow("ends in slash") << "a/"
                                       << "a/.";
        QTest::addRow("ends in digit") << "a1"
                                       << "a1.";
        QTest::addRow("empty") << ""
                               << "";
        // 100 + 1 + 100 = 201 characters are kept whole. The next row's 100 + 2^20 + 100
        // characters are cut to the first 100, an ellipsis and the last 100, then the full stop.
        const QString a(100, u'a'), z(100, u'z');
        QTest::addRow("longest kept whole") << a + u'm' + z << a + u'm' + z + u'.';
        QTest::addRow("longer cut in the middle") << a + QString(1 << 20, u'7') + z << a + u'\u2026' + z + u'.';
        const QString pair = QStringLiteral("\U0001F600");
        // The text is 99 + 2 + 300 + 2 + 99 = 502 UTF-16 units. A cut at 100 units from either end
        // would split a surrogate pair, so each pair is dropped whole and only 99 characters
        // remain on each side of the ellipsis.
        QTest::addRow("cut keeps pairs whole")
            << QString(99, u'a') + pair + QString(300, u'm') + pair + QString(99, u'z')
            << QString(99, u'a') + u'\u2026' + QString(99, u'z') + u'.';
    }
    void errorDisplayText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorDisplayText(message), shown);
    }

    void fileKeysAndLines()
    {
        // Group 1's keys have no suffix. Group g from 2 on gets the letter 'a' + g - 2, so group 4
        // gives "c" and group 10 gives "i".
        QCOMPARE(NumberKey(1, 3), QStringLiteral("Number3"));
        QCOMPARE(NumberKey(4, 4), QStringLiteral("Number4c"));
        QCOMPARE(NumberKey(10, 6), QStringLiteral("Number6i"));
        QCOMPARE(NameKey(10), QStringLiteral("Name10"));

        GroupNameList names;
        GroupNumberRows numbers;
        names[9] = QStringLiteral("Last");
        numbers[0][2] = QStringLiteral("33");
        // names[9] and numbers[0][2] are zero-based, so they land on group 10's name line and on
        // group 1's third number.
        const QStringList lines = NumbersFileLines(names, numbers, -12);
        // 73 = 2 opening lines + 10 groups of 7 lines (a Name line and six Number lines) + the
        // closing LottoNumber line. So group g's Name line sits at index 2 + 7(g - 1): 2 for group
        // 1, 9 for group 2 and 65 for group 10.
        QCOMPARE(lines.size(), 73);
        QCOMPARE(lines[0], QStringLiteral("Copyright="));
        // The second line is checked only for being non-empty and holding no '='.
        QVERIFY(!lines[1].contains(u'='));
        QVERIFY(!lines[1].isEmpty());
        QCOMPARE(lines[2], QStringLiteral("Name1="));
        QCOMPARE(lines[5], QStringLiteral("Number3=33"));
        QCOMPARE(lines[9], QStringLiteral("Name2="));
        QCOMPARE(lines[10], QStringLiteral("Number1a="));
        QCOMPARE(lines[65], QStringLiteral("Name10=Last"));
        QCOMPARE(lines[71], QStringLiteral("Number6i="));
        QCOMPARE(lines[72], QStringLiteral("LottoNumber=-12"));
    }

    void matching_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("drawn");
        QTest::addColumn<QString>("bonus");
        // The matched positions as a string of 1-based digits, for example "236" for the second,
        // third and sixth stored numbers.
        QTest::addColumn<QString>("positions"); // matched stored positions
        QTest::addColumn<bool>("holdsBonus");
        const QStringList example{"05", "12", "19", "23", "31", "40"};
        // The numbers are compared as text. 12, 19 and 40 match at positions 2, 3 and 6, but "05"
        // does not equal the drawn "5". The bonus 31 sits at stored position 5, so holdsBonus is
        // true.
        QTest::addRow("worked example") << example << QStringList{"12", "5", "40", "07", "19", "33"} << "31"
                                        << "236" << true;
        QTest::addRow("nothing") << example << QStringList{"1", "2", "3", "4", "6", "7"} << "8"
                                 << "" << false;
        // Each stored position is checked on its own, so two stored 7s both match one drawn 7. In
        // the next row, two drawn 7s still give just one matched position.
        QTest::addRow("same number twice in group")
            << QStringList{"7", "7", "1", "2", "3", "4"} << QStringList{"7", "50", "51", "52", "53", "54"} << "99"
            << "12" << false;
        QTest::addRow("same number twice in draw")
            << QStringList{"7", "8", "9", "10", "11", "12"} << QStringList{"7", "7", "50", "51", "52", "53"} << "99"
            << "1" << false;
        QTest::addRow("05 is not 5") << QStringList{"05", "1", "2", "3", "4", "6"}
                                     << QStringList{"5", "50", "51", "52", "53", "54"} << "99"
                                     << "" << false;
        QTest::addRow("trailing blank") << QStringList{"7 ", " 8", "2", "3", "4", "6"}
                                        << QStringList{"7", "8", "51", "52", "53", "54"} << "99"
                                        << "" << false;
        // An empty stored text equals an empty drawn one, so all six empty positions match the
        // single empty drawn number. The empty bonus equals them too, so holdsBonus is true.
        QTest::addRow("empty stored meets empty drawn")
            << QStringList{"", "", "", "", "", ""} << QStringList{"1", "", "3", "4", "5", "6"} << ""
            << "123456" << true;
        QTest::addRow("00 draw") << QStringList{"00", "1", "00", "3", "4", "5"}
                                 << QStringList{"00", "00", "00", "00", "00", "00"} << "00"
                                 << "13" << true;
        QTest::addRow("bonus also drawn")
            << QStringList{"9", "1", "2", "3", "4", "5"} << QStringList{"9", "50", "51", "52", "53", "54"} << "9"
            << "1" << true;
        // The bonus only sets holdsBonus; it never marks a position as matched or adds to the
        // count.
        QTest::addRow("bonus in several positions")
            << QStringList{"9", "9", "9", "3", "4", "5"} << QStringList{"60", "50", "51", "52", "53", "54"} << "9"
            << "" << true;
        QTest::addRow("case is not folded")
            << QStringList{"a", "b", "c", "d", "e", "f"} << QStringList{"A", "B", "C", "D", "E", "F"} << "A"
            << "" << false;
        QTest::addRow("blank in a drawn number")
            << QStringList{"7", "8", "9", "10", "11", "12"} << QStringList{" 7", "8 ", "50", "51", "52", "53"} << "99"
            << "" << false;
        QTest::addRow("bonus with a leading blank") << example << QStringList{"1", "2", "3", "4", "6", "7"} << " 31"
                                                    << "" << false;
        QTest::addRow("bonus with a trailing blank") << example << QStringList{"1", "2", "3", "4", "6", "7"} << "31 "
                                                     << "" << false;
        QTest::addRow("stored with a blank is not the bonus")
            << QStringList{" 9", "9 ", "1", "2", "3", "4"} << QStringList{"50", "51", "52", "53", "54", "55"} << "9"
            << "" << false;
        QTest::addRow("bonus 05 is not 5")
            << QStringList{"5", "1", "2", "3", "4", "6"} << QStringList{"50", "51", "52", "53", "54", "55"} << "05"
            << "" << false;
        QTest::addRow("bonus in position 6")
            << QStringList{"1", "2", "3", "4", "5", "44"} << QStringList{"50", "51", "52", "53", "54", "55"} << "44"
            << "" << true;
        QTest::addRow("a prefix is not equal")
            << QStringList{"1", "23", "4", "x", "y", "z"} << QStringList{"12", "2", "40", "50", "51", "52"} << "2"
            << "" << false;
        QTest::addRow("empty drawn meets no number")
            << QStringList{"7", "8", "9", "10", "11", "12"} << QStringList{"", "50", "51", "52", "53", "54"} << "99"
            << "" << false;
        QTest::addRow("empty stored meets no drawn")
            << QStringList{"", "8", "", "10", "11", "12"} << QStringList{"1", "2", "3", "4", "5", "6"} << "99"
            << "" << false;
        QTest::addRow("empty bonus, nothing stored empty") << example << QStringList{"1", "2", "3", "4", "6", "7"} << ""
                                                           << "" << false;
    }
    void matching()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, drawn);
        QFETCH(QString, bonus);
        QFETCH(QString, positions);
        QFETCH(bool, holdsBonus);
        SixTexts s, d;
        std::copy(stored.begin(), stored.end(), s.begin());
        std::copy(drawn.begin(), drawn.end(), d.begin());
        // count must equal the number of positions set in matched, which the last two comparisons
        // check together.
        const GroupMatch m = MatchGroup(s, d, bonus);
        QString got;
        for (int p = 1; p <= 6; ++p)
            if (m.matched[size_t(p - 1)])
                got += QString::number(p);
        QCOMPARE(got, positions);
        QCOMPARE(m.count, int(positions.size()));
        QCOMPARE(m.holdsBonus, holdsBonus);
    }

    void resultTexts()
    {
        QCOMPARE(NumberMatchedLine(QStringLiteral("Ann"), 4), QStringLiteral("Ann's Number 4 has matched"));
        QCOMPARE(NumberMatchedLine(QString(), 1), QStringLiteral("'s Number 1 has matched"));
        QCOMPARE(BonusLine(QStringLiteral("Ann")), QStringLiteral("Ann has a BONUS number"));
        // No match shows as ten dashes, the same text the totalRowName rows use for "none".
        QCOMPARE(TotalCaption(0), QStringLiteral("----------"));
        for (int c = 1; c <= 6; ++c)
            QCOMPARE(TotalCaption(c), QString::number(c));
    }

    void totalRowName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("bonus");
        QTest::addColumn<QString>("heard");
        const QString none = QStringLiteral("----------");
        QTest::addRow("matched with bonus") << "Family"
                                            << "3"
                                            << "YES"
                                            << "Family: 3 matched, bonus YES";
        QTest::addRow("six, no bonus") << "Family"
                                       << "6" << none << "Family: 6 matched, no bonus";
        QTest::addRow("bonus only") << "Family" << none << "YES"
                                    << "Family: 0 matched, bonus YES";
        QTest::addRow("nothing") << "Family" << none << none << "Family: 0 matched, no bonus";
        // Dash runs of other lengths (16 and 13) read as "not checked yet", unlike the ten-dash
        // "none".
        QTest::addRow("before the first check")
            << "Family" << QString(16, u'-') << QString(13, u'-') << "Family: not checked yet";
        // An empty name falls back to "Group" and the group index passed in, here 7.
        QTest::addRow("no name") << ""
                                 << "2" << none << "Group 7: 2 matched, no bonus";
        // Placeholders in the name are copied as they stand, not filled in with the counts.
        QTest::addRow("name with placeholders") << "%1 %2"
                                                << "1" << none << "%1 %2: 1 matched, no bonus";
    }
    void totalRowName()
    {
        QFETCH(QString, name);
        QFETCH(QString, total);
        QFETCH(QString, bonus);
        QFETCH(QString, heard);
        QCOMPARE(TotalRowName(7, name, total, bonus), heard);
    }

    void drawnSetsAreValid_data()
    {
        QTest::addColumn<int>("maxNumber");
        // A maximum of 7 leaves only one number out of each set of six, and 2147483647 is the
        // int32 top.
        for (int m : {7, 8, 49, 100, 2147483647})
            QTest::addRow("%d", m) << m;
    }
    void drawnSetsAreValid()
    {
        QFETCH(int, maxNumber);
        // A fixed seed makes all 500 rounds repeat exactly from run to run.
        std::mt19937 g(12345);
        // Shifting the 32-bit output right by one keeps the value in 0 to 2^31 - 1, so it is never
        // negative as int32_t.
        const auto random = [&] { return int32_t(g() >> 1); };
        for (int round = 0; round < 500; ++round) {
            const auto set = DrawSet(maxNumber, random);
            QSet<QString> seen;
            for (const QString &t : set) {
                bool ok = false;
                const qint64 v = t.toLongLong(&ok);
                QVERIFY(ok);
                QVERIFY2(v >= 1 && v <= maxNumber, qPrintable(t));
                // Turning the number back into text must give the same string, which rules out
                // leading zeros and a sign.
                QCOMPARE(QString::number(v), t); // no leading zeros or sign
                seen.insert(t);
            }
            QCOMPARE(seen.size(), 6);
        }
    }

    void drawRedrawsZeroAndRepeats()
    {
        // with max 9 the candidates are r mod 10
        const QList<int32_t> values{0, 3, 3, 10, 13, 1, 2, 4, 5, 16};
        int i = 0;
        // Traced with r mod 10: 0 is zero and drawn again, 3 is kept, then 3, 10 (which gives 0)
        // and 13 (which gives 3) are drawn again, then 1, 2, 4, 5 and 16 (which gives 6) are kept.
        // That takes exactly ten calls, which the next line checks.
        const auto set = DrawSet(9, [&] { return values[i++]; });
        QCOMPARE(i, values.size());
        QCOMPARE(QStringList(set.begin(), set.end()), (QStringList{"3", "1", "2", "4", "5", "6"}));
    }

    // fewer than six numbers to draw from would redraw for ever
    void drawRefusesTooFewNumbers()
    {
        // calls must stay 0, so the maximum is checked before the random source is called even
        // once.
        for (const int32_t maxNumber : {5, 0, -1, int32_t(INT32_MIN)}) {
            int calls = 0;
            QVERIFY_THROWS_EXCEPTION(Exception, DrawSet(maxNumber, [&] { return ++calls; }));
            QCOMPARE(calls, 0);
        }
    }

    void candidateAtTheTop()
    {
        // The last two rows give r mod (max + 1). At the top, max + 1 is 2^31, and any r below it
        // comes back unchanged, with no wrap into negatives.
        QCOMPARE(Candidate(2147483647, 2147483647), 2147483647);
        QCOMPARE(Candidate(2147483646, 2147483647), 2147483646);
        QCOMPARE(Candidate(50, 49), 0);
        QCOMPARE(Candidate(51, 49), 1);
    }

    // Valid UTF-8 sequences read as UTF-8, every other byte on its own as
    // Windows-1252: one stray byte changes only itself.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addRow("UTF-8") << QByteArray("J\xc3\xb6rg") << QStringLiteral("J\u00f6rg");
        QTest::addRow("Windows-1252 as before") << QByteArray("J\xf6rg \x80") << QStringLiteral("J\u00f6rg \u20ac");
        QTest::addRow("Windows-1252 letters after capitals")
            << QByteArray("\xc9t\xe9 \xc0 \xfc\xdf") << QStringLiteral("\u00c9t\u00e9 \u00c0 \u00fc\u00df");
        QTest::addRow("UTF-8 with one stray byte")
            << QByteArray("Zo\xc3\xab \xc3\x9cnal \x80") << QStringLiteral("Zo\u00eb \u00dcnal \u20ac");
        // The first two bytes form valid UTF-8. The lone E9 that follows is read by itself as
        // Windows-1252.
        QTest::addRow("stray byte inside a word") << QByteArray("\xc3\xa9t\xe9") << QStringLiteral("\u00e9t\u00e9");
        QTest::addRow("four bytes") << QByteArray("\xf0\x9f\x8e\xb2!") << QStringLiteral("\U0001F3B2!");
        // An encoded surrogate is not accepted as UTF-8, so each of its three bytes is read as
        // Windows-1252 on its own.
        QTest::addRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\u00ed\u00a0\u20ac");
        QTest::addRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\u00c0\u00af");
        QTest::addRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << QStringLiteral("\u00e0\u20ac\u00af");
        QTest::addRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\u00f4\u0090\u20ac\u20ac");
        // An incomplete sequence, at the end or before ASCII, is read byte by byte rather than
        // dropped.
        QTest::addRow("cut short at the end") << QByteArray("ab\xe2\x82") << QStringLiteral("ab\u00e2\u201a");
        QTest::addRow("cut short before ASCII") << QByteArray("\xe2\x82x") << QStringLiteral("\u00e2\u201ax");
        QTest::addRow("lone continuation bytes") << QByteArray("\x80\xbf") << QStringLiteral("\u20ac\u00bf");
        // Bytes with no Windows-1252 character become the code point with the same number.
        QTest::addRow("undefined in 1252")
            << QByteArray("\x81\x8d\x8f\x90\x9d") << QStringLiteral("\u0081\u008d\u008f\u0090\u009d");
        // A UTF-8 byte order mark is kept as U+FEFF in the text, not stripped.
        QTest::addRow("U+FEFF at the start stays") << QByteArray("\xef\xbb\xbf"
                                                                 "A")
                                                   << QStringLiteral("\ufeffA");
        QTest::addRow("empty") << QByteArray() << QString();
    }
    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(DecodeLocal8Bit(bytes), text);
    }
};

QTEST_APPLESS_MAIN(TestCore)
#include "tst_core.moc"
