#pragma once

#include "core/TextFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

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
// over). The copy gets the owner and group of Numbers.txt. Returns its path
// as the system gives it (folder and name). Raises the last folder's error,
// with the system's reason as its cause.
QByteArray WriteSideCopy(const QList<QByteArray> &folders, const QByteArray &bytes, const QDateTime &when);
