// What a save does with the Numbers.txt it finds on disk, and the side copy.
#include "CoreTestSupport.h"

#include "core/DiskGuard.h"
#include "core/Exception.h"
#include "core/NumberGroups.h"
#include "core/NumbersKeeper.h"
#include "core/SideCopy.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#else
#include "windows/WindowsApi.h"
#endif

namespace {

// The five ways a close can find the file, measured against one shown with the fingerprint "shown"
// and saved once as "first save". diskNow turns each into the DiskState the decisions take. Absent
// and Unreadable carry no fingerprint.
enum class Now { AsShown, AsWritten, Other, Absent, Unreadable };

// Builds a DiskState of kind Bytes whose fingerprint is the given label. Short labels stand for
// whole files here: two states with the same label count as the same bytes on disk, and different
// labels count as different bytes.
DiskState bytes(const char *fingerprint)
{
    return {DiskState::Kind::Bytes, QByteArray(fingerprint)};
}

// The file at a close's look, against one shown as bytes("shown") and
// written before as bytes("first save").
DiskState diskNow(Now now)
{
    // Each case returns its own state. The labels match the ones the decision tests give for shown
    // and written, so AsShown and AsWritten compare equal to those.
    switch (now) {
    case Now::AsShown:
        return bytes("shown");
    case Now::AsWritten:
        return bytes("first save");
    case Now::Other:
        return bytes("someone else's");
    case Now::Absent:
        // Absent leaves the switch and takes the return at the end. That return is also what any
        // value outside the enum gets.
        break;
    case Now::Unreadable:
        return {DiskState::Kind::Unreadable, {}};
    }
    return {DiskState::Kind::Absent, {}};
}

// Gives an empty array when the file cannot be opened. A missing file and an empty one read the
// same, so the tests compare against non-empty contents wherever that difference counts.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

#ifdef Q_OS_UNIX
// A folder's entries as the system names them (QDir leaves out names
// that are no text).
QList<QByteArray> entriesOf(const QByteArray &folder)
{
    // Lists the folder through readdir, so every name comes back as the raw bytes the system
    // holds.
    QList<QByteArray> names;
    // If the folder cannot be opened, the list stays empty. A folder that is gone then looks like
    // an empty one.
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    // Sorted bytewise, so comparisons with a literal list do not depend on the order readdir
    // happens to give. For example, a name starting with '.' sorts before "Numbers.txt", because
    // '.' is below 'N'.
    std::sort(names.begin(), names.end());
    return names;
}

// Goes back to the working folder the test started in.
class OldFolder {
public:
    // Opens the current folder itself rather than storing its path. fchdir on that descriptor then
    // returns to the same folder even if its path has changed in the meantime. O_CLOEXEC keeps the
    // descriptor out of any program this one starts.
    OldFolder() : m_fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OldFolder()
    {
        // If the open failed, m_fd is -1 and nothing is restored. The process stays in whatever
        // folder the test moved to.
        if (m_fd >= 0) {
            // The result is dropped, because a destructor has no way to report a failed return.
            [[maybe_unused]] const int rc = ::fchdir(m_fd);
            ::close(m_fd);
        }
    }
    // Not copyable: two copies would close the same descriptor twice.
    OldFolder(const OldFolder &) = delete;
    OldFolder &operator=(const OldFolder &) = delete;

private:
    // The descriptor of the starting folder, or -1. It is owned here and closed by the destructor.
    int m_fd;
};

// Empties and removes a folder by the bytes of its names, on the way out:
// QTemporaryDir removes its tree through names as text, and a name that is
// no text would keep the whole temporary folder there.
class RemovedByBytes {
public:
    // Takes the folder's path as bytes and keeps it until destruction. No text conversion happens
    // anywhere along the way.
    explicit RemovedByBytes(QByteArray folder) : m_folder(std::move(folder)) {}
    ~RemovedByBytes()
    {
        // Unlinks each entry one level deep, then removes the folder. The folders handed to it
        // here hold only plain files.
        for (const QByteArray &name : entriesOf(m_folder))
            ::unlink((m_folder + '/' + name).constData());
        ::rmdir(m_folder.constData());
    }
    RemovedByBytes(const RemovedByBytes &) = delete;
    RemovedByBytes &operator=(const RemovedByBytes &) = delete;

private:
    // The folder's path exactly as the system names it.
    QByteArray m_folder;
};

// As another user for as long as it lives (root's tests of a user's save).
class AsUser {
public:
    // The group is dropped before the user. Once the effective user is no longer root, changing
    // the group would be refused. ok() is true only when both calls succeeded.
    AsUser(uid_t uid, gid_t gid) { m_ok = ::setegid(gid) == 0 && ::seteuid(uid) == 0; }
    ~AsUser()
    {
        // Root is taken back in the reverse order: the user first, so that the group change that
        // follows is allowed again. The results are dropped because a destructor cannot report
        // them.
        [[maybe_unused]] const int u = ::seteuid(0);
        [[maybe_unused]] const int g = ::setegid(0);
    }
    AsUser(const AsUser &) = delete;
    AsUser &operator=(const AsUser &) = delete;
    bool ok() const { return m_ok; }

private:
    // Whether both identity changes took effect. Tests check it before relying on the other user.
    bool m_ok = false;
};
#else
// A folder's entries (Windows names are text).
QList<QByteArray> entriesOf(const QByteArray &folder)
{
    // Qt's listing, with Hidden and System included, so a temporary marked hidden is still
    // counted. Names are turned back into bytes so both platforms return the same type.
    QList<QByteArray> names;
    for (const QString &name : QDir(QFile::decodeName(folder))
                                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        names << QFile::encodeName(name);
    std::sort(names.begin(), names.end());
    return names;
}

// Goes back to the working folder the test started in.
class OldFolder {
public:
    // Keeps the starting folder's path and sets it back on destruction. The result of that call is
    // not checked.
    OldFolder() : m_path(QDir::currentPath()) {}
    ~OldFolder() { QDir::setCurrent(m_path); }
    OldFolder(const OldFolder &) = delete;
    OldFolder &operator=(const OldFolder &) = delete;

private:
    QString m_path;
};
#endif

// Keeps what follows the last '/'. When there is no slash, lastIndexOf gives -1 and mid(0) returns
// the whole path. For example, "a/b/c.txt" becomes "c.txt" and "c.txt" stays "c.txt".
QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Truncates or creates the file and writes the bytes. A QVERIFY or QCOMPARE failure here returns
// from this helper only, but Qt still records it as the test's failure.
void writeBytes(const QByteArray &path, const QByteArray &bytes)
{
    QFile f(QFile::decodeName(path));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A snapshot with group 1 named so, and the file text it is saved as.
GroupsSnapshot groupsNamed(const QString &name)
{
    // Group 1 is index 0 of names. Every other name and every number cell stays at its default.
    GroupsSnapshot groups;
    groups.names[0] = name;
    // 49 is the highest number the snapshot records. Without it a default snapshot would carry no
    // number at all.
    groups.maxNumber = 49;
    return groups;
}

// The exact UTF-8 text a save would write for the snapshot. Tests compare disk contents and side
// copies against it.
QByteArray fileOf(const GroupsSnapshot &groups)
{
    return NumbersFileText(groups.names, groups.numbers, groups.maxNumber).toUtf8();
}

// Gives an Ask callback that appends every question it gets to asked and always returns the one
// fixed answer. An empty asked afterwards shows that no question was put.
NumbersKeeper::Ask answering(NumbersKeeper::Answer answer, QStringList *asked)
{
    return [answer, asked](const QString &question) {
        asked->append(question);
        return answer;
    };
}

// Registers the types that appear as QTest data columns, which QFETCH needs in order to store and
// fetch them.
Q_DECLARE_METATYPE(NumbersKeeper::Answer)
Q_DECLARE_METATYPE(NumbersKeeper::Result::Kind)

Q_DECLARE_METATYPE(DiskState::Kind)
Q_DECLARE_METATYPE(Now)
Q_DECLARE_METATYPE(Asker)
Q_DECLARE_METATYPE(SaveAction)
Q_DECLARE_METATYPE(AfterFailure)
Q_DECLARE_METATYPE(WhyLeft)

class TestDiskGuard : public QObject {
    Q_OBJECT
private slots:
    void decision_data()
    {
        // Inputs to DecideSave: the file's state at show, its state now, who can answer, and
        // whether the window differs from the file. The expected SaveAction comes last.
        QTest::addColumn<DiskState::Kind>("atShow");
        QTest::addColumn<Now>("now");
        QTest::addColumn<Asker>("asker");
        QTest::addColumn<bool>("differs");
        QTest::addColumn<SaveAction>("expected");
        using K = DiskState::Kind;
        using A = SaveAction;
        // One row per call. The row's name also serves as its label in the test output.
        const auto row = [](const char *name, K atShow, Now now, Asker asker, bool differs, A expected) {
            QTest::addRow("%s", name) << atShow << now << asker << differs << expected;
        };
        // User can be asked a question; Nobody, such as a close forced by a signal, cannot.
        const Asker user = Asker::User, nobody = Asker::Nobody;

        // read at show
        row("read, unchanged, user", K::Bytes, Now::AsShown, user, true, A::Write);
        // The file is as it was shown: the groups are written whether or not anyone could be
        // asked.
        row("read, unchanged, nobody", K::Bytes, Now::AsShown, nobody, true, A::Write);
        // The file holds this program's own earlier save, so it is not someone else's change and
        // is written over.
        row("read, ours since, user", K::Bytes, Now::AsWritten, user, true, A::Write);
        row("read, ours since, nobody", K::Bytes, Now::AsWritten, nobody, true, A::Write);
        // Someone else changed the file: the user is asked, and with nobody to ask the groups go
        // to a side copy.
        row("read, changed, user", K::Bytes, Now::Other, user, true, A::Ask);
        row("read, changed, nobody", K::Bytes, Now::Other, nobody, true, A::SideCopy);
        // When the window's groups do not differ, nothing is written even though the file changed:
        // there is nothing to keep.
        row("read, changed to the window's groups, user", K::Bytes, Now::Other, user, false, A::Nothing);
        row("read, changed to the window's groups, nobody", K::Bytes, Now::Other, nobody, false, A::Nothing);
        // A file deleted since the show holds nobody's groups, so it is written again.
        row("read, deleted since, user", K::Bytes, Now::Absent, user, true, A::Write);
        row("read, deleted since, nobody", K::Bytes, Now::Absent, nobody, true, A::Write);
        // A file that cannot be read now cannot be judged, so the groups go beside it in either
        // case.
        row("read, unreadable now, user", K::Bytes, Now::Unreadable, user, true, A::SideCopy);
        row("read, unreadable now, nobody", K::Bytes, Now::Unreadable, nobody, true, A::SideCopy);
        row("read, unreadable now, window as last known", K::Bytes, Now::Unreadable, user, false, A::Nothing);

        // missing at show
        row("missing, still missing, user", K::Absent, Now::Absent, user, true, A::Write);
        // With no file then or now, the file is written even when differs is false, so the groups
        // exist on disk at all.
        row("missing, still missing, nobody", K::Absent, Now::Absent, nobody, false, A::Write);
        row("missing, ours since, user", K::Absent, Now::AsWritten, user, true, A::Write);
        row("missing, ours since, nobody", K::Absent, Now::AsWritten, nobody, true, A::Write);
        // A file created since the show is treated like a change: asked, or put beside.
        row("missing, created since, user", K::Absent, Now::Other, user, true, A::Ask);
        row("missing, created since, nobody", K::Absent, Now::Other, nobody, true, A::SideCopy);
        row("missing, created with the window's groups", K::Absent, Now::Other, user, false, A::Nothing);
        row("missing, unreadable now, user", K::Absent, Now::Unreadable, user, true, A::SideCopy);
        row("missing, unreadable now, nobody", K::Absent, Now::Unreadable, nobody, true, A::SideCopy);

        // unreadable at show (or refused, or the window never shown)
        row("unreadable, still, typed, user", K::Unreadable, Now::Unreadable, user, true, A::SideCopy);
        row("unreadable, still, typed, nobody", K::Unreadable, Now::Unreadable, nobody, true, A::SideCopy);
        // Nothing typed into a window that showed an unreadable file: the window holds nothing of
        // the user's, so nothing is done.
        row("unreadable, still, nothing typed, user", K::Unreadable, Now::Unreadable, user, false, A::Nothing);
        row("unreadable, still, nothing typed, nobody", K::Unreadable, Now::Unreadable, nobody, false, A::Nothing);
        row("unreadable, readable now, user", K::Unreadable, Now::Other, user, true, A::SideCopy);
        row("unreadable, readable now, nobody", K::Unreadable, Now::Other, nobody, true, A::SideCopy);
        row("unreadable, readable now, as the window", K::Unreadable, Now::Other, user, false, A::Nothing);
        // The file now holds a save of this program's, so a write replaces only what it wrote
        // itself.
        row("unreadable, ours since", K::Unreadable, Now::AsWritten, user, true, A::Write);
        row("unreadable, gone since, user", K::Unreadable, Now::Absent, user, true, A::Write);
        row("unreadable, gone since, nobody", K::Unreadable, Now::Absent, nobody, false, A::Write);

        // never shown: a close before the window came up, or a signal
        // during the splash screen (nobody to answer: nothing written)
        row("never shown, no file, user", K::NotShown, Now::Absent, user, false, A::Write);
        row("never shown, no file, nobody", K::NotShown, Now::Absent, nobody, false, A::Nothing);
        row("never shown, a file, user", K::NotShown, Now::Other, user, false, A::Nothing);
        row("never shown, a file, nobody", K::NotShown, Now::Other, nobody, false, A::Nothing);
    }
    // Rebuilds the states from the row and checks DecideSave's one result.
    void decision()
    {
        QFETCH(DiskState::Kind, atShow);
        QFETCH(Now, now);
        QFETCH(Asker, asker);
        QFETCH(bool, differs);
        QFETCH(SaveAction, expected);
        // Only Bytes gets the label "shown". The other kinds carry an empty fingerprint.
        const DiskState shown = atShow == DiskState::Kind::Bytes ? bytes("shown") : DiskState{atShow, {}};
        // Every fingerprint this program has written. AsWritten matches "first save", the earlier
        // of the two, so a file holding any of its own saves counts as ours, not only the latest.
        const QList<QByteArray> written{"first save", "last save"};
        DiskState onDisk;
        switch (now) {
        case Now::AsShown:
            onDisk = bytes("shown");
            break;
        case Now::AsWritten:
            onDisk = bytes("first save");
            break;
        case Now::Other:
            onDisk = bytes("someone else's");
            break;
        case Now::Absent:
            onDisk = {DiskState::Kind::Absent, {}};
            break;
        case Now::Unreadable:
            onDisk = {DiskState::Kind::Unreadable, {}};
            break;
        }
        // DecideSave takes the states and the flag; the groups themselves are not passed.
        QCOMPARE(DecideSave(shown, written, onDisk, asker, differs), expected);
    }

    // Whether the window's groups count as the user's, and differ from
    // the file's.
    void windowDiffers_data()
    {
        // atShow is the file's state at show. typed means the user changed the window. asOnDisk
        // means the file now holds what the window holds. differs is what WindowDiffers must
        // return.
        QTest::addColumn<DiskState::Kind>("atShow");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("asOnDisk");
        QTest::addColumn<bool>("differs");
        using K = DiskState::Kind;
        QTest::addRow("read, typed") << K::Bytes << true << false << true;
        QTest::addRow("read, typed back to the file's") << K::Bytes << true << true << false;
        QTest::addRow("read, nothing typed, file changed") << K::Bytes << false << false << true;
        QTest::addRow("missing, typed") << K::Absent << true << false << true;
        QTest::addRow("missing, nothing typed, file created") << K::Absent << false << false << true;
        QTest::addRow("unreadable, nothing typed, file mended") << K::Unreadable << false << false << false;
        QTest::addRow("unreadable, then typed") << K::Unreadable << true << false << true;
        QTest::addRow("unreadable, typed as the mended file") << K::Unreadable << true << true << false;
        QTest::addRow("never shown") << K::NotShown << false << false << false;
        QTest::addRow("never shown, groups set") << K::NotShown << true << false << false;
    }
    // The same three snapshots each time, with one switch apiece. For example, on "read, nothing
    // typed, file changed" the window equals lastKnown, while the file's 45 against 49 makes it
    // differ, so the answer is true.
    void windowDiffers()
    {
        QFETCH(DiskState::Kind, atShow);
        QFETCH(bool, typed);
        QFETCH(bool, asOnDisk);
        QFETCH(bool, differs);
        // lastKnown stands for the groups as read at show. The window starts from them.
        GroupsSnapshot lastKnown;
        lastKnown.maxNumber = 49;
        GroupsSnapshot shown = lastKnown;
        if (typed)
            shown.names[0] = QStringLiteral("Ann");
        GroupsSnapshot onDisk = lastKnown;
        // The file on disk differs from lastKnown by its highest number alone: 45 against 49.
        onDisk.maxNumber = 45;
        // A file that holds the window's groups makes differs false, even after typing.
        if (asOnDisk)
            onDisk = shown;
        QCOMPARE(WindowDiffers(atShow, shown, onDisk, lastKnown), differs);
        // WindowHoldsUsers is true for any read or missing file. For an unreadable one it is true
        // only after typing, and it is never true when the window was never shown.
        QCOMPARE(WindowHoldsUsers(atShow, shown, lastKnown),
                 atShow != DiskState::Kind::NotShown && (atShow != DiskState::Kind::Unreadable || typed));
    }

    // The close's one decision: what to do, why the file is left when the
    // groups go beside it, and what a failed write leads to (told, beside,
    // or told only if the file still holds the groups shown).
    void closeDecision_data()
    {
        // Inputs as for the decision, plus the window's groups. The outputs are the action, why
        // the file was left, what a failed write leads to, and whether to only tell when the file
        // still holds the groups looked at.
        QTest::addColumn<DiskState::Kind>("atShow");
        QTest::addColumn<Now>("now");
        QTest::addColumn<Asker>("asker");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("asOnDisk");
        QTest::addColumn<SaveAction>("action");
        QTest::addColumn<WhyLeft>("why");
        QTest::addColumn<AfterFailure>("ifWriteFails");
        QTest::addColumn<bool>("tellIfStillAsLooked");
        using K = DiskState::Kind;
        using A = SaveAction;
        using W = WhyLeft;
        const Asker user = Asker::User, nobody = Asker::Nobody;
        // Tell shows the failure to the user. SideCopy puts the groups beside the file.
        const AfterFailure tell = AfterFailure::Tell, beside = AfterFailure::SideCopy;
        const auto row = [](const char *name, K atShow, Now now, Asker asker, bool typed, bool asOnDisk, A action,
                            W why, AfterFailure ifWriteFails, bool tellIfStill) {
            QTest::addRow("%s", name) << atShow << now << asker << typed << asOnDisk << action << why << ifWriteFails
                                      << tellIfStill;
        };
        // A user present is told of a failed write. Nobody present means a failed write ends in a
        // side copy instead.
        row("read, unchanged, typed, user", K::Bytes, Now::AsShown, user, true, false, A::Write, W::Changed, tell,
            false);
        row("read, unchanged, typed, nobody", K::Bytes, Now::AsShown, nobody, true, false, A::Write, W::Changed, beside,
            false);
        // The file already holds the window's groups. With nobody to answer, a failed write is
        // only reported if the file still holds them, since nothing would be lost.
        row("read, file holds the window's groups, nobody", K::Bytes, Now::AsShown, nobody, true, true, A::Write,
            W::Changed, beside, true);
        row("read, file holds the window's groups, user", K::Bytes, Now::AsShown, user, true, true, A::Write,
            W::Changed, tell, false);
        row("read, changed, user", K::Bytes, Now::Other, user, true, false, A::Ask, W::Changed, tell, false);
        row("read, changed, nobody", K::Bytes, Now::Other, nobody, true, false, A::SideCopy, W::Changed, beside, false);
        // Read at show and unreadable now gives the reason Unreadable, not Changed.
        row("read, unreadable now, nobody", K::Bytes, Now::Unreadable, nobody, true, false, A::SideCopy, W::Unreadable,
            beside, false);
        row("missing, created since, user", K::Absent, Now::Other, user, true, false, A::Ask, W::Created, tell, false);
        row("missing, created since, nobody", K::Absent, Now::Other, nobody, true, false, A::SideCopy, W::Created,
            beside, false);
        // Missing at show counts as Created, even with nothing typed and the file still missing.
        row("missing, still missing, nobody", K::Absent, Now::Absent, nobody, false, false, A::Write, W::Created,
            beside, false);
        row("unreadable, readable now, typed", K::Unreadable, Now::Other, user, true, false, A::SideCopy, W::Unreadable,
            tell, false);
        row("unreadable, gone since, nothing typed, nobody", K::Unreadable, Now::Absent, nobody, false, false, A::Write,
            W::Unreadable, beside, false);
        // Nothing typed after an unreadable show holds nothing of the user's, so a failed write is
        // only told even with nobody present.
        row("unreadable, ours since, nothing typed, nobody", K::Unreadable, Now::AsWritten, nobody, false, true,
            A::Write, W::Unreadable, tell, false);
        row("never shown, no file, user", K::NotShown, Now::Absent, user, false, false, A::Write, W::Unreadable, tell,
            false);
        // Never shown: the reason reads Unreadable, and the failure is told.
        row("never shown, no file, nobody", K::NotShown, Now::Absent, nobody, false, false, A::Nothing, W::Unreadable,
            tell, false);
    }
    // Builds window, file and last known groups the way windowDiffers does, then checks all four
    // fields of one DecideClose.
    void closeDecision()
    {
        QFETCH(DiskState::Kind, atShow);
        QFETCH(Now, now);
        QFETCH(Asker, asker);
        QFETCH(bool, typed);
        QFETCH(bool, asOnDisk);
        QFETCH(SaveAction, action);
        QFETCH(WhyLeft, why);
        QFETCH(AfterFailure, ifWriteFails);
        QFETCH(bool, tellIfStillAsLooked);
        const DiskState shown = atShow == DiskState::Kind::Bytes ? bytes("shown") : DiskState{atShow, {}};
        GroupsSnapshot lastKnown;
        lastKnown.maxNumber = 49;
        GroupsSnapshot window = lastKnown;
        if (typed)
            window.names[0] = QStringLiteral("Ann");
        GroupsSnapshot onDisk = lastKnown;
        onDisk.maxNumber = 45;
        if (asOnDisk)
            onDisk = window;
        // The written list holds "first save" only, the label AsWritten stands for.
        const CloseDecision decision =
            DecideClose(shown, {"first save"}, diskNow(now), asker, window, onDisk, lastKnown);
        QCOMPARE(decision.action, action);
        QCOMPARE(decision.why, why);
        QCOMPARE(decision.ifWriteFails, ifWriteFails);
        QCOMPARE(decision.tellIfStillAsLooked, tellIfStillAsLooked);
    }
    // The question's answer: replacing keeps the decision's reasons,
    // keeping both says so.
    void closeDecisionAnswered()
    {
        // The file changed since the show and the user is present, so the question is put. The
        // on-disk and last known snapshots are left default.
        const CloseDecision asked = DecideClose(bytes("shown"), {}, bytes("someone else's"), Asker::User,
                                                groupsNamed(QStringLiteral("Ann")), {}, {});
        QCOMPARE(asked.action, SaveAction::Ask);
        // Answered(true) turns the question into a write and keeps the decision's reason and its
        // failure rule.
        const CloseDecision replace = Answered(asked, true);
        QCOMPARE(replace.action, SaveAction::Write);
        QCOMPARE(replace.why, WhyLeft::Changed);
        QCOMPARE(replace.ifWriteFails, AfterFailure::Tell);
        // Answered(false) puts the groups beside the file and gives KeptBoth as the reason.
        const CloseDecision keep = Answered(asked, false);
        QCOMPARE(keep.action, SaveAction::SideCopy);
        QCOMPARE(keep.why, WhyLeft::KeptBoth);
    }

    // A write that failed: told to the user, or, with nobody to answer,
    // the groups beside the file unless it holds them.
    void afterFailedWrite_data()
    {
        // holdsUsers means the window holds the user's groups. stillHeld means the file, looked at
        // after the failure, still holds them.
        QTest::addColumn<DiskState::Kind>("atShow");
        QTest::addColumn<DiskState::Kind>("now");
        QTest::addColumn<Asker>("asker");
        QTest::addColumn<bool>("holdsUsers");
        QTest::addColumn<bool>("stillHeld");
        QTest::addColumn<AfterFailure>("expected");
        using K = DiskState::Kind;
        const Asker user = Asker::User, nobody = Asker::Nobody;
        const AfterFailure tell = AfterFailure::Tell, beside = AfterFailure::SideCopy;
        // With a user present, every failure is told, whatever the file holds.
        QTest::addRow("user, no file") << K::Absent << K::Absent << user << true << false << tell;
        QTest::addRow("user, a changed file") << K::Bytes << K::Bytes << user << true << false << tell;
        QTest::addRow("nobody, no file") << K::Absent << K::Absent << nobody << true << false << beside;
        QTest::addRow("nobody, file gone since it was read")
            << K::Bytes << K::Absent << nobody << true << false << beside;
        // A window never shown holds nothing of the user's, so even with nobody present there is
        // nothing to put beside.
        QTest::addRow("nobody, file gone, window never shown")
            << K::NotShown << K::Absent << nobody << false << false << tell;
        QTest::addRow("nobody, file holds others") << K::Bytes << K::Bytes << nobody << true << false << beside;
        // The file still holds the groups: nothing is lost, and the failure is only told.
        QTest::addRow("nobody, file holds them") << K::Bytes << K::Bytes << nobody << true << true << tell;
        // Same inputs as the row before last: the file was replaced during the write, so stillHeld
        // is false and the groups go beside it.
        QTest::addRow("nobody, file that held them replaced under the write")
            << K::Bytes << K::Bytes << nobody << true << false << beside;
        // An unreadable show with nothing typed gives holdsUsers false, so the failure is only
        // told.
        QTest::addRow("nobody, unreadable at show, nothing typed")
            << K::Unreadable << K::Bytes << nobody << false << false << tell;
        QTest::addRow("nobody, unreadable at show, then typed")
            << K::Unreadable << K::Bytes << nobody << true << false << beside;
    }
    void afterFailedWrite()
    {
        QFETCH(DiskState::Kind, atShow);
        QFETCH(DiskState::Kind, now);
        QFETCH(Asker, asker);
        QFETCH(bool, holdsUsers);
        QFETCH(bool, stillHeld);
        QFETCH(AfterFailure, expected);
        // The decision takes kinds only, no fingerprints: what counts is whether a file is there,
        // whose groups the window holds, and what the file holds now.
        QCOMPARE(DecideAfterFailedWrite(atShow, now, asker, holdsUsers, stillHeld), expected);
    }

    // What the reader takes a file for, and the fingerprint of what was
    // written, must agree, or every save after the first would ask.
    void fingerprintOfWrittenBytesMatchesTheReader_data()
    {
        // content is the raw bytes written to disk, one file as this program writes it and one
        // that starts with a byte order mark.
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("a file as written") << NumbersFileText(GroupNameList{}, GroupNumberRows{}, 49).toUtf8();
        // The byte order mark is part of the bytes fingerprinted. The reader's fingerprint must
        // cover it too.
        QTest::addRow("with a byte order mark") << QByteArray("\xef\xbb\xbfName1=Ann");
    }
    void fingerprintOfWrittenBytesMatchesTheReader()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Numbers.txt"));
        // Writes through the same atomic save that is used for the real file, then reads it back
        // the way a show does.
        WriteFileAtomically(name, content);
        const NumbersFileLook look = LookAtNumbersFile(name);
        QCOMPARE(look.state, NumbersFileLook::State::Read);
        // The fingerprint of a look must equal the fingerprint of the raw bytes written. Otherwise
        // a file holding this program's last save would look changed.
        QCOMPARE(DiskStateOf(look).fingerprint, FingerprintOf(content));
        // Any appended line must change the fingerprint.
        WriteFileAtomically(name, content + "\r\nName2=B");
        QVERIFY(LookAtNumbersFile(name).fingerprint != FingerprintOf(content));
    }

    void diskStateOfEveryLook_data()
    {
        // State is carried as an int, since NumbersFileLook::State is not among the registered
        // metatypes.
        QTest::addColumn<int>("state");
        QTest::addColumn<DiskState::Kind>("kind");
        QTest::addRow("missing") << int(NumbersFileLook::State::Missing) << DiskState::Kind::Absent;
        QTest::addRow("unreadable") << int(NumbersFileLook::State::Unreadable) << DiskState::Kind::Unreadable;
        // A file refused at show maps to Unreadable, so later saves treat it like an unreadable
        // file and leave it in place.
        QTest::addRow("refused for a long value is never replaced")
            << int(NumbersFileLook::State::Refused) << DiskState::Kind::Unreadable;
        QTest::addRow("read") << int(NumbersFileLook::State::Read) << DiskState::Kind::Bytes;
    }
    void diskStateOfEveryLook()
    {
        QFETCH(int, state);
        QFETCH(DiskState::Kind, kind);
        NumbersFileLook look;
        look.state = NumbersFileLook::State(state);
        // Every look carries a fingerprint, so the kind cannot come from whether the fingerprint
        // is empty.
        look.fingerprint = "abc";
        QCOMPARE(DiskStateOf(look).kind, kind);
    }

    void snapshotTakesTheHighestNumberAsALoadDoes_data()
    {
        // lotto is the highest number as the file's text gives it. maxNumber is what the snapshot
        // must hold.
        QTest::addColumn<QString>("lotto");
        QTest::addColumn<int>("maxNumber");
        QTest::addRow("decimal") << "49" << 49;
        // A leading '$' marks hexadecimal: the row's value gives 49, the same as the decimal row.
        QTest::addRow("hexadecimal") << "$31" << 49;
        // Text that is no number, and no text at all, both give 0.
        QTest::addRow("not a number: 0") << "many" << 0;
        QTest::addRow("missing: 0") << "" << 0;
    }
    void snapshotTakesTheHighestNumberAsALoadDoes()
    {
        QFETCH(QString, lotto);
        QFETCH(int, maxNumber);
        NumbersFileContent content;
        content.names[3] = QStringLiteral("Dora");
        content.lottoNumber = lotto;
        const GroupsSnapshot snapshot = SnapshotOf(content);
        QCOMPARE(snapshot.maxNumber, maxNumber);
        QCOMPARE(snapshot.names[3], QStringLiteral("Dora"));
        // Equality covers the names and the maximum, and also every number cell: changing one cell
        // alone must make the snapshots differ.
        GroupsSnapshot other = snapshot;
        QVERIFY(other == snapshot);
        other.numbers[9][5] = QStringLiteral("7");
        QVERIFY(other != snapshot);
    }

    void sideCopyName_data()
    {
        // n counts side copies made in the same second. 1 adds nothing; 2 and above add a space
        // and n before the closing parenthesis.
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("name");
        QTest::addRow("first") << 1 << "Numbers (not saved 2026-12-16 14.03.07).txt";
        QTest::addRow("second in the same second") << 2 << "Numbers (not saved 2026-12-16 14.03.07 2).txt";
        QTest::addRow("tenth") << 10 << "Numbers (not saved 2026-12-16 14.03.07 10).txt";
    }
    void sideCopyName()
    {
        QFETCH(int, n);
        QFETCH(QString, name);
        // The time is given down to the second, and the time's parts are joined by dots in the
        // name.
        QCOMPARE(SideCopyName(QDateTime(QDate(2026, 12, 16), QTime(14, 3, 7)), n), name);
    }

    // A signal's close runs on a thread of its own while the window's close
    // has its question open (the question holds no turn), and the window's
    // close, answered after it, makes no second copy of the same groups.
    void anotherThreadsCloseRunsWhileTheQuestionIsOpen()
    {
        // The file holds group 1 named "Shown" with a maximum of 49. The keeper is pointed at it
        // with the test's folder as the only place for side copies.
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QString path = dir.filePath(QStringLiteral("Numbers.txt"));
        GroupNameList names;
        GroupNumberRows numbers;
        names[0] = QStringLiteral("Shown");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(NumbersFileText(names, numbers, 49).toUtf8());
        file.close();
        NumbersKeeper keeper(QFile::encodeName(path), {folder});
        // The show must read the file. Its fingerprint is the one the close compares against.
        QCOMPARE(keeper.Show({}).state, NumbersFileLook::State::Read);
        // Another program's save: the same groups with a maximum of 7, so the file no longer
        // matches the show.
        const QByteArray others = NumbersFileText(names, numbers, 7).toUtf8();
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(others);
        file.close();

        names[0] = QStringLiteral("Typed");
        // The window's groups: group 1 renamed, maximum 49. They differ from both the show and the
        // file.
        const GroupsSnapshot typed{names, numbers, 49};
        // The signal's answer callback. With Asker::Nobody it should never be called.
        const auto nobody = [](const QString &) { return NumbersKeeper::Answer::Cancel; };
        std::atomic<bool> done{false};
        bool doneDuringQuestion = false;
        NumbersKeeper::Result fromSignal;
        std::thread signal;
        // The window's question. While it is open, the signal's close starts on its own thread,
        // and the question waits up to 500 times 10 ms, 5 seconds, for that close to end.
        const auto ask = [&](const QString &) {
            signal = std::thread([&] {
                fromSignal = keeper.Close(typed, Asker::Nobody, nobody);
                done = true;
            });
            for (int i = 0; i < 500 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Recorded before answering. If the signal's close had to wait for the question, done
            // would still be false here.
            doneDuringQuestion = done;
            // KeepBoth asks for a side copy. The window's close must find the one the signal
            // already made.
            return NumbersKeeper::Answer::KeepBoth;
        };
        const NumbersKeeper::Result fromWindow = keeper.Close(typed, Asker::User, ask);
        // The thread is joined before any check. It captures locals by reference and must end
        // before they go out of scope.
        signal.join();
        QVERIFY(doneDuringQuestion);
        QCOMPARE(fromSignal.kind, NumbersKeeper::Result::Kind::SideCopy);
        QCOMPARE(fromWindow.kind, NumbersKeeper::Result::Kind::SideCopy);
        // Both closes report the same path, so the second close made no copy of its own.
        QCOMPARE(fromWindow.copy, fromSignal.copy);
        QCOMPARE(readFile(path), others);
        const QList<QByteArray> entries = entriesOf(folder);
        // Only Numbers.txt and the one side copy remain: no second copy, and no temporary.
        QCOMPARE(entries.size(), 2);
        // The copy holds the window's groups with maximum 49, not the other program's file.
        QCOMPARE(readFile(QFile::decodeName(fromSignal.copy)), NumbersFileText(names, numbers, 49).toUtf8());
    }

    void sideCopyIsAFileOfTheSameFormatBesideIt()
    {
        QTemporaryDir dir;
        GroupNameList names;
        names[0] = QStringLiteral("Zoë");
        GroupNumberRows numbers;
        numbers[9][5] = QStringLiteral("49");
        const QByteArray content = NumbersFileText(names, numbers, 33).toUtf8();
        const QDateTime when(QDate(2026, 12, 16), QTime(14, 3, 7));
        // The first folder in the list takes the copy. The returned path is bytes and is decoded
        // for comparison.
        const QString first = QFile::decodeName(WriteSideCopy({QFile::encodeName(dir.path())}, content, when));
        // The copy sits in the folder under SideCopyName's name for that second.
        QCOMPARE(first, QDir(dir.path()).filePath(SideCopyName(when)));
        QCOMPARE(readFile(first), content);
        // it loads as the numbers file it stands for
        const NumbersFileContent loaded = ReadNumbersFile(first);
        QCOMPARE(loaded.names[0], QStringLiteral("Zoë"));
        QCOMPARE(loaded.numbers[9][5], QStringLiteral("49"));
        QCOMPARE(loaded.lottoNumber, QStringLiteral("33"));

        // a second one in the same second keeps the first
        const QString second = QFile::decodeName(WriteSideCopy({QFile::encodeName(dir.path())}, "other", when));
        QCOMPARE(second, QDir(dir.path()).filePath(SideCopyName(when, 2)));
        QCOMPARE(readFile(first), content);
        QCOMPARE(readFile(second), QByteArray("other"));
    }

    void sideCopyGoesToTheNextFolderWhenOneCannotTakeIt()
    {
        // A plain file named "file" makes "file/sub" impossible, since a path cannot go through a
        // file.
        QTemporaryDir dir;
        // a folder that cannot be made, as a file holds its place
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QByteArray cannot = QFile::encodeName(dir.filePath(QStringLiteral("file/sub")));
        const QString state = dir.filePath(QStringLiteral("state/quillora"));
        const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5));
        // The first folder fails, so the copy goes to the second. state/quillora does not exist
        // yet and is made on the way.
        const QString path = QFile::decodeName(WriteSideCopy({cannot, QFile::encodeName(state)}, "groups", when));
        QCOMPARE(path, QDir(state).filePath(SideCopyName(when)));
        QCOMPARE(readFile(path), QByteArray("groups"));

        // With only the failing folder, no copy can be made and an Exception must be thrown.
        try {
            WriteSideCopy({cannot}, "groups", when);
            QFAIL("no folder could take it, yet no error");
        } catch (const Exception &e) {
            // The message names the copy, not the folder. The cause is the system's text for the
            // error.
            QCOMPARE(e.Message(), QStringLiteral("Cannot create file %1").arg(SideCopyName(when)));
            // standard error says why
#ifdef Q_OS_UNIX
            QCOMPARE(e.Cause(), QString::fromLocal8Bit(std::strerror(ENOTDIR)));
#else
            QVERIFY(!e.Cause().isEmpty());
#endif
        }

        // a failing write in a folder that exists is reported as such
        CoreTestSwitches switches;
        // Makes the write step fail inside a folder that does exist.
        SetWriteFaultForTesting(WriteFault::Write);
        try {
            WriteSideCopy({QFile::encodeName(dir.path())}, "groups", when);
            QFAIL("the write failed, yet no error");
        } catch (const Exception &e) {
            // A failed write reads "Stream write error". On Unix its cause is the text for EIO.
            QCOMPARE(e.Message(), QStringLiteral("Stream write error"));
#ifdef Q_OS_UNIX
            QCOMPARE(e.Cause(), QString::fromLocal8Bit(std::strerror(EIO)));
#else
            QVERIFY(!e.Cause().isEmpty());
#endif
        }
        // and one that cannot get its name
        SetWriteFaultForTesting(WriteFault::Replace);
        try {
            WriteSideCopy({QFile::encodeName(dir.path())}, "groups", when);
            QFAIL("the copy got no name, yet no error");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), QStringLiteral("Cannot create file %1").arg(SideCopyName(when)));
            QVERIFY(!e.Cause().isEmpty());
        }
    }

    // A change after a NUL is a change, though the text ends there.
    void everyByteOfTheFileCounts()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Numbers.txt"));
        // Length 21 is given explicitly: built from the literal alone, the array would stop at the
        // NUL at index 11.
        const QByteArray before("Name1=Ann\r\n\0Name2=Bob", 21);
        QByteArray after = before;
        // Index 20 is the last byte, the final 'b', now 'c'. The change lies entirely after the
        // NUL.
        after[20] = 'c';
        WriteFileAtomically(name, before);
        const NumbersFileLook first = LookAtNumbersFile(name);
        WriteFileAtomically(name, after);
        const NumbersFileLook second = LookAtNumbersFile(name);
        // The reader stops at the NUL, so both looks read the same names.
        QCOMPARE(second.content.names, first.content.names);
        // The fingerprints still cover all 21 bytes, so the two files differ.
        QCOMPARE(first.fingerprint, FingerprintOf(before));
        QCOMPARE(second.fingerprint, FingerprintOf(after));
        QVERIFY(first.fingerprint != second.fingerprint);
    }

    // A name that appears while a side copy is written, even between the
    // look for a free name and the copy's arrival, is never replaced.
    void sideCopyNeverReplacesANameThatAppears()
    {
        // first is the name the copy would get if nothing else stood there.
        QTemporaryDir dir;
        const QDateTime when(QDate(2026, 12, 17), QTime(8, 50, 55));
        const QString first = QDir(dir.path()).filePath(SideCopyName(when));
        CoreTestSwitches switches;
        // The hook runs at each write step. Just before the copy takes its name, it makes another
        // file under that name. Returning false lets the step go on.
        SetWriteStepHookForTesting([&](WriteFault step) {
            if (step == WriteFault::Replace && !QFileInfo::exists(first)) {
                QFile theirs(first);
                if (theirs.open(QIODevice::WriteOnly))
                    theirs.write("another copy's groups");
            }
            return false;
        });
        // The copy must move on to the next name instead of replacing the file that appeared.
        const QString path = QFile::decodeName(WriteSideCopy({QFile::encodeName(dir.path())}, "mine", when));
        SetWriteStepHookForTesting({});
        // Suffix 2, since the first name was taken under it.
        QCOMPARE(path, QDir(dir.path()).filePath(SideCopyName(when, 2)));
        // The file that appeared keeps its bytes.
        QCOMPARE(readFile(first), QByteArray("another copy's groups"));
        QCOMPARE(readFile(path), QByteArray("mine"));
        // and no temporary file is left
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // The program killed at each step of a save or of a side copy: the
    // numbers file is the old one whole or the new one whole, no side copy
    // is there half-written, and what is left beside them is the writer's
    // own temporary only. The next start's clean-up removes a torn one and
    // makes a complete side copy in waiting a side copy: the groups are
    // never lost.
    void aKilledWriteLeavesOnlyItsOwnTemporary_data()
    {
        // sideCopy picks WriteSideCopy over a save of Numbers.txt. step is the WriteFault the kill
        // happens at. numbersAfter is what Numbers.txt must hold afterwards. groupsKept says
        // whether the groups end up in a side copy.
        QTest::addColumn<bool>("sideCopy");
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("numbersAfter");
        QTest::addColumn<bool>("groupsKept"); // the side copy's groups are in a side copy after the clean-up
        for (const bool copy : {false, true}) {
            const char *what = copy ? "side copy" : "save";
            QTest::addRow("%s, killed at the create", what)
                << copy << int(WriteFault::Create) << QByteArray("old") << false;
            QTest::addRow("%s, killed at the write", what)
                << copy << int(WriteFault::Write) << QByteArray("old") << false;
            // At the replace the temporary is complete. A side copy's temporary is kept by the
            // clean-up, while a save's is removed: the numbers file still holds the old one.
            QTest::addRow("%s, killed at the replace", what)
                << copy << int(WriteFault::Replace) << QByteArray("old") << copy;
            // The sync comes after the replace: the save's new file is already in place, and the
            // side copy is already there or rescued.
            QTest::addRow("%s, killed at the sync", what)
                << copy << int(WriteFault::SyncFolder) << QByteArray(copy ? "old" : "new") << copy;
        }
    }
    void aKilledWriteLeavesOnlyItsOwnTemporary()
    {
        QFETCH(bool, sideCopy);
        QFETCH(int, step);
        QFETCH(QByteArray, numbersAfter);
        QFETCH(bool, groupsKept);
        // A type nothing else throws. Catching it stands for the program's end at that step.
        struct Killed {};
        QTemporaryDir dir;
        const QString numbers = dir.filePath(QStringLiteral("Numbers.txt"));
        WriteFileAtomically(numbers, "old");
        const QDateTime when(QDate(2026, 12, 17), QTime(10, 11, 12));
        CoreTestSwitches switches;
        SetWriteStepHookForTesting([&](WriteFault at) {
            // Throws only at the chosen step. Every other step runs normally.
            if (at == WriteFault(step))
                throw Killed();
            return false;
        });
        bool killed = false;
        try {
            if (sideCopy)
                WriteSideCopy({QFile::encodeName(dir.path())}, "new", when);
            else
                WriteFileAtomically(numbers, "new");
        } catch (const Killed &) {
            killed = true;
        }
        // The hook is cleared before the clean-up below, so that clean-up is not stopped too.
        SetWriteStepHookForTesting({});
        QVERIFY(killed);
        QCOMPARE(readFile(numbers), numbersAfter);
        const QString copy = QDir(dir.path()).filePath(SideCopyName(when));
        // a copy is there whole once it has its name
        QVERIFY(!QFileInfo::exists(copy) || readFile(copy) == "new");
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        left.removeAll(QStringLiteral("Numbers.txt"));
        left.removeAll(SideCopyName(when));
        // Everything left, other than the two known names, must be one of the writer's temporaries
        // for Numbers.txt.
        for (const QString &name : left) {
            QVERIFY2(IsSaveTemporaryName(QFile::encodeName(name), "Numbers.txt"), qPrintable(name));
            // a minute old: as found by the next start
            QFile f(QDir(dir.path()).filePath(name));
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Dated 120 seconds back. A save temporary only 2 seconds old is kept by the clean-up,
            // as the leftovers test shows.
            QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-120), QFileDevice::FileModificationTime));
        }
        // The clean-up names any rescued temporary with SideCopyName for its time and count, and
        // returns the names it made.
        const QList<QByteArray> rescued =
            RemoveSaveLeftovers(QFile::encodeName(dir.path()), "Numbers.txt",
                                [](const QDateTime &at, int n) { return QFile::encodeName(SideCopyName(at, n)); });
        QStringList after = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        after.removeAll(QStringLiteral("Numbers.txt"));
        // besides the numbers file, side copies only, each whole
        QStringList withGroups;
        for (const QString &name : std::as_const(after)) {
            // After the clean-up, only side copies remain beside the numbers file, each holding
            // all of "new".
            QVERIFY2(name.startsWith(QStringLiteral("Numbers (not saved ")), qPrintable(name));
            QCOMPARE(readFile(QDir(dir.path()).filePath(name)), QByteArray("new"));
            withGroups << name;
        }
        QCOMPARE(withGroups.size(), groupsKept ? 1 : 0);
        // Each side copy is either one the clean-up rescued or the one the killed write had
        // already named.
        QCOMPARE(rescued.size() + (QFileInfo::exists(copy) ? 1 : 0), withGroups.size());
        QVERIFY(QFileInfo::exists(numbers));
        QCOMPARE(readFile(numbers), numbersAfter);
    }

