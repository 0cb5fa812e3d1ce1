// The save protocol under random schedules: two or three windows of the
// program on one Numbers.txt (each its own NumbersKeeper, as each would be
// its own process), another program that changes the file, the user's own
// files beside it, faults and kills at every step of a save, and other
// windows or the other program acting inside a save's steps. After each
// schedule: nothing the user typed is lost, the file is replaced only as
// the user allowed, the user's own files are as they were, and no two side
// copies share a name. A failure prints the seed and the shortest schedule
// that fails.
//   QUILLORA_SCHEDULES=n      how many schedules (100 when not set)
//   QUILLORA_SCHEDULE_SEED=s  the seed (a random one when not set)
#include "core/Exception.h"
#include "core/NumbersKeeper.h"
#include "core/TextFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <rapidcheck.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

enum class AnswerPlan { Replace, KeepBoth, Cancel, SignalUnderTheBox };
enum class Injection { None, Fault, FullDisk, Kill };
enum class InnerKind { None, Show, Close, Third };

// Something another window or program does inside a step of a save: before
// the save's write step number `at` (counted from 0 over the close).
struct Inner {
    InnerKind kind = InnerKind::None;
    int at = 0;
    int who = 0;
    Asker asker = Asker::Nobody;
    AnswerPlan answer = AnswerPlan::Replace;
    Third third;
};

struct ClosePlan {
    Asker asker = Asker::Nobody;
    AnswerPlan answer = AnswerPlan::Replace;
    // a signal while the message about a side copy is shown closes again
    bool signalAfter = false;
    int when = 0;
    Injection injection = Injection::None;
    int injectAt = 0;
    Inner inner;
};

enum class Act { Show, Edit, Third, UserFile, AgeLeftovers, Close };
struct Step {
    Act act = Act::Show;
    int who = 0;
    Groups groups;
    Third third;
    UserFile file;
    ClosePlan close;
};

struct Schedule {
    int instances = 2;
    std::vector<Step> steps;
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
    return QString::fromUtf8(cell.field == 0 ? kTexts[cell.text % std::size(kTexts)]
                                             : kNumbers[cell.text % std::size(kNumbers)]);
}

std::string describe(const Groups &groups)
{
    std::string out = "{";
    for (const Cell &cell : groups.cells)
        out += keyOf(cell).toStdString() + '=' + quoted(textOf(cell).toUtf8()) + ", ";
    return out + "max " + std::to_string(kMaxNumbers[groups.max % std::size(kMaxNumbers)]) + '}';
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
    }
    return {};
}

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
        return "window " + who + " shows";
    case Act::Edit:
        return "user edits window " + who + ": " + describe(step.groups);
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
    case Act::Close: {
        const ClosePlan &c = step.close;
        std::string out = "window " + who + " closes " + describeAsker(c.asker, c.answer);
        if (c.signalAfter)
            out += ", a signal under the message that follows";
        out += ", time " + std::to_string(c.when);
        static const char *const injections[] = {"", "a fault", "a full disk", "a kill"};
        if (c.injection != Injection::None)
            out += std::string("; ") + injections[int(c.injection)] + " at write step " + std::to_string(c.injectAt);
        if (c.inner.kind != InnerKind::None) {
            out += "; before write step " + std::to_string(c.inner.at) + ": ";
            const std::string other = '#' + std::to_string(c.inner.who + 1);
            switch (c.inner.kind) {
            case InnerKind::Show:
                out += "window " + other + " shows";
                break;
            case InnerKind::Close:
                out += "window " + other + " closes " + describeAsker(c.inner.asker, c.inner.answer);
                break;
            case InnerKind::Third:
                out += describe(c.inner.third);
                break;
            case InnerKind::None:
                break;
            }
        }
        return out;
    }
    }
    return {};
}

