// The save protocol under random schedules, as real processes meet: two or
// three copies of the program on one Numbers.txt, each a forked process with
// its own NumbersKeeper, another program that changes the file, and the
// user's own files beside it. Every file-system call of a save stops its copy
// (the save-call seam) and waits for the test to let it go on or fail it, so
// that the schedule decides which copy or program acts between any two calls;
// a kill is a real SIGKILL of a copy stopped at a call. The oracle is the
// test's own: its own reading of the file's format, and a ledger of what each
// window showed and each copy reported. At each rename or exchange onto
// Numbers.txt the file it replaces is judged: only what that copy showed or
// wrote, or what its user chose to replace. After each schedule: every
// window's groups are in Numbers.txt, a side copy or what the copy said, the
// user's own files are as they were, no two side copies share a name, and no
// temporary file of a copy still writing it was removed. The schedules run
// in worker processes, one a CPU the run may use, each taking the next
// schedule not yet taken; a schedule is drawn from the seed and its index
// alone, so a seed and a count run the same schedules whatever the workers.
// A failure prints at once the schedule's index and the command that runs
// it alone, then the shortest schedule that still fails.
//   QUILLORA_SCHEDULES=n        how many schedules (100 when not set)
//   QUILLORA_SCHEDULE_SEED=s    the seed (a random one when not set)
//   QUILLORA_SCHEDULE_INDEX=i   only the schedule of index i (from 0)
//   QUILLORA_SCHEDULE_WORKERS=w how many workers (the CPUs when not set)
//   QUILLORA_SCHEDULE_ONLY=t  only failures whose sentence holds the text t
//                             (or one of t|u|...) count, or with !t only
//                             those that do not (to hunt one fault while
//                             another is known)
// With 5,000 schedules or more (the safety label) every kind of meeting must
// be reached a number of times (see kCoverage), or the test fails.
#include "core/Exception.h"
#include "core/NumbersKeeper.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <rapidcheck.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::string_literals;

namespace sched {

// ---------------------------------------------------------------- schedules

// What the user types, and what other programs put in the file, comes from
// small pools so that windows often agree, or nearly.
const char *const kTexts[] = {"",         "Ann",       "a=b",   "=",      "caf\u00e9",  "\u20acuro", "\U0001F600",
                              "\x01\x7f", "tab\there", " lead", "\u00a0", "\uFEFFmark", "Name1=x",   "Numbers.txt"};
const char *const kNumbers[] = {"", "1", "7", "13", "49", "x", "07"};
const int kMaxNumbers[] = {49, 0, 50, 99};
const std::string kJunk[] = {"x", "Name1=Bob", "\xff\xfe", "\0\0"s, "LottoNumber=3\r\n"};

// One field of one group: the name (field 0) or a number (1..6).
struct Cell {
    int group = 0;
    int field = 0;
    int text = 0;
};
struct Groups {
    std::vector<Cell> cells;
    int max = 0;
};

// How another program writes a file of groups.
enum class Form { Plain, LineFeeds, ByteOrderMark, Latin1, NulAndMore, FewLines, Garbage };
struct Content {
    Groups groups;
    Form form = Form::Plain;
    int junk = 0;
};

enum class ThirdOp {
    Write,    // in place, through a link
    Replace,  // its own temporary file renamed over Numbers.txt
    Delete,   // the file, the link or the folder
    AfterNul, // only bytes after a NUL (one is added when there is none)
    Link,     // Numbers.txt becomes a link to a file in another folder
    Folder,   // Numbers.txt becomes a folder
    ReadOnly, // its owner takes every write bit away (chmod 0444)
};
struct Third {
    ThirdOp op = ThirdOp::Write;
    Content content;
};

// The user's own files, two days old, with names near the writer's.
struct UserFileKind {
    const char *name;
    enum { File, Folder, Link } type;
};
const UserFileKind kUserFiles[] = {
    {"Numbers.txt.AbC123", UserFileKind::File},
    {"Numbers.txt.backup", UserFileKind::File},
    {"Numbers.txt.old001", UserFileKind::File},
    {".Numbers.txt.quillora-save-abc12", UserFileKind::File},
    {".Numbers.txt.quillora-save-abc1234", UserFileKind::File},
    {".Numbers.txt.quillora-save-ab-123", UserFileKind::File},
    {".numbers.txt.quillora-save-abc123", UserFileKind::File},
    {"Numbers.txt.quillora-save-abc123", UserFileKind::File},
    {".Numbers.txt.quillora-save-AbC123", UserFileKind::Folder},
    {".Numbers.txt.quillora-save-XyZ789", UserFileKind::Link},
    {"Numbers (not saved 2026-12-17 08.50.55).txt", UserFileKind::File},
    {"Numbers (not saved 2026-12-17 08.50.55 2).txt", UserFileKind::File},
    {"Numbers.txt~", UserFileKind::File},
};
constexpr int kUserFileKinds = int(std::size(kUserFiles));
// the working folder, the link's target's folder, the side copies' fallback
enum class Where { Working, Elsewhere, Fallback };
struct UserFile {
    int kind = 0;
    Where where = Where::Working;
};

// ------------------------------------------------------------ showing them

std::string quoted(const QByteArray &bytes)
{
    std::string out = "\"";
    for (const char c : bytes) {
        const auto u = uchar(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c; // UTF-8 from the pools, shown as it is
        }
    }
    return out + '"';
}

QString keyOf(const Cell &cell)
{
    return cell.field == 0 ? NameKey(cell.group + 1) : NumberKey(cell.group + 1, cell.field);
}

QString textOf(const Cell &cell)
{
    return QString::fromUtf8(cell.field == 0 ? kTexts[size_t(cell.text) % std::size(kTexts)]
                                             : kNumbers[size_t(cell.text) % std::size(kNumbers)]);
}

std::string describe(const Groups &groups)
{
    std::string out = "{";
    for (const Cell &cell : groups.cells)
        out += keyOf(cell).toStdString() + '=' + quoted(textOf(cell).toUtf8()) + ", ";
    return out + "max " + std::to_string(kMaxNumbers[size_t(groups.max) % std::size(kMaxNumbers)]) + '}';
}

std::string describe(const Content &content)
{
    static const char *const forms[] = {
        "",           " with LF line ends", " after a byte order mark", " in Latin-1", " + NUL + ", " as two lines",
        " as garbage"};
    std::string out = describe(content.groups) + forms[int(content.form)];
    if (content.form == Form::NulAndMore)
        out += quoted(QByteArray::fromStdString(kJunk[content.junk]));
    return out;
}

std::string describe(const Third &third)
{
    switch (third.op) {
    case ThirdOp::Write:
        return "other program writes Numbers.txt in place: " + describe(third.content);
    case ThirdOp::Replace:
        return "other program replaces Numbers.txt (rename): " + describe(third.content);
    case ThirdOp::Delete:
        return "other program deletes Numbers.txt";
    case ThirdOp::AfterNul:
        return "other program changes only what follows a NUL to " +
               quoted(QByteArray::fromStdString(kJunk[third.content.junk]));
    case ThirdOp::Link:
        return "other program makes Numbers.txt a link to elsewhere/Numbers.txt (made, if missing, with " +
               describe(third.content) + ")";
    case ThirdOp::Folder:
        return "other program makes Numbers.txt a folder";
    case ThirdOp::ReadOnly:
        return "the user makes Numbers.txt read-only (chmod 0444)";
    }
    return {};
}

enum class AnswerPlan { Replace, KeepBoth, Cancel, SignalUnderTheBox };
enum class Injection { None, Fault, FullDisk, Kill };

constexpr int kCallKinds = int(SaveCall::Close) + 1;

struct ClosePlan {
    Asker asker = Asker::Nobody;
    AnswerPlan answer = AnswerPlan::Replace;
    // a signal while the message about a side copy is shown closes again
    bool signalAfter = false;
    int when = 0;
    // at the close's call number injectAt (from 0): that call fails, every
    // call from it on fails (a full disk), or the copy is killed there
    Injection injection = Injection::None;
    int injectAt = 0;
};

enum class Act {
    Show,         // a copy starts and looks at the file
    Edit,         // the user types in a copy's window
    Close,        // a copy's close begins
    Go,           // a copy makes its next calls
    GoTo,         // a copy goes on until it is about to make a call of a kind
    ThirdAt,      // the same, then another program acts
    Third,        // another program acts
    UserFile,     // the user makes a file of their own
    AgeLeftovers, // what killed saves left grows two days old
    Kill,         // SIGKILL, wherever the copy is
    KillAt,       // SIGKILL once the copy is about to make a call of a kind
    Skew,         // a copy whose clock is two days ahead starts
};
struct Step {
    Act act = Act::Show;
    int who = 0;
    int count = 1;
    SaveCall until = SaveCall::Rename;
    Groups groups;
    Third third;
    UserFile file;
    ClosePlan close;
};

struct Schedule {
    int instances = 2;
    std::vector<Step> steps;
    // then every copy still open is ended unattended (a logout), and these
    // pick which of them makes the next call (round by round after)
    std::vector<int> logout;
};

// ------------------------------------------------------ showing the plans

const char *describe(AnswerPlan answer)
{
    static const char *const names[] = {"Replace it", "Keep both", "Cancel", "a signal under the question"};
    return names[int(answer)];
}

std::string describeAsker(Asker asker, AnswerPlan answer)
{
    return asker == Asker::Nobody ? "unattended" : "by the user, who would answer " + std::string(describe(answer));
}

std::string describe(const Step &step)
{
    const std::string who = '#' + std::to_string(step.who + 1);
    switch (step.act) {
    case Act::Show:
        return "copy " + who + (step.count ? " starts (again) two days later" : " shows (started again if it ended)");
    case Act::Edit:
        return "user edits copy " + who + ": " + describe(step.groups);
    case Act::Close: {
        const ClosePlan &c = step.close;
        std::string out = "copy " + who + " begins to close " + describeAsker(c.asker, c.answer);
        if (c.signalAfter)
            out += ", a signal under the message that follows";
        out += ", time " + std::to_string(c.when);
        static const char *const injections[] = {"", "call %d fails", "every call from call %d fails (a full disk)",
                                                 "killed at call %d"};
        if (c.injection != Injection::None) {
            char text[96];
            std::snprintf(text, sizeof text, injections[int(c.injection)], c.injectAt);
            out += "; "s + text;
        }
        return out;
    }
    case Act::Go:
        return "copy " + who + " makes " + std::to_string(step.count) + " call(s)";
    case Act::GoTo:
        return "copy " + who + " goes on to its next " + SaveCallName(step.until);
    case Act::ThirdAt:
        return "copy " + who + " goes on to its next " + SaveCallName(step.until) + ", and there " +
               describe(step.third);
    case Act::Third:
        return describe(step.third);
    case Act::UserFile: {
        static const char *const folders[] = {"", "elsewhere/", "fallback/"};
        static const char *const types[] = {"file", "folder", "link"};
        const UserFileKind &kind = kUserFiles[step.file.kind % kUserFileKinds];
        return std::string("user's own ") + types[kind.type] + ' ' + folders[int(step.file.where)] + kind.name +
               ", two days old";
    }
    case Act::AgeLeftovers:
        return "what killed saves left grows two days old";
    case Act::Kill:
        return "copy " + who + " is killed (SIGKILL)";
    case Act::KillAt:
        return "copy " + who + " (shown or ended first when it waits for nothing) goes on to its next " +
               SaveCallName(step.until) + " and is killed there (SIGKILL)";
    case Act::Skew:
        return "copy " + who + " (or, when it runs, a new one), whose clock is two days ahead, shows";
    }
    return {};
}

void showValue(const Schedule &schedule, std::ostream &os)
{
    os << schedule.instances << " copies:\n";
    for (size_t i = 0; i < schedule.steps.size(); ++i)
        os << "  " << (i + 1) << ". " << describe(schedule.steps[i]) << '\n';
    os << "  then every copy still open is ended unattended (a logout)";
    if (!schedule.logout.empty()) {
        os << ", the next call by the copy picked by";
        for (const int pick : schedule.logout)
            os << ' ' << pick;
        os << " among those that can go on, then";
    }
    os << " in turn";
}

// ---------------------------------------------------------------- generators

// Any of [low, high), whatever the size RapidCheck is at (its inRange
// keeps to the lower part of the range at small sizes).
rc::Gen<int> anyOf(int low, int high)
{
    return rc::gen::resize(100, rc::gen::inRange(low, high));
}

rc::Gen<Groups> genGroups()
{
    const auto cell = rc::gen::build<Cell>(rc::gen::set(&Cell::group, rc::gen::element(0, 1, 9)),
                                           rc::gen::set(&Cell::field, anyOf(0, 7)),
                                           rc::gen::set(&Cell::text, anyOf(0, int(std::size(kTexts)))));
    return rc::gen::build<Groups>(
        rc::gen::set(&Groups::cells, rc::gen::resize(3, rc::gen::container<std::vector<Cell>>(cell))),
        rc::gen::set(&Groups::max, anyOf(0, int(std::size(kMaxNumbers)))));
}

rc::Gen<Third> genThird()
{
    const auto content =
        rc::gen::build<Content>(rc::gen::set(&Content::groups, genGroups()),
                                rc::gen::set(&Content::form, rc::gen::weightedElement<Form>({{4, Form::Plain},
                                                                                             {1, Form::LineFeeds},
                                                                                             {1, Form::ByteOrderMark},
                                                                                             {1, Form::Latin1},
                                                                                             {2, Form::NulAndMore},
                                                                                             {1, Form::FewLines},
                                                                                             {1, Form::Garbage}})),
                                rc::gen::set(&Content::junk, anyOf(0, int(std::size(kJunk)))));
    return rc::gen::build<Third>(rc::gen::set(&Third::op, rc::gen::weightedElement<ThirdOp>({{3, ThirdOp::Write},
                                                                                             {3, ThirdOp::Replace},
                                                                                             {1, ThirdOp::Delete},
                                                                                             {2, ThirdOp::AfterNul},
                                                                                             {1, ThirdOp::Link},
                                                                                             {1, ThirdOp::Folder},
                                                                                             {1, ThirdOp::ReadOnly}})),
                                 rc::gen::set(&Third::content, content));
}

rc::Gen<AnswerPlan> genAnswer()
{
    return rc::gen::weightedElement<AnswerPlan>({{3, AnswerPlan::Replace},
                                                 {3, AnswerPlan::KeepBoth},
                                                 {2, AnswerPlan::Cancel},
                                                 {1, AnswerPlan::SignalUnderTheBox}});
}

rc::Gen<ClosePlan> genClose()
{
    return rc::gen::build<ClosePlan>(
        rc::gen::set(&ClosePlan::asker, rc::gen::element(Asker::User, Asker::Nobody)),
        rc::gen::set(&ClosePlan::answer, genAnswer()),
        rc::gen::set(&ClosePlan::signalAfter, rc::gen::weightedElement<bool>({{4, false}, {1, true}})),
        rc::gen::set(&ClosePlan::when, rc::gen::weightedElement<int>({{4, 0}, {1, 1}})),
        rc::gen::set(
            &ClosePlan::injection,
            rc::gen::weightedElement<Injection>(
                {{6, Injection::None}, {2, Injection::Fault}, {1, Injection::FullDisk}, {2, Injection::Kill}})),
        rc::gen::set(&ClosePlan::injectAt, anyOf(0, 40)));
}

// The calls a schedule most often waits for: where saves meet
rc::Gen<SaveCall> genUntil()
{
    return rc::gen::weightedElement<SaveCall>(
        {{4, SaveCall::Rename}, {4, SaveCall::Exchange},   {3, SaveCall::Lock},       {3, SaveCall::Link},
         {3, SaveCall::Read},   {2, SaveCall::Create},     {2, SaveCall::Write},      {2, SaveCall::Sync},
         {2, SaveCall::Unlink}, {1, SaveCall::SyncFolder}, {1, SaveCall::Unlock},     {1, SaveCall::Stat},
         {1, SaveCall::Open},   {1, SaveCall::Close},      {1, SaveCall::ListFolder}, {2, SaveCall::MakeFolder},
         {3, SaveCall::Mode},   {3, SaveCall::Attributes}, {3, SaveCall::ReadLink},   {1, SaveCall::Owner}});
}

rc::Gen<Step> genStep()
{
    const auto who = anyOf(0, 3);
    const auto make = [](Act act) {
        return [act](int w) {
            Step step;
            step.act = act;
            step.who = w;
            return step;
        };
    };
    return rc::gen::weightedOneOf<Step>({
        {2, rc::gen::apply(
                [](int w, int later) {
                    Step step;
                    step.act = Act::Show;
                    step.who = w;
                    step.count = later;
                    return step;
                },
                who, rc::gen::element(0, 1))},
        {4, rc::gen::apply(
                [](int w, Groups groups) {
                    Step step;
                    step.act = Act::Edit;
                    step.who = w;
                    step.groups = std::move(groups);
                    return step;
                },
                who, genGroups())},
        {4, rc::gen::apply(
                [](int w, ClosePlan close) {
                    Step step;
                    step.act = Act::Close;
                    step.who = w;
                    step.close = std::move(close);
                    return step;
                },
                who, genClose())},
        {5, rc::gen::apply(
                [](int w, int count) {
                    Step step;
                    step.act = Act::Go;
                    step.who = w;
                    step.count = count;
                    return step;
                },
                who, rc::gen::element(1, 2, 3, 5, 8, 13))},
        {4, rc::gen::apply(
                [](int w, SaveCall until) {
                    Step step;
                    step.act = Act::GoTo;
                    step.who = w;
                    step.until = until;
                    return step;
                },
                who, genUntil())},
        {3, rc::gen::apply(
                [](int w, SaveCall until, Third third) {
                    Step step;
                    step.act = Act::ThirdAt;
                    step.who = w;
                    step.until = until;
                    step.third = std::move(third);
                    return step;
                },
                who, genUntil(), genThird())},
        {3, rc::gen::map(genThird(),
                         [](Third third) {
                             Step step;
                             step.act = Act::Third;
                             step.third = std::move(third);
                             return step;
                         })},
        {1, rc::gen::apply(
                [](int kind, Where where) {
                    Step step;
                    step.act = Act::UserFile;
                    step.file = {kind, where};
                    return step;
                },
                anyOf(0, kUserFileKinds),
                rc::gen::weightedElement<Where>({{3, Where::Working}, {1, Where::Elsewhere}, {1, Where::Fallback}}))},
        {2, rc::gen::map(rc::gen::just(0), make(Act::AgeLeftovers))},
        {1, rc::gen::map(who, make(Act::Kill))},
        {3, rc::gen::apply(
                [](int w, SaveCall until) {
                    Step step;
                    step.act = Act::KillAt;
                    step.who = w;
                    step.until = until;
                    return step;
                },
                who, genUntil())},
        {2, rc::gen::map(who, make(Act::Skew))},
    });
}

rc::Gen<Schedule> genSchedule()
{
    return rc::gen::build<Schedule>(
        rc::gen::set(&Schedule::instances, anyOf(2, 4)),
        rc::gen::set(&Schedule::steps, rc::gen::resize(24, rc::gen::container<std::vector<Step>>(genStep()))),
        rc::gen::set(&Schedule::logout, rc::gen::resize(60, rc::gen::container<std::vector<int>>(anyOf(0, 3)))));
}

// ------------------------------------------------------------ running them

const QDateTime kWhen[] = {QDateTime(QDate(2026, 12, 17), QTime(8, 50, 55)),
                           QDateTime(QDate(2026, 12, 17), QTime(8, 50, 56))};

// What the schedules did, to show that they reach every corner.
struct Tally {
    long schedules = 0, copies = 0, written = 0, sideCopies = 0, sameSecond = 0, logOnly = 0, nothing = 0,
         calledOff = 0, errors = 0, asked = 0, replaced = 0, kills = 0, faults = 0, cleaned = 0, userFiles = 0,
         blocked = 0, writtenIntoTheExchange = 0, removedBeforeLock = 0, putBack = 0, letGo = 0, leftHidden = 0;
    // the meetings the coverage counts, each once a schedule
    long insideOneSave = 0, betweenLookAndRename = 0, skewOverTemporary = 0;
    std::array<long, kCallKinds> calls{}, killsAt{};
};
Tally g_tally;

GroupsSnapshot defaults()
{
    GroupsSnapshot groups;
    groups.maxNumber = 49;
    return groups;
}

GroupsSnapshot applied(GroupsSnapshot groups, const Groups &edit)
{
    for (const Cell &cell : edit.cells) {
        if (cell.field == 0)
            groups.names[size_t(cell.group)] = textOf(cell);
        else
            groups.numbers[size_t(cell.group)][size_t(cell.field - 1)] = textOf(cell);
    }
    groups.maxNumber = kMaxNumbers[size_t(edit.max) % std::size(kMaxNumbers)];
    return groups;
}

QByteArray textBytes(const GroupsSnapshot &g)
{
    return NumbersFileText(g.names, g.numbers, g.maxNumber).toUtf8();
}

QByteArray contentBytes(const Content &content)
{
    const GroupsSnapshot g = applied(defaults(), content.groups);
    const QByteArray text = textBytes(g);
    switch (content.form) {
    case Form::Plain:
        return text;
    case Form::LineFeeds:
        return QByteArray(text).replace("\r\n", "\n");
    case Form::ByteOrderMark:
        return "\xEF\xBB\xBF" + text;
    case Form::Latin1:
        return NumbersFileText(g.names, g.numbers, g.maxNumber).toLatin1();
    case Form::NulAndMore:
        return text + '\0' + QByteArray::fromStdString(kJunk[content.junk]);
    case Form::FewLines:
        return "Name1=" + g.names[0].toUtf8() + "\nLottoNumber=" + QByteArray::number(g.maxNumber);
    case Form::Garbage:
        return QByteArray::fromStdString("\xff\xfe=\r\r\n\0Name1"s) + g.names[1].toUtf8();
    }
    return text;
}

// ------------------------------------------------- the test's own reading

// The keys of a numbers file, as the test knows them: Name1..Name10, for
// each group Number1..Number6 with "a".."i" after them from group 2 on,
// and LottoNumber; lower case, as they compare.
const std::vector<QByteArray> &ownKeys()
{
    static const std::vector<QByteArray> keys = [] {
        std::vector<QByteArray> all;
        for (int g = 0; g < 10; ++g) {
            all.push_back("name" + QByteArray::number(g + 1));
            for (int p = 1; p <= 6; ++p)
                all.push_back("number" + QByteArray::number(p) + (g > 0 ? QByteArray(1, char('a' + g - 1)) : ""));
        }
        all.push_back("lottonumber");
        return all;
    }();
    return keys;
}

// Bytes as text: UTF-8 where they are valid UTF-8, every other byte as
// Windows-1252.
QString ownDecode(const QByteArray &bytes)
{
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text;
    const auto *s = reinterpret_cast<const uchar *>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = s[i] < 0x80             ? 1
                           : (s[i] & 0xE0) == 0xC0 ? 2
                           : (s[i] & 0xF0) == 0xE0 ? 3
                           : (s[i] & 0xF8) == 0xF0 ? 4
                                                   : 0;
        bool valid = length > 0 && i + length <= bytes.size();
        for (int k = 1; valid && k < length; ++k)
            valid = (s[i + k] & 0xC0) == 0x80;
        QString one = valid ? QString::fromUtf8(bytes.mid(i, length)) : QString();
        // QString's decoder agrees on what is valid UTF-8: no replacement
        // character comes out of a sequence that is
        if (valid && (one.isEmpty() || (one.contains(QChar(0xFFFD)) && bytes.mid(i, length) != "\xEF\xBF\xBD")))
            valid = false;
        if (valid) {
            text += one;
            i += length;
        } else {
            text += s[i] >= 0x80 && s[i] < 0xA0 ? QChar(high[s[i] - 0x80]) : QChar(s[i]);
            ++i;
        }
    }
    return text;
}