#ifdef Q_OS_UNIX
    // What the user set on the file stays on it when it is replaced.
    void replacingKeepsTheAttributesAndTheAcl()
    {
        QTemporaryDir dir;
        const QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("Numbers.txt")));
        WriteFileAtomically(QFile::decodeName(name), "old");
        // A user attribute of 4 bytes on the old file. It must be on the new file too.
        QCOMPARE(::setxattr(name.constData(), "user.note", "mine", 4, 0), 0);
        // owner rw, user 4321 r, group r, mask r, others nothing
        const auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
            QByteArray e(8, '\0');
            memcpy(e.data(), &tag, 2);
            memcpy(e.data() + 2, &perm, 2);
            memcpy(e.data() + 4, &id, 4);
            return e;
        };
        // The ACL blob begins with a 4-byte version and is followed by the entries.
        const uint32_t version = 2;
        const QByteArray acl = QByteArray(reinterpret_cast<const char *>(&version), 4) + entry(0x01, 6, ~0u) +
                               entry(0x02, 4, 4321) + entry(0x04, 4, ~0u) + entry(0x10, 4, ~0u) + entry(0x20, 0, ~0u);
        // The raw ACL is set through the extended attribute that holds it.
        QCOMPARE(::setxattr(name.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0), 0);

        // The file is replaced here. Anything set only on the old file would be lost.
        WriteFileAtomically(QFile::decodeName(name), "new");
        QCOMPARE(readFile(QFile::decodeName(name)), QByteArray("new"));
        char value[64] = {};
        // getxattr returns the value's length: 4 bytes of "mine".
        QCOMPARE(::getxattr(name.constData(), "user.note", value, sizeof value), ssize_t(4));
        QCOMPARE(QByteArray(value, 4), QByteArray("mine"));
        QByteArray got(256, '\0');
        // Read into a 256-byte buffer. Only the n bytes returned are compared with what was set.
        const ssize_t n = ::getxattr(name.constData(), "system.posix_acl_access", got.data(), size_t(got.size()));
        QCOMPARE(got.left(int(n)), acl);
    }

    // A file that was not there, or a side copy, gets what any new file of
    // the user's gets (the temporary file it was written as is private).
    void aNewFileHasTheUsersPermissions()
    {
        QTemporaryDir dir;
        // umask returns the old mask, which is set back once both files are written.
        const mode_t old = ::umask(027);
        // With mask 027, a new file's 0666 becomes 0640. The private temporary must not decide the
        // final mode.
        WriteFileAtomically(dir.filePath(QStringLiteral("Numbers.txt")), "new");
        // The side copy is made with the same mask and must get the same 0640.
        const QByteArray copy = WriteSideCopy({QFile::encodeName(dir.path())}, "copy", QDateTime::currentDateTime());
        ::umask(old);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(QStringLiteral("Numbers.txt"))).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(::stat(copy.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
    }

    // A side copy holds what the file holds, and no one who may not read
    // the file may read it: it takes the file's permissions, or a new
    // file's where there is no file.
    void sideCopyIsNoWiderThanTheFile_data()
    {
        // mode is the file's permission bits before the close. mask is the umask during the close.
        // expected is the side copy's mode.
        QTest::addColumn<int>("mode"); // -1: a folder in the file's place
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("expected");
        QTest::addRow("private") << 0600 << 022 << 0600;
        // The copy takes the file's 0640, not the 0600 a 077 mask would give a new file.
        QTest::addRow("for the group, under a narrower umask") << 0640 << 077 << 0640;
        // For all: 0666 kept, though a 022 mask would give a new file 0644.
        QTest::addRow("for all") << 0666 << 022 << 0666;
        // With a folder in the file's place there is no file's mode: 0666 under 027 gives 0640.
        QTest::addRow("no file: a new file's") << -1 << 027 << 0640;
    }
    void sideCopyIsNoWiderThanTheFile()
    {
        QFETCH(int, mode);
        QFETCH(int, mask);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("Numbers.txt")));
        const GroupsSnapshot shown = groupsNamed(QStringLiteral("Ann"));
        // The file shown holds group 1 as "Old". The window will hold a different name, so it
        // differs.
        writeBytes(name, fileOf(groupsNamed(QStringLiteral("Old"))));
        NumbersKeeper keeper(name, {QFile::encodeName(dir.path())});
        keeper.Show({});
        // The file is replaced by a folder of the same name, which makes the close write a side
        // copy.
        if (mode < 0) {
            QCOMPARE(::unlink(name.constData()), 0);
            QCOMPARE(::mkdir(name.constData(), 0755), 0);
        } else {
            // The mode is set first, then the content replaced. Writing to the existing file keeps
            // the mode just set.
            QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
            // changed by another program: kept, and the groups shown beside it
            writeBytes(name, fileOf(groupsNamed(QStringLiteral("Other"))));
        }
        QStringList asked;
        const mode_t old = ::umask(mode_t(mask));
        // KeepBoth is what the user answers if asked. For the folder case the answer may never be
        // needed.
        const NumbersKeeper::Result result =
            keeper.Close(shown, Asker::User, answering(NumbersKeeper::Answer::KeepBoth, &asked));
        ::umask(old);
        QCOMPARE(result.kind, NumbersKeeper::Result::Kind::SideCopy);
        struct stat st {};
        QCOMPARE(::stat(result.copy.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), expected);
        // The copy holds exactly the text of the window's groups.
        QCOMPARE(readFile(QFile::decodeName(result.copy)), fileOf(shown));
    }

    // A lock the writer's tests refuse is not the system's: the plain side
    // copy is not written, and the groups go to the session's log.
    void locksRefusedOnlyByTheTestsAtASignal()
    {
        QTemporaryDir dir;
        const QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("Numbers.txt")));
        writeBytes(name, fileOf(groupsNamed(QStringLiteral("Old"))));
        NumbersKeeper keeper(name, {QFile::encodeName(dir.path())});
        keeper.Show({});
        writeBytes(name, fileOf(groupsNamed(QStringLiteral("Other"))));
        CoreTestSwitches switches;
        // Every Lock call of the save is refused. No other call is touched.
        SetSaveCallHookForTesting([](SaveCall call, const QByteArray &) { return call == SaveCall::Lock; });
        QStringList asked;
        // Nobody to ask and a changed file lead to a side copy, and the lock refusal makes that
        // copy fail.
        const NumbersKeeper::Result result = keeper.Close(groupsNamed(QStringLiteral("Ann")), Asker::Nobody,
                                                          answering(NumbersKeeper::Answer::Cancel, &asked));
        QCOMPARE(result.kind, NumbersKeeper::Result::Kind::SideCopyFailed);
        // The failure's message carries the groups' file text, so they are not lost.
        QVERIFY(result.message.contains(QStringLiteral("Name1=Ann")));
        // No side copy and no temporary is left: the folder holds only the numbers file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Numbers.txt"});
    }

    // A program run as root leaves the user a side copy that is theirs.
    void sideCopyTakesTheOwnerOfTheFile()
    {
        QUILLORA_NEED(::geteuid() == 0, "needs root");
        QTemporaryDir dir;
        const OldFolder back;
        // Works from inside the folder so that "." in the folder list is the file's folder.
        QCOMPARE(::chdir(QFile::encodeName(dir.path()).constData()), 0);
        WriteFileAtomically(QStringLiteral("Numbers.txt"), "theirs");
        // The file belongs to a user and group other than root.
        QCOMPARE(::chown("Numbers.txt", 4321, 4322), 0);
        // Root writes the copy, yet it must belong to the file's owner and group.
        const QByteArray path = WriteSideCopy({"."}, "groups", QDateTime::currentDateTime());
        struct stat st {};
        QCOMPARE(::stat(path.constData(), &st), 0);
        QCOMPARE(int(st.st_uid), 4321);
        QCOMPARE(int(st.st_gid), 4322);
        // no file: the folder's owner
        QCOMPARE(::unlink("Numbers.txt"), 0);
        // With no file, the folder's owner and group decide instead.
        QCOMPARE(::chown(".", 4323, 4324), 0);
        const QByteArray second = WriteSideCopy({"."}, "again", QDateTime::currentDateTime());
        QCOMPARE(::stat(second.constData(), &st), 0);
        QCOMPARE(int(st.st_uid), 4323);
        QCOMPARE(int(st.st_gid), 4324);
    }

    // A working folder whose name is no text (made under another locale)
    // is used as the system names it: no folder is made beside it.
    void aFolderNameThatIsNoText()
    {
        QTemporaryDir dir;
        const OldFolder back;
        const QByteArray base = QFile::encodeName(dir.path());
        // The last byte makes the folder's name invalid as text, so a conversion to text and back
        // would not give the same name.
        const QByteArray folder = base + "/caf\xe9";
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        // Removes the folder by its bytes. Being declared after back, it runs first on the way
        // out.
        const RemovedByBytes removed(folder);
        QCOMPARE(::chdir(folder.constData()), 0);
        // Written twice, so the second save replaces a file that is already there.
        WriteFileAtomically(QStringLiteral("Numbers.txt"), "Name1=Ann");
        WriteFileAtomically(QStringLiteral("Numbers.txt"), "Name1=Bea");
        QCOMPARE(LookAtNumbersFile(QStringLiteral("Numbers.txt")).content.names[0], QStringLiteral("Bea"));
        const QByteArray copy = WriteSideCopy({".", base + "/fallback"}, "groups", QDateTime::currentDateTime());
        // The copy's path stays relative to ".", with no folder name that passed through text.
        QVERIFY(!copy.contains('/'));
        QCOMPARE(readFile(QFile::decodeName(copy)), QByteArray("groups"));
        // The parent holds the one folder only: no folder with a converted name, and no fallback
        // made.
        QCOMPARE(entriesOf(base), QList<QByteArray>{"caf\xe9"});
    }

    // A working folder removed while the program runs: the side copy goes
    // to the fallback, never to a folder above.
    void aFolderThatIsGone()
    {
        QTemporaryDir dir;
        const OldFolder back;
        const QByteArray base = QFile::encodeName(dir.path());
        QCOMPARE(::mkdir((base + "/work").constData(), 0700), 0);
        QCOMPARE(::chdir((base + "/work").constData()), 0);
        // The process's current folder no longer exists, but "." still refers to it.
        QCOMPARE(::rmdir((base + "/work").constData()), 0);
        const QByteArray fallback = base + "/state/quillora";
        const QByteArray copy = WriteSideCopy({".", fallback}, "groups", QDateTime::currentDateTime());
        // The copy goes to the fallback, made on the way.
        QVERIFY(copy.startsWith(fallback + '/'));
        QCOMPARE(readFile(QFile::decodeName(copy)), QByteArray("groups"));
        // Only "state" is left in the parent: nothing was written into the folder above the
        // removed one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("state")});
    }