void showValue(const Schedule &schedule, std::ostream &os)
{
    os << schedule.instances << " windows:\n";
    for (size_t i = 0; i < schedule.steps.size(); ++i)
        os << "  " << (i + 1) << ". " << describe(schedule.steps[i]) << '\n';
    os << "  then every window still open is ended unattended (a logout)";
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
                                                                                             {1, ThirdOp::Folder}})),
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
    const auto inner = rc::gen::build<Inner>(
        rc::gen::set(&Inner::kind,
                     rc::gen::weightedElement<InnerKind>(
                         {{3, InnerKind::None}, {1, InnerKind::Show}, {3, InnerKind::Close}, {1, InnerKind::Third}})),
        rc::gen::set(&Inner::at, anyOf(0, 6)), rc::gen::set(&Inner::who, anyOf(0, 3)),
        rc::gen::set(&Inner::asker, rc::gen::element(Asker::Nobody, Asker::User)),
        rc::gen::set(&Inner::answer, genAnswer()), rc::gen::set(&Inner::third, genThird()));
    return rc::gen::build<ClosePlan>(
        rc::gen::set(&ClosePlan::asker, rc::gen::element(Asker::User, Asker::Nobody)),
        rc::gen::set(&ClosePlan::answer, genAnswer()),
        rc::gen::set(&ClosePlan::signalAfter, rc::gen::weightedElement<bool>({{4, false}, {1, true}})),
        rc::gen::set(&ClosePlan::when, rc::gen::weightedElement<int>({{4, 0}, {1, 1}})),
        rc::gen::set(
            &ClosePlan::injection,
            rc::gen::weightedElement<Injection>(
                {{5, Injection::None}, {2, Injection::Fault}, {1, Injection::FullDisk}, {2, Injection::Kill}})),
        rc::gen::set(&ClosePlan::injectAt, anyOf(0, 6)), rc::gen::set(&ClosePlan::inner, inner));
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
        {2, rc::gen::map(who, make(Act::Show))},
        {5, rc::gen::apply(
                [](int w, Groups groups) {
                    Step step;
                    step.act = Act::Edit;
                    step.who = w;
                    step.groups = std::move(groups);
                    return step;
                },
                who, genGroups())},
        {3, rc::gen::map(genThird(),
                         [](Third third) {
                             Step step;
                             step.act = Act::Third;
                             step.third = std::move(third);
                             return step;
                         })},
        {2, rc::gen::apply(
                [](int kind, Where where) {
                    Step step;
                    step.act = Act::UserFile;
                    step.file = {kind, where};
                    return step;
                },
                anyOf(0, kUserFileKinds),
                rc::gen::weightedElement<Where>({{3, Where::Working}, {1, Where::Elsewhere}, {1, Where::Fallback}}))},
        {2, rc::gen::map(rc::gen::just(0), make(Act::AgeLeftovers))},
        {5, rc::gen::apply(
                [](int w, ClosePlan close) {
                    Step step;
                    step.act = Act::Close;
                    step.who = w;
                    step.close = std::move(close);
                    return step;
                },
                who, genClose())},
    });
}

rc::Gen<Schedule> genSchedule()
{
    return rc::gen::build<Schedule>(
        rc::gen::set(&Schedule::instances, anyOf(2, 4)),
        rc::gen::set(&Schedule::steps, rc::gen::resize(24, rc::gen::container<std::vector<Step>>(genStep()))));
}

// ------------------------------------------------------------ running them

const QDateTime kWhen[] = {QDateTime(QDate(2026, 12, 17), QTime(8, 50, 55)),
                           QDateTime(QDate(2026, 12, 17), QTime(8, 50, 56))};

// What the schedules did, to show that they reach every corner.
struct Tally {
    long windows = 0, written = 0, sideCopies = 0, sameSecond = 0, logOnly = 0, nothing = 0, calledOff = 0, errors = 0,
         asked = 0, replaced = 0, races = 0, kills = 0, faults = 0, inside = 0, cleaned = 0, userFiles = 0;
};
Tally g_tally;

// A kill at a step of a write: the program is gone, as after SIGKILL.
struct Killed {};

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
    groups.maxNumber = kMaxNumbers[edit.max % std::size(kMaxNumbers)];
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
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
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

std::set<int> openDescriptors()
{
    std::set<int> fds;
    for (const QByteArray &name : entriesOf("/proc/self/fd"))
        fds.insert(name.toInt());
    return fds;
}

// The writer's temporary name, told here on its own: a test that asked the
// writer would agree with any mistake in it.
bool isTemporaryName(const QByteArray &name)
{
    static const QByteArray fixed = ".Numbers.txt.quillora-save-";
    return name.size() == fixed.size() + 6 && name.startsWith(fixed) &&
           std::all_of(name.begin() + fixed.size(), name.end(),
                       [](char c) { return std::isalnum(uchar(c)) && uchar(c) < 0x80; });
}