// What a file of these bytes holds for each key: lines end at CR LF, a lone
// CR or a lone LF; a NUL ends the text; a UTF-8 byte order mark at the start
// is no part of it; a key is the ASCII text before a line's first "=",
// whatever its case, and its first line counts. Missing keys are empty.
std::map<QByteArray, QString> ownRead(const QByteArray &file)
{
    QByteArray text = file.left(file.indexOf('\0') < 0 ? file.size() : file.indexOf('\0'));
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.mid(3);
    std::map<QByteArray, QString> values;
    for (const QByteArray &key : ownKeys())
        values[key];
    std::set<QByteArray> seen;
    text.replace("\r\n", "\n").replace('\r', '\n');
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).toLower();
        if (!values.count(key) || seen.count(key) ||
            std::any_of(key.begin(), key.end(), [](char c) { return uchar(c) >= 0x80; }))
            continue;
        seen.insert(key);
        values[key] = ownDecode(line.mid(equals + 1));
    }
    return values;
}

// The highest number as the program takes it: a decimal number after any
// spaces, else 0 (the pools hold no other forms).
int ownNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Whether a file of these bytes holds the groups of the window's text.
bool holdsGroups(const QByteArray &file, const QByteArray &window)
{
    std::map<QByteArray, QString> a = ownRead(file), b = ownRead(window);
    if (ownNumber(a["lottonumber"]) != ownNumber(b["lottonumber"]))
        return false;
    a.erase("lottonumber");
    b.erase("lottonumber");
    return a == b;
}

// What a name holds, as the test sees it.
struct FileState {
    enum Kind { Absent, File, Other } kind = Absent;
    dev_t dev = 0;
    ino_t ino = 0;
    QByteArray bytes;
    // the name itself, a link or not
    ino_t nameIno = 0;
    mode_t nameMode = 0;
    bool sameAs(const FileState &o) const
    {
        return kind == o.kind && dev == o.dev && ino == o.ino && bytes == o.bytes && nameIno == o.nameIno &&
               nameMode == o.nameMode;
    }
};

QByteArray readAll(const QByteArray &path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char block[4096];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;)
        bytes.append(block, n);
    ::close(fd);
    return bytes;
}

bool writeAll(const QByteArray &path, const QByteArray &bytes, int flags = O_CREAT | O_TRUNC)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | flags, 0644);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && whole;
}

FileState stateOf(const QByteArray &path)
{
    FileState state;
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return state;
    state.kind = S_ISREG(st.st_mode) ? FileState::File : FileState::Other;
    state.dev = st.st_dev;
    state.ino = st.st_ino;
    if (state.kind == FileState::File)
        state.bytes = readAll(path);
    return state;
}