#endif

    // Where the name leads counts as much as what the file holds: a link
    // made, changed or removed since the show is a change, and a folder or a
    // pipe in the file's place holds none of the window's groups.
    void placeDecision_data()
    {
        // shownAt and nowAt are where the name led at show and now. notAFile marks a folder or
        // pipe in the file's place. nowKind is an int holding a DiskState::Kind.
        QTest::addColumn<DiskState::Kind>("atShow");
        QTest::addColumn<QByteArray>("shownAt");
        QTest::addColumn<int>("nowKind"); // DiskState::Kind
        QTest::addColumn<QByteArray>("nowAt");
        QTest::addColumn<bool>("notAFile");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<Asker>("asker");
        QTest::addColumn<SaveAction>("expected");
        using K = DiskState::Kind;
        using A = SaveAction;
        const Asker user = Asker::User, nobody = Asker::Nobody;
        // own is the name itself; thesis is a file a link might lead to.
        const QByteArray own = "Numbers.txt", thesis = "/home/u/thesis.txt";
        const auto row = [](const char *name, K atShow, const QByteArray &shownAt, K now, const QByteArray &nowAt,
                            bool notAFile, bool typed, Asker asker, A expected) {
            QTest::addRow("%s", name) << atShow << shownAt << int(now) << nowAt << notAFile << typed << asker
                                      << expected;
        };
        row("same file, as shown", K::Bytes, own, K::Bytes, own, false, true, user, A::Write);
        row("same file, deleted", K::Bytes, own, K::Absent, own, false, true, nobody, A::Write);
        // The link leads to a file with the same bytes: it is still a change, asked or put beside.
        row("link made to a file of the same bytes, typed, user", K::Bytes, own, K::Bytes, thesis, false, true, user,
            A::Ask);
        row("link made to a file of the same bytes, typed, nobody", K::Bytes, own, K::Bytes, thesis, false, true,
            nobody, A::SideCopy);
        // Nothing typed: the window has nothing to keep, so the link is left and nothing is
        // written.
        row("link made to a file of the same bytes, nothing typed", K::Bytes, own, K::Bytes, thesis, false, false, user,
            A::Nothing);
        // A link made to no file asks even with nothing typed: a write would create a file at the
        // link's target.
        row("link made to no file, nothing typed, user", K::Bytes, own, K::Absent, thesis, false, false, user, A::Ask);
        row("link made to no file, nothing typed, nobody", K::Bytes, own, K::Absent, thesis, false, false, nobody,
            A::SideCopy);
        // Link to an unreadable file: a side copy whoever closes.
        row("link made to an unreadable file, nothing typed", K::Bytes, own, K::Unreadable, thesis, false, false, user,
            A::SideCopy);
        // The link that was there at show is gone now, and the file as shown stands at the name:
        // that is a change too.
        row("link removed, the file as shown, typed", K::Bytes, thesis, K::Bytes, own, false, true, user, A::Ask);
        row("link changed, first file missing at show", K::Absent, thesis, K::Absent, "/elsewhere", false, true, nobody,
            A::SideCopy);
        // A folder in the file's place: the window's groups exist nowhere else, so they go beside
        // it whoever closes.
        row("a folder in its place, nothing typed, user", K::Bytes, own, K::Unreadable, own, true, false, user,
            A::SideCopy);
        row("a folder in its place, nothing typed, nobody", K::Bytes, own, K::Unreadable, own, true, false, nobody,
            A::SideCopy);
        row("a pipe in place of a file that was missing", K::Absent, own, K::Unreadable, own, true, false, nobody,
            A::SideCopy);
        // Unreadable at show and nothing typed: nothing of the user's, so nothing is written even
        // with a folder there.
        row("a folder in its place, unreadable at show, nothing typed", K::Unreadable, own, K::Unreadable, own, true,
            false, nobody, A::Nothing);
        row("a folder in its place, never shown", K::NotShown, {}, K::Unreadable, own, true, false, nobody, A::Nothing);
        // Unreadable now, but no folder or pipe: nothing typed leaves it alone, unlike the folder
        // rows above.
        row("unreadable now, nothing typed", K::Bytes, own, K::Unreadable, own, false, false, nobody, A::Nothing);
    }
    void placeDecision()
    {
        QFETCH(DiskState::Kind, atShow);
        QFETCH(QByteArray, shownAt);
        QFETCH(int, nowKind);
        QFETCH(QByteArray, nowAt);
        QFETCH(bool, notAFile);
        QFETCH(bool, typed);
        QFETCH(Asker, asker);
        QFETCH(SaveAction, expected);
        // Both states carry the fingerprint "shown" when they are Bytes, so only the place can
        // make them differ.
        const DiskState shown(atShow, atShow == DiskState::Kind::Bytes ? "shown" : "", shownAt);
        // DiskState with four arguments: kind, fingerprint, where the name leads, and whether a
        // non-file stands there.
        const DiskState now(DiskState::Kind(nowKind), nowKind == int(DiskState::Kind::Bytes) ? "shown" : "", nowAt,
                            notAFile);
        const GroupsSnapshot lastKnown = groupsNamed(QStringLiteral("Ann"));
        const GroupsSnapshot window = typed ? groupsNamed(QStringLiteral("Bea")) : lastKnown;
        // the file now holds what it held at show (when it is one)
        const bool differs = WindowDiffersNow(shown, now, window, lastKnown, lastKnown);
        QCOMPARE(DecideSave(shown, {}, now, asker, differs), expected);
    }

    // The clean-up removes or rescues a writer's temporary file only when its
    // writer is gone (it holds a lock on it while it lives), whatever the
    // clocks say: a complete one (a side copy before its name, a file about
    // to be swapped in or just swapped out) becomes a side copy.
    void leftovers_data()
    {
        // kind is the temporary's tag in its name: save, copy or swap. age is how many seconds
        // back its times are set. writerLives means a writer still holds it. named means a side
        // copy's name already leads to it. expected is one of "removed", "kept" or "side copy".
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("writerLives");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("expected"); // removed, kept, side copy
        QTest::addRow("save, two minutes old, writer gone") << QByteArray("save") << 120 << false << false << "removed";
        // A save temporary two seconds old is kept even though its writer is gone.
        QTest::addRow("save, just made, writer gone") << QByteArray("save") << 2 << false << false << "kept";
        // The lock decides over the clock: a file that looks two minutes old is kept while its
        // writer lives.
        QTest::addRow("save, two minutes old by a clock ahead, writer lives")
            << QByteArray("save") << 120 << true << false << "kept";
        // A complete copy whose writer is gone becomes a side copy, however young.
        QTest::addRow("copy, writer gone") << QByteArray("copy") << 2 << false << false << "side copy";
        QTest::addRow("copy, a day old, writer lives") << QByteArray("copy") << 86400 << true << false << "kept";
#ifdef Q_OS_UNIX
        // (a side copy on Windows gets its name by a rename, never a second name)
        QTest::addRow("copy, already named, writer gone") << QByteArray("copy") << 2 << false << true << "removed";
#endif
        // A swap temporary holds a file swapped out, so it is rescued as a side copy and not
        // deleted.
        QTest::addRow("swap, writer gone") << QByteArray("swap") << 2 << false << false << "side copy";
        QTest::addRow("swap, writer lives") << QByteArray("swap") << 2 << true << false << "kept";
    }
    void leftovers()
    {
        QFETCH(QByteArray, kind);
        QFETCH(int, age);
        QFETCH(bool, writerLives);
        QFETCH(bool, named);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        // A temporary's name: a dot, the file's name, a tag, the kind and a suffix.
        // IsSaveTemporaryName and SaveTemporaryKind read names of this form.
        const QByteArray name = ".Numbers.txt.quillora-" + kind + "-AbC123";
        const QByteArray path = folder + '/' + name;
        writeBytes(path, "the groups");
        // The name the clean-up gives a rescued file: SideCopyName for the time below with count
        // 1.
        const QByteArray sideCopy = folder + "/Numbers (not saved 2026-12-16 14.03.07).txt";
#ifdef Q_OS_UNIX
        // A second name for the same file: the copy is already named, and only its temporary name
        // remains.
        if (named)
            QCOMPARE(::link(path.constData(), sideCopy.constData()), 0);
        // Access and modification times are both set to now minus age seconds.
        const timespec then{::time(nullptr) - age, 0};
        const timespec times[2] = {then, then};
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        // Stands for the writer. Its exclusive lock, taken only when writerLives is true, is what
        // the clean-up must respect.
        const int writer = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(writer >= 0);
        if (writerLives)
            QCOMPARE(::flock(writer, LOCK_EX), 0);
#else
        {
            QFile aged(QFile::decodeName(path));
            QVERIFY(aged.open(QIODevice::ReadWrite));
            // Windows: the temporary's time is set back in its own scope, so this handle is closed
            // before the writer's is opened.
            QVERIFY(aged.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-age), QFileDevice::FileModificationTime));
        }
        // a writer holds its temporary open, sharing no delete and no write
        const HANDLE writer = writerLives
                                  ? ::CreateFileW(reinterpret_cast<const wchar_t *>(
                                                      QDir::toNativeSeparators(QFile::decodeName(path)).utf16()),
                                                  GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_HIDDEN, nullptr)
                                  : INVALID_HANDLE_VALUE;
        QVERIFY(!writerLives || writer != INVALID_HANDLE_VALUE);
