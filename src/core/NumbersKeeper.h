#pragma once

#include "core/DiskGuard.h"
#include "core/NumberGroups.h"
#include "core/TextFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

// What one window knows of Numbers.txt from its show to its close, and what
// its close does with the groups it shows: write them, ask, put them in a
// side copy, or leave everything as it is. No widgets: a window gives it the
// groups its edits hold and shows what it answers.
class NumbersKeeper {
public:
    // The answers of the question about a file changed by another program,
    // in the order of QuestionAnswers().
    enum class Answer { Replace, KeepBoth, Cancel };
    using Ask = std::function<Answer(const QString &question)>;

    struct Result {
        enum class Kind {
            Written,        // Numbers.txt holds the groups shown
            Nothing,        // nothing needed writing
            SideCopy,       // the groups went to a side copy; tell the user
            SideCopyFailed, // nobody to tell, and no folder took the copy
            Cancelled,      // the user called the close off
        };
        Kind kind = Kind::Nothing;
        QString message; // SideCopy, SideCopyFailed: what the user is told
        QByteArray copy; // SideCopy: the copy's path, as the system gives it
    };

    // fileName and the side copy's folders (the last one, the fallback, is
    // made when missing), as the system gives them; no folders: the working
    // folder and SideCopyFallbackFolder() as it is when the copy is made.
    explicit NumbersKeeper(QByteArray fileName = QFile::encodeName(kNumbersFileName),
                           QList<QByteArray> sideCopyFolders = {});

    // At show: removes what a killed save left, and looks at the file.
    // defaults: the groups the window holds before the load, against which
    // what the user types is measured when the file cannot be read.
    NumbersFileLook Show(const GroupsSnapshot &defaults);
    // The side copies Show made of what killed saves left complete.
    const QList<QByteArray> &Rescued() const { return m_rescued; }

    // The bytes a close writes for these groups: in the 8-bit code page when
    // the file at show was in it and every value fits, else in UTF-8.
    QByteArray FileBytes(const GroupsSnapshot &shown) const;

    // At close: the groups the window shows. asker: whether someone can
    // answer the question. Raises the writer's error when Numbers.txt cannot
    // take the groups and someone is there to see it. Closes from two
    // threads (the window's, and a signal's that does not wait for it) take
    // turns at the file; the question is asked between turns.
    Result Close(const GroupsSnapshot &shown, Asker asker, const Ask &ask,
                 const QDateTime &when = QDateTime::currentDateTime());

    // At an end that cannot wait for a close under way (the window's
    // thread may be in one): the groups go beside the file, into a side
    // copy of their own, and nothing of the keeper's changes. The result is
    // told as a close's with nobody there.
    Result KeepBesideAtOnce(const GroupsSnapshot &shown, const QDateTime &when = QDateTime::currentDateTime()) const;

    static QStringList QuestionAnswers();

    // The close's sentences, made here alone. The question about a file
    // changed since the show (atShow: what the file was at show):
    static QString QuestionText(DiskState::Kind atShow);
    // the question when the name leads to another file than at show (a link
    // made, changed or removed since): leadsTo, the file "Replace it" writes
    static QString LinkQuestionText(const QString &leadsTo);
    // why the groups shown went beside the file instead of into it:
    using Why = WhyLeft;
    static QString WhyText(Why why);
    // and the message that tells so: why, then where they went. copy: the
    // side copy's name when beside (in the working folder, for someone who
    // reads the box), else its path.
    static QString SavedText(const QString &why, const QString &copy, bool beside);
    // why groups changed at the end went beside the file
    static QString TooLateText();
    // what a start tells of side copies made while nobody could be told
    // (named as the user is told of them)
    static QString UntoldCopiesText(const QStringList &copies);

private:
    // The close's steps: the question about the file as looked at; the
    // write of the groups into it (nothing when it changed meanwhile, to be
    // looked at again); the groups beside it.
    QString questionAbout(const DiskState &now) const;
    std::optional<Result> write(const QByteArray &bytes, const GroupsSnapshot &shown, const DiskState &now,
                                const CloseDecision &decision, Asker asker, const QDateTime &when);
    // a write in place that failed once the groups were put to safety
    Result rescuedFirst(const InPlaceWriteError &e, const QByteArray &fingerprint, Asker asker);
    Result keepBeside(const QByteArray &bytes, const QString &why, Asker asker, const QDateTime &when);
    // whether a path still leads to the file looked at (now)
    AsLooked asLookedAt(const DiskState &now) const;
    QList<QByteArray> sideCopyFolders() const;

    std::mutex m_turn; // held for a close's file work, not while it asks
    QByteArray m_fileName;
    QList<QByteArray> m_sideCopyFolders;
    // What Numbers.txt was at show, the fingerprints of what this window
    // wrote or tried to write, the groups the file held when last known,
    // and the side copy already made of the groups shown.
    DiskState m_atShow{DiskState::Kind::NotShown, {}};
    QList<QByteArray> m_written;
    GroupsSnapshot m_lastKnown;
    // the file at show was in the 8-bit code page: written back so
    bool m_eightBit = false;
    QByteArray m_sideCopyOf;
    QByteArray m_sideCopyPath;
    QList<QByteArray> m_rescued;
};