std::set<QByteArray> entriesOf(const QByteArray &folder)
{
    std::set<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

// The writer's temporary name, told here on its own: a test that asked the
// writer would agree with any mistake in it.
// The kinds: being written (save), a complete side copy before its name
// (copy), a complete file about to be swapped in or just swapped out (swap).
bool isTemporaryName(const QByteArray &name)
{
    for (const char *kind : {"save", "copy", "swap"}) {
        const QByteArray fixed = ".Numbers.txt.quillora-" + QByteArray(kind) + '-';
        if (name.size() == fixed.size() + 6 && name.startsWith(fixed) &&
            std::all_of(name.begin() + fixed.size(), name.end(),
                        [](char c) { return std::isalnum(uchar(c)) && uchar(c) < 0x80; }))
            return true;
    }
    return false;
}

bool isSideCopyName(const QByteArray &name)
{
    return name.startsWith("Numbers (not saved ") && name.endsWith(").txt");
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray folderOf(const QByteArray &path)
{
    return path.left(path.lastIndexOf('/'));
}

struct timespec twoDaysAgo()
{
    return {::time(nullptr) - 2 * 24 * 3600, 0};
}

bool age(const QByteArray &path)
{
    const struct timespec when = twoDaysAgo();
    const struct timespec times[2] = {when, when};
    return ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// ------------------------------------------------------- a copy's process

// Messages between the test and a copy, each a type and fields. To a copy:
// 'S' show, 'E' edit (the highest number's pick, then group, field, text
// for each cell), 'K' close (user or nobody, the time's pick), and at a call
// or a question 'G' go on, 'F' fail the call, 'R' the answer. From a copy:
// 'C' a call (its kind, its path), 'A' the question, 'D' done (what, the
// message, the side copy's path, the error, then the text of the groups it
// shows and of those it read at show).
struct Frame {
    char type = 0;
    std::vector<QByteArray> fields;
};

bool writeFully(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool readFully(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool sendFrame(int fd, char type, const std::vector<QByteArray> &fields)
{
    QByteArray body(1, type);
    for (const QByteArray &field : fields) {
        const quint32 n = quint32(field.size());
        body.append(reinterpret_cast<const char *>(&n), sizeof n).append(field);
    }
    const quint32 total = quint32(body.size());
    return writeFully(fd, (QByteArray(reinterpret_cast<const char *>(&total), sizeof total) + body).constData(),
                      sizeof total + size_t(body.size()));
}

bool recvFrame(int fd, Frame &frame)
{
    quint32 total = 0;
    if (!readFully(fd, reinterpret_cast<char *>(&total), sizeof total) || total == 0)
        return false;
    QByteArray body(qsizetype(total), Qt::Uninitialized);
    if (!readFully(fd, body.data(), total))
        return false;
    frame.type = body[0];
    frame.fields.clear();
    for (qsizetype at = 1; at + 4 <= body.size();) {
        quint32 n = 0;
        std::memcpy(&n, body.constData() + at, sizeof n);
        frame.fields.push_back(body.mid(at + 4, qsizetype(n)));
        at += 4 + qsizetype(n);
    }
    return true;
}

const char *const kResultNames[] = {"written", "nothing", "side copy", "log only", "cancelled"};

// A copy of the program: its own keeper, the groups its window shows, and
// every call of its saves held until the test says go. It never returns:
// a copy ends with _exit, as the schedule's end or a kill ends it.
[[noreturn]] void copyMain(int in, int out)
{
    NumbersKeeper keeper;
    GroupsSnapshot shown = defaults(), known = defaults();
    SetSaveCallHookForTesting([in, out](SaveCall call, const QByteArray &path) {
        Frame reply;
        if (!sendFrame(out, 'C', {QByteArray::number(int(call)), path}) || !recvFrame(in, reply))
            ::_exit(0);
        return reply.type == 'F';
    });
    const auto done = [&](const char *what, const QString &message = {}, const QByteArray &copy = {},
                          const QString &error = {}) {
        if (!sendFrame(
                out, 'D',
                {what, message.toUtf8(), copy, error.toUtf8(), keeper.FileBytes(shown), keeper.FileBytes(known)}))
            ::_exit(0);
    };
    for (Frame command; recvFrame(in, command);) {
        switch (command.type) {
        case 'S': {
            const NumbersFileLook look = keeper.Show(defaults());
            known = look.state == NumbersFileLook::State::Read ? SnapshotOf(look.content) : defaults();
            shown = known;
            done("shown");
            break;
        }
        case 'E': {
            Groups edit;
            edit.max = command.fields.at(0).toInt();
            for (size_t i = 1; i + 2 < command.fields.size(); i += 3)
                edit.cells.push_back(
                    {command.fields[i].toInt(), command.fields[i + 1].toInt(), command.fields[i + 2].toInt()});
            shown = applied(shown, edit);
            done("edited");
            break;
        }
        case 'K': {
            const Asker asker = command.fields.at(0) == "user" ? Asker::User : Asker::Nobody;
            const auto ask = [&](const QString &question) {
                Frame reply;
                if (!sendFrame(out, 'A', {question.toUtf8()}) || !recvFrame(in, reply))
                    ::_exit(0);
                return NumbersKeeper::Answer(reply.fields.at(0).toInt());
            };
            try {
                const NumbersKeeper::Result result =
                    keeper.Close(shown, asker, ask, kWhen[command.fields.at(1).toInt()]);
                done(kResultNames[int(result.kind)], result.message, result.copy);
            } catch (const Exception &e) {
                done("error", {}, {},
                     e.Message().isEmpty() ? QStringLiteral("(an error without a message)") : e.Message());
            }
            break;
        }
        default:
            ::_exit(3);
        }
    }
    ::_exit(0);
}

// ---------------------------------------------------------- the scheduler

// A name another program or the user made, and what it must still be.
struct Kept {
    QByteArray path;
    mode_t type = 0;
    QByteArray bytes; // a file's content, a link's target
    struct timespec mtime {};
    ino_t ino = 0;
};

// A file under the writer's temporary name, and the copy that made it.
struct Temporary {
    int owner = -1;
    bool ownerGone = false; // killed, or its save is over: a leftover
    // let go by a writer still in its save: a file swapped out and left
    // under neither its lock nor the folder's, for the clean-up
    bool letGo = false;
    ino_t ino = 0; // what the name held when last seen
    // a complete side copy waiting for its name when its writer was killed
    bool rescue = false;
    QByteArray bytes;
};

// A replacement of Numbers.txt judged when its copy was about to make it,
// counted once it was made and not undone (an exchange swapped back).
struct Replacement {
    QByteArray dest;
    bool existed = false;
    ino_t ino = 0;
    bool exchange = false;
    QByteArray bytes;
    std::string failure; // empty: allowed
};

constexpr size_t kMostCopies = 6;
// One a process, made once (the end of one waits for the kernel's grace
// period, milliseconds on a busy machine): the watches of each schedule's
// folders go with the folders.
int folderWatch()
{
    static const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return fd;
}
constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

class Runner {
public:
    explicit Runner(const Schedule &schedule) : m_schedule(schedule) {}
    ~Runner();

    // The failures, each a sentence; empty when the schedule kept everything.
    std::vector<std::string> run();
    const std::vector<std::string> &trace() const { return m_trace; }

private:
    struct Copy {
        pid_t pid = -1;
        int to = -1, from = -1;
        enum Run { Idle, Paused, Blocked, Gone } run = Idle;
        enum Window { New, Shown, Ended, Killed } window = New;
        enum Command { None, Show, Edit, Close } command = None;
        // where it waits: a call (and whether it will fail) or the question
        bool atCall = false;
        SaveCall call = SaveCall::Open;
        QByteArray path;
        char reply = 'G';
        int answer = 0;
        // the ledger: the groups it reported, what Numbers.txt held at its
        // show's reads, what its closes wrote, what the user typed since
        QByteArray shown, known;
        std::vector<QByteArray> showed, wrote;
        std::map<QByteArray, QString> typed;
        // the close under way
        ClosePlan plan;
        bool planned = false;
        QByteArray bytes;
        int calls = 0;
        bool looked = false, renamed = false, replacing = false, placed = false, signalled = false;
        bool heldAtLook = false; // Numbers.txt held its groups at its last look
        // what that look read: what a question that follows is about
        std::optional<QByteArray> lastRead;
        bool readThisLook = false; // a read of this look was made
        bool listed = false;
        // Numbers.txt a link at the show's first call, and whether that
        // changed before its clean-up listed the folder
        bool linkAtShow = false, linkChanged = false;
        std::vector<QByteArray> toClean; // by the show's clean-up
        std::vector<QByteArray> allowed; // what the user chose to replace
        std::vector<Replacement> replacements;
        FileState before;    // Numbers.txt before the call it just made
        bool waited = false; // others went on while it waited for a lock
        ino_t swappedIn = 0; // its new file, as its exchange puts it in place
        // the files swapped out that its close left to the clean-up, by
        // name and by what they held
        std::vector<QByteArray> letGo, leftBytes;
        std::vector<ino_t> leftEntries; // a folder or link of the user's
    };
    enum class Wait { Event, Blocked, Gone };

    void fail(const std::string &what) { m_failures.push_back("step " + m_where + ": " + what); }
    void note(const std::string &what) { m_trace.push_back(m_where + ": " + what); }
    std::string name(int who) const { return "copy #" + std::to_string(who + 1); }
    std::string rel(const QByteArray &path) const
    {
        const QByteArray root = QFile::encodeName(m_root->path()) + '/';
        return (path.startsWith(root) ? path.mid(root.size()) : path).toStdString();
    }
    std::string account(const QByteArray &bytes) const;
    QByteArray absolute(const QByteArray &path) const
    {
        return path.startsWith('/') ? path : path == "." ? m_working : m_working + '/' + path;
    }
    QByteArray numbersPath() const { return m_working + "/Numbers.txt"; }
    QByteArray linkTarget() const { return m_elsewhere + "/Numbers.txt"; }
    FileState numbers() const
    {
        FileState state = stateOf(numbersPath());
        struct stat st {};
        if (::lstat(numbersPath().constData(), &st) == 0) {
            state.nameIno = st.st_ino;
            state.nameMode = st.st_mode;
        }
        return state;
    }
    bool numbersIsLink() const
    {
        struct stat st {};
        return ::lstat(numbersPath().constData(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    bool busy(const Copy &c) const { return c.run == Copy::Paused || c.run == Copy::Blocked; }

    bool spawn(int who);
    void step(const Step &step);
    bool start(int who, char type, const std::vector<QByteArray> &fields);
    void show(int who, bool skewed);
    void edit(int who, const Groups &groups);
    void close(int who, Asker asker, const ClosePlan *plan);
    void advance(int who);
    void await(int who);
    Wait waitFor(Copy &c, Frame &frame);
    void wakeBlocked(int except);
    std::optional<QByteArray> opened(int who, qint64 *position = nullptr) const;
    void going(int who);
    void onCall(int who, SaveCall call, const QByteArray &path);
    void onQuestion(int who);
    void onDone(int who, const Frame &frame);
    void closed(int who, const QByteArray &what, const QString &message, const QByteArray &copy, const QString &error);
    void settle(int who);
    void judge(int who, const QByteArray &dest, bool exchange);
    void kill(int who);
    void scanTemporaries(int actor);
    bool foldersMayHaveChanged();
    void leaveForCleanUp(int who, const QByteArray &path, Temporary &temporary);
    bool ageTemporary(const QByteArray &path) const;
    void third(const Third &third);
    void userFile(const UserFile &file);
    void keep(const QByteArray &path);
    void forget(const QByteArray &path, ino_t ino);
    void removeNumbers();
    void logout();
    bool waitsForTheNextStart() const;
    std::optional<QByteArray> hiddenAt(const Kept &kept) const;
    void finalChecks();

    const Schedule &m_schedule;
    std::unique_ptr<QTemporaryDir> m_root;
    QByteArray m_working, m_elsewhere, m_state, m_fallback;
    std::vector<Copy> m_copies;
    std::map<QByteArray, Temporary> m_temporaries;
    std::vector<Kept> m_kept;
    struct SideCopy {
        int who;
        QByteArray path;
        QByteArray bytes;
    };
    std::vector<SideCopy> m_sideCopies;
    std::vector<QByteArray> m_tried;    // every text a close may have put anywhere
    std::vector<QByteArray> m_replaced; // every file a copy was about to replace
    std::vector<QByteArray> m_rescued;  // what killed or failed saves left for the clean-up
    std::vector<std::string> m_failures;
    std::vector<std::string> m_trace;
    std::string m_where;
    // what the kernel tells of entries made, removed or renamed in the
    // folders, and whether their last listing is out of date without it
    int m_watch = -1;
    bool m_stale = true;
    bool m_insideOneSave = false, m_betweenLookAndRename = false, m_skewOverTemporary = false;
};

// Back to the test's own working folder, whatever happens.
class Restore {
public:
    Restore() : m_fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_state(qgetenv("XDG_STATE_HOME")) {}
    ~Restore()
    {
        if (m_fd >= 0) {
            [[maybe_unused]] const int rc = ::fchdir(m_fd);
            ::close(m_fd);
        }
        qputenv("XDG_STATE_HOME", m_state);
    }
    Restore(const Restore &) = delete;
    Restore &operator=(const Restore &) = delete;

private:
    int m_fd;
    QByteArray m_state;
};

Runner::~Runner()
{
    // the copies go before their folders do (all at once)
    for (const Copy &c : m_copies)
        if (c.pid > 0)
            ::kill(c.pid, SIGKILL);
    for (Copy &c : m_copies) {
        if (c.pid > 0)
            ::waitpid(c.pid, nullptr, 0);
        if (c.to >= 0)
            ::close(c.to);
        if (c.from >= 0)
            ::close(c.from);
    }
}

bool Runner::spawn(int who)
{
    int down[2], up[2];
    if (::pipe2(down, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(up, O_CLOEXEC) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // the other copies' ends are theirs alone: a kill must be seen as such
        for (const Copy &other : m_copies) {
            if (other.to >= 0)
                ::close(other.to);
            if (other.from >= 0)
                ::close(other.from);
        }
        if (m_watch >= 0)
            ::close(m_watch);
        ::close(down[1]);
        ::close(up[0]);
        copyMain(down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    Copy &c = m_copies[size_t(who)];
    c.pid = pid;
    c.to = down[1];
    c.from = up[0];
    return true;
}

std::vector<std::string> Runner::run()
{
    Restore restore;
    // in memory when there is such a folder: a save syncs, thousands of times
    const QString base = qEnvironmentVariableIsSet("QUILLORA_SCHEDULE_DIR")
                             ? qEnvironmentVariable("QUILLORA_SCHEDULE_DIR")
                         : QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                              : QDir::tempPath();
    m_root = std::make_unique<QTemporaryDir>(base + QStringLiteral("/quillora-schedule-XXXXXX"));
    const QByteArray root = QFile::encodeName(m_root->path());
    m_working = root + "/work";
    m_elsewhere = root + "/elsewhere";
    m_state = root + "/state";
    m_fallback = m_state + "/quillora";
    if (!m_root->isValid() || ::mkdir(m_working.constData(), 0755) != 0 ||
        ::mkdir(m_elsewhere.constData(), 0755) != 0 || ::chdir(m_working.constData()) != 0)
        return {"the schedule's folders could not be made"};
    qputenv("XDG_STATE_HOME", m_state);
    // (without it, the folders are listed after every call)
    m_watch = folderWatch();
    char events[4096];
    while (m_watch >= 0 && ::read(m_watch, events, sizeof events) > 0)
        ; // what the last schedule's folders going away told
    for (const QByteArray &folder : {root, m_working, m_elsewhere})
        if (m_watch >= 0 && ::inotify_add_watch(m_watch, folder.constData(), kFolderEvents) < 0)
            m_watch = -1;

    // the program as it runs: Numbers.txt in its working folder, side
    // copies there or in the fallback folder
    // room for the copies with a clock ahead, so that none moves
    m_copies.reserve(kMostCopies);
    m_copies.resize(size_t(m_schedule.instances));
    ++g_tally.schedules;
    g_tally.copies += m_schedule.instances;
    for (int who = 0; who < m_schedule.instances; ++who)
        if (!spawn(who))
            return {"a copy could not be started"};

    for (size_t i = 0; i < m_schedule.steps.size(); ++i) {
        m_where = std::to_string(i + 1);
        step(m_schedule.steps[i]);
    }
    m_where = "logout";
    logout();
    if (waitsForTheNextStart()) {
        // no copy acts after a kill until the program starts again: that
        // start's clean-up is to put back what the killed save swapped out
        m_where = "next start";
        note("what a killed save swapped out waits for the next start");
        for (int who = 0; who < int(m_copies.size()); ++who) {
            Copy &c = m_copies[size_t(who)];
            if (c.run == Copy::Paused || c.run == Copy::Blocked || c.window == Copy::Shown)
                continue;
            show(who, false);
            for (int k = 0; k < 400 && c.run == Copy::Paused; ++k)
                advance(who);
            logout();
            break;
        }
    }
    m_where = "end";
    finalChecks();
    g_tally.insideOneSave += m_insideOneSave;
    g_tally.betweenLookAndRename += m_betweenLookAndRename;
    g_tally.skewOverTemporary += m_skewOverTemporary;
    return m_failures;
}

void Runner::step(const Step &step)
{
    const int who = step.who % m_schedule.instances;
    Copy &c = m_copies[size_t(who)];
    switch (step.act) {
    case Act::Show:
        if (step.count)
            for (const auto &[path, temporary] : m_temporaries)
                if (temporary.ownerGone)
                    ageTemporary(path);
        show(who, false);
        break;
    case Act::Edit:
        // a window is shown before anyone types in it
        if (c.window == Copy::New && c.run == Copy::Idle) {
            show(who, false);
            for (int k = 0; k < 200 && c.run == Copy::Paused; ++k)
                advance(who);
        }
        edit(who, step.groups);
        break;
    case Act::Close:
        close(who, step.close.asker, &step.close);
        break;
    case Act::Go:
        for (int k = 0; k < step.count && c.run == Copy::Paused; ++k)
            advance(who);
        break;
    case Act::GoTo:
    case Act::ThirdAt:
        if (c.run == Copy::Paused) {
            advance(who);
            for (int k = 0; k < 80 && c.run == Copy::Paused && !(c.atCall && c.call == step.until); ++k)
                advance(who);
        }
        if (step.act == Act::ThirdAt)
            third(step.third);
        break;
    case Act::Third:
        third(step.third);
        break;
    case Act::UserFile:
        userFile(step.file);
        break;
    case Act::AgeLeftovers:
        for (const auto &[path, temporary] : m_temporaries)
            if (temporary.ownerGone)
                ageTemporary(path);
        break;
    case Act::Kill:
        kill(who);
        break;
    case Act::KillAt:
        // one that waits for nothing starts, or ends (a logout that SIGKILL follows)
        if (c.run == Copy::Idle && c.window == Copy::New)
            show(who, false);
        else if (c.run == Copy::Idle && c.window == Copy::Shown)
            close(who, Asker::Nobody, nullptr);
        if (c.run == Copy::Paused) {
            if (!(c.atCall && c.call == step.until))
                advance(who);
            for (int k = 0; k < 80 && c.run == Copy::Paused && !(c.atCall && c.call == step.until); ++k)
                advance(who);
            if (c.run == Copy::Paused && c.atCall && c.call == step.until)
                kill(who);
        }
        break;
    case Act::Skew: {
        // a new copy when this one's window stands (a few at most)
        int skewed = who;
        const bool startable = (c.run == Copy::Idle || c.run == Copy::Gone) && c.window != Copy::Shown;
        if (!startable && m_copies.size() < kMostCopies) {
            m_copies.emplace_back();
            skewed = int(m_copies.size()) - 1;
            if (!spawn(skewed))
                fail(name(skewed) + " could not be started");
        }
        show(skewed, true);
        break;
    }
    }
}

bool Runner::start(int who, char type, const std::vector<QByteArray> &fields)
{
    Copy &c = m_copies[size_t(who)];
    if (!sendFrame(c.to, type, fields)) {
        fail(name(who) + " could not be told to go on");
        return false;
    }
    // (what a show's settle compares with)
    if (c.command == Copy::Show)
        c.before = numbers();
    await(who);
    return true;
}

void Runner::show(int who, bool skewed)
{
    Copy &c = m_copies[size_t(who)];
    if (c.window == Copy::Ended || c.window == Copy::Killed) {
        // the program started again: a new process, knowing nothing
        if (c.pid > 0) {
            ::close(c.to);
            ::close(c.from);
            ::waitpid(c.pid, nullptr, 0);
        }
        c = Copy();
        if (!spawn(who)) {
            fail(name(who) + " could not be started again");
            return;
        }
        note(name(who) + " starts again");
    }
    if (c.run != Copy::Idle || c.window != Copy::New)
        return;
    if (skewed) {
        // to a clock two days ahead, every file of now is two days old
        bool over = false;
        for (const auto &[path, temporary] : m_temporaries)
            over = (ageTemporary(path) && !temporary.ownerGone) || over;
        m_skewOverTemporary = m_skewOverTemporary || over;
        note(name(who) + ", its clock two days ahead, shows" +
             (over ? " while another copy's temporary file exists" : ""));
    } else {
        note(name(who) + " shows");
    }
    c.command = Copy::Show;
    c.calls = 0;
    c.showed.clear();
    c.typed.clear();
    // the folder the clean-up goes through: a link's target's
    c.listed = false;
    c.linkChanged = false;
    c.toClean.clear();
    start(who, 'S', {});
}

void Runner::edit(int who, const Groups &groups)
{
    Copy &c = m_copies[size_t(who)];
    if (c.run != Copy::Idle || c.window != Copy::Shown)
        return;
    std::vector<QByteArray> fields{QByteArray::number(groups.max)};
    for (const Cell &cell : groups.cells) {
        fields.push_back(QByteArray::number(cell.group));
        fields.push_back(QByteArray::number(cell.field));
        fields.push_back(QByteArray::number(cell.text));
        c.typed[keyOf(cell).toLatin1().toLower()] = textOf(cell);
    }
    c.typed["lottonumber"] = QString::number(kMaxNumbers[size_t(groups.max) % std::size(kMaxNumbers)]);
    c.command = Copy::Edit;
    start(who, 'E', fields);
}

void Runner::close(int who, Asker asker, const ClosePlan *plan)
{
    Copy &c = m_copies[size_t(who)];
    // a window never shown is ended only by a signal
    if (c.run != Copy::Idle || c.window == Copy::Ended || c.window == Copy::Killed ||
        (c.window == Copy::New && asker == Asker::User))
        return;
    c.command = Copy::Close;
    c.planned = plan != nullptr;
    c.plan = plan ? *plan : ClosePlan{};
    c.plan.asker = asker;
    c.bytes = c.shown.isEmpty() ? textBytes(defaults()) : c.shown;
    c.calls = 0;
    c.looked = c.renamed = c.replacing = c.placed = c.signalled = c.heldAtLook = false;
    c.allowed.clear();
    c.lastRead.reset();
    c.replacements.clear();
    note(name(who) + " begins to close " + describeAsker(asker, c.plan.answer));
    start(who, 'K', {asker == Asker::User ? "user" : "nobody", QByteArray::number(c.plan.when)});
}

void Runner::advance(int who)
{
    Copy &c = m_copies[size_t(who)];
    if (c.run != Copy::Paused)
        return;
    if (c.command == Copy::Show)
        c.before = numbers();
    if (c.atCall && c.reply == 'G')
        going(who);
    const bool sent = c.atCall ? sendFrame(c.to, c.reply, {}) : sendFrame(c.to, 'R', {QByteArray::number(c.answer)});
    if (!sent) {
        fail(name(who) + " could not be told to go on");
        return;
    }
    await(who);
    wakeBlocked(who);
}

// A copy blocked in a lock another holds goes on once that one gave it up.
void Runner::wakeBlocked(int except)
{
    for (int other = 0; other < int(m_copies.size()); ++other)
        if (other != except && m_copies[size_t(other)].run == Copy::Blocked)
            await(other);
}

bool blockedInLock(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/syscall", int(pid));
    const QByteArray call = readAll(path);
    if (call.isEmpty() || call.startsWith("running"))
        return false;
    const long number = call.left(call.indexOf(' ')).toLong();
    if (number != SYS_flock && number != SYS_fcntl)
        return false;
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const QByteArray stat = readAll(path);
    const qsizetype paren = stat.lastIndexOf(')');
    return paren > 0 && paren + 2 < stat.size() && stat[paren + 2] == 'S';
}

// Whether a process other than pid holds a lock (flock) on the file or
// folder of that inode, as the kernel lists them.
bool lockedByAnother(ino_t ino, pid_t pid)
{
    for (const QByteArray &line : readAll("/proc/locks").split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK")
            continue;
        const QByteArray where = fields[5];
        if (fields[4].toLong() != long(pid) && where.mid(where.lastIndexOf(':') + 1).toULongLong() == ino)
            return true;
    }
    return false;
}

// Whether that process holds a lock (flock) on the file or folder of that
// inode, as the kernel lists them.
bool lockedBy(ino_t ino, pid_t pid)
{
    for (const QByteArray &line : readAll("/proc/locks").split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK")
            continue;
        const QByteArray where = fields[5];
        if (fields[4].toLong() == long(pid) && where.mid(where.lastIndexOf(':') + 1).toULongLong() == ino)
            return true;
    }
    return false;
}

Runner::Wait Runner::waitFor(Copy &c, Frame &frame)
{
    // a copy that tries for a lock another copy holds waits (a while) for it
    struct stat locked {};
    const bool locking = c.atCall && c.call == SaveCall::Lock && ::stat(c.path.constData(), &locked) == 0;
    // one just told to go on nearly always answers within a millisecond:
    // whether it waits for a lock is looked at after that (at once for one
    // that waited before), so that most calls cost no look through /proc
    const bool fresh = c.run != Copy::Blocked;
    for (int waited = 0; waited < 60000; ++waited) {
        pollfd fd{c.from, POLLIN, 0};
        if (::poll(&fd, 1, fresh && waited == 0 ? 1 : 0) > 0)
            return recvFrame(c.from, frame) ? Wait::Event : Wait::Gone;
        if (blockedInLock(c.pid) || (locking && lockedByAnother(locked.st_ino, c.pid)))
            return Wait::Blocked;
        if (::poll(&fd, 1, 1) > 0)
            return recvFrame(c.from, frame) ? Wait::Event : Wait::Gone;
    }
    return Wait::Gone;
}

void Runner::await(int who)
{
    Copy &c = m_copies[size_t(who)];
    Frame frame;
    switch (waitFor(c, frame)) {
    case Wait::Event:
        c.run = Copy::Paused;
        if (frame.type == 'C') {
            c.atCall = true;
            onCall(who, SaveCall(frame.fields.at(0).toInt()), frame.fields.at(1));
        } else if (frame.type == 'A') {
            c.atCall = false;
            onQuestion(who);
        } else {
            onDone(who, frame);
        }
        break;
    case Wait::Blocked:
        if (c.run != Copy::Blocked) {
            ++g_tally.blocked;
            note(name(who) + " waits for a lock");
        }
        c.run = Copy::Blocked;
        c.waited = true;
        break;
    case Wait::Gone:
        fail(name(who) + " ended on its own, or stopped answering, in its " +
             (c.command == Copy::Close ? "close" : "show"));
        kill(who);
        break;
    }
}

// What the copy's last call did, now that it waits again or is done.
void Runner::settle(int who)
{
    Copy &c = m_copies[size_t(who)];
    scanTemporaries(who);
    const bool waited = std::exchange(c.waited, false);
    if (c.command == Copy::Show && !waited) {
        const FileState now = numbers();
        // only to put back the user's own folder or link, which a killed
        // save's exchange swapped out, where the name is free or holds a
        // plain file
        const bool putBack =
            now.nameIno != c.before.nameIno && (c.before.nameMode == 0 || S_ISREG(c.before.nameMode)) &&
            std::any_of(m_kept.begin(), m_kept.end(),
                        [&](const Kept &k) { return k.path == numbersPath() && k.ino == now.nameIno; });
        if (putBack) {
            ++g_tally.putBack;
            note(name(who) + " puts back the user's own " + rel(numbersPath()));
            // the plain file that had taken its place (a killed writer's new
            // file, or another program's save since) goes under the temporary
            // name, to be kept as a side copy
            if (c.before.kind == FileState::File)
                for (auto &[path, temporary] : m_temporaries) {
                    struct stat st {};
                    if (nameOf(path).contains(".quillora-swap-") && ::lstat(path.constData(), &st) == 0 &&
                        st.st_ino == c.before.nameIno && readAll(path) == c.before.bytes) {
                        temporary.rescue = true;
                        temporary.bytes = c.before.bytes;
                        m_rescued.push_back(c.before.bytes);
                        note(name(who) + " keeps what had taken its place, " + account(c.before.bytes) + ", in " +
                             rel(path) + " for a side copy");
                    }
                }
        } else if (now.kind != c.before.kind || now.ino != c.before.ino || now.bytes != c.before.bytes)
            fail(name(who) + "'s show changed Numbers.txt");
    }
    if (c.command != Copy::Close)
        return;
    // an exchange swapped back undoes what it replaced
    for (auto it = c.replacements.begin(); it != c.replacements.end();) {
        struct stat st {};
        const bool exists = ::lstat(it->dest.constData(), &st) == 0;
        if (exists == it->existed && (!exists || st.st_ino == it->ino))
            it = c.replacements.erase(it);
        else
            ++it;
    }
    if (c.replacing) {
        c.replacing = false;
        c.placed = readAll(numbersPath()) == c.bytes || readAll(linkTarget()) == c.bytes;
    }
}

void Runner::judge(int who, const QByteArray &dest, bool exchange)
{
    Copy &c = m_copies[size_t(who)];
    Replacement replacement;
    replacement.dest = dest;
    replacement.exchange = exchange;
    struct stat st {};
    if (::lstat(dest.constData(), &st) != 0)
        return; // found absent: nothing is replaced
    // An exchange swapped back: what it takes out is the copy's own new
    // file, unless another program wrote into it in place since the first
    // exchange. That change is lost: the window that checking after the
    // exchange leaves (docs/safety.md names it). Counted, not failed.
    // (Another program's save or entry in its place instead stays: the copy
    // puts it back at once.)
    if (exchange && std::any_of(c.replacements.begin(), c.replacements.end(),
                                [&](const Replacement &r) { return r.exchange && r.dest == dest; })) {
        if (st.st_ino == c.swappedIn && readAll(dest) != c.bytes) {
            ++g_tally.writtenIntoTheExchange;
            note(name(who) + " swaps back its new file, which another program wrote into meanwhile: " +
                 account(readAll(dest)) + " is lost");
        }
        return;
    }
    if (exchange)
        for (const auto &[path, temporary] : m_temporaries) {
            struct stat ours {};
            if (temporary.owner == who && !temporary.ownerGone && nameOf(path).contains(".quillora-swap-") &&
                ::lstat(path.constData(), &ours) == 0)
                c.swappedIn = ours.st_ino;
        }
    replacement.existed = true;
    replacement.ino = st.st_ino;
    const QByteArray bytes = S_ISREG(st.st_mode) ? readAll(dest) : QByteArray();
    const auto among = [&](const std::vector<QByteArray> &list) {
        return std::find(list.begin(), list.end(), bytes) != list.end();
    };
    if (!S_ISREG(st.st_mode))
        replacement.failure = name(who) + " replaced " + rel(dest) + ", which was no file";
    else if ((st.st_mode & 0222) == 0)
        replacement.failure = name(who) + " replaced " + rel(dest) + ", which its owner made read-only";
    else if (bytes != c.bytes && !among(c.showed) && !among(c.wrote) && !among(c.allowed))
        replacement.failure = name(who) + " replaced " + rel(dest) + " holding " + account(bytes) +
                              ", which it never showed or wrote, and which nobody chose to replace";
    replacement.bytes = bytes;
    if (S_ISREG(st.st_mode))
        m_replaced.push_back(bytes);
    c.replacements.push_back(replacement);
    ++g_tally.replaced;
}

// Where the next read of a descriptor of that process begins.
qint64 positionOf(pid_t pid, const QByteArray &fd)
{
    const QByteArray info = readAll("/proc/" + QByteArray::number(pid) + "/fdinfo/" + fd);
    const qsizetype at = info.indexOf("pos:");
    return at < 0 ? 0 : info.mid(at + 4, info.indexOf('\n', at) - at - 4).trimmed().toLongLong();
}

// What a read by the copy is about to see: the file it opened (which may
// have been renamed over or removed since, or written in place), else
// what the name holds now.
std::optional<QByteArray> Runner::opened(int who, qint64 *position) const
{
    const Copy &c = m_copies[size_t(who)];
    const QByteArray fds = "/proc/" + QByteArray::number(c.pid) + "/fd";
    for (const QByteArray &fd : entriesOf(fds)) {
        char target[4096];
        const ssize_t n = ::readlink((fds + '/' + fd).constData(), target, sizeof target);
        const QByteArray file(target, n > 0 ? n : 0);
        for (const QByteArray &name : {numbersPath(), linkTarget()})
            if (file == name || file == name + " (deleted)") {
                if (position)
                    *position = positionOf(c.pid, fd);
                return readAll(fds + '/' + fd);
            }
    }
    // the file it opened may have gone to another name since (another
    // copy's exchange puts it under that copy's temporary name): a look's
    // descriptor is its only plain file open for reading
    for (const QByteArray &fd : entriesOf(fds)) {
        char target[4096];
        const ssize_t n = ::readlink((fds + '/' + fd).constData(), target, sizeof target);
        const QByteArray file(target, n > 0 ? n : 0);
        const bool beside =
            file.startsWith(folderOf(numbersPath()) + '/') || file.startsWith(folderOf(linkTarget()) + '/');
        struct stat st {};
        if (!beside || ::stat((fds + '/' + fd).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const QByteArray info = readAll("/proc/" + QByteArray::number(c.pid) + "/fdinfo/" + fd);
        const qsizetype at = info.indexOf("flags:");
        if (at < 0)
            continue;
        bool ok = false;
        const int flags = info.mid(at + 6, info.indexOf('\n', at) - at - 6).trimmed().toInt(&ok, 8);
        if (ok && (flags & O_ACCMODE) == O_RDONLY) {
            if (position)
                *position = positionOf(c.pid, fd);
            return readAll(fds + '/' + fd);
        }
    }
    const FileState now = numbers();
    if (now.kind == FileState::File)
        return now.bytes;
    return std::nullopt;
}

void Runner::onCall(int who, SaveCall call, const QByteArray &path)
{
    Copy &c = m_copies[size_t(who)];
    settle(who);
    const int number = c.calls++;
    c.call = call;
    c.path = absolute(path);
    c.reply = 'G';
    ++g_tally.calls[size_t(call)];
    note(name(who) + " is about to make call " + std::to_string(number) + ": " + SaveCallName(call) + ' ' +
         rel(c.path));
    if (c.command != Copy::Close)
        return;
    // closing a descriptor is not a use of the name it was opened under
    if (call != SaveCall::Close && std::find(c.letGo.begin(), c.letGo.end(), c.path) != c.letGo.end())
        fail(name(who) + " went on with " + rel(c.path) + " after leaving it to the clean-up");
    // an exchange names Numbers.txt: its other name is the copy's file
    // swapped out, unless it made a new one since
    if (call == SaveCall::Exchange && !c.letGo.empty() &&
        std::none_of(m_temporaries.begin(), m_temporaries.end(), [&](const auto &t) {
            return t.second.owner == who && !t.second.ownerGone && nameOf(t.first).contains(".quillora-swap-");
        }))
        fail(name(who) + " exchanged " + rel(c.letGo.back()) + " again after leaving it to the clean-up");
    // two copies inside their saves at once
    for (int other = 0; other < int(m_copies.size()); ++other) {
        const Copy &o = m_copies[size_t(other)];
        if (other != who && o.command == Copy::Close && busy(o) && o.calls > 0 && number > 0)
            m_insideOneSave = true;
    }
    if (c.planned) {
        const Injection injection = c.plan.injection;
        // what gives back (a temporary's removal, a lock's release) does not
        // fail for want of room
        const bool giving = call == SaveCall::Unlink || call == SaveCall::Unlock;
        if (!giving && ((injection == Injection::Fault && number == c.plan.injectAt) ||
                        (injection == Injection::FullDisk && number >= c.plan.injectAt))) {
            c.reply = 'F';
            ++g_tally.faults;
            note(name(who) + "'s " + SaveCallName(call) + ' ' + rel(c.path) + " fails");
        } else if (injection == Injection::Kill && number == c.plan.injectAt) {
            kill(who);
        }
    }
}

// The copy makes its call now: what it reads, and what it replaces, is
// what the names hold at this instant (others may have acted while it
// waited).
void Runner::going(int who)
{
    Copy &c = m_copies[size_t(who)];
    const SaveCall call = c.call;
    const bool onNumbers = c.path == numbersPath() || c.path == linkTarget();
    // the writer's folder as the clean-up begins: a link's target's
    // and what killed saves left there, untouched for two days: the
    // clean-up is to remove them
    if (c.command == Copy::Show && !c.listed) {
        if (c.calls == 1)
            c.linkAtShow = numbersIsLink();
        else if (numbersIsLink() != c.linkAtShow)
            c.linkChanged = true;
    }
    // (a link made or removed meanwhile leaves the folder to the show's own
    // first look: either is right, and what it leaves is the next start's)
    if (c.command == Copy::Show && call == SaveCall::ListFolder && !c.listed && c.linkChanged) {
        c.listed = true;
        note(name(who) +
             "'s clean-up goes through the folder of its first look: Numbers.txt became or stopped being a link since");
    }
    if (c.command == Copy::Show && call == SaveCall::ListFolder && !c.listed) {
        c.listed = true;
        const QByteArray writer = numbersIsLink() ? m_elsewhere : m_working;
        for (const auto &[path, temporary] : m_temporaries) {
            const QByteArray folder = folderOf(path);
            struct stat st {};
            // (but a folder or link of the user's stays hidden where
            // something other than a plain file took the name since)
            const QByteArray &name = path; // (a lambda takes no structured binding)
            if (temporary.ownerGone && (folder == writer || folder == m_working || folder == m_fallback) &&
                ::lstat(path.constData(), &st) == 0 && st.st_mtime < ::time(nullptr) - 3600 &&
                std::none_of(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return hiddenAt(k) == name; }))
                c.toClean.push_back(path);
        }
    }
    if (c.command == Copy::Show && call == SaveCall::Read && onNumbers)
        if (const std::optional<QByteArray> seen = opened(who))
            c.showed.push_back(*seen);
    if (c.command != Copy::Close)
        return;
    // a look's reads take the file from where the last one ended to its
    // end as it is then (another program may write into it between them)
    if (call == SaveCall::Open && onNumbers)
        c.readThisLook = false;
    if (call == SaveCall::Read && onNumbers) {
        qint64 at = 0;
        std::optional<QByteArray> seen = opened(who, &at);
        if (seen && std::exchange(c.readThisLook, true) && c.lastRead)
            seen = c.lastRead->left(at) + seen->mid(at);
        c.looked = true;
        c.heldAtLook = seen && holdsGroups(*seen, c.bytes);
        c.lastRead = seen;
    }
    if ((call == SaveCall::Rename || call == SaveCall::Exchange) && onNumbers) {
        judge(who, c.path, call == SaveCall::Exchange);
        c.replacing = c.renamed = true;
    }
}

void Runner::onQuestion(int who)
{
    Copy &c = m_copies[size_t(who)];
    settle(who);
    ++g_tally.asked;
    if (c.plan.asker == Asker::Nobody)
        fail(name(who) + " asked with nobody there");
    const FileState now = numbers();
    note(name(who) + " asks; Numbers.txt holds " + (now.kind == FileState::File ? account(now.bytes) : "no file"));
    switch (c.plan.answer) {
    case AnswerPlan::Replace:
        // what the question was about, and only that: what the copy read
        // (the name may hold another file by now, and again its own later)
        if (c.lastRead)
            c.allowed.push_back(*c.lastRead);
        else if (now.kind == FileState::File)
            c.allowed.push_back(now.bytes);
        c.answer = int(NumbersKeeper::Answer::Replace);
        break;
    case AnswerPlan::KeepBoth:
        c.answer = int(NumbersKeeper::Answer::KeepBoth);
        break;
    case AnswerPlan::Cancel:
        c.answer = int(NumbersKeeper::Answer::Cancel);
        break;
    case AnswerPlan::SignalUnderTheBox:
        // the session ends under the question: it is called off, and the
        // window saves on its own
        c.signalled = true;
        c.answer = int(NumbersKeeper::Answer::Cancel);
        break;
    }
}

void Runner::onDone(int who, const Frame &frame)
{
    Copy &c = m_copies[size_t(who)];
    settle(who);
    c.run = Copy::Idle;
    c.shown = frame.fields.at(4);
    c.known = frame.fields.at(5);
    const Copy::Command command = c.command;
    c.command = Copy::None;
    switch (command) {
    case Copy::Show: {
        c.window = Copy::Shown;
        note(name(who) + " shows " + (c.showed.empty() ? "no file's groups" : account(c.showed.back())));
        for (const QByteArray &path : c.toClean) {
            struct stat st {};
            if (::lstat(path.constData(), &st) == 0)
                fail(name(who) + "'s show left " + rel(path) + ", what a save killed two days ago left");
        }
        break;
    }
    case Copy::Edit: {
        const std::map<QByteArray, QString> shows = ownRead(c.shown);
        for (const auto &[key, value] : c.typed)
            if (key == "lottonumber" ? ownNumber(shows.at(key)) != ownNumber(value) : shows.at(key) != value)
                fail(name(who) + " shows " + key.toStdString() + '=' + quoted(shows.at(key).toUtf8()) +
                     " where the user typed " + quoted(value.toUtf8()));
        break;
    }
    case Copy::Close:
        closed(who, frame.fields.at(0), QString::fromUtf8(frame.fields.at(1)), frame.fields.at(2),
               QString::fromUtf8(frame.fields.at(3)));
        break;
    case Copy::None:
        fail(name(who) + " said it was done with nothing to do");
        break;
    }
}

void Runner::closed(int who, const QByteArray &what, const QString &message, const QByteArray &copy,
                    const QString &error)
{
    Copy &c = m_copies[size_t(who)];
    const bool user = c.plan.asker == Asker::User;
    if (c.calls > 0) {
        c.wrote.push_back(c.bytes);
        m_tried.push_back(c.bytes);
    }
    for (auto &[path, temporary] : m_temporaries)
        if (temporary.owner == who && !temporary.ownerGone)
            leaveForCleanUp(who, path, temporary);
    // a replacement made and not undone stands, unless what it replaced
    // waits for the clean-up (it could not be swapped back)
    for (const Replacement &replacement : c.replacements) {
        if (replacement.failure.empty())
            continue;
        const bool waits =
            std::find(c.leftBytes.begin(), c.leftBytes.end(), replacement.bytes) != c.leftBytes.end() ||
            std::find(c.leftEntries.begin(), c.leftEntries.end(), replacement.ino) != c.leftEntries.end();
        if (waits)
            note(replacement.failure + "; it could not swap it back, and left it for the clean-up");
        else
            fail(replacement.failure);
    }
    c.replacements.clear();
    c.letGo.clear();
    c.leftBytes.clear();
    c.leftEntries.clear();

    if (what == "cancelled") {
        if (c.signalled) {
            note(name(who) + "'s question called off by a signal");
            close(who, Asker::Nobody, nullptr);
            return;
        }
        note(name(who) + "'s close called off");
        ++g_tally.calledOff;
        if (!user)
            fail(name(who) + "'s unattended close was called off");
        return;
    }
    if (what == "error" && user) {
        note(name(who) + "'s close failed: " + error.toStdString() + "; the window stays");
        ++g_tally.errors;
        return;
    }

    // the window is gone: what it showed must be somewhere. What the user
    // typed counts; the defaults of a window that read no file do not
    const bool typed = c.window == Copy::Shown && c.shown != c.known;
    c.window = Copy::Ended;
    const std::string groups = name(who) + "'s groups " + account(c.bytes);
    // in Numbers.txt as the close last looked at it (another program may
    // have removed it since), or now
    const FileState now = numbers();
    const bool held = c.heldAtLook || (now.kind == FileState::File && holdsGroups(now.bytes, c.bytes));
    if (what == "error") {
        note(name(who) + " ended unattended with the error \"" + error.toStdString() + '"');
        if (typed && !held)
            fail(groups + " are nowhere: its unattended close raised \"" + error.toStdString() +
                 "\" and Numbers.txt does not hold them");
    } else if (what == "written") {
        note(name(who) + " wrote Numbers.txt");
        ++g_tally.written;
        if (!c.placed)
            fail(name(who) + " says it wrote " + account(c.bytes) +
                 " into Numbers.txt, which its rename did not leave holding them");
    } else if (what == "side copy") {
        const QByteArray path = absolute(copy);
        note(name(who) + " kept its groups in " + rel(path));
        ++g_tally.sideCopies;
        if (path.endsWith(" 2).txt") || path.endsWith(" 3).txt"))
            ++g_tally.sameSecond;
        if (stateOf(path).kind != FileState::File || readAll(path) != c.bytes)
            fail(name(who) + " says " + account(c.bytes) + " are in " + rel(path) + ", which holds " +
                 account(readAll(path)));
        if (!message.contains(QFile::decodeName(nameOf(path))))
            fail(name(who) + "'s message names another file than " + rel(path) + ": " + message.toStdString());
        const auto same =
            std::find_if(m_sideCopies.begin(), m_sideCopies.end(), [&](const SideCopy &s) { return s.path == path; });
        if (same == m_sideCopies.end())
            m_sideCopies.push_back({who, path, c.bytes});
        else if (same->who != who || same->bytes != c.bytes)
            fail(name(who) + " and " + name(same->who) + " name the same side copy " + rel(path));
    } else if (what == "log only") {
        note(name(who) + " could keep its groups only in the log");
        ++g_tally.logOnly;
        if (!message.contains(QString::fromUtf8(c.bytes)))
            fail(groups + " are nowhere: no side copy, and the message does not hold them");
    } else if (what == "nothing") {
        note(name(who) + " had nothing to save");
        ++g_tally.nothing;
        if (typed && !held)
            fail(groups + " are nowhere: its close saved nothing, and Numbers.txt holds " +
                 (now.kind == FileState::File ? account(now.bytes) : "no file"));
    } else {
        fail(name(who) + " ended its close with " + what.toStdString());
    }
    if (c.plan.signalAfter && user && (what == "side copy" || what == "log only")) {
        // the window still stands under the message
        c.window = Copy::Shown;
        note("a signal under " + name(who) + "'s message");
        close(who, Asker::Nobody, nullptr);
    }
}

void Runner::kill(int who)
{
    Copy &c = m_copies[size_t(who)];
    if (c.pid <= 0)
        return;
    const bool atCall = c.run == Copy::Paused && c.atCall;
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, nullptr, 0);
    c.pid = -1;
    ::close(c.to);
    ::close(c.from);
    c.to = c.from = -1;
    ++g_tally.kills;
    if (atCall)
        ++g_tally.killsAt[size_t(c.call)];
    note(name(who) + " killed" + (atCall ? " before its "s + SaveCallName(c.call) + ' ' + rel(c.path) : ""s));
    // a replacement made and not undone stands, unless what it replaced
    // waits under the copy's temporary name, for the clean-up to make it a
    // side copy
    std::vector<QByteArray> swappedOut;
    for (const Replacement &replacement : c.replacements) {
        struct stat st {};
        const bool exists = ::lstat(replacement.dest.constData(), &st) == 0;
        if (replacement.failure.empty() || (exists == replacement.existed && st.st_ino == replacement.ino))
            continue;
        // (or under the name it let go of, before it was killed)
        const bool waits =
            std::any_of(m_temporaries.begin(), m_temporaries.end(),
                        [&](const auto &t) {
                            return t.second.owner == who && !t.second.ownerGone &&
                                   readAll(t.first) == replacement.bytes;
                        }) ||
            std::find(c.leftBytes.begin(), c.leftBytes.end(), replacement.bytes) != c.leftBytes.end() ||
            std::find(c.leftEntries.begin(), c.leftEntries.end(), replacement.ino) != c.leftEntries.end();
        if (waits) {
            swappedOut.push_back(replacement.bytes);
            note(replacement.failure + "; killed before it could swap it back");
        } else {
            fail(replacement.failure);
        }
    }
    c.replacements.clear();
    c.letGo.clear();
    c.leftBytes.clear();
    c.leftEntries.clear();
    if (c.command == Copy::Close && c.calls > 0) {
        c.wrote.push_back(c.bytes);
        m_tried.push_back(c.bytes);
    }
    // a side copy complete under its temporary name, about to get its own
    const bool naming = atCall && c.command == Copy::Close &&
                        (c.call == SaveCall::Link || (c.call == SaveCall::Rename && isSideCopyName(nameOf(c.path))));
    int left = 0;
    for (auto &[path, temporary] : m_temporaries)
        if (temporary.owner == who && !temporary.ownerGone) {
            temporary.ownerGone = true;
            ++left;
            const QByteArray bytes = readAll(path);
            if ((naming && bytes == c.bytes) ||
                std::find(swappedOut.begin(), swappedOut.end(), bytes) != swappedOut.end()) {
                temporary.rescue = true;
                temporary.bytes = bytes;
                m_rescued.push_back(bytes);
            }
        }
    if (left > 1)
        fail("a killed save left more than its one temporary file");
    c.run = Copy::Gone;
    c.window = Copy::Killed;
    c.command = Copy::None;
}

// Two days older, to a clock ahead: the file under a temporary name, unless
// what stands there is the user's (a folder or link swapped out), whose
// times are not the model's to change.
bool Runner::ageTemporary(const QByteArray &path) const
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 ||
        std::any_of(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.ino == st.st_ino; }))
        return false;
    return age(path);
}

// A temporary file its writer is done with: a file swapped out that could
// not be swapped back is someone's groups, kept for the clean-up to make a
// side copy of; anything else is a temporary the save failed to remove.
void Runner::leaveForCleanUp(int who, const QByteArray &path, Temporary &temporary)
{
    temporary.ownerGone = true;
    // a folder or link of the user's, or one another program put in
    // Numbers.txt's place, that it swapped out and could not swap back: the
    // next start puts it back where the name is free (or holds a file)
    const Copy &c = m_copies[size_t(who)];
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode) &&
        (std::any_of(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.ino == st.st_ino; }) ||
         std::any_of(c.replacements.begin(), c.replacements.end(),
                     [&](const Replacement &r) { return r.existed && r.ino == st.st_ino; }))) {
        note(name(who) + " left " + rel(path) + ", the folder or link it swapped out, for the next start");
        m_copies[size_t(who)].leftEntries.push_back(st.st_ino);
        return;
    }
    const QByteArray bytes = readAll(path);
    // or its own new file, swapped back, when it could not look at what
    // came back (it might have been another's): the clean-up makes it a
    // side copy
    const bool own = !bytes.isEmpty() && bytes == c.bytes;
    if (nameOf(path).contains(".quillora-swap-") &&
        (own || std::find(m_replaced.begin(), m_replaced.end(), bytes) != m_replaced.end())) {
        note(name(who) + " left " + rel(path) + (own ? ", its own new file," : ", the file it swapped out,") +
             " for the clean-up");
        temporary.rescue = true;
        temporary.bytes = bytes;
        m_rescued.push_back(bytes);
        m_copies[size_t(who)].leftBytes.push_back(bytes);
    } else {
        fail(name(who) + "'s finished save left its temporary file " + rel(path));
    }
}

// Whether an entry may have been made, removed or renamed in the folders
// since their last listing: the kernel has queued its event by the time the
// call that made it returns, so a listing with none since is the same.
bool Runner::foldersMayHaveChanged()
{
    if (m_watch < 0)
        return true;
    bool changed = std::exchange(m_stale, false);
    char events[4096];
    while (::read(m_watch, events, sizeof events) > 0)
        changed = true;
    // the state folder and the fallback folder in it are made late (by a
    // copy or the user), and are watched once they are there
    if (changed)
        for (const QByteArray &folder : {m_state, m_fallback})
            ::inotify_add_watch(m_watch, folder.constData(), kFolderEvents);
    return changed;
}

// Temporary files come and go only by their own copy's calls; one whose
// copy is gone may be removed by a show's clean-up. A writer lets go of a
// file swapped out once it holds neither that file's lock nor its folder's:
// from then on the clean-up may take it, and the writer must not touch it.
void Runner::scanTemporaries(int actor)
{
    for (auto &[path, temporary] : m_temporaries) {
        if (temporary.ownerGone || temporary.owner < 0 || !nameOf(path).contains(".quillora-swap-"))
            continue;
        Copy &owner = m_copies[size_t(temporary.owner)];
        struct stat file {};
        struct stat folder {};
        if (owner.run == Copy::Gone || owner.command != Copy::Close || ::lstat(path.constData(), &file) != 0 ||
            ::stat(folderOf(path).constData(), &folder) != 0)
            continue;
        if (!lockedBy(file.st_ino, owner.pid) && !lockedBy(folder.st_ino, owner.pid)) {
            temporary.letGo = true;
            owner.letGo.push_back(path);
            ++g_tally.letGo;
            leaveForCleanUp(temporary.owner, path, temporary);
        }
    }

    if (!foldersMayHaveChanged())
        return;
    std::set<QByteArray> now;
    for (const QByteArray &folder : {m_working, m_elsewhere, m_fallback})
        for (const QByteArray &entry : entriesOf(folder)) {
            const QByteArray path = folder + '/' + entry;
            if (isTemporaryName(entry) &&
                std::none_of(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.path == path; }))
                now.insert(path);
        }
    const std::string who = actor >= 0 ? name(actor) : "another program"s;
    for (auto it = m_temporaries.begin(); it != m_temporaries.end();) {
        if (now.count(it->first)) {
            ++it;
            continue;
        }
        const Temporary &temporary = it->second;
        const Copy &owner = m_copies[size_t(std::max(temporary.owner, 0))];
        const bool waiting = (owner.run == Copy::Paused && owner.atCall) || owner.run == Copy::Blocked;
        // the writer about to lock it (or waiting for the lock the clean-up
        // holds), or giving it up unlocked after its lock failed
        const bool unlocked =
            owner.path == it->first && ((waiting && owner.call == SaveCall::Lock) ||
                                        (owner.run == Copy::Paused && owner.atCall && owner.call == SaveCall::Unlink &&
                                         !lockedBy(temporary.ino, owner.pid)));
        if (!temporary.ownerGone && temporary.owner != actor && unlocked) {
            // made and not locked by its writer: to a clock ahead, a
            // leftover (the window docs/safety.md names). Counted; what
            // the writer then says is judged as any close's end
            ++g_tally.removedBeforeLock;
            note(who + " removed " + rel(it->first) + ", which " + name(temporary.owner) + " holds no lock on");
        } else if (!temporary.ownerGone && temporary.owner != actor) {
            fail(who + " removed " + rel(it->first) + ", the temporary file of " + name(temporary.owner) +
                 ", which is still writing it");
        } else if (temporary.ownerGone) {
            if (actor < 0 || m_copies[size_t(actor)].command != Copy::Show)
                fail(who + " removed " + rel(it->first) + ", what a killed save left, outside a clean-up");
            ++g_tally.cleaned;
            if (temporary.rescue) {
                bool kept = false;
                for (const QByteArray &folder : {m_working, m_elsewhere, m_fallback})
                    for (const QByteArray &entry : entriesOf(folder))
                        kept = kept || (!isTemporaryName(entry) && readAll(folder + '/' + entry) == temporary.bytes);
                if (!kept)
                    fail(who + " removed " + rel(it->first) + ", the complete side copy of a killed save (" +
                         account(temporary.bytes) + "), and nothing else holds it");
            }
        }
        it = m_temporaries.erase(it);
    }
    for (const QByteArray &path : now) {
        if (!m_temporaries.count(path)) {
            if (actor < 0)
                fail("a temporary file nobody made: " + rel(path));
            m_temporaries[path].owner = actor;
        }
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0)
            m_temporaries[path].ino = st.st_ino;
    }
}

void Runner::logout()
{
    const auto open = [&](const Copy &c) { return c.window == Copy::New || c.window == Copy::Shown; };
    for (int round = 0; round < 5000; ++round) {
        for (int who = 0; who < int(m_copies.size()); ++who) {
            Copy &c = m_copies[size_t(who)];
            if (c.run == Copy::Idle && open(c))
                close(who, Asker::Nobody, nullptr);
        }
        std::vector<int> paused;
        for (int who = 0; who < int(m_copies.size()); ++who)
            if (m_copies[size_t(who)].run == Copy::Paused)
                paused.push_back(who);
        if (paused.empty()) {
            const bool blocked =
                std::any_of(m_copies.begin(), m_copies.end(), [](const Copy &c) { return c.run == Copy::Blocked; });
            if (!blocked)
                return;
            // none can go on: each waits for a lock another holds, or a
            // woken one has not spoken yet
            for (int tries = 0; tries < 1000 && paused.empty(); ++tries) {
                ::usleep(1000);
                wakeBlocked(-1);
                for (int who = 0; who < int(m_copies.size()); ++who)
                    if (m_copies[size_t(who)].run == Copy::Paused)
                        paused.push_back(who);
            }
            if (paused.empty()) {
                fail("the copies wait for each other's locks for ever");
                return;
            }
        }
        const size_t pick =
            size_t(round) < m_schedule.logout.size() ? size_t(m_schedule.logout[size_t(round)]) : size_t(round);
        advance(paused[pick % paused.size()]);
    }
    fail("the logout never ends");
}

// A file's bytes as the groups they hold, as the test reads them.
std::string Runner::account(const QByteArray &bytes) const
{
    if (bytes.isEmpty() || !bytes.contains('='))
        return quoted(bytes.left(160)) + (bytes.size() > 160 ? "..." : "");
    const std::map<QByteArray, QString> values = ownRead(bytes);
    std::string out = "{";
    for (const QByteArray &key : ownKeys())
        if (key != "lottonumber" && !values.at(key).isEmpty())
            out += key.toStdString() + '=' + quoted(values.at(key).toUtf8()) + ", ";
    out += "max " + std::to_string(ownNumber(values.at("lottonumber"))) + '}';
    const auto known = std::find(m_tried.begin(), m_tried.end(), bytes);
    if (known == m_tried.end() &&
        std::none_of(m_copies.begin(), m_copies.end(), [&](const Copy &c) { return c.bytes == bytes; }))
        out += " in " + std::to_string(bytes.size()) + " bytes of another program's";
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        out += ", and after a NUL " + quoted(bytes.mid(nul + 1).left(80));
    return out;
}

void Runner::keep(const QByteArray &path)
{
    Kept kept;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return;
    kept.path = path;
    kept.type = st.st_mode & S_IFMT;
    kept.mtime = st.st_mtim;
    kept.ino = st.st_ino;
    if (S_ISREG(st.st_mode)) {
        kept.bytes = readAll(path);
    } else if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        kept.bytes = QByteArray(target, n > 0 ? n : 0);
    }
    m_kept.push_back(kept);
    m_stale = true;
}

// The user's entry that stood under that name and is gone from it (with
// what a folder held): by what stood there, not by the name, which may hold
// a copy's new file while the user's folder or link waits under the
// writer's temporary name.
void Runner::forget(const QByteArray &path, ino_t ino)
{
    m_stale = true;
    const bool folder = std::any_of(m_kept.begin(), m_kept.end(),
                                    [&](const Kept &k) { return k.path == path && k.ino == ino && k.type == S_IFDIR; });
    m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(),
                                [&](const Kept &k) {
                                    return (k.path == path && k.ino == ino) ||
                                           (folder && k.path.startsWith(path + '/'));
                                }),
                 m_kept.end());
}