#endif
        const QDateTime when(QDate(2026, 12, 16), QTime(14, 3, 7));
        // The namer ignores the time it is given and uses the fixed one, so the expected name is
        // known.
        const QList<QByteArray> made = RemoveSaveLeftovers(
            folder, "Numbers.txt", [&](const QDateTime &, int n) { return QFile::encodeName(SideCopyName(when, n)); });
#ifdef Q_OS_UNIX
        ::close(writer);
#else
        if (writer != INVALID_HANDLE_VALUE)
            ::CloseHandle(writer);
#endif
        QList<QByteArray> left = entriesOf(folder);
        if (expected == "removed") {
            // A removed temporary leaves nothing, or only the copy it already had a name as.
            QCOMPARE(left, named ? QList<QByteArray>{nameOf(sideCopy)} : QList<QByteArray>{});
            QVERIFY(made.isEmpty());
        } else if (expected == "kept") {
            QCOMPARE(left, QList<QByteArray>{name});
            QVERIFY(made.isEmpty());
        } else {
            // A rescued file appears under the side copy's name with its bytes whole, and its
            // temporary name is gone.
            QCOMPARE(made, QList<QByteArray>{nameOf(sideCopy)});
            QCOMPARE(left, QList<QByteArray>{nameOf(sideCopy)});
            QCOMPARE(readFile(QFile::decodeName(sideCopy)), QByteArray("the groups"));
        }
    }