bool isCompleteCopyName(const QByteArray &name)
{
    static const QByteArray fixed = ".Numbers.txt.quillora-copy-";
    return name.size() == fixed.size() + 6 && name.startsWith(fixed) &&
           std::all_of(name.begin() + fixed.size(), name.end(),
                       [](char c) { return std::isalnum(uchar(c)) && uchar(c) < 0x80; });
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

// A name another program or the user made, and what it must still be.
struct Kept {
    QByteArray path;
    mode_t type = 0;
    QByteArray bytes; // a file's content, a link's target
    struct timespec mtime {};
    ino_t ino = 0;
};

class Runner {
public:
    explicit Runner(const Schedule &schedule) : m_schedule(schedule) {}

    // The failures, each a sentence; empty when the schedule kept everything.
    std::vector<std::string> run();
    const std::vector<std::string> &trace() const { return m_trace; }

private:
    struct Window {
        std::unique_ptr<NumbersKeeper> keeper;
        enum { New, Shown, Ended, Killed } state = New;
        GroupsSnapshot shown = defaults();
        GroupsSnapshot known = defaults(); // the groups it last knew on disk
        std::vector<QByteArray> seen;      // every Numbers.txt it read or wrote
    };
    struct Close {
        int who = 0;
        const ClosePlan *plan = nullptr; // the schedule's own close: faults and inner steps
        int calls = 0;
        FileState atStart; // what its look at the file saw: no write comes before it
        bool answeredReplace = false;
        bool renamePending = false;
        bool innerRan = false;
        bool racing = false; // Numbers.txt changed between the look and the rename
        FileState beforeRename;
        bool synced = false;
        FileState atSync;
    };
    struct Copy {
        int who;
        QByteArray path;
        QByteArray bytes;
    };
    struct Leftover {
        QByteArray path;
        bool aged = false;
    };

    std::string describe(const GroupsSnapshot &groups) const;
    std::string account(const QByteArray &bytes) const;
    void fail(const std::string &what) { m_failures.push_back("step " + m_where + ": " + what); }
    void note(const std::string &what) { m_trace.push_back(m_where + ": " + what); }
    std::string name(int who) const { return "window #" + std::to_string(who + 1); }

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

    void step(const Step &step);
    void show(int who);
    void close(int who, Asker asker, AnswerPlan answer, bool signalAfter, int when, const ClosePlan *plan);
    void ended(int who, const Close &record, const QByteArray &bytes, const NumbersKeeper::Result *result,
               const QString &error);
    void third(const Third &third);
    void userFile(const UserFile &file);
    bool hook(WriteFault step);
    void inner(const ClosePlan &plan, int who);
    std::string rel(const QByteArray &path) const { return path.mid(m_root->path().size() + 1).toStdString(); }
    void checkRename(Close &record);
    void keep(const QByteArray &path);
    void forget(const QByteArray &path);
    void removeNumbers();
    void lookForTemporaryFiles(bool killed);
    void finalChecks();

    const Schedule &m_schedule;
    std::unique_ptr<QTemporaryDir> m_root;
    QByteArray m_working, m_elsewhere, m_state, m_fallback;
    std::vector<Window> m_windows;
    std::vector<Close *> m_closes;
    std::vector<Kept> m_kept;
    std::vector<Copy> m_copies;
    std::vector<Leftover> m_leftovers;
    std::vector<QByteArray> m_tried; // every text a close may have put anywhere
    std::vector<std::string> m_failures;
    std::vector<std::string> m_trace;
    std::string m_where;
};

// Back to the test's own working folder, and no hook, whatever happens.
class Restore {
public:
    Restore() : m_fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_state(qgetenv("XDG_STATE_HOME")) {}
    ~Restore()
    {
        SetWriteStepHookForTesting({});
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

    // the program as it runs: Numbers.txt in its working folder, side
    // copies there or in the fallback folder
    m_windows.resize(size_t(m_schedule.instances));
    g_tally.windows += m_schedule.instances;
    for (Window &window : m_windows)
        window.keeper = std::make_unique<NumbersKeeper>();
    SetWriteStepHookForTesting([this](WriteFault step) { return hook(step); });

    for (size_t i = 0; i < m_schedule.steps.size(); ++i) {
        m_where = std::to_string(i + 1);
        step(m_schedule.steps[i]);
    }
    m_where = "logout";
    for (size_t who = 0; who < m_windows.size(); ++who)
        close(int(who), Asker::Nobody, AnswerPlan::Cancel, false, 0, nullptr);
    m_where = "end";
    finalChecks();
    return m_failures;
}

void Runner::step(const Step &step)
{
    const int who = step.who % m_schedule.instances;
    switch (step.act) {
    case Act::Show:
        show(who);
        break;
    case Act::Edit:
        // a window is shown before anyone types in it
        show(who);
        if (m_windows[size_t(who)].state == Window::Shown) {
            Window &window = m_windows[size_t(who)];
            window.shown = applied(window.shown, step.groups);
            note("the user edits " + name(who) + ": it shows " + describe(window.shown));
        }
        break;
    case Act::Third:
        third(step.third);
        break;
    case Act::UserFile:
        userFile(step.file);
        break;
    case Act::AgeLeftovers:
        for (Leftover &leftover : m_leftovers)
            leftover.aged = age(leftover.path) || leftover.aged;
        break;
    case Act::Close:
        close(who, step.close.asker, step.close.answer, step.close.signalAfter, step.close.when, &step.close);
        break;
    }
}

void Runner::show(int who)
{
    Window &window = m_windows[size_t(who)];
    if (window.state != Window::New)
        return;
    // the clean-up goes through the writer's folder (a link's target's) and
    // the side copies' folders
    const QByteArray writerFolder = numbersIsLink() ? m_elsewhere : m_working;
    const FileState before = numbers();
    const NumbersFileLook look = window.keeper->Show(defaults());
    window.state = Window::Shown;
    if (before.kind == FileState::File)
        window.seen.push_back(before.bytes);
    window.known = look.state == NumbersFileLook::State::Read ? SnapshotOf(look.content) : defaults();
    window.shown = window.known;
    const FileState after = numbers();
    if (after.kind != before.kind || after.ino != before.ino || after.bytes != before.bytes)
        fail(name(who) + "'s show changed Numbers.txt");
    note(name(who) + " shows, reading " + (before.kind == FileState::File ? account(before.bytes) : "no file"));

    for (auto it = m_leftovers.begin(); it != m_leftovers.end();) {
        const QByteArray folder = folderOf(it->path);
        if (it->aged && (folder == writerFolder || folder == m_working || folder == m_fallback)) {
            struct stat st {};
            if (::lstat(it->path.constData(), &st) == 0)
                fail(name(who) + "'s show left " + it->path.toStdString() + ", what a save killed two days ago left");
            ++g_tally.cleaned;
            it = m_leftovers.erase(it);
        } else {
            ++it;
        }
    }
}

void Runner::close(int who, Asker asker, AnswerPlan answer, bool signalAfter, int when, const ClosePlan *plan)
{
    Window &window = m_windows[size_t(who)];
    // a window never shown is ended only by a signal
    if (window.state == Window::Ended || window.state == Window::Killed ||
        (window.state == Window::New && asker == Asker::User))
        return;
    const bool top = m_closes.empty();
    const std::set<int> descriptors = top ? openDescriptors() : std::set<int>();
    const QByteArray bytes = textBytes(window.shown);
    Close record;
    record.who = who;
    record.plan = top ? plan : nullptr;
    record.atStart = numbers();
    m_closes.push_back(&record);
    bool asked = false;
    bool endedUnderTheBox = false;
    const auto ask = [&](const QString &) {
        asked = true;
        ++g_tally.asked;
        if (asker == Asker::Nobody)
            fail(name(who) + " asked with nobody there");
        switch (answer) {
        case AnswerPlan::Replace:
            record.answeredReplace = true;
            return NumbersKeeper::Answer::Replace;
        case AnswerPlan::KeepBoth:
            return NumbersKeeper::Answer::KeepBoth;
        case AnswerPlan::Cancel:
            break;
        case AnswerPlan::SignalUnderTheBox:
            // the session ends under the question: the window saves on its
            // own, then the question is called off
            close(who, Asker::Nobody, AnswerPlan::Cancel, false, when, nullptr);
            endedUnderTheBox = true;
            break;
        }
        return NumbersKeeper::Answer::Cancel;
    };
    std::optional<NumbersKeeper::Result> result;
    QString error;
    bool killed = false;
    try {
        result = window.keeper->Close(window.shown, asker, ask, kWhen[when]);
    } catch (const Killed &) {
        killed = true;
    } catch (const Exception &e) {
        error = e.Message();
        if (error.isEmpty())
            error = QStringLiteral("(an error without a message)");
    }
    m_closes.pop_back();
    if (record.renamePending)
        checkRename(record);
    if (record.calls > 0) {
        window.seen.push_back(bytes);
        m_tried.push_back(bytes);
    }

    if (killed) {
        for (const int fd : openDescriptors())
            if (!descriptors.count(fd))
                ::close(fd); // the writer's, as the kill would
        window.state = Window::Killed;
        note(name(who) + " killed in its save");
        lookForTemporaryFiles(true);
        return;
    }
    if (top)
        lookForTemporaryFiles(false);
    if (endedUnderTheBox || window.state == Window::Ended)
        return;
    if (result && result->kind == NumbersKeeper::Result::Kind::Cancelled) {
        note(name(who) + "'s close called off");
        ++g_tally.calledOff;
        if (asker == Asker::Nobody)
            fail(name(who) + "'s unattended close was called off");
        return;
    }
    if (!result && asker == Asker::User) {
        note(name(who) + "'s close failed: " + error.toStdString() + "; the window stays");
        ++g_tally.errors;
        return;
    }

    // the window is gone: what it showed must be somewhere
    ended(who, record, bytes, result ? &*result : nullptr, error);
    if (signalAfter && asker == Asker::User && result &&
        (result->kind == NumbersKeeper::Result::Kind::SideCopy ||
         result->kind == NumbersKeeper::Result::Kind::SideCopyFailed)) {
        window.state = Window::Shown; // the window still stands under the message
        close(who, Asker::Nobody, AnswerPlan::Cancel, false, when, nullptr);
    }
}

bool readsAs(const FileState &state, const GroupsSnapshot &groups)
{
    if (state.kind != FileState::File)
        return false;
    QByteArray bytes = state.bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const NumbersFileLook look = ReadNumbersFile(buffer);
    return look.state == NumbersFileLook::State::Read && SnapshotOf(look.content) == groups;
}

// A file's bytes as the groups they hold, when they are a numbers file.
std::string Runner::account(const QByteArray &bytes) const
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const NumbersFileLook look = ReadNumbersFile(buffer);
    if (look.state != NumbersFileLook::State::Read || bytes.isEmpty())
        return quoted(bytes.left(160)) + (bytes.size() > 160 ? "..." : "");
    const GroupsSnapshot groups = SnapshotOf(look.content);
    if (bytes == textBytes(groups))
        return describe(groups);
    std::string out = describe(groups) + " in " + std::to_string(bytes.size()) + " bytes of another program's";
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        out += ", and after a NUL " + quoted(bytes.mid(nul + 1).left(80));
    return out;
}

std::string Runner::describe(const GroupsSnapshot &groups) const
{
    std::string out = "{";
    for (int g = 0; g < kGroupCount; ++g) {
        if (!groups.names[size_t(g)].isEmpty())
            out += NameKey(g + 1).toStdString() + '=' + quoted(groups.names[size_t(g)].toUtf8()) + ", ";
        for (int p = 0; p < kNumbersPerGroup; ++p)
            if (!groups.numbers[size_t(g)][size_t(p)].isEmpty())
                out += NumberKey(g + 1, p + 1).toStdString() + '=' +
                       quoted(groups.numbers[size_t(g)][size_t(p)].toUtf8()) + ", ";
    }
    return out + "max " + std::to_string(groups.maxNumber) + '}';
}

void Runner::ended(int who, const Close &record, const QByteArray &bytes, const NumbersKeeper::Result *result,
                   const QString &error)
{
    Window &window = m_windows[size_t(who)];
    // what the user typed (or what another window's groups put in its edits
    // does not count: the window holds what it last knew on disk)
    const bool typed = window.state == Window::Shown && window.shown != window.known;
    window.state = Window::Ended;
    const std::string groups = name(who) + "'s groups " + describe(window.shown);
    using Kind = NumbersKeeper::Result::Kind;
    if (!result) {
        note(name(who) + " ended unattended with the error \"" + error.toStdString() + '"');
        // the file as the close left it: its last look may have been after
        // a change made inside its save
        if (typed && !readsAs(numbers(), window.shown))
            fail(groups + " are nowhere: its unattended close raised \"" + error.toStdString() +
                 "\" and Numbers.txt does not hold them");
        return;
    }
    switch (result->kind) {
    case Kind::Written:
        note(name(who) + " wrote Numbers.txt");
        ++g_tally.written;
        // racing a change inside the save, the write may have gone where
        // Numbers.txt led at the save's start
        if ((!record.synced || record.atSync.kind != FileState::File || record.atSync.bytes != bytes) &&
            !(record.racing && readAll(linkTarget()) == bytes))
            fail(name(who) + " says it wrote " + describe(window.shown) + " into Numbers.txt, which then held " +
                 (record.synced ? account(record.atSync.bytes) : "(no write reached the sync)"));
        break;
    case Kind::SideCopy: {
        const QByteArray path = result->copy.contains('/') ? result->copy : m_working + '/' + result->copy;
        note(name(who) + " kept its groups in " + rel(path));
        ++g_tally.sideCopies;
        if (path.endsWith(" 2).txt") || path.endsWith(" 3).txt"))
            ++g_tally.sameSecond;
        if (stateOf(path).kind != FileState::File || readAll(path) != bytes)
            fail(name(who) + " says " + describe(window.shown) + " are in " + rel(path) + ", which holds " +
                 account(readAll(path)));
        if (!result->message.contains(QFile::decodeName(nameOf(path))))
            fail(name(who) + "'s message names another file than " + rel(path) + ": " + result->message.toStdString());
        const auto same = std::find_if(m_copies.begin(), m_copies.end(), [&](const Copy &c) { return c.path == path; });
        if (same == m_copies.end())
            m_copies.push_back({who, path, bytes});
        else if (same->who != who || same->bytes != bytes)
            fail(name(who) + " and " + name(same->who) + " name the same side copy " + rel(path));
        break;
    }
    case Kind::SideCopyFailed:
        note(name(who) + " could keep its groups only in the log");
        ++g_tally.logOnly;
        if (!result->message.contains(QString::fromUtf8(bytes)))
            fail(groups + " are nowhere: no side copy, and the message does not hold them");
        break;
    case Kind::Nothing:
        note(name(who) + " had nothing to save");
        ++g_tally.nothing;
        if (typed && !readsAs(numbers(), window.shown))
            fail(groups + " are nowhere: its close saved nothing, and Numbers.txt holds " + account(numbers().bytes));
        break;
    case Kind::Cancelled:
        break;
    }
}

bool Runner::hook(WriteFault step)
{
    if (m_closes.empty())
        return false;
    Close &record = *m_closes.back();
    if (record.renamePending)
        checkRename(record);
    if (step == WriteFault::SyncFolder) {
        record.synced = true;
        record.atSync = numbers();
    }
    const int call = record.calls++;
    const ClosePlan *plan = record.plan;
    if (!plan)
        return false;
    static const char *const steps[] = {"", "create", "write", "replace", "folder sync"};
    if (plan->inner.kind != InnerKind::None && plan->inner.at == call) {
        ++g_tally.inside;
        note(std::string("inside ") + name(record.who) + "'s save, before its " + steps[int(step)] + ":");
        inner(*plan, record.who);
        record.innerRan = true;
    }
    bool fails = false;
    switch (plan->injection) {
    case Injection::None:
        break;
    case Injection::Fault:
        fails = call == plan->injectAt;
        break;
    case Injection::FullDisk:
        fails = call >= plan->injectAt;
        break;
    case Injection::Kill:
        if (call == plan->injectAt) {
            note(name(record.who) + " killed before its " + steps[int(step)]);
            ++g_tally.kills;
            throw Killed{};
        }
        break;
    }
    if (fails)
        ++g_tally.faults;
    if (fails)
        note(name(record.who) + "'s " + steps[int(step)] + " fails");
    if (step == WriteFault::Replace && !fails) {
        record.beforeRename = numbers();
        record.renamePending = true;
        record.racing = record.innerRan && !record.beforeRename.sameAs(record.atStart);
    }
    return fails;
}

void Runner::inner(const ClosePlan &plan, int who)
{
    const int other = plan.inner.who % m_schedule.instances;
    switch (plan.inner.kind) {
    case InnerKind::Show:
        if (other != who)
            show(other);
        break;
    case InnerKind::Close:
        if (other != who)
            close(other, plan.inner.asker, plan.inner.answer, false, plan.when, nullptr);
        break;
    case InnerKind::Third:
        third(plan.inner.third);
        break;
    case InnerKind::None:
        break;
    }
}

// A rename was due: if Numbers.txt is another file now, this close replaced
// it. That is right only when the file it replaced is one it read or wrote,
// or the user chose to replace it. A change made inside the save, before
// the rename, must have been seen: the writer looks again once the new file
// is complete, and the close decides again on what it finds.
void Runner::checkRename(Close &record)
{
    record.renamePending = false;
    const FileState now = numbers();
    const FileState &before = record.beforeRename;
    if ((before.kind == FileState::Absent && before.nameMode == 0) ||
        (now.kind == before.kind && now.dev == before.dev && now.ino == before.ino && now.nameIno == before.nameIno))
        return;
    ++g_tally.replaced;
    // A change made inside the save is looked at again before the rename:
    // what the rename replaced is then what the close's last look saw.
    if (record.racing)
        ++g_tally.races;
    const FileState &looked = record.racing ? before : record.atStart;
    const Window &window = m_windows[size_t(record.who)];
    if (before.kind == FileState::Other || looked.kind == FileState::Other)
        fail(name(record.who) + " replaced Numbers.txt, which was no file");
    else if (looked.kind == FileState::File && !record.answeredReplace &&
             std::find(window.seen.begin(), window.seen.end(), looked.bytes) == window.seen.end())
        fail(name(record.who) + " replaced Numbers.txt holding " + account(looked.bytes) +
             ", which it never read or wrote, and nobody chose Replace");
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
}

void Runner::forget(const QByteArray &path)
{
    m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(),
                                [&](const Kept &k) { return k.path == path || k.path.startsWith(path + '/'); }),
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
    forget(path);
}

