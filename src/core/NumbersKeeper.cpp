#include "core/NumbersKeeper.h"

#include "ProductInfo.h"
#include "core/Exception.h"
#include "core/SideCopy.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFile>

namespace {

QString productName()
{
    return QString::fromUtf8(ProductInfo::Name);
}

} // namespace

NumbersKeeper::NumbersKeeper(QByteArray fileName, QList<QByteArray> sideCopyFolders)
    : m_fileName(std::move(fileName)), m_sideCopyFolders(std::move(sideCopyFolders))
{
}

QList<QByteArray> NumbersKeeper::sideCopyFolders() const
{
    return m_sideCopyFolders.isEmpty() ? DefaultSideCopyFolders() : m_sideCopyFolders;
}

NumbersFileLook NumbersKeeper::Show(const GroupsSnapshot &defaults)
{
    std::lock_guard turn(m_turn);
    // the writer works beside a link's target; a side copy's own temporary
    // file is made in the side copy's folder
    // a complete file that a killed save left (a side copy before its name,
    // a new file or an old one about to be swapped) becomes a side copy
    const CopyName copyName = SideCopyNames();
    // a save killed after its last byte, holding groups the file does not
    const WorthKeeping worthKeeping = [this](const QByteArray &path) {
        const NumbersFileLook left = LookAtNumbersPath(path);
        if (left.state != NumbersFileLook::State::Read || !left.whole)
            return false;
        const NumbersFileLook numbers = LookAtNumbersPath(m_fileName);
        return numbers.state != NumbersFileLook::State::Read || SnapshotOf(numbers.content) != SnapshotOf(left.content);
    };
    m_rescued = RemoveSaveLeftovers(WriterFolderOf(m_fileName), WriterNameOf(m_fileName), copyName, worthKeeping);
    const QByteArray ownName = m_fileName.mid(m_fileName.lastIndexOf('/') + 1);
    for (const QByteArray &folder : sideCopyFolders())
        if (!folder.isEmpty())
            m_rescued += RemoveSaveLeftovers(folder, ownName, copyName, worthKeeping);

    const NumbersFileLook look = LookAtNumbersPath(m_fileName);
    m_atShow = DiskStateOf(look);
    m_eightBit = look.eightBit;
    m_lastKnown = look.state == NumbersFileLook::State::Read ? SnapshotOf(look.content) : defaults;
    return look;
}

QStringList NumbersKeeper::QuestionAnswers()
{
    return {QStringLiteral("Replace it"), QStringLiteral("Keep it and save mine beside it"), QStringLiteral("Cancel")};
}

QString NumbersKeeper::QuestionText(DiskState::Kind atShow)
{
    const QString what = atShow == DiskState::Kind::Absent
                             ? QStringLiteral("%1 was created by another program after %2 started.")
                             : QStringLiteral("%1 was changed by another program after %2 read it.");
    return what.arg(kNumbersFileName, productName()) +
           QStringLiteral("\n\nReplace it with the groups shown here, or keep it and save the groups "
                          "shown in a new file beside it?");
}

QString NumbersKeeper::LinkQuestionText(const QString &leadsTo)
{
    return QStringLiteral("%1 now leads to \"%2\", a file %3 did not read.\n\nReplace \"%2\" with the groups "
                          "shown here, or keep it and save the groups shown in a new file beside it?")
        .arg(kNumbersFileName, leadsTo, productName());
}

QString NumbersKeeper::WhyText(Why why)
{
    const QString left = QStringLiteral(", so it was left as it is.");
    switch (why) {
    case Why::Unreadable:
        return QStringLiteral("%1 could not be read").arg(kNumbersFileName) + left;
    case Why::Created:
        return QStringLiteral("%1 was created by another program after %2 started")
                   .arg(kNumbersFileName, productName()) +
               left;
    case Why::Changed:
        return QStringLiteral("%1 was changed by another program after %2 read it")
                   .arg(kNumbersFileName, productName()) +
               left;
    case Why::KeptBoth:
        break;
    }
    return QStringLiteral("%1 was left as it is.").arg(kNumbersFileName);
}

QString NumbersKeeper::SavedText(const QString &why, const QString &copy, bool beside)
{
    const QString where = beside ? QStringLiteral("\"%1\" beside it; rename that file to %2 to use them.")
                                 : QStringLiteral("\"%1\"; put that file in place of %2 to use them.");
    return why + QStringLiteral(" The groups shown were saved in ") + where.arg(copy, kNumbersFileName);
}

QString NumbersKeeper::TooLateText()
{
    return QStringLiteral("The groups shown changed while %1 was ending, too late for %2.")
        .arg(productName(), kNumbersFileName);
}