void Runner::removeNumbers()
{
    const QByteArray path = numbersPath();
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        for (const QByteArray &entry : entriesOf(path))
            ::unlink((path + '/' + entry).constData());
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
    forget(path, st.st_ino);
}

void Runner::third(const Third &third)
{
    const QByteArray path = numbersPath();
    struct stat st {};
    const bool folder = ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    note(sched::describe(third));
    // another program between a copy's look and its rename
    for (const Copy &c : m_copies)
        if (c.command == Copy::Close && busy(c) && c.looked && !c.renamed)
            m_betweenLookAndRename = true;
    switch (third.op) {
    case ThirdOp::Write:
        if (!folder)
            writeAll(path, contentBytes(third.content));
        break;
    case ThirdOp::Replace:
        if (!folder) {
            const QByteArray part = m_working + "/Numbers.txt.part";
            writeAll(part, contentBytes(third.content));
            struct stat replaced {};
            const bool there = ::lstat(path.constData(), &replaced) == 0;
            if (::rename(part.constData(), path.constData()) == 0) {
                if (there)
                    forget(path, replaced.st_ino); // a link is replaced, not written through
            } else {
                ::unlink(part.constData());
            }
        }
        break;
    case ThirdOp::Delete:
        removeNumbers();
        break;
    case ThirdOp::AfterNul: {
        const FileState now = numbers();
        if (now.kind != FileState::File)
            break;
        const qsizetype nul = now.bytes.indexOf('\0');
        const QByteArray junk = QByteArray::fromStdString(kJunk[third.content.junk]);
        QByteArray changed = nul < 0 ? now.bytes + '\0' + junk : now.bytes.left(nul + 1) + junk;
        if (changed == now.bytes)
            changed += 'x';
        writeAll(path, changed);
        break;
    }
    case ThirdOp::Link:
        removeNumbers();
        if (stateOf(linkTarget()).kind == FileState::Absent && !third.content.groups.cells.empty())
            writeAll(linkTarget(), contentBytes(third.content));
        if (::symlink(linkTarget().constData(), path.constData()) == 0)
            keep(path);
        break;
    case ThirdOp::Folder:
        removeNumbers();
        if (::mkdir(path.constData(), 0755) == 0) {
            writeAll(path + "/inside.txt", "the user's own");
            age(path + "/inside.txt");
            age(path);
            keep(path);
            keep(path + "/inside.txt");
        }
        break;
    case ThirdOp::ReadOnly:
        if (!folder)
            ::chmod(path.constData(), 0444);
        break;
    }
    scanTemporaries(-1);
}