#ifdef Q_OS_UNIX
    // A file its owner made read-only is never replaced, as its owner or as
    // root; nothing is left beside it.
    void readOnlyFileIsNotReplaced_data()
    {
        // asUser runs the save as the file's owner instead of root. mode is the read-only mode set
        // on the file.
        QTest::addColumn<bool>("asUser");
        QTest::addColumn<int>("mode");
        QTest::addRow("root, 0444") << false << 0444;
        QTest::addRow("root, 0000") << false << 0;
        QTest::addRow("its owner, 0444") << true << 0444;
        // 0446 lets only others write: the owner still may not.
        QTest::addRow("its owner, 0446 (only others may write)") << true << 0446;
    }
    void readOnlyFileIsNotReplaced()
    {
        QFETCH(bool, asUser);
        QFETCH(int, mode);
        QUILLORA_NEED(::geteuid() == 0, "needs root (and a user to become)");
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray path = folder + "/Numbers.txt";
        writeBytes(path, "old");
        // The folder belongs to the user too, so a temporary can be made there. The refusal must
        // come from the file's mode alone.
        QCOMPARE(::chown(folder.constData(), 4321, 4321), 0);
        QCOMPARE(::chown(path.constData(), 4321, 4321), 0);
        QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
        // Held through a pointer only so that it can be absent in the root rows. reset() brings
        // root back before the checks.
        std::unique_ptr<AsUser> user;
        if (asUser) {
            user = std::make_unique<AsUser>(4321, 4321);
            QVERIFY(user->ok());
        }
        try {
            WriteFileAtomically(QFile::decodeName(path), "new");
            QFAIL("a read-only file was replaced");
        } catch (const Exception &e) {
            // The message names the numbers file. The cause carries the system's reason.
            QCOMPARE(e.Message(), QStringLiteral("Cannot create file %1").arg(QFile::decodeName(path)));
            QVERIFY(!e.Cause().isEmpty());
        }
        user.reset();
        QCOMPARE(readFile(QFile::decodeName(path)), QByteArray("old"));
        // Only the file is left: no temporary was made or left.
        QCOMPARE(entriesOf(folder), QList<QByteArray>{"Numbers.txt"});
    }

    // Nor is one whose look fails (a look that cannot be made says nothing
    // about its mode), nor one made read-only by another program under the
    // save's lock, after its last look and before the exchange: that one is
    // swapped back.
    void readOnlyFileUnseenOrMadeSoLateIsNotReplaced_data()
    {
        // readOnlyBefore sets the file to 0444 before the save. chmodAtExchange makes it read-only
        // at the exchange instead.
        QTest::addColumn<bool>("readOnlyBefore");
        QTest::addColumn<int>("failStat"); // which Stat of the file fails (0: none)
        QTest::addColumn<bool>("chmodAtExchange");
        // The save's second Stat of the file fails. The first one happens as usual.
        QTest::addRow("read-only, the save's look at its mode fails") << true << 2 << false;
        QTest::addRow("made read-only just before the exchange") << false << 0 << true;
    }
    void readOnlyFileUnseenOrMadeSoLateIsNotReplaced()
    {
        QFETCH(bool, readOnlyBefore);
        QFETCH(int, failStat);
        QFETCH(bool, chmodAtExchange);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray path = folder + "/Numbers.txt";
        writeBytes(path, "old");
        if (readOnlyBefore)
            QCOMPARE(::chmod(path.constData(), 0444), 0);
        CoreTestSwitches switches;
        int stats = 0;
        bool exchanged = false;
        // Fails the failStat-th Stat of the numbers file. At the first Exchange, when
        // chmodAtExchange is set, it makes the file 0444.
        SetSaveCallHookForTesting([&](SaveCall call, const QByteArray &at) {
            if (call == SaveCall::Stat && at == path && ++stats == failStat)
                return true;
            if (call == SaveCall::Exchange && chmodAtExchange && !exchanged) {
                exchanged = true;
                ::chmod(path.constData(), 0444);
            }
            return false;
        });
        try {
            WriteFileAtomically(QFile::decodeName(path), "new");
            QFAIL("a read-only file was replaced");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), QStringLiteral("Cannot create file %1").arg(QFile::decodeName(path)));
        }
        SetSaveCallHookForTesting({});
        // The exchange must have been reached exactly when the row made the file read-only there.
        QCOMPARE(exchanged, chmodAtExchange);
        QCOMPARE(readFile(QFile::decodeName(path)), QByteArray("old"));
        struct stat st {};
        QCOMPARE(::stat(path.constData(), &st), 0);
        // The mode is still 0444, whichever way the file became read-only.
        QCOMPARE(int(st.st_mode & 0777), 0444);
        QCOMPARE(entriesOf(folder), QList<QByteArray>{"Numbers.txt"});
    }

    // The look at the file swapped out fails, and another program's save
    // lands in between: the new file is swapped back out, theirs stays where
    // they put it, and the old one waits under the temporary name for the
    // clean-up (a side copy then).
    void anotherSaveBetweenTheExchangeAndTheSwapBackStays()
    {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray path = folder + "/Numbers.txt";
        writeBytes(path, "old");
        writeBytes(folder + "/theirs.tmp", "theirs");
        CoreTestSwitches switches;
        bool exchanged = false;
        bool landed = false;
        // Records the Exchange. Then at the first Stat of the swapped-out file, another program's
        // file is renamed over Numbers.txt and that Stat is made to fail.
        SetSaveCallHookForTesting([&](SaveCall call, const QByteArray &at) {
            if (call == SaveCall::Exchange)
                exchanged = true;
            if (call == SaveCall::Stat && exchanged && !landed && at.contains(".quillora-swap-")) {
                landed = ::rename((folder + "/theirs.tmp").constData(), path.constData()) == 0;
                return true;
            }
            return false;
        });
        // The save must throw, not finish.
        QVERIFY_THROWS_EXCEPTION(Exception, WriteFileAtomically(QFile::decodeName(path), "new"));
        SetSaveCallHookForTesting({});
        QVERIFY(landed);
        QCOMPARE(readFile(QFile::decodeName(path)), QByteArray("theirs"));
        const QList<QByteArray> left = entriesOf(folder);
        // Two entries: the other program's Numbers.txt, and the swap temporary holding the old
        // file.
        QCOMPARE(left.size(), 2);
        // The swap temporary's name starts with '.', so it sorts before "Numbers.txt".
        QCOMPARE(SaveTemporaryKind(left[0], "Numbers.txt"), SaveTemporary::Swap);
        // The old file waits under its swap name for the clean-up.
        QCOMPARE(readFile(QFile::decodeName(folder + '/' + left[0])), QByteArray("old"));
    }

    // A folder or a link put in the file's place between the save's last
    // look and its exchange is swapped out by it: once looked at, it is
    // swapped back and stays as it was (a link even when it leads to the
    // very bytes looked at); with nobody to ask the groups go beside it.
    void aFolderOrLinkPutThereAtTheExchangeStays_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addRow("folder") << "folder";
        QTest::addRow("link to the same bytes") << "link";
    }
    void aFolderOrLinkPutThereAtTheExchangeStays()
    {
        QFETCH(QString, what);
        QTemporaryDir dir;
        const OldFolder back;
        QCOMPARE(::chdir(QFile::encodeName(dir.path()).constData()), 0);
        const QByteArray ann = fileOf(groupsNamed(QStringLiteral("Ann")));
        // The file and the thesis hold the same bytes, so a link to the thesis looks like the file
        // by its content.
        writeBytes("Numbers.txt", ann);
        writeBytes("thesis.txt", ann);
        // Side copies go to the current folder first, then to "state".
        NumbersKeeper keeper("Numbers.txt", {".", "state"});
        keeper.Show({});
        CoreTestSwitches switches;
        bool put = false;
        // At the first Exchange, the file is removed and a folder, or a link to the thesis, takes
        // its name.
        SetSaveCallHookForTesting([&](SaveCall call, const QByteArray &) {
            if (call == SaveCall::Exchange && !put) {
                put = ::unlink("Numbers.txt") == 0 &&
                      (what == "folder" ? ::mkdir("Numbers.txt", 0755) : ::symlink("thesis.txt", "Numbers.txt")) == 0;
            }
            return false;
        });
        struct stat before {};
        QStringList asked;
        // Nobody can be asked. The Replace answer would only matter if a question were put.
        const NumbersKeeper::Result result = keeper.Close(groupsNamed(QStringLiteral("Bea")), Asker::Nobody,
                                                          answering(NumbersKeeper::Answer::Replace, &asked));
        SetSaveCallHookForTesting({});
        QVERIFY(put);
        QCOMPARE(::lstat("Numbers.txt", &before), 0);
        // The name still leads to what was put there: a folder, or the link.
        QVERIFY(what == "folder" ? S_ISDIR(before.st_mode) : S_ISLNK(before.st_mode));
        // The thesis keeps its bytes: the save never wrote through the link.
        QCOMPARE(readFile(QStringLiteral("thesis.txt")), ann);
        QCOMPARE(result.kind, NumbersKeeper::Result::Kind::SideCopy);
        // The window's groups are in the side copy instead.
        QCOMPARE(readFile(QFile::decodeName(result.copy)), fileOf(groupsNamed(QStringLiteral("Bea"))));
        // Sorted, the copy's name comes first: the space after "Numbers" sorts before the '.' of
        // "Numbers.txt".
        QCOMPARE(entriesOf("."), (QList<QByteArray>{nameOf(result.copy), "Numbers.txt", "thesis.txt"}));
    }

    // What a writer killed right after its exchange swapped out (a folder or
    // a link put in the file's place) goes back under the name at the next
    // clean-up; the writer's new file, in its place, becomes a side copy.
    // While a save holds the folder's lock nothing moves.
    void whatAKilledExchangeSwappedOutGoesBack_data()
    {
        // what is what the exchange swapped out. numbers is what stands at Numbers.txt. saveRuns
        // holds the folder's lock during the clean-up.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("numbers"); // what stands at Numbers.txt: file, none, folder
        QTest::addColumn<bool>("saveRuns");
        QTest::addRow("folder, the writer's file in its place") << "folder"
                                                                << "file" << false;
        QTest::addRow("folder, nothing in its place") << "folder"
                                                      << "none" << false;
        QTest::addRow("link, the writer's file in its place") << "link"
                                                              << "file" << false;
        QTest::addRow("folder, another folder in its place: stays") << "folder"
                                                                    << "folder" << false;
        QTest::addRow("folder, a save holds the folder's lock: stays") << "folder"
                                                                       << "file" << true;
    }
    void whatAKilledExchangeSwappedOutGoesBack()
    {
        QFETCH(QString, what);
        QFETCH(QString, numbers);
        QFETCH(bool, saveRuns);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray swap = folder + "/.Numbers.txt.quillora-swap-AbC123";
        const QByteArray numbersPath = folder + "/Numbers.txt";
        // A folder with a file inside, or a link, both under a swap temporary's name.
        if (what == "folder") {
            QCOMPARE(::mkdir(swap.constData(), 0755), 0);
            writeBytes(swap + "/inside.txt", "the user's own");
        } else {
            QCOMPARE(::symlink("thesis.txt", swap.constData()), 0);
        }
        // The inode of what was swapped out. Wherever it ends up, it must be this same object.
        struct stat user {};
        QCOMPARE(::lstat(swap.constData(), &user), 0);
        if (numbers == "file")
            writeBytes(numbersPath, "the new groups");
        else if (numbers == "folder")
            QCOMPARE(::mkdir(numbersPath.constData(), 0755), 0);
        // A descriptor on the folder. Locked, it stands for a save in its final steps.
        const int held = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(held >= 0);
        if (saveRuns)
            QCOMPARE(::flock(held, LOCK_EX), 0);
        const QDateTime when(QDate(2026, 12, 16), QTime(14, 3, 7));
        const QList<QByteArray> made = RemoveSaveLeftovers(
            folder, "Numbers.txt", [&](const QDateTime &, int n) { return QFile::encodeName(SideCopyName(when, n)); });
        ::close(held);
        struct stat now {};
        // It goes back only when nothing but a file, or nothing at all, stands at the name, and no
        // save holds the lock.
        const bool goesBack = numbers != "folder" && !saveRuns;
        QCOMPARE(::lstat((goesBack ? numbersPath : swap).constData(), &now), 0);
        // The same inode: moved back, not copied.
        QCOMPARE(now.st_ino, user.st_ino);
        if (what == "folder")
            QCOMPARE(readFile(QFile::decodeName((goesBack ? numbersPath : swap) + "/inside.txt")),
                     QByteArray("the user's own"));
        // The writer's new file that stood at the name becomes the one side copy.
        if (goesBack && numbers == "file") {
            QCOMPARE(made.size(), 1);
            QCOMPARE(readFile(QFile::decodeName(folder + '/' + made[0])), QByteArray("the new groups"));
            QCOMPARE(entriesOf(folder), (QList<QByteArray>{made[0], "Numbers.txt"}));
        } else {
            QVERIFY(made.isEmpty());
            // Otherwise nothing is rescued. The swap name stays with Numbers.txt if anything
            // stands there, or only Numbers.txt remains when the object went back.
            QList<QByteArray> expected{nameOf(swap)};
            if (numbers != "none")
                expected << "Numbers.txt";
            if (goesBack)
                expected = {"Numbers.txt"};
            std::sort(expected.begin(), expected.end());
            QCOMPARE(entriesOf(folder), expected);
        }
    }

    // A failed save with nobody to see a box (a logout) ends on standard
    // error: there it says why the system refused. The user's box keeps
    // the bare sentence.
    void aFailedCloseSaysWhyWhenNobodyIsThere_data()
    {
        // withReason says whether the message itself must carry the system's reason.
        QTest::addColumn<Asker>("asker");
        QTest::addColumn<bool>("withReason");
        QTest::addRow("nobody") << Asker::Nobody << true;
        QTest::addRow("user") << Asker::User << false;
    }
    void aFailedCloseSaysWhyWhenNobodyIsThere()
    {
        QFETCH(Asker, asker);
        QFETCH(bool, withReason);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Numbers.txt"));
        const GroupsSnapshot groups = groupsNamed(QStringLiteral("Ann"));
        writeBytes(QFile::encodeName(name), fileOf(groups));
        NumbersKeeper keeper(QFile::encodeName(name), {QFile::encodeName(dir.path())});
        keeper.Show({});
        CoreTestSwitches switches;
        // The save's first step, the temporary's creation, fails.
        SetWriteFaultForTesting(WriteFault::Create);
        QStringList asked;
        try {
            // the file holds the groups shown: nothing to put beside it
            keeper.Close(groups, asker, answering(NumbersKeeper::Answer::Cancel, &asked));
            QFAIL("the write failed, yet the close went on");
        } catch (const Exception &e) {
            // The cause is the text for EIO: that is the error a forced fault gives.
            const QString reason = QString::fromLocal8Bit(std::strerror(EIO));
            const QString cannot = QStringLiteral("Cannot create file ") + name;
            // With nobody present the message ends in the reason in parentheses and a full stop.
            // The user's box gets the plain sentence.
            QCOMPARE(e.Message(), withReason ? cannot + QStringLiteral(" (%1).").arg(reason) : cannot);
            QCOMPARE(e.Cause(), reason);
        }
        // No question was put, and no file besides Numbers.txt was left.
        QVERIFY(asked.isEmpty());
        QCOMPARE(readFile(name), fileOf(groups));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Numbers.txt"});
    }

    // A copy of the owner, mode or attributes that fails keeps the old file,
    // and says why.
    void attributesThatCannotBeCopiedKeepTheOldFile_data()
    {
        QTest::addColumn<int>("call");
        QTest::addRow("mode") << int(SaveCall::Mode);
        QTest::addRow("attributes") << int(SaveCall::Attributes);
        QTest::addRow("owner") << int(SaveCall::Owner);
    }
    void attributesThatCannotBeCopiedKeepTheOldFile()
    {
        QFETCH(int, call);
        QUILLORA_NEED(::geteuid() == 0, "giving the file another owner needs root");
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("Numbers.txt")));
        writeBytes(path, "old");
        // Another owner and a user attribute make the save copy both, so each of the three calls
        // is made.
        QCOMPARE(::chown(path.constData(), 4321, 4321), 0);
        QCOMPARE(::setxattr(path.constData(), "user.note", "mine", 4, 0), 0);
        CoreTestSwitches switches;
        // Fails only the chosen call. The save must then keep the old file and leave no temporary.
        SetSaveCallHookForTesting([&](SaveCall made, const QByteArray &) { return made == SaveCall(call); });
        QVERIFY_THROWS_EXCEPTION(Exception, WriteFileAtomically(QFile::decodeName(path), "new"));
        SetSaveCallHookForTesting({});
        QCOMPARE(readFile(QFile::decodeName(path)), QByteArray("old"));
        QCOMPARE(entriesOf(QFile::encodeName(dir.path())), QList<QByteArray>{"Numbers.txt"});
    }