QString NumbersKeeper::UntoldCopiesText(const QStringList &copies)
{
    const QString when = QStringLiteral("When %1 last ended, groups that could not go into %2 were saved in ")
                             .arg(productName(), kNumbersFileName);
    if (copies.size() == 1)
        return when +
               QStringLiteral("\"%1\"; put that file in place of %2 to use them.").arg(copies[0], kNumbersFileName);
    QString text =
        when + QStringLiteral("these files; put one in place of %1 to use its groups:").arg(kNumbersFileName);
    for (const QString &copy : copies)
        text += QStringLiteral("\n\"%1\"").arg(copy);
    return text;
}

namespace {

bool sameState(const DiskState &a, const DiskState &b)
{
    return a.kind == b.kind && a.fingerprint == b.fingerprint && a.leadsTo == b.leadsTo;
}

QString withCause(const Exception &e)
{
    return ErrorTextWithCause(e.Message(), e.Cause());
}

// How often a close looks again at a file that another program keeps
// changing while it is written, before the groups go beside it instead.
constexpr int kLooks = 3;

} // namespace

QByteArray NumbersKeeper::FileBytes(const GroupsSnapshot &shown) const
{
    return EncodeLocal8Bit(NumbersFileText(shown.names, shown.numbers, shown.maxNumber), m_eightBit);
}

NumbersKeeper::Result NumbersKeeper::Close(const GroupsSnapshot &shown, Asker asker, const Ask &ask,
                                           const QDateTime &when)
{
    std::unique_lock turn(m_turn);
    const QByteArray bytes = FileBytes(shown);
    for (int looks = 1; looks <= kLooks; ++looks) {
        // Look again: the file may have changed since it was read.
        const NumbersFileLook look = LookAtNumbersPath(m_fileName);
        const DiskState now = DiskStateOf(look);
        // held by another program (open for writing, or shared with nobody):
        // not to be written now, as a read-only file; with nobody to tell,
        // the groups go beside it
        if (look.held) {
            const Exception held(QStringLiteral("Cannot create file %1").arg(QFile::decodeName(m_fileName)),
                                 QStringLiteral("another program holds it open"));
            if (asker == Asker::Nobody)
                return keepBeside(bytes, withCause(held), asker, when);
            throw held;
        }
        const GroupsSnapshot onDisk = now.kind == DiskState::Kind::Bytes ? SnapshotOf(look.content) : m_lastKnown;
        CloseDecision decision = DecideClose(m_atShow, m_written, now, asker, shown, onDisk, m_lastKnown);
        if (decision.action == SaveAction::Ask) {
            // another close may take its turn while the user thinks; the
            // look is made again before the write in any case
            turn.unlock();
            const Answer answer = ask(questionAbout(now));
            turn.lock();
            if (answer == Answer::Cancel)
                return {Result::Kind::Cancelled, {}, {}};
            decision = Answered(decision, answer == Answer::Replace);
        }
        switch (decision.action) {
        case SaveAction::Nothing:
            return {};
        case SaveAction::SideCopy:
            return keepBeside(bytes, WhyText(decision.why), asker, when);
        case SaveAction::Write:
        case SaveAction::Ask:
            break;
        }
        if (std::optional<Result> written = write(bytes, shown, now, decision, asker, when))
            return *written;
        // changed while the new file was written: decided on again
    }
    // changed at every look: what the window shows goes beside it
    return keepBeside(bytes, WhyText(Why::Changed), asker, when);
}

QString NumbersKeeper::questionAbout(const DiskState &now) const
{
    // the name leads to another file than at show: the question names it
    if (!SamePlace(m_atShow, now) && now.leadsTo != m_fileName)
        return LinkQuestionText(QDir::toNativeSeparators(QFile::decodeName(now.leadsTo)));
    return QuestionText(m_atShow.kind);
}

AsLooked NumbersKeeper::asLookedAt(const DiskState &now) const
{
    // Asked of the name itself, and of the file an exchange swapped out
    // (which must be the one looked at, wherever the name led).
    return [this, now](const QByteArray &path) {
        const DiskState again = DiskStateOf(LookAtNumbersPath(path));
        return path == m_fileName ? sameState(again, now)
                                  : again.kind == now.kind && again.fingerprint == now.fingerprint;
    };
}