void Runner::userFile(const UserFile &file)
{
    const UserFileKind &kind = kUserFiles[file.kind % kUserFileKinds];
    const QByteArray folder = file.where == Where::Working     ? m_working
                              : file.where == Where::Elsewhere ? m_elsewhere
                                                               : m_fallback;
    if (file.where == Where::Fallback) {
        ::mkdir(m_state.constData(), 0700);
        ::mkdir(m_fallback.constData(), 0700);
    }
    const QByteArray path = folder + '/' + kind.name;
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0)
        return;
    switch (kind.type) {
    case UserFileKind::File:
        writeAll(path, "the user's own " + QByteArray(kind.name), O_CREAT | O_EXCL);
        break;
    case UserFileKind::Folder:
        ::mkdir(path.constData(), 0755);
        writeAll(path + "/mine.txt", "the user's own");
        age(path + "/mine.txt");
        keep(path + "/mine.txt");
        break;
    case UserFileKind::Link:
        [[maybe_unused]] const int rc = ::symlink("Numbers.txt.backup", path.constData());
        break;
    }
    age(path);
    keep(path);
    ++g_tally.userFiles;
    note(std::string("the user's own ") + rel(path));
}

// A folder or a link of the user's that a copy killed right after its
// exchange left under its temporary name.
bool Runner::waitsForTheNextStart() const
{
    for (const auto &[path, temporary] : m_temporaries) {
        struct stat st {};
        if (temporary.ownerGone && ::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode) &&
            std::any_of(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.ino == st.st_ino; }))
            return true;
    }
    return false;
}