#else
    // Attributes that cannot be given to the new file keep the old file, and
    // say why.
    void attributesThatCannotBeCopiedKeepTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Numbers.txt"));
        writeBytes(QFile::encodeName(path), "old");
        CoreTestSwitches switches;
        // Fails the save's call that gives the new file the old one's attributes.
        SetSaveCallHookForTesting([&](SaveCall made, const QByteArray &) { return made == SaveCall::Attributes; });
        try {
            WriteFileAtomically(path, "new");
            QFAIL("saved without the attributes");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), QStringLiteral("Cannot create file %1").arg(path));
            QVERIFY(!e.Cause().isEmpty());
        }
        SetSaveCallHookForTesting({});
        QCOMPARE(readFile(path), QByteArray("old"));
        QCOMPARE(entriesOf(QFile::encodeName(dir.path())), QList<QByteArray>{"Numbers.txt"});
    }
#endif
#ifdef Q_OS_UNIX
    // Whatever call of a save fails, every descriptor it opened (files,
    // folders, listings, locks) is closed again: a long session of failed
    // saves must not run out of them, nor keep a lock on a folder.
    void aFailedCallLeavesNoDescriptorOpen_data()
    {
        QTest::addColumn<int>("call");
        // Every SaveCall from Open up to Close, one row each, named by SaveCallName.
        for (int call = int(SaveCall::Open); call <= int(SaveCall::Close); ++call)
            QTest::addRow("%s", SaveCallName(SaveCall(call))) << call;
    }
    void aFailedCallLeavesNoDescriptorOpen()
    {
        QFETCH(int, call);
        // Counts this process's open descriptors through /proc/self/fd.
        const auto open = [] {
            return QDir(QStringLiteral("/proc/self/fd"))
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                .size();
        };
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QString numbers = dir.filePath(QStringLiteral("Numbers.txt"));
        // through a link, owned by another (as root), so that every kind of call is made
        const QByteArray groups = folder + "/groups.txt";
        writeBytes(groups, fileOf(groupsNamed(QStringLiteral("Ann"))));
        // Numbers.txt is a link to groups.txt, so the calls that follow a link are made too.
        QVERIFY(QFile::link(QStringLiteral("groups.txt"), numbers));
        if (SaveCall(call) == SaveCall::Owner) {
            QUILLORA_NEED(::geteuid() == 0, "giving the file another owner needs root");
            QCOMPARE(::chown(groups.constData(), 4321, 4321), 0);
        }
        // A temporary for groups.txt as a killed side copy leaves it, so the clean-up's calls are
        // made as well.
        writeBytes(folder + "/.groups.txt.quillora-copy-AbC123", "a killed side copy");
        const qsizetype before = open();
        {
            CoreTestSwitches switches;
            int calls = 0;
            SetSaveCallHookForTesting([&](SaveCall made, const QByteArray &) {
                // Counts the chosen call each time it is made, and fails every one of them.
                calls += made == SaveCall(call);
                return made == SaveCall(call);
            });
            NumbersKeeper keeper(QFile::encodeName(numbers), {folder, folder + "/fallback"});
            keeper.Show({});
            const auto nobody = [](const QString &) { return NumbersKeeper::Answer::Cancel; };
            try {
                keeper.Close(groupsNamed(QStringLiteral("Bea")), Asker::Nobody, nobody);
            } catch (const Exception &) {
                // told on standard error: what counts here is what stays open
            }
            try {
                // A side copy two folders below the missing fallback, so the calls that make
                // folders are also reached.
                WriteSideCopy({folder + "/fallback/deeper"}, "groups", QDateTime::currentDateTime());
            } catch (const Exception &) {
            }
            // each kind of call is made on the way, or the row proves nothing
            QVERIFY2(calls > 0, SaveCallName(SaveCall(call)));
        }
        // After every failure, as many descriptors are open as before.
        QCOMPARE(open(), before);
    }