std::optional<NumbersKeeper::Result> NumbersKeeper::write(const QByteArray &bytes, const GroupsSnapshot &shown,
                                                          const DiskState &now, const CloseDecision &decision,
                                                          Asker asker, const QDateTime &when)
{
    // before the write: a sync failing after the rename leaves this on
    // disk; a write given up for a changed file does not
    const QByteArray fingerprint = FingerprintOf(bytes);
    const bool writtenBefore = m_written.contains(fingerprint);
    if (!writtenBefore)
        m_written << fingerprint;
    // What was decided holds for the file as looked at: one changed in the
    // meantime (while the question was open, or while the new file was
    // written) is decided on again. Where the folder takes no new file, the
    // groups go to the fallback folder first, and the file is written in
    // place.
    const auto rescueFirst = [&] { return WriteSideCopy({sideCopyFolders().last()}, bytes, when, m_fileName); };
    try {
        if (WriteFileAtomically(QFile::decodeName(m_fileName), bytes, asLookedAt(now), rescueFirst)) {
            m_lastKnown = shown;
            return Result{Result::Kind::Written, {}, {}};
        }
    } catch (const InPlaceWriteError &e) {
        return rescuedFirst(e, fingerprint, asker);
    } catch (const Exception &e) {
        const bool tell = decision.ifWriteFails == AfterFailure::Tell ||
                          (decision.tellIfStillAsLooked && asLookedAt(now)(m_fileName));
        if (!tell)
            return keepBeside(bytes, withCause(e), asker, when);
        // with nobody to see a box, the message goes to standard error:
        // with the reason
        if (asker == Asker::Nobody)
            throw Exception(withCause(e), e.Cause());
        throw;
    }
    if (!writtenBefore)
        m_written.removeOne(fingerprint);
    return std::nullopt;
}

NumbersKeeper::Result NumbersKeeper::rescuedFirst(const InPlaceWriteError &e, const QByteArray &fingerprint,
                                                  Asker asker)
{
    // torn, perhaps: the copy made first holds the groups
    m_sideCopyOf = fingerprint;
    m_sideCopyPath = e.Copy();
    const QString told = SavedText(asker == Asker::Nobody ? withCause(e) : ErrorDisplayText(e.Message()),
                                   QDir::toNativeSeparators(QFile::decodeName(e.Copy())), false);
    if (asker == Asker::User)
        throw Exception(told, e.Cause());
    return {Result::Kind::SideCopy, told, e.Copy()};
}

namespace {

// The copy as the user is told of it: a copy in the working folder (which
// comes back as a bare name) by its name when it is beside the file for
// someone who reads the box, else by its path.
QString copyAsTold(const QByteArray &path, bool unattended)
{
    const bool inWorkingFolder = !path.contains('/');
    const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    if (!unattended && inWorkingFolder)
        return name;
    return QDir::toNativeSeparators(inWorkingFolder ? QDir::current().filePath(name) : QFile::decodeName(path));
}

// With nobody there and no folder that took the copy, the last place left
// is the session's log.
NumbersKeeper::Result notKept(const QString &why, const Exception &e, const QByteArray &bytes)
{
    return {NumbersKeeper::Result::Kind::SideCopyFailed,
            why +
                QStringLiteral(" The groups shown could not be saved (%1); they were:\n")
                    .arg(e.Cause().isEmpty() ? e.Message() : QStringLiteral("%1: %2").arg(e.Message(), e.Cause())) +
                QString::fromUtf8(bytes),
            {}};
}

// With nobody there, a copy that the usual way cannot write (a file system
// that refuses locks) is written the plain way: a lock is no reason to lose
// the groups.
QByteArray writeUnattendedCopy(const QList<QByteArray> &folders, const QByteArray &bytes, const QDateTime &when,
                               const QByteArray &like)
{
    try {
        return WriteSideCopy(folders, bytes, when, like);
    } catch (const Exception &) {
        if (std::optional<QByteArray> plain = WriteSideCopyPlainly(folders, bytes, when, like))
            return *plain;
        throw;
    }
}

} // namespace

NumbersKeeper::Result NumbersKeeper::keepBeside(const QByteArray &bytes, const QString &why, Asker asker,
                                                const QDateTime &when)
{
    const bool unattended = asker == Asker::Nobody;
    // the same groups twice (a signal under the box that told of the first)
    // make one copy
    const QByteArray fingerprint = FingerprintOf(bytes);
    if (fingerprint != m_sideCopyOf) {
        try {
            m_sideCopyPath = unattended ? writeUnattendedCopy(sideCopyFolders(), bytes, when, m_fileName)
                                        : WriteSideCopy(sideCopyFolders(), bytes, when, m_fileName);
        } catch (const Exception &e) {
            if (!unattended)
                throw;
            return notKept(why, e, bytes);
        }
        m_sideCopyOf = fingerprint;
    }
    const bool beside = !unattended && !m_sideCopyPath.contains('/');
    return {Result::Kind::SideCopy, SavedText(why, copyAsTold(m_sideCopyPath, unattended), beside), m_sideCopyPath};
}

NumbersKeeper::Result NumbersKeeper::KeepBesideAtOnce(const GroupsSnapshot &shown, const QDateTime &when) const
{
    const QByteArray bytes = NumbersFileText(shown.names, shown.numbers, shown.maxNumber).toUtf8();
    try {
        const QByteArray copy = writeUnattendedCopy(sideCopyFolders(), bytes, when, m_fileName);
        return {Result::Kind::SideCopy, SavedText(TooLateText(), copyAsTold(copy, true), false), copy};
    } catch (const Exception &e) {
        return notKept(TooLateText(), e, bytes);
    }
}