// Where an entry of the user's at Numbers.txt (or in the folder there)
// waits under a killed or failed save's temporary name, when something
// other than a plain file took the name after the exchange swapped it out:
// no start puts it back over that, nor removes it.
std::optional<QByteArray> Runner::hiddenAt(const Kept &kept) const
{
    const QByteArray numbers = numbersPath();
    struct stat st {};
    if ((kept.path != numbers && !kept.path.startsWith(numbers + '/')) || ::lstat(numbers.constData(), &st) != 0 ||
        S_ISREG(st.st_mode))
        return std::nullopt;
    for (const auto &[path, temporary] : m_temporaries) {
        const QByteArray moved = path + kept.path.mid(numbers.size());
        if (temporary.ownerGone && ::lstat(moved.constData(), &st) == 0 && st.st_ino == kept.ino)
            return moved;
    }
    return std::nullopt;
}

void Runner::finalChecks()
{
    for (const SideCopy &copy : m_sideCopies)
        if (stateOf(copy.path).kind != FileState::File || readAll(copy.path) != copy.bytes)
            fail(name(copy.who) + "'s side copy " + rel(copy.path) + " no longer holds its groups: it holds " +
                 account(readAll(copy.path)));

    for (const Kept &kept : m_kept) {
        const std::optional<QByteArray> hidden = hiddenAt(kept);
        if (hidden && kept.path == numbersPath()) {
            ++g_tally.leftHidden;
            note("the user's " + rel(kept.path) + " stays hidden as " + rel(*hidden) +
                 ": something other than a plain file took its name");
        }
        const QByteArray where = hidden.value_or(kept.path);
        struct stat st {};
        if (::lstat(where.constData(), &st) != 0) {
            fail("the user's " + rel(kept.path) + " was removed");
            continue;
        }
        QByteArray bytes;
        if (S_ISREG(st.st_mode)) {
            bytes = readAll(where);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(where.constData(), target, sizeof target);
            bytes = QByteArray(target, n > 0 ? n : 0);
        }
        const char *what = (st.st_mode & S_IFMT) != kept.type ? "its kind"
                           : st.st_ino != kept.ino            ? "another in its place"
                           : bytes != kept.bytes              ? "its content or target"
                           : st.st_mtim.tv_sec != kept.mtime.tv_sec || st.st_mtim.tv_nsec != kept.mtime.tv_nsec
                               ? "its time"
                               : nullptr;
        if (what)
            fail("the user's " + rel(kept.path) + " was changed (" + what + ")");
    }

    // every complete side copy a killed save left is somewhere still
    for (const auto &[path, temporary] : m_temporaries)
        if (temporary.rescue && readAll(path) != temporary.bytes)
            fail("the complete side copy a killed save left in " + rel(path) + " no longer holds its groups");

    // nothing but the user's, the side copies and what kills left
    const auto listed = [&](const QByteArray &path) {
        return std::any_of(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.path == path; }) ||
               std::any_of(m_sideCopies.begin(), m_sideCopies.end(),
                           [&](const SideCopy &c) { return c.path == path; }) ||
               m_temporaries.count(path) > 0;
    };
    for (const QByteArray &folder : {m_working, m_elsewhere, m_fallback})
        for (const QByteArray &entry : entriesOf(folder)) {
            const QByteArray path = folder + '/' + entry;
            if ((entry == "Numbers.txt" && folder != m_fallback) || listed(path))
                continue;
            // a side copy a failed or killed save made before its end, or
            // the clean-up made of what one left (beside a link's target too)
            const QByteArray bytes = readAll(path);
            const auto among = [&](const std::vector<QByteArray> &list) {
                return std::find(list.begin(), list.end(), bytes) != list.end();
            };
            if (isSideCopyName(entry) && (among(m_tried) || among(m_replaced) || among(m_rescued)))
                continue;
            fail("a file nobody accounts for: " + rel(path) + " holding " + account(bytes));
        }
    for (const QByteArray &folder : {m_working + "/Numbers.txt"})
        for (const QByteArray &entry : entriesOf(folder))
            if (!listed(folder + '/' + entry))
                fail("a file nobody accounts for: " + rel(folder + '/' + entry));
    for (const QByteArray &entry : entriesOf(m_state))
        if (entry != "quillora")
            fail("a file nobody accounts for: state/" + entry.toStdString());
    for (const QByteArray &entry : entriesOf(QFile::encodeName(m_root->path())))
        if (entry != "work" && entry != "elsewhere" && entry != "state")
            fail("a file nobody accounts for: " + entry.toStdString());
}