void Runner::third(const Third &third)
{
    const QByteArray path = numbersPath();
    struct stat st {};
    const bool folder = ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    note(sched::describe(third));
    switch (third.op) {
    case ThirdOp::Write:
        if (!folder)
            writeAll(path, contentBytes(third.content));
        break;
    case ThirdOp::Replace:
        if (!folder) {
            const QByteArray part = m_working + "/Numbers.txt.part";
            writeAll(part, contentBytes(third.content));
            if (::rename(part.constData(), path.constData()) == 0)
                forget(path); // a link is replaced, not written through
            else
                ::unlink(part.constData());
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
    }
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

void Runner::lookForTemporaryFiles(bool killed)
{
    std::vector<QByteArray> fresh;
    for (const QByteArray &folder : {m_working, m_elsewhere, m_fallback})
        for (const QByteArray &entry : entriesOf(folder)) {
            const QByteArray path = folder + '/' + entry;
            if (isTemporaryName(entry) &&
                std::none_of(m_leftovers.begin(), m_leftovers.end(),
                             [&](const Leftover &l) { return l.path == path; }) &&
                std::none_of(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.path == path; }))
                fresh.push_back(path);
        }
    if (fresh.empty())
        return;
    if (!killed || fresh.size() > 1) {
        std::string names;
        for (const QByteArray &path : fresh)
            names += ' ' + rel(path);
        fail(std::string(killed ? "a killed save left more than its one temporary file:"
                                : "a finished save left its temporary file:") +
             names);
    }
    for (const QByteArray &path : fresh)
        m_leftovers.push_back({path, false});
}

void Runner::finalChecks()
{
    for (const Copy &copy : m_copies)
        if (stateOf(copy.path).kind != FileState::File || readAll(copy.path) != copy.bytes)
            fail(name(copy.who) + "'s side copy " + rel(copy.path) + " no longer holds its groups: it holds " +
                 account(readAll(copy.path)));

    for (const Kept &kept : m_kept) {
        struct stat st {};
        if (::lstat(kept.path.constData(), &st) != 0) {
            fail("the user's " + rel(kept.path) + " was removed");
            continue;
        }
        QByteArray bytes;
        if (S_ISREG(st.st_mode)) {
            bytes = readAll(kept.path);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(kept.path.constData(), target, sizeof target);
            bytes = QByteArray(target, n > 0 ? n : 0);
        }
        if ((st.st_mode & S_IFMT) != kept.type || st.st_ino != kept.ino || bytes != kept.bytes ||
            st.st_mtim.tv_sec != kept.mtime.tv_sec || st.st_mtim.tv_nsec != kept.mtime.tv_nsec)
            fail("the user's " + rel(kept.path) + " was changed");
    }

    for (const Leftover &leftover : m_leftovers) {
        struct stat st {};
        if (::lstat(leftover.path.constData(), &st) != 0)
            fail("what a killed save left, " + rel(leftover.path) + ", went without a clean-up");
    }

    // nothing but the user's, the side copies and what kills left
    const auto listed = [&](const QByteArray &path) {
        return std::any_of(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.path == path; }) ||
               std::any_of(m_copies.begin(), m_copies.end(), [&](const Copy &c) { return c.path == path; }) ||
               std::any_of(m_leftovers.begin(), m_leftovers.end(), [&](const Leftover &l) { return l.path == path; });
    };
    for (const QByteArray &folder : {m_working, m_elsewhere, m_fallback})
        for (const QByteArray &entry : entriesOf(folder)) {
            const QByteArray path = folder + '/' + entry;
            if ((entry == "Numbers.txt" && folder != m_fallback) || listed(path))
                continue;
            // a side copy a failed or killed save made before its end
            const QByteArray bytes = readAll(path);
            if (isSideCopyName(entry) && folder != m_elsewhere &&
                std::find(m_tried.begin(), m_tried.end(), bytes) != m_tried.end())
                continue;
            // a complete side copy a kill left before it got its name: the
            // next start names it
            if (isCompleteCopyName(entry) && folder != m_elsewhere &&
                std::find(m_tried.begin(), m_tried.end(), bytes) != m_tried.end())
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

} // namespace sched

class TestSchedules : public QObject {
    Q_OBJECT

private slots:
    void everyScheduleKeepsTheUsersGroupsAndFiles()
    {
        const uint64_t seed = qEnvironmentVariableIsSet("QUILLORA_SCHEDULE_SEED")
                                  ? qgetenv("QUILLORA_SCHEDULE_SEED").toULongLong()
                                  : (uint64_t(std::random_device()()) << 32) | std::random_device()();
        // RapidCheck tells the seed it loads; let that be this one
        if (!qEnvironmentVariableIsSet("RC_PARAMS"))
            qputenv("RC_PARAMS", "seed=" + QByteArray::number(qulonglong(seed)));
        rc::detail::TestParams params = rc::detail::configuration().testParams;
        params.seed = seed;
        if (qEnvironmentVariableIsSet("QUILLORA_SCHEDULES"))
            params.maxSuccess = qEnvironmentVariableIntValue("QUILLORA_SCHEDULES");
        std::cerr << "schedules: " << params.maxSuccess << ", seed " << params.seed << '\n';

        rc::detail::TestMetadata metadata;
        metadata.id = metadata.description = "save protocol schedules";
        const auto result = rc::detail::checkTestable(
            [] {
                const sched::Schedule schedule = *sched::genSchedule();
                sched::Runner runner(schedule);
                const std::vector<std::string> failures = runner.run();
                if (failures.empty())
                    return;
                std::string message;
                for (const std::string &failure : failures)
                    message += failure + '\n';
                message += "What happened:\n";
                for (const std::string &line : runner.trace())
                    message += "  " + line + '\n';
                RC_FAIL(message);
            },
            metadata, params);
        rc::detail::SuccessResult success;
        if (result.match(success)) {
            const sched::Tally &t = sched::g_tally;
            std::cerr << success.numSuccess
                      << " schedules kept everything. Over them and their shrinking: " << t.windows
                      << " windows; ends: " << t.written << " written, " << t.sideCopies << " side copies ("
                      << t.sameSecond << " under \" 2\" or \" 3\"), " << t.logOnly << " kept in the log only, "
                      << t.nothing << " with nothing to save; " << t.calledOff << " closes called off, " << t.errors
                      << " refused with an error, " << t.asked << " questions, " << t.replaced
                      << " replacements of Numbers.txt (" << t.races << " racing a change made inside the save), "
                      << t.kills << " kills, " << t.faults << " failed steps, " << t.inside
                      << " actions inside a save, " << t.cleaned << " leftovers cleaned up, " << t.userFiles
                      << " user files\n";
            return;
        }
        rc::detail::printResultMessage(result, std::cerr);
        std::cerr << "\nseed " << params.seed << ": QUILLORA_SCHEDULE_SEED=" << params.seed
                  << " QUILLORA_SCHEDULES=" << params.maxSuccess << " runs these schedules again\n";
        QFAIL(qPrintable(QStringLiteral("a schedule lost something (seed %1)").arg(params.seed)));
    }
};

QTEST_APPLESS_MAIN(TestSchedules)
#include "tst_schedules.moc"
