#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The numbers in a text as players meet them (a web page, a text message):
// every run of the digits 0 to 9, in order, each as it stands ("05" stays
// "05"), whatever lies between them.
QStringList NumbersInText(QStringView text);

// One group as it was copied out of a spreadsheet or a list.
struct PastedGroup {
    std::optional<QString> name; // none: the group keeps its name
    QStringList numbers;         // 1 to 6 texts; the positions after them are emptied
};

// The groups in a text, one for each line that holds a number (a header row
// or an empty line is none).
// - A line with tabs is a spreadsheet's row of cells: the first cell that is
//   not a number is the name (cells before it, such as a row number, are
//   passed over) and the six cells after it are the numbers; with no such
//   cell the row is six numbers and no name. Cells are taken exactly as they
//   stand; a blank name cell is no name; empty cells at the row's end are
//   not cells.
// - A line without tabs is a name followed by numbers: the name is what
//   stands before the first number that does not follow a letter (so
//   "Team2" is a name), less blanks and a ':', ',', ';', '-' or '=' at its
//   end; the numbers are the first six numbers after it, in any separators.
std::vector<PastedGroup> GroupsFromText(const QString &text);

// How many lines of groups fit from group `first` (1 to 10) to group 10.
int GroupLinesFrom(int first);