// How often, at least, each meeting is reached in 1,000 schedules: a model
// that no longer reaches one would pass without looking at it. (Seen in
// 10,000 against the locked, exchanging protocol: 6,709, 190 and 94.)
struct Coverage {
    const char *what;
    long Tally::*count;
    double per1000;
};
const Coverage kCoverage[] = {
    {"schedules with two copies inside their saves at once", &Tally::insideOneSave, 300},
    {"schedules with another program between a copy's look and its rename", &Tally::betweenLookAndRename, 8},
    {"schedules with a clock ahead while a temporary file exists", &Tally::skewOverTemporary, 4},
};
// Kills before each kind of call the protocol makes at least 50 times in
// 1,000 schedules (the fallback folder's mkdir comes only after a failure,
// and is counted, not required). Seen: 2.2 or more in 1,000 for each.
constexpr double kKillsPer1000 = 0.5;
constexpr double kCallsToRequireKills = 50;

// ------------------------------------------------------------ the workers

// A run's schedules are numbered from 0. The i-th is RapidCheck's i-th case
// of the run's seed (the right half of the seed's i-th split, at the size
// RapidCheck gives the i-th of that count), so that a seed and a count give
// the same schedules however many workers share them, and any one can run
// alone. A worker takes them in rising order: its draws go on from the last.
class Draws {
public:
    explicit Draws(uint64_t seed) : m_left(seed) {}
    rc::Random at(long index)
    {
        rc::Random right;
        for (; m_taken <= index; ++m_taken)
            right = m_left.split();
        return right;
    }

private:
    rc::Random m_left;
    long m_taken = 0;
};

int sizeFor(long count, long index, int maxSize)
{
    const long sizes = maxSize + 1;
    const long regular = (count / sizes) * sizes;
    if (index < regular)
        return int(index % sizes);
    const long rest = count - regular;
    return rest == 1 ? 0 : int(((index % sizes) * maxSize) / (rest - 1));
}

// What a kept schedule is kept for: a line of what happened that holds
// this text (empty: anything), so that a change of the generators that
// draws another schedule from its seed and index fails, and says so.
std::string g_reach;

// One schedule, drawn by RapidCheck: its failures, each a sentence, then
// what happened. QUILLORA_SCHEDULE_ONLY narrows what counts.
void checkOne()
{
    const Schedule schedule = *genSchedule();
    Runner runner(schedule);
    std::vector<std::string> failures = runner.run();
    if (!g_reach.empty() && std::none_of(runner.trace().begin(), runner.trace().end(), [](const std::string &line) {
            return line.find(g_reach) != std::string::npos;
        }))
        failures.push_back("the schedule no longer comes to what it was kept for: \"" + g_reach + '"');
    const QString only = qEnvironmentVariable("QUILLORA_SCHEDULE_ONLY");
    const bool but = only.startsWith(u'!');
    const QStringList texts = only.mid(but ? 1 : 0).split(u'|', Qt::SkipEmptyParts);
    const auto named = [&](const std::string &failure) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const QString &text) { return failure.find(text.toStdString()) != std::string::npos; });
    };
    if (!texts.isEmpty() &&
        std::none_of(failures.begin(), failures.end(), [&](const std::string &f) { return named(f) != but; }))
        failures.clear();
    if (failures.empty())
        return;
    std::string message;
    for (const std::string &failure : failures)
        message += failure + '\n';
    message += "What happened:\n";
    for (const std::string &line : runner.trace())
        message += "  " + line + '\n';
    RC_FAIL(message);
}

// What the workers share: the next schedule to take, whether to stop (one
// failed), and the schedule each is running (to name a worker that dies).
struct Shared {
    std::atomic<long> next{0};
    std::atomic<bool> stop{false};
    std::atomic<long> *running = nullptr; // one a worker, after this
};
static_assert(std::atomic<long>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "shared between processes");

struct Plan {
    uint64_t seed = 0;
    long count = 0;          // the run's schedules
    long first = 0, end = 0; // the indices to run
    int maxSize = 100;
};

// The frames from a worker: 'F' a schedule failed (its index, its failures),
// 'S' the shortest schedule that still fails (its index, the shrinks, the
// schedule, its failures and what happened), 'T' the worker's end (the
// schedules that kept everything, its tally).
[[noreturn]] void workerMain(int out, const Plan &plan, Shared *shared, int worker)
{
    const rc::detail::Property property = rc::detail::toProperty(checkOne);
    Draws draws(plan.seed);
    long kept = 0;
    while (!shared->stop.load()) {
        const long index = shared->next.fetch_add(1);
        if (index >= plan.end)
            break;
        shared->running[worker].store(index);
        const auto shrinkable = property(draws.at(index), sizeFor(plan.count, index, plan.maxSize));
        const rc::detail::CaseDescription found = shrinkable.value();
        if (found.result.type != rc::detail::CaseResult::Type::Failure) {
            ++kept;
            continue;
        }
        shared->stop.store(true);
        // its failures, without where RapidCheck was told of them, nor
        // what happened (the shortest schedule's is shown)
        std::string first = found.result.description;
        first = first.substr(0, first.find("What happened:\n"));
        first = first.substr(first.find("step ") == std::string::npos ? 0 : first.find("step "));
        sendFrame(out, 'F', {QByteArray::number(qlonglong(index)), QByteArray::fromStdString(first)});
        // as RapidCheck shrinks: the first simpler schedule that still fails,
        // until none does
        auto best = shrinkable;
        int shrinks = 0;
        for (auto next = best.shrinks(); const auto shrink = next.next();) {
            if (shrink->value().result.type != rc::detail::CaseResult::Type::Failure)
                continue;
            best = *shrink;
            next = best.shrinks();
            ++shrinks;
        }
        const rc::detail::CaseDescription shortest = best.value();
        std::string shown;
        for (const auto &[type, value] : shortest.example())
            shown += value + '\n';
        sendFrame(out, 'S',
                  {QByteArray::number(qlonglong(index)), QByteArray::number(shrinks), QByteArray::fromStdString(shown),
                   QByteArray::fromStdString(shortest.result.description)});
        break;
    }
    shared->running[worker].store(-1);
    sendFrame(
        out, 'T',
        {QByteArray::number(qlonglong(kept)), QByteArray(reinterpret_cast<const char *>(&g_tally), sizeof g_tally)});
    ::_exit(0);
}