#endif
#ifdef Q_OS_UNIX
    // Root's first Numbers.txt in a user's folder is the user's.
    void firstFileOfRootBelongsToTheFoldersOwner()
    {
        QUILLORA_NEED(::geteuid() == 0, "needs root");
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        // The folder belongs to another user and group. The file root creates there must take
        // them.
        QCOMPARE(::chown(folder.constData(), 4321, 4322), 0);
        WriteFileAtomically(dir.filePath(QStringLiteral("Numbers.txt")), "first");
        struct stat st {};
        QCOMPARE(::stat((folder + "/Numbers.txt").constData(), &st), 0);
        QCOMPARE(int(st.st_uid), 4321);
        QCOMPARE(int(st.st_gid), 4322);
    }

#endif

    // Saves and clean-ups of one folder never meet: while a save holds the
    // folder's lock (from its final look to the new file in place), another
    // copy's clean-up leaves the folder alone, and does its work after.
    void theCleanUpWaitsForASaveInItsFinalSteps()
    {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QString numbers = dir.filePath(QStringLiteral("Numbers.txt"));
        writeBytes(folder + "/Numbers.txt", "old");
        // a complete file of a writer gone, which a clean-up makes a side copy
        const QByteArray waiting = folder + "/.Numbers.txt.quillora-swap-ZyX987";
        writeBytes(waiting, "their groups");
        const CopyName copyName = [](const QDateTime &when, int n) { return QFile::encodeName(SideCopyName(when, n)); };
        CoreTestSwitches switches;
        std::atomic<bool> started{false};
        // A sentinel: an empty list afterwards shows the clean-up ran and made nothing.
        QList<QByteArray> meanwhile{"not run"};
        SetSaveCallHookForTesting([&](SaveCall call, const QByteArray &) {
            // the save's first step that puts the new file in place: its lock is held
            if ((call == SaveCall::Exchange || call == SaveCall::Rename) && !started.exchange(true)) {
                std::thread other([&] { meanwhile = RemoveSaveLeftovers(folder, "Numbers.txt", copyName); });
                other.join();
            }
            return false;
        });
        // The save must end normally, with the clean-up already finished.
        QVERIFY(WriteFileAtomically(numbers, "new"));
        SetSaveCallHookForTesting({});
        QVERIFY(started);
        QCOMPARE(meanwhile, QList<QByteArray>{});
        // The swap temporary is untouched while the save held the lock.
        QCOMPARE(readFile(QFile::decodeName(waiting)), QByteArray("their groups"));
        QCOMPARE(readFile(numbers), QByteArray("new"));
        // once the save is done, the clean-up rescues it
        const QList<QByteArray> after = RemoveSaveLeftovers(folder, "Numbers.txt", copyName);
        QCOMPARE(after.size(), 1);
        QCOMPARE(readFile(QFile::decodeName(folder + '/' + after[0])), QByteArray("their groups"));
    }

    // A folder or a pipe in the file's place at a close, nothing typed: the
    // groups, only in the window now, go beside it with the message.
    void somethingInTheFilesPlace_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<Asker>("asker");
        QTest::addRow("folder, user") << "folder" << Asker::User;
        QTest::addRow("folder, nobody") << "folder" << Asker::Nobody;
#ifdef Q_OS_UNIX
        QTest::addRow("pipe, nobody") << "pipe" << Asker::Nobody;
#endif
    }
    void somethingInTheFilesPlace()
    {
        QFETCH(QString, what);
        QFETCH(Asker, asker);
        QTemporaryDir dir;
        const OldFolder back;
        // The keeper uses a relative name, so the test works inside the temporary folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        const GroupsSnapshot groups = groupsNamed(QStringLiteral("Ann"));
        writeBytes("Numbers.txt", fileOf(groups));
        NumbersKeeper keeper("Numbers.txt", {".", "state"});
        keeper.Show({});
        // After the show, the file is replaced by a folder or, on Unix, a pipe of the same name.
        QVERIFY(QFile::remove(QStringLiteral("Numbers.txt")));
#ifdef Q_OS_UNIX
        QCOMPARE(what == "folder" ? ::mkdir("Numbers.txt", 0700) : ::mkfifo("Numbers.txt", 0600), 0);
#else
        QVERIFY(what == "folder" && QDir().mkdir(QStringLiteral("Numbers.txt")));
#endif
        QStringList asked;
        const NumbersKeeper::Result result =
            keeper.Close(groups, asker, answering(NumbersKeeper::Answer::Replace, &asked));
        // Nobody is asked, even with a user present: the groups go beside it.
        QVERIFY(asked.isEmpty());
        QCOMPARE(result.kind, NumbersKeeper::Result::Kind::SideCopy);
        // The result's message starts with the text given for the Unreadable reason.
        QVERIFY(result.message.startsWith(NumbersKeeper::WhyText(NumbersKeeper::Why::Unreadable)));
        QCOMPARE(readFile(QFile::decodeName(result.copy)), fileOf(groups));
    }

    // Another program's save that lands between the final look and the
    // exchange is swapped back: it stays, and the close decides again (with
    // nobody to ask: the groups shown go beside it).
    void aChangeAtTheExchangeIsSwappedBack()
    {
        QTemporaryDir dir;
        const OldFolder back;
        QVERIFY(QDir::setCurrent(dir.path()));
        const QByteArray theirs = fileOf(groupsNamed(QStringLiteral("Theirs")));
        writeBytes("Numbers.txt", fileOf(groupsNamed(QStringLiteral("Ann"))));
        NumbersKeeper keeper("Numbers.txt", {".", "state"});
        keeper.Show({});
        CoreTestSwitches switches;
        bool landed = false;
        // At the first Exchange, another program's file is written and renamed over Numbers.txt.
        SetSaveCallHookForTesting([&](SaveCall call, const QByteArray &) {
            if (call == SaveCall::Exchange && !landed) {
                QFile tmp(QStringLiteral("theirs.tmp"));
                landed = tmp.open(QIODevice::WriteOnly) && tmp.write(theirs) == theirs.size();
                tmp.close();
#ifdef Q_OS_UNIX
                landed = landed && ::rename("theirs.tmp", "Numbers.txt") == 0;
#else
                landed = landed && ::MoveFileExW(L"theirs.tmp", L"Numbers.txt", MOVEFILE_REPLACE_EXISTING);
#endif
            }
            return false;
        });
        QStringList asked;
        const NumbersKeeper::Result result = keeper.Close(groupsNamed(QStringLiteral("Bea")), Asker::Nobody,
                                                          answering(NumbersKeeper::Answer::Replace, &asked));
        SetSaveCallHookForTesting({});
        QVERIFY(landed);
        // The other program's file stays in place.
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), theirs);
        // Nobody to ask, and the file changed, so the window's groups go beside it.
        QCOMPARE(result.kind, NumbersKeeper::Result::Kind::SideCopy);
        QCOMPARE(readFile(QFile::decodeName(result.copy)), fileOf(groupsNamed(QStringLiteral("Bea"))));
        QCOMPARE(entriesOf("."), (QList<QByteArray>{nameOf(result.copy), "Numbers.txt"}));
    }

#ifdef Q_OS_UNIX
    // A link made after show: the question names where it leads, and only
    // the answer that names it writes there.
    void linkMadeAfterShow_data()
    {
        QTest::addColumn<NumbersKeeper::Answer>("answer");
        QTest::addRow("replace") << NumbersKeeper::Answer::Replace;
        QTest::addRow("keep both") << NumbersKeeper::Answer::KeepBoth;
    }
    void linkMadeAfterShow()
    {
        QFETCH(NumbersKeeper::Answer, answer);
        QTemporaryDir dir;
        const OldFolder back;
        QCOMPARE(::chdir(QFile::encodeName(dir.path()).constData()), 0);
        writeBytes("Numbers.txt", fileOf(groupsNamed(QStringLiteral("Ann"))));
        NumbersKeeper keeper("Numbers.txt", {".", "state"});
        keeper.Show({});
        // the thesis holds what the file held: only the link tells
        writeBytes("thesis.txt", fileOf(groupsNamed(QStringLiteral("Ann"))));
        QCOMPARE(::unlink("Numbers.txt"), 0);
        QCOMPARE(::symlink("thesis.txt", "Numbers.txt"), 0);
        QStringList asked;
        const NumbersKeeper::Result result =
            keeper.Close(groupsNamed(QStringLiteral("Bea")), Asker::User, answering(answer, &asked));
        // Exactly one question, and it names where the link leads.
        QCOMPARE(asked, QStringList{NumbersKeeper::LinkQuestionText(QStringLiteral("thesis.txt"))});
        const bool replaced = answer == NumbersKeeper::Answer::Replace;
        QCOMPARE(result.kind, replaced ? NumbersKeeper::Result::Kind::Written : NumbersKeeper::Result::Kind::SideCopy);
        // Replace writes through the link into the thesis. KeepBoth leaves the thesis as it was
        // and makes a side copy.
        QCOMPARE(readFile(QStringLiteral("thesis.txt")),
                 fileOf(groupsNamed(replaced ? QStringLiteral("Bea") : QStringLiteral("Ann"))));
        // In both cases Numbers.txt is still a link to the thesis.
        QCOMPARE(QFileInfo(QStringLiteral("Numbers.txt")).symLinkTarget(), QDir::current().filePath("thesis.txt"));
    }

    // A writable Numbers.txt in a folder its user cannot write: saved in
    // place, into the very file, after a copy in the fallback folder that
    // goes once the file is synced; a write in place that fails leaves that
    // copy and names it.
    void writeInPlaceWhereNoTemporaryCanBeMade_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addRow("saved") << false;
        QTest::addRow("the write fails") << true;
    }
    void writeInPlaceWhereNoTemporaryCanBeMade()
    {
        QFETCH(bool, fails);
        QUILLORA_NEED(::geteuid() == 0, "needs root (and a user to become)");
        QTemporaryDir dir;
        const OldFolder back;
        const QByteArray base = QFile::encodeName(dir.path());
        // The parent and "shared" are root's with mode 0755, so the user cannot create a temporary
        // beside the file.
        QCOMPARE(::chmod(base.constData(), 0755), 0);
        const QByteArray shared = base + "/shared", state = base + "/state";
        QCOMPARE(::mkdir(shared.constData(), 0755), 0);
        QCOMPARE(::mkdir(state.constData(), 0700), 0);
        // The state folder is the user's, so the fallback copy can be made there.
        QCOMPARE(::chown(state.constData(), 4321, 4321), 0);
        writeBytes(shared + "/Numbers.txt", fileOf(groupsNamed(QStringLiteral("Ann"))));
        // The file is the user's and writable by them.
        QCOMPARE(::chown((shared + "/Numbers.txt").constData(), 4321, 4321), 0);
        struct stat before {};
        QCOMPARE(::stat((shared + "/Numbers.txt").constData(), &before), 0);
        QCOMPARE(::chdir(shared.constData()), 0);
        NumbersKeeper::Result result;
        QString error;
        {
            // From here the user's identity is used: the keeper, the show and the close all run as
            // that user.
            const AsUser user(4321, 4321);
            QVERIFY(user.ok());
            NumbersKeeper keeper("Numbers.txt", {".", state + "/quillora"});
            keeper.Show({});
            CoreTestSwitches switches;
            if (fails)
                SetSaveCallHookForTesting([](SaveCall call, const QByteArray &path) {
                    // Fails the sync of the numbers file written in place.
                    return call == SaveCall::Sync && path == "Numbers.txt";
                });
            QStringList asked;
            try {
                result = keeper.Close(groupsNamed(QStringLiteral("Bea")), Asker::User,
                                      answering(NumbersKeeper::Answer::Cancel, &asked));
            } catch (const Exception &e) {
                error = e.Message();
            }
            SetSaveCallHookForTesting({});
        }
        struct stat after {};
        QCOMPARE(::stat("Numbers.txt", &after), 0);
        // The same inode: the file was written into, not replaced.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(int(after.st_uid), 4321);
        const QList<QByteArray> copies = entriesOf(state + "/quillora");
        if (!fails) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(result.kind, NumbersKeeper::Result::Kind::Written);
            QCOMPARE(readFile(QStringLiteral("Numbers.txt")), fileOf(groupsNamed(QStringLiteral("Bea"))));
            // After a successful sync the fallback copy is gone.
            QVERIFY(copies.isEmpty());
        } else {
            // A failed write leaves the copy. The error names it and it holds the window's groups.
            QCOMPARE(copies.size(), 1);
            QVERIFY2(error.startsWith(QStringLiteral("Stream write error. The groups shown were saved in \"")),
                     qPrintable(error));
            QVERIFY(error.contains(QFile::decodeName(copies[0])));
            QCOMPARE(readFile(QFile::decodeName(state + "/quillora/" + copies[0])),
                     fileOf(groupsNamed(QStringLiteral("Bea"))));
        }
        // Nothing but the file in the shared folder, in both cases.
        QCOMPARE(entriesOf("."), QList<QByteArray>{"Numbers.txt"});
    }

    // A Numbers.txt mounted on its own (a bind mount of another file) cannot
    // be replaced by a rename: it is written in place, the same way.
    void fileMountedOnItsOwnIsWrittenInPlace()
    {
        QUILLORA_NEED(::geteuid() == 0, "mounting needs root");
        QTemporaryDir dir;
        const OldFolder back;
        const QByteArray base = QFile::encodeName(dir.path());
        QCOMPARE(::chdir(base.constData()), 0);
        QCOMPARE(::mkdir("work", 0755), 0);
        writeBytes("source.txt", fileOf(groupsNamed(QStringLiteral("Ann"))));
        writeBytes("work/Numbers.txt", "");
        // Skipped when no bind mount can be made here.
        QUILLORA_NEED(::mount((base + "/source.txt").constData(), (base + "/work/Numbers.txt").constData(), nullptr,
                              MS_BIND, nullptr) == 0,
                      "a bind mount could not be made here");
        // Detaches the mount on the way out, or earlier through now(). The path is cleared, so a
        // second call does nothing.
        struct Unmount {
            QByteArray path;
            ~Unmount() { now(); }
            void now()
            {
                if (!path.isEmpty())
                    ::umount2(path.constData(), MNT_DETACH);
                path.clear();
            }
        } unmount{base + "/work/Numbers.txt"};
        QCOMPARE(::chdir("work"), 0);
        // The fallback folder is not made beforehand. Its empty listing below shows that no copy
        // was made.
        NumbersKeeper keeper("Numbers.txt", {".", base + "/state"});
        keeper.Show({});
        QStringList asked;
        const NumbersKeeper::Result result = keeper.Close(groupsNamed(QStringLiteral("Bea")), Asker::User,
                                                          answering(NumbersKeeper::Answer::Cancel, &asked));
        // The file is written with no question asked and no side copy made.
        QCOMPARE(result.kind, NumbersKeeper::Result::Kind::Written);
        QVERIFY(asked.isEmpty());
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), fileOf(groupsNamed(QStringLiteral("Bea"))));
        QCOMPARE(entriesOf("."), QList<QByteArray>{"Numbers.txt"});
        QCOMPARE(entriesOf(base + "/state"), QList<QByteArray>{});
        unmount.now();
        // After the unmount, the source file holds the new groups: the save went through the mount
        // into it.
        QCOMPARE(readFile(QFile::decodeName(base + "/source.txt")), fileOf(groupsNamed(QStringLiteral("Bea"))));
    }

    void fallbackFolder_data()
    {
        QTest::addColumn<QByteArray>("stateHome");
        // HOME: a null array leaves it as it is, and "-" unsets it.
        QTest::addColumn<QByteArray>("homeFolder"); // null: left as it is; "-": unset
        QTest::addColumn<QByteArray>("folder");
        const QByteArray home = QFile::encodeName(QDir::homePath());
        // The user's home as the password database gives it, for the row with no HOME.
        const passwd *entry = ::getpwuid(::geteuid());
        const QByteArray database = entry ? QByteArray(entry->pw_dir) : QByteArray();
        QTest::addRow("set") << QByteArray("/srv/state") << QByteArray() << QByteArray("/srv/state/quillora");
        QTest::addRow("unset") << QByteArray() << QByteArray() << home + "/.local/state/quillora";
        // A relative state folder is ignored and the home's default taken instead.
        QTest::addRow("relative is ignored") << QByteArray("state") << QByteArray() << home + "/.local/state/quillora";
        QTest::addRow("a slash at the end")
            << QByteArray("/srv/state/") << QByteArray() << QByteArray("/srv/state/quillora");
        // The root as state folder is refused, so the home's default is taken instead.
        QTest::addRow("the root is no state folder")
            << QByteArray("/") << QByteArray("/home/ann") << QByteArray("/home/ann/.local/state/quillora");
        // A home whose name is no text is used byte for byte.
        QTest::addRow("a home that is no text")
            << QByteArray() << QByteArray("/home/jos\xe9") << QByteArray("/home/jos\xe9/.local/state/quillora");
        QTest::addRow("no HOME: the password database's")
            << QByteArray() << QByteArray("-") << database + "/.local/state/quillora";
        // A home at the root, or a relative one, gives no fallback at all: an empty array.
        QTest::addRow("a home at the root: none") << QByteArray() << QByteArray("/") << QByteArray("");
        QTest::addRow("a relative home: none") << QByteArray() << QByteArray("home") << QByteArray("");
    }
