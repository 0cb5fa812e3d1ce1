/*
 * Reads a draw out of pasted text in three passes over one list of pieces. piecesOf cuts the text
 * into numbers, words, joiners and marks, and keeps date, decimal and thousands chains as single
 * numbers already flagged as not drawn. markWhatIsNotDrawn flags days, years, draw numbers and
 * amounts by the words and marks around them, and markTheBonus flags the number a "bonus" or '+'
 * points at. DrawFromText then gathers the numbers left unflagged into runs split by anything but
 * joiners or "and", and picks the one run that can be a whole draw. The Piece flags are the only
 * state the passes share, so both marking passes run before grouping, and the not-drawn pass runs
 * before the bonus pass.
 */
#include "core/PastedDraw.h"

#include "core/NumberGroups.h"
#include "core/PastedGroups.h"

#include <algorithm>
#include <vector>

namespace {

// A text as pieces: numbers, words (lower case), the marks that let numbers
// stand together (blanks, commas, dashes...), a '+', and other marks.
enum class Kind { Number, Word, Joiner, Plus, Mark };

// One piece of the text: a word is lower case, a joiner, mark or '+' is one character, and a
// number holds its digits (or its whole date, decimal or thousands chain). The two flags are set
// by the marking passes and read when grouping.
struct Piece {
    Kind kind;
    QString text;
    bool notDrawn = false; // a date, a draw number, an amount
    bool bonus = false;
};

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isJoiner(QChar c)
{
    // '.', '(' and '*' count as joiners here; isMark accepts joiners too, so the marking passes
    // can still look for them as marks.
    return c.isSpace() || QStringView(u",-\u2013\u2014;/|&.()[]*").contains(c);
}

bool isBlank(const Piece &p)
{
    // Only whitespace joiners are blanks; next() always steps over these, while commas and dashes
    // stay visible to its skip test.
    return p.kind == Kind::Joiner && p.text.at(0).isSpace();
}

bool isWordIn(const Piece &p, std::initializer_list<const char16_t *> words)
{
    return p.kind == Kind::Word &&
           std::any_of(words.begin(), words.end(), [&](const char16_t *w) { return p.text == QStringView(w); });
}

bool isMark(const Piece &p, QStringView marks)
{
    // Joiner pieces are accepted as well as Mark pieces because ',', '-', '.' and '(' are joiners;
    // each such piece holds one character, so at(0) is the whole piece.
    return (p.kind == Kind::Mark || p.kind == Kind::Joiner) && marks.contains(p.text.at(0));
}

bool isMonth(const Piece &p)
{
    return isWordIn(p, {u"jan",  u"january",   u"feb",  u"february", u"mar",  u"march",    u"apr",    u"april",
                        u"may",  u"jun",       u"june", u"jul",      u"july", u"aug",      u"august", u"sep",
                        u"sept", u"september", u"oct",  u"october",  u"nov",  u"november", u"dec",    u"december"});
}

// Numbers joined by one mark and nothing else, from `from`: "10/12/2026",
// "2,400,000", "5.2". Returns the end, and the parts' lengths.
qsizetype chainEnd(const QString &text, qsizetype from, QChar &joint, std::vector<qsizetype> &parts)
{
    qsizetype i = from;
    joint = QChar();
    parts.clear();
    for (;;) {
        const qsizetype start = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        parts.push_back(i - start);
        // The chain stops at the text's end, at a character that is none of the four joints, at a
        // joint with no digit after it, or at a second kind of joint: "3047,2026-12-13" ends
        // before '-' with parts {4, 4}. i is left on that character, not past it.
        if (i + 1 >= text.size() || !QStringView(u"/-.,").contains(text[i]) || !isDigit(text[i + 1]) ||
            (!joint.isNull() && text[i] != joint))
            return i;
        joint = text[i];
        ++i;
    }
}

std::vector<Piece> piecesOf(const QString &text)
{
    std::vector<Piece> pieces;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (isDigit(c)) {
            QChar joint;
            std::vector<qsizetype> parts;
            const qsizetype end = chainEnd(text, i, joint, parts);
            const size_t n = parts.size();
            // A four-digit first or last part lets a dash chain be a date ("2026-12-13",
            // "13-12-2026"), while "05-12-19" is not one.
            const bool year = parts.front() == 4 || parts.back() == 4;
            const bool date =
                (joint == u'/' && n <= 3) || (joint == u'.' && n == 3) || (joint == u'-' && n == 3 && year);
            const bool decimal = joint == u'.' && n == 2;
            // A first group of one to three digits and every later group of exactly three:
            // "2,400,000" holds, "5,12,19" splits.
            const bool thousands = joint == u',' && parts.front() <= 3 &&
                                   std::all_of(parts.begin() + 1, parts.end(), [](qsizetype p) { return p == 3; });
            // Kept as one piece, already not drawn; "10/12/2026" gives parts {2, 2, 4} with '/'
            // and n = 3.
            if (n > 1 && (date || decimal || thousands)) {
                pieces.push_back({Kind::Number, text.mid(i, end - i), true});
                i = end;
            } else if (n > 1) {
                // the numbers of the chain one by one, with their marks; the
                // last may start a chain of another mark ("3047,2026-12-13")
                for (size_t k = 0; k + 1 < n; ++k) {
                    pieces.push_back({Kind::Number, text.mid(i, parts[k])});
                    i += parts[k];
                    pieces.push_back({Kind::Joiner, QString(text[i++])});
                }
                // The last part is not pushed: the loop starts again at it, so it can begin a
                // chain of its own, as "2026" does in "3047,2026-12-13", and its suffix is checked
                // on that turn.
                continue;
            } else {
                pieces.push_back({Kind::Number, text.mid(i, parts[0])});
                i += parts[0];
            }
            // an ordinal is a day ("10th"), "8m" an amount
            qsizetype letters = i;
            while (letters < text.size() && text[letters].isLetter())
                ++letters;
            const QString suffix = text.mid(i, letters - i).toLower();
            // Only a suffix in this list is taken with the number; other letters right after it
            // become a word on the next turn, and the number stays drawn.
            if (!suffix.isEmpty() && QStringList{"st", "nd", "rd", "th", "m", "k", "bn", "p"}.contains(suffix)) {
                pieces.back().notDrawn = true;
                i = letters;
            }
        } else if (c.isLetter()) {
            const qsizetype start = i;
            while (i < text.size() && text[i].isLetter())
                ++i;
            pieces.push_back({Kind::Word, text.mid(start, i - start).toLower()});
        } else {
            // Every other character is a piece of its own, even in a run of the same mark.
            pieces.push_back({c == u'+' ? Kind::Plus : isJoiner(c) ? Kind::Joiner : Kind::Mark, QString(c)});
            ++i;
        }
    }
    return pieces;
}