// The tallies of the workers, summed.
void add(Tally &sum, const QByteArray &bytes)
{
    static_assert(std::is_trivially_copyable_v<Tally> && sizeof(Tally) % sizeof(long) == 0, "a tally is longs");
    if (bytes.size() != qsizetype(sizeof(Tally)))
        return;
    std::array<long, sizeof(Tally) / sizeof(long)> from{}, to{};
    std::memcpy(from.data(), bytes.constData(), sizeof(Tally));
    std::memcpy(to.data(), static_cast<const void *>(&sum), sizeof(Tally));
    for (size_t i = 0; i < from.size(); ++i)
        to[i] += from[i];
    std::memcpy(static_cast<void *>(&sum), to.data(), sizeof(Tally));
}

// As many workers as the CPUs this run may use (taskset's), unless told.
int workersFor(long schedules)
{
    long workers = qEnvironmentVariableIntValue("QUILLORA_SCHEDULE_WORKERS");
    if (workers <= 0) {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        workers = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    }
    return int(std::clamp(std::min(workers, schedules), 1L, 256L));
}

// The command that runs that one schedule again (and shrinks it again).
std::string replay(const Plan &plan, long index)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string command = "QUILLORA_SCHEDULE_SEED=" + std::to_string(plan.seed) +
                          " QUILLORA_SCHEDULES=" + std::to_string(plan.count) +
                          " QUILLORA_SCHEDULE_INDEX=" + std::to_string(index);
    if (qEnvironmentVariableIsSet("QUILLORA_SCHEDULE_ONLY"))
        command += " QUILLORA_SCHEDULE_ONLY='" + qEnvironmentVariable("QUILLORA_SCHEDULE_ONLY").toStdString() + '\'';
    return command + ' ' + (n > 0 ? std::string(self, size_t(n)) : "tst_schedules"s);
}

struct Outcome {
    long kept = 0;
    Tally tally;
    std::vector<std::string> failures; // each a line for the test's failure
};

// Runs the plan's schedules in that many worker processes, each taking the
// next schedule not yet taken; prints what a failing one reports as it comes.
Outcome runInWorkers(const Plan &plan, int workers)
{
    Outcome outcome;
    static_assert(alignof(Shared) >= alignof(std::atomic<long>), "the workers' schedules follow");
    const size_t bytes = sizeof(Shared) + sizeof(std::atomic<long>) * size_t(workers);
    void *memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        outcome.failures.push_back("no memory to share with the workers");
        return outcome;
    }
    Shared *shared = new (memory) Shared;
    shared->running = reinterpret_cast<std::atomic<long> *>(shared + 1);
    for (int w = 0; w < workers; ++w)
        new (&shared->running[w]) std::atomic<long>(-1);
    shared->next.store(plan.first);

    struct Worker {
        pid_t pid = -1;
        int from = -1;
        bool ended = false;
    };
    std::vector<Worker> pool(static_cast<size_t>(workers));
    // a worker's end, reaped as its pipe closes: one that did not tell its
    // tally died, and the others stop taking schedules
    const auto reap = [&](size_t w) {
        int status = 0;
        ::waitpid(pool[w].pid, &status, 0);
        pool[w].pid = -1;
        if (pool[w].ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return;
        shared->stop.store(true);
        const long index = shared->running[w].load();
        const std::string how = WIFSIGNALED(status) ? "with signal "s + ::strsignal(WTERMSIG(status))
                                                    : "with status " + std::to_string(WEXITSTATUS(status));
        std::string what = "worker " + std::to_string(w + 1) + " ended " + how;
        if (index >= 0)
            what += " in schedule " + std::to_string(index) + ": " + replay(plan, index);
        std::cerr << what << '\n' << std::flush;
        outcome.failures.push_back(what);
    };
    std::cerr.flush();
    for (int w = 0; w < workers; ++w) {
        int up[2];
        if (::pipe2(up, O_CLOEXEC) != 0) {
            outcome.failures.push_back("a worker could not be started");
            break;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const Worker &other : pool)
                if (other.from >= 0)
                    ::close(other.from);
            ::close(up[0]);
            workerMain(up[1], plan, shared, w);
        }
        ::close(up[1]);
        if (pid < 0) {
            ::close(up[0]);
            outcome.failures.push_back("a worker could not be started");
            break;
        }
        pool[size_t(w)] = {pid, up[0], false};
    }

    for (;;) {
        std::vector<pollfd> fds;
        std::vector<size_t> which;
        for (size_t w = 0; w < pool.size(); ++w)
            if (pool[w].from >= 0) {
                fds.push_back({pool[w].from, POLLIN, 0});
                which.push_back(w);
            }
        if (fds.empty())
            break;
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR)
            break;
        for (size_t k = 0; k < fds.size(); ++k) {
            if (!fds[k].revents)
                continue;
            Worker &worker = pool[which[k]];
            Frame frame;
            if (!recvFrame(worker.from, frame)) {
                ::close(worker.from);
                worker.from = -1;
                reap(which[k]);
                continue;
            }
            if (frame.type == 'F') {
                const long index = frame.fields.at(0).toLong();
                std::cerr << "schedule " << index << " of seed " << plan.seed << " lost something:\n"
                          << frame.fields.at(1).constData() << "runs alone with: " << replay(plan, index)
                          << "\n(finding the shortest schedule that still fails)\n"
                          << std::flush;
                shared->stop.store(true);
                outcome.failures.push_back("schedule " + std::to_string(index) +
                                           " lost something: " + replay(plan, index));
            } else if (frame.type == 'S') {
                const long index = frame.fields.at(0).toLong();
                std::cerr << "\nthe shortest schedule from schedule " << index << " that still fails (after "
                          << frame.fields.at(1).constData() << " shrinks):\n"
                          << frame.fields.at(2).constData() << '\n'
                          << frame.fields.at(3).constData() << "\nschedule " << index << " of seed " << plan.seed
                          << " runs alone with: " << replay(plan, index) << '\n'
                          << std::flush;
            } else if (frame.type == 'T') {
                outcome.kept += frame.fields.at(0).toLong();
                add(outcome.tally, frame.fields.at(1));
                worker.ended = true;
            }
        }
    }
    for (size_t w = 0; w < pool.size(); ++w)
        if (pool[w].pid > 0)
            reap(w);
    ::munmap(memory, bytes);
    return outcome;
}

} // namespace sched

class TestSchedules : public QObject {
    Q_OBJECT

private slots:
    // Every schedule a random seed found failing, with the seed, count and
    // index that draw it and what it came to, run alone in the quick loop.
    void keptSchedulesKeepEverything_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("reaches");
        const struct {
            const char *name;
            quint64 seed;
            int count, index;
            const char *reaches;
        } kept[] = {
            // the user's folder swapped out, another program's folder in
            // its place before the swap back: it stays hidden, nothing
            // else is taken for it
            {"a folder swapped out, another folder in its place", 16660431145698271134u, 10000, 6366,
             "stays hidden as"},
            // the user's folder swapped out, the copy's new file deleted by
            // another program before the swap back: the start puts it back
            {"a folder swapped out, the new file deleted meanwhile", 17416594824291967929u, 10000, 3921,
             "puts back the user's own"},
            // a link made between a show's first look and its listing: the
            // clean-up goes through the folder the look chose
            {"a link made between a show's look and its listing", 13545008936868129990u, 10000, 77,
             "goes through the folder of its first look"},
            // the close's look read the window's groups whole; another
            // program wrote into Numbers.txt, shorter, before its next read
            // found the end: nothing to save was right
            {"a write in place between a look's reads", 9560357143588570931u, 10000, 3818,
             "other program writes Numbers.txt in place"},
            // and the other way round: written into longer after the look's
            // first read, which its next read takes the rest of; the
            // question was about what it read, NUL and all
            {"a write in place between a look's reads, longer", 10675858420354568445u, 10000, 2450,
             "other program changes only what follows a NUL"},
            // a side copy's temporary taken by a start whose clock is ahead
            // before its writer locked it: the writer's rename fails and
            // its groups go to the fallback folder's side copy
            {"a temporary taken before its writer's lock", 5797340662958609805u, 10000, 1331, "holds no lock on"},
        };
        for (const auto &k : kept)
            QTest::newRow(k.name) << k.seed << k.count << k.index << QString::fromUtf8(k.reaches);
    }
    void keptSchedulesKeepEverything()
    {
        QFETCH(quint64, seed);
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(QString, reaches);
        std::signal(SIGPIPE, SIG_IGN);
        sched::Plan plan;
        plan.seed = seed;
        plan.count = count;
        plan.first = index;
        plan.end = index + 1;
        sched::g_reach = reaches.toStdString();
        const sched::Outcome outcome = sched::runInWorkers(plan, 1);
        sched::g_reach.clear();
        std::string lines;
        for (const std::string &failure : outcome.failures)
            lines += failure + '\n';
        QVERIFY2(outcome.failures.empty(), lines.c_str());
        QCOMPARE(outcome.kept, 1L);
    }

    void everyScheduleKeepsTheUsersGroupsAndFiles()
    {
        // a copy killed while the test writes to it is no reason to stop
        std::signal(SIGPIPE, SIG_IGN);
        sched::Plan plan;
        plan.seed = qEnvironmentVariableIsSet("QUILLORA_SCHEDULE_SEED")
                        ? qgetenv("QUILLORA_SCHEDULE_SEED").toULongLong()
                        : (uint64_t(std::random_device()()) << 32) | std::random_device()();
        plan.count =
            qEnvironmentVariableIsSet("QUILLORA_SCHEDULES") ? qEnvironmentVariableIntValue("QUILLORA_SCHEDULES") : 100;
        plan.first = 0;
        plan.end = plan.count;
        if (qEnvironmentVariableIsSet("QUILLORA_SCHEDULE_INDEX")) {
            plan.first = qEnvironmentVariableIntValue("QUILLORA_SCHEDULE_INDEX");
            plan.end = plan.first + 1;
        }
        const int workers = sched::workersFor(plan.end - plan.first);
        std::cerr << "schedules: " << plan.count << ", seed " << plan.seed;
        if (plan.end - plan.first == 1)
            std::cerr << ", only schedule " << plan.first;
        std::cerr << ", " << workers << " worker(s)\n";

        const sched::Outcome outcome = sched::runInWorkers(plan, workers);
        const sched::Tally &t = outcome.tally;
        std::cerr << "over " << t.schedules << " schedules run (and shrunk): " << t.copies
                  << " copies; ends: " << t.written << " written, " << t.sideCopies << " side copies (" << t.sameSecond
                  << " under \" 2\" or \" 3\"), " << t.logOnly << " kept in the log only, " << t.nothing
                  << " with nothing to save; " << t.calledOff << " closes called off, " << t.errors
                  << " refused with an error, " << t.asked << " questions, " << t.replaced
                  << " replacements of Numbers.txt judged, " << t.kills << " kills, " << t.faults << " failed calls, "
                  << t.blocked << " waits for a lock, " << t.writtenIntoTheExchange
                  << " writes in place lost between an exchange and its swap back, " << t.removedBeforeLock
                  << " temporary files removed that their writer had not locked (yet, or after its lock failed), "
                  << t.cleaned << " leftovers cleaned up, " << t.letGo
                  << " files swapped out left to the clean-up before their close ended, " << t.putBack
                  << " folders or links a killed exchange swapped out put back by a show, " << t.userFiles
                  << " user files\n";
        std::cerr << "calls (kills before them):";
        for (int kind = 0; kind < sched::kCallKinds; ++kind)
            std::cerr << ' ' << SaveCallName(SaveCall(kind)) << ' ' << t.calls[size_t(kind)] << " ("
                      << t.killsAt[size_t(kind)] << ')';
        std::cerr << '\n';
        for (const sched::Coverage &coverage : sched::kCoverage)
            std::cerr << coverage.what << ": " << t.*coverage.count << '\n';

        if (!outcome.failures.empty()) {
            std::string lines;
            for (const std::string &failure : outcome.failures)
                lines += failure + '\n';
            QFAIL(lines.c_str());
        }
        // the safety run reaches every meeting, or it proves nothing of it
        std::cerr << outcome.kept << " schedules kept everything\n";
        if (outcome.kept < 5000)
            return;
        const double thousands = double(outcome.kept) / 1000.0;
        for (const sched::Coverage &coverage : sched::kCoverage)
            QVERIFY2(t.*coverage.count >= long(coverage.per1000 * thousands),
                     qPrintable(QStringLiteral("%1: %2, fewer than %3")
                                    .arg(QString::fromUtf8(coverage.what))
                                    .arg(t.*coverage.count)
                                    .arg(long(coverage.per1000 * thousands))));
        for (int kind = 0; kind < sched::kCallKinds; ++kind)
            if (t.calls[size_t(kind)] >= long(sched::kCallsToRequireKills * thousands))
                QVERIFY2(t.killsAt[size_t(kind)] >= long(sched::kKillsPer1000 * thousands),
                         qPrintable(QStringLiteral("kills before a %1 call: %2, fewer than %3")
                                        .arg(QString::fromUtf8(SaveCallName(SaveCall(kind))))
                                        .arg(t.killsAt[size_t(kind)])
                                        .arg(long(sched::kKillsPer1000 * thousands))));
    }
};

QTEST_APPLESS_MAIN(TestSchedules)
#include "tst_schedules.moc"
