#pragma once

#include "core/NumberGroups.h"
#include "core/TextFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>

// Where groups that could not go into Numbers.txt are kept instead, and how
// such a copy is written. The copy is in the file's own format, named so that
// renaming it to Numbers.txt restores the groups.

// "Numbers (not saved 2026-12-16 14.03.07).txt", then " 2" and on within
// the same second.
QString SideCopyName(const QDateTime &when, int n = 1);
// The same as the system takes it, in local time: for the clean-up, which
// makes side copies of complete files that a killed save left.
CopyName SideCopyNames();

// Where side copies go when the folder of Numbers.txt cannot take them:
// $XDG_STATE_HOME/quillora (when absolute), by default
// ~/.local/state/quillora, the home folder being HOME or, when that is
// unset, the password database's; all as the system gives them (bytes).
// Empty when there is no such folder but the root of the file system.
QByteArray SideCopyFallbackFolder();

// The folders a side copy is tried in when none are given: the working
// folder, then the fallback folder as it is now.
QList<QByteArray> DefaultSideCopyFolders();

// Writes the bytes under a side copy's name that is not taken (never over a
// file that exists), in the first of the folders that takes it; only the
// last one, the fallback, is made when missing (an empty one is passed
// over). The copy gets the owner and group of the numbers file, and its
// permissions, never more (a new file's when there is none). Returns its path
// as the system gives it (folder and name). Raises the last folder's error,
// with the system's reason as its cause.
// like: the numbers file the copy stands for, as the system gives it.
QByteArray WriteSideCopy(const QList<QByteArray> &folders, const QByteArray &bytes, const QDateTime &when,
                         const QByteArray &like = QFile::encodeName(kNumbersFileName));

// The plain way, for a close with nobody there once WriteSideCopy failed on
// a file system that refuses locks (an I/O error): the copy is made under
// its own name at once (never over a file that is there), written and
// synced, without the writer's temporary name and lock. A kill meanwhile
// may leave that copy torn, beside a Numbers.txt left as it was. Its path;
// none when no folder took it or none refuses locks (the usual way failed
// for another reason), and never on Windows, whose writer takes no such
// lock.
std::optional<QByteArray> WriteSideCopyPlainly(const QList<QByteArray> &folders, const QByteArray &bytes,
                                               const QDateTime &when,
                                               const QByteArray &like = QFile::encodeName(kNumbersFileName));

// Side copies nobody was told of when they were made (with nobody there, at
// a signal or a logout, or rescued by a start whose box was never seen),
// noted in the fallback folder so that the next start in the same working
// folder tells of them; the copy itself holds the groups, so nothing is lost
// if that never comes. Noted for the working folder as it is now; false
// when the note could not be written.
bool NoteUntoldCopy(const QByteArray &copy);
// The copies noted for the working folder that are still there (paths).
QList<QByteArray> UntoldCopies();
// Once told: they, and any copy that is gone, leave the note (which goes
// when it is empty).
void ForgetUntoldCopies(const QList<QByteArray> &told);
// A copy's path as the user is told of it: its name alone in the working
// folder, else its whole path.
QString CopyAsNamed(const QByteArray &path);