// The variable the fallback folder is read from on this platform, used by fallbackFolder below.
#define QUILLORA_FALLBACK_VARIABLE "XDG_STATE_HOME"
#else
    // A side copy's name that appears between the look and the copy's
    // arrival, made exclusively by another program (CREATE_NEW), is never
    // taken, even when it is being written and shared with nobody.
    void sideCopyNeverTakesANameHeldOpen()
    {
        QTemporaryDir dir;
        const QDateTime when(QDate(2026, 12, 17), QTime(9, 1, 2));
        const std::wstring first =
            QDir::toNativeSeparators(QDir(dir.path()).filePath(SideCopyName(when))).toStdWString();
        // Another program makes the first name with CREATE_NEW and shares it with nobody while
        // still writing.
        const HANDLE theirs =
            ::CreateFileW(first.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(theirs != INVALID_HANDLE_VALUE);
        DWORD written = 0;
        QVERIFY(::WriteFile(theirs, "theirs", 6, &written, nullptr));
        // The copy is made while that handle is still open.
        const QString path = QFile::decodeName(WriteSideCopy({QFile::encodeName(dir.path())}, "mine", when));
        ::CloseHandle(theirs);
        // The copy moves on to suffix 2.
        QCOMPARE(path, QDir(dir.path()).filePath(SideCopyName(when, 2)));
        QCOMPARE(readFile(QString::fromStdWString(first)), QByteArray("theirs"));
        QCOMPARE(readFile(path), QByteArray("mine"));
        // the copy is there to be found, and no temporary is left
        QCOMPARE(::GetFileAttributesW(reinterpret_cast<const wchar_t *>(path.utf16())) & FILE_ATTRIBUTE_HIDDEN, 0u);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }

    // The writer holds its temporary open, sharing no delete, for as long as
    // it writes it: a clean-up of another copy (whatever its clock says)
    // cannot remove or rename it, which is how it tells that the writer lives.
    void theWritersTemporaryCannotBeTakenFromIt_data()
    {
        QTest::addColumn<bool>("sideCopy");
        QTest::addRow("save") << false;
        QTest::addRow("side copy") << true;
    }
    void theWritersTemporaryCannotBeTakenFromIt()
    {
        QFETCH(bool, sideCopy);
        QTemporaryDir dir;
        const QString numbers = dir.filePath(QStringLiteral("Numbers.txt"));
        WriteFileAtomically(numbers, "old");
        CoreTestSwitches switches;
        int tried = 0;
        bool taken = false;
        DWORD error = 0;
        // At each Write or Sync on the writer's temporary, it tries to delete the temporary or
        // move it away. GetLastError records why that failed.
        SetSaveCallHookForTesting([&](SaveCall call, const QByteArray &path) {
            if ((call == SaveCall::Write || call == SaveCall::Sync) &&
                IsSaveTemporaryName(nameOf(path), "Numbers.txt")) {
                const std::wstring native = QDir::toNativeSeparators(QFile::decodeName(path)).toStdWString();
                const std::wstring elsewhere = native + L".taken";
                ++tried;
                taken = taken || ::DeleteFileW(native.c_str()) || ::MoveFileExW(native.c_str(), elsewhere.c_str(), 0);
                error = ::GetLastError();
            }
            return false;
        });
        const QDateTime when(QDate(2026, 12, 17), QTime(11, 0, 0));
        if (sideCopy)
            QCOMPARE(QFile::decodeName(WriteSideCopy({QFile::encodeName(dir.path())}, "new", when)),
                     QDir(dir.path()).filePath(SideCopyName(when)));
        else
            QVERIFY(WriteFileAtomically(numbers, "new"));
        SetSaveCallHookForTesting({});
        // Two tries: one at the Write, one at the Sync.
        QCOMPARE(tried, 2);
        QVERIFY(!taken);
        // The last try failed because the writer's open handle shares no delete.
        QCOMPARE(error, DWORD(ERROR_SHARING_VIOLATION));
        QCOMPARE(readFile(sideCopy ? QDir(dir.path()).filePath(SideCopyName(when)) : numbers), QByteArray("new"));
    }

    // A device's name is never written to or replaced, and nothing is left
    // beside it.
    void aDeviceIsNotReplaced()
    {
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        QString message;
        try {
            // NUL is a device name on Windows.
            WriteFileAtomically(QStringLiteral("NUL"), "groups");
        } catch (const Exception &e) {
            message = e.Message();
        }
        QDir::setCurrent(old);
        // Refused with the device's name, and nothing made in the folder.
        QCOMPARE(message, QStringLiteral("Cannot create file NUL"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList());
    }

    // The save's temporary file is hidden while it is written, and the file
    // in place is not.
    void theTemporaryIsHiddenAndTheFileIsNot()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Numbers.txt"));
        DWORD seen = INVALID_FILE_ATTRIBUTES;
        QString seenName;
        CoreTestSwitches switches;
        // At the replace, the folder holds only the temporary, since Numbers.txt does not exist
        // yet. Its attributes are read then.
        SetWriteStepHookForTesting([&](WriteFault step) {
            if (step == WriteFault::Replace) {
                const QStringList entries = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
                // Read only when the temporary is the one entry.
                if (entries.size() == 1) {
                    seenName = entries[0];
                    seen = ::GetFileAttributesW(
                        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(dir.filePath(seenName)).utf16()));
                }
            }
            return false;
        });
        WriteFileAtomically(name, "groups");
        SetWriteStepHookForTesting({});
        QVERIFY(IsSaveTemporaryName(QFile::encodeName(seenName), "Numbers.txt"));
        QVERIFY(seen != INVALID_FILE_ATTRIBUTES && (seen & FILE_ATTRIBUTE_HIDDEN));
        QCOMPARE(::GetFileAttributesW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(name).utf16())) &
                     FILE_ATTRIBUTE_HIDDEN,
                 0u);
        QCOMPARE(readFile(name), QByteArray("groups"));
    }

    // Folders named in any script, and paths longer than the old limit of
    // 260 characters, are used as Windows gives them.
    void foldersInAnyScriptAndLongPaths_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addRow("Latin") << QStringLiteral("Zoë Café");
        QTest::addRow("Greek and Cyrillic") << QStringLiteral("Λαχεία Лото");
        QTest::addRow("CJK") << QStringLiteral("宝くじ 番号");
        // The relative part is 30 + 1 + 100 + 1 + 100 + 1 + 60 = 293 characters, already past 260
        // before the temporary folder's own path.
        QTest::addRow("past MAX_PATH") << QString(30, QLatin1Char('d')) + QStringLiteral("/") +
                                              QString(100, QLatin1Char('e')) + QStringLiteral("/") +
                                              QString(100, QLatin1Char('f')) + QStringLiteral("/") +
                                              QString(60, QLatin1Char('g'));
    }
    void foldersInAnyScriptAndLongPaths()
    {
        QFETCH(QString, folder);
        QTemporaryDir dir;
        const QString path = dir.filePath(folder);
        QVERIFY(QDir().mkpath(path));
        const QString name = path + QStringLiteral("/Numbers.txt");
        // Written twice, so a file already in place is replaced under the long path.
        WriteFileAtomically(name, "Name1=Ann");
        WriteFileAtomically(name, "Name1=Bea");
        QCOMPARE(LookAtNumbersFile(name).content.names[0], QStringLiteral("Bea"));
        const QDateTime when = QDateTime::currentDateTime();
        const QByteArray copy = WriteSideCopy({QFile::encodeName(path)}, "groups", when);
        QCOMPARE(QFile::decodeName(copy), QDir(path).filePath(SideCopyName(when)));
        QCOMPARE(readFile(QFile::decodeName(copy)), QByteArray("groups"));
        // The file and the copy only: no temporary is left.
        QCOMPARE(QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }

    void fallbackFolder_data()
    {
        QTest::addColumn<QByteArray>("stateHome");
        QTest::addColumn<QByteArray>("homeFolder"); // HOME is not Windows' own: left as it is
        QTest::addColumn<QByteArray>("folder");
        const QByteArray home = QFile::encodeName(QDir::homePath());
        // Backslashes in the variable come back as slashes, with the program's folder added.
        QTest::addRow("set") << QByteArray("C:\\Users\\ann\\AppData\\Local") << QByteArray()
                             << QByteArray("C:/Users/ann/AppData/Local/Quillora");
        QTest::addRow("unset") << QByteArray() << QByteArray() << home + "/AppData/Local/Quillora";
        QTest::addRow("relative is ignored") << QByteArray("Local") << QByteArray() << home + "/AppData/Local/Quillora";
    }
#define QUILLORA_FALLBACK_VARIABLE "LOCALAPPDATA"
#endif
    void fallbackFolder()
    {
        QFETCH(QByteArray, stateHome);
        QFETCH(QByteArray, homeFolder);
        QFETCH(QByteArray, folder);
        // Keeps both variables' values and whether they were set at all, so they can be put back
        // as they were.
        const QByteArray old = qgetenv(QUILLORA_FALLBACK_VARIABLE), oldHome = qgetenv("HOME");
        const bool had = qEnvironmentVariableIsSet(QUILLORA_FALLBACK_VARIABLE),
                   hadHome = qEnvironmentVariableIsSet("HOME");
        // A null stateHome unsets the variable. Any other value sets it.
        if (stateHome.isNull())
            qunsetenv(QUILLORA_FALLBACK_VARIABLE);
        else
            qputenv(QUILLORA_FALLBACK_VARIABLE, stateHome);
        if (homeFolder == "-")
            qunsetenv("HOME");
        else if (!homeFolder.isNull())
            qputenv("HOME", homeFolder);
        // The only call measured. The environment is restored before the comparison, since a
        // failing QCOMPARE returns at once and would leave it changed.
        const QByteArray got = SideCopyFallbackFolder();
        if (had)
            qputenv(QUILLORA_FALLBACK_VARIABLE, old);
        else
            qunsetenv(QUILLORA_FALLBACK_VARIABLE);
        if (hadHome)
            qputenv("HOME", oldHome);
        else
            qunsetenv("HOME");
        QCOMPARE(got, folder);
    }
};

// Runs the tests with no application object.
QTEST_APPLESS_MAIN(TestDiskGuard)
#include "tst_diskguard.moc"