// The next piece from `i` on past blanks (and the other pieces `skip` says), or -1.
template <typename Skip> qsizetype next(const std::vector<Piece> &pieces, qsizetype i, int step, Skip skip)
{
    // Stepping below 0 or past the last piece gives -1, which isNumber turns down.
    while (i >= 0 && i < qsizetype(pieces.size()) && (isBlank(pieces[size_t(i)]) || skip(pieces[size_t(i)])))
        i += step;
    return i >= 0 && i < qsizetype(pieces.size()) ? i : -1;
}

bool isNumber(const std::vector<Piece> &pieces, qsizetype i)
{
    return i >= 0 && pieces[size_t(i)].kind == Kind::Number;
}

void markWhatIsNotDrawn(std::vector<Piece> &pieces)
{
    const auto none = [](const Piece &) { return false; };
    // Between a month and its day or year, dashes, full stops and commas are passed over as well
    // as blanks, for "10-Dec-2026" and "Dec 10th, 2026".
    const auto dateMarks = [](const Piece &p) { return isMark(p, u"-.,"); };
    for (qsizetype i = 0; i < qsizetype(pieces.size()); ++i) {
        const Piece &p = pieces[size_t(i)];
        // amounts: "£2,400,000", "5.2 million", "20%"
        if (isMark(p, u"£$€¥")) {
            // Currency signs look forward, the amount words and '%' look back; a number already
            // flagged, such as a thousands chain, is just flagged again.
            if (const qsizetype n = next(pieces, i + 1, 1, none); isNumber(pieces, n))
                pieces[size_t(n)].notDrawn = true;
        } else if (isWordIn(p, {u"million", u"billion", u"thousand", u"m", u"bn", u"mn"}) || isMark(p, u"%")) {
            if (const qsizetype n = next(pieces, i - 1, -1, none); isNumber(pieces, n))
                pieces[size_t(n)].notDrawn = true;
        } else if (isMonth(p)) {
            // "10 December 2026", "Dec 10th, 2026", "10-Dec-2026": a day
            // before the month leaves only a year after it
            const qsizetype before = next(pieces, i - 1, -1, dateMarks);
            if (isNumber(pieces, before))
                pieces[size_t(before)].notDrawn = true;
            // For "Dec 10th, 2026" nothing is before, "10" after is already not drawn, so day
            // holds and "2026" past the comma is the year. For "10 December 2026" the number
            // before is the day, so only a four-digit number after is flagged.
            if (const qsizetype n = next(pieces, i + 1, 1, dateMarks); isNumber(pieces, n)) {
                Piece &after = pieces[size_t(n)];
                const bool day = !isNumber(pieces, before) && (after.text.size() <= 2 || after.notDrawn);
                if (day || after.text.size() == 4)
                    after.notDrawn = true;
                if (const qsizetype y = next(pieces, n + 1, 1, dateMarks);
                    day && isNumber(pieces, y) && pieces[size_t(y)].text.size() == 4)
                    pieces[size_t(y)].notDrawn = true;
            }
        } else if (isWordIn(p, {u"draw", u"game"}) || isMark(p, u"#")) {
            // "draw 3046", "Draw no. 3046", "Draw number: 3046", "#3046";
            // not "Draw: 3, 14, 15", which is the draw
            bool named = p.kind == Kind::Mark;
            // Words such as "no" or a '#' make the number named and are stepped over; only then
            // are '.' and ':' stepped over too, so in "Draw: 3, 14, 15" the ':' ends the search
            // and 3 stays drawn.
            const qsizetype n = next(pieces, i + 1, 1, [&named](const Piece &q) {
                if (isWordIn(q, {u"no", u"number", u"nr", u"num"}) || isMark(q, u"#")) {
                    named = true;
                    return true;
                }
                return named && isMark(q, u".:");
            });
            // An unnamed number needs three digits or more: "draw 3046" is flagged, "draw 5" is
            // not.
            if (isNumber(pieces, n) && (named || pieces[size_t(n)].text.size() >= 3))
                pieces[size_t(n)].notDrawn = true;
        }
    }
}

void markTheBonus(std::vector<Piece> &pieces)
{
    for (qsizetype i = 0; i < qsizetype(pieces.size()); ++i) {
        const Piece &p = pieces[size_t(i)];
        // Any word starting with "bonus" counts, such as "bonusball".
        if (!(p.kind == Kind::Plus || (p.kind == Kind::Word && p.text.startsWith(u"bonus"))))
            continue;
        // "Bonus 07", "Bonus ball: 07", "+ 7", or after it: "11 (bonus)"
        qsizetype n = next(pieces, i + 1, 1, [](const Piece &q) {
            return isMark(q, u":=-(.") || isWordIn(q, {u"ball", u"number", u"no", u"num", u"nr", u"is", u"was"});
        });
        // When nothing usable follows (no number, or a number already not drawn), the number just
        // before is taken, past blanks and '(': "11 (bonus)" flags 11.
        if (!isNumber(pieces, n) || pieces[size_t(n)].notDrawn)
            n = next(pieces, i - 1, -1, [](const Piece &q) { return isMark(q, u"("); });
        // Each bonus word or '+' flags at most one number, but one text can flag several, which
        // DrawFromText then calls unclear.
        if (isNumber(pieces, n) && !pieces[size_t(n)].notDrawn)
            pieces[size_t(n)].bonus = true;
    }
}

} // namespace

PastedDraw DrawFromText(const QString &text)
{
    // Fewer than two digit runs give an empty draw with unclear false: nothing is taken and
    // nothing is told.
    if (NumbersInText(text).size() < 2)
        return {};
    std::vector<Piece> pieces = piecesOf(text);
    markWhatIsNotDrawn(pieces);
    markTheBonus(pieces);

    // the numbers that stand together, with nothing but blanks, commas,
    // dashes or "and" between them
    std::vector<QStringList> groups(1);
    QStringList bonuses;
    // Anything else, a not-drawn or bonus number, a word, a '+' or a mark, closes the current run;
    // a new run opens only when the current one holds numbers, so only the last run can be empty.
    for (const Piece &p : pieces) {
        if (p.kind == Kind::Number && !p.notDrawn && !p.bonus)
            groups.back() << p.text;
        else if (p.kind == Kind::Joiner || isWordIn(p, {u"and"}))
            continue;
        else if (!groups.back().isEmpty())
            groups.emplace_back();
        if (p.bonus)
            bonuses << p.text;
    }
    if (groups.back().isEmpty())
        groups.pop_back();

    PastedDraw unclear;
    unclear.unclear = true;
    if (groups.empty() || bonuses.size() > 1)
        return unclear;
    const auto drawOf = [&](const QStringList &numbers) {
        PastedDraw draw;
        draw.drawn = numbers.mid(0, kNumbersPerGroup);
        // Without a flagged bonus, the number after the first kNumbersPerGroup is the bonus;
        // value() gives an empty text when there is none.
        draw.bonus = bonuses.isEmpty() ? numbers.value(kNumbersPerGroup) : bonuses.front();
        return draw;
    };
    // a seventh number stands for the bonus only when none is marked
    const qsizetype most = bonuses.isEmpty() ? kNumbersPerGroup + 1 : kNumbersPerGroup;
    std::vector<const QStringList *> whole;
    for (const QStringList &g : groups)
        if (g.size() >= kNumbersPerGroup && g.size() <= most)
            whole.push_back(&g);
    // For "Wednesday 10 December 2026, draw 3046: 05 12 19 23 31 40 Bonus 07", 10 and 2026 are
    // flagged by the month, 3046 by "draw" and 07 by "Bonus"; the ':' and "bonus" close runs,
    // leaving one run of six, the only whole one.
    if (whole.size() == 1)
        return drawOf(*whole.front());
    // A lone run is still taken when it is too short to be whole (its numbers fill from the first
    // edit) or, with no flagged bonus, too long: its first kNumbersPerGroup, and the next as
    // bonus. Two whole runs, several short runs, or one long run beside a flagged bonus are
    // unclear.
    if (groups.size() == 1 && (groups.front().size() < kNumbersPerGroup || bonuses.isEmpty()))
        return drawOf(groups.front());
    return unclear;
}
