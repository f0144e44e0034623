// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces the Send and Answers windows share: a line's fault marked at its
// column, the message line under the editor, showing a window at its place,
// the file dialogs of an import and an export, and a small text file written
// whole or not at all.
// Threads: UI thread only.
#pragma once

#include <cstddef>
#include <functional>

#include <QByteArray>
#include <QPoint>
#include <QString>

class QContextMenuEvent;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QWidget;

namespace bp {

// Where code point N of Text starts, in a line edit's UTF-16 positions.
int Utf16Position(const QString& Text, size_t N);
// Focuses Edit with Length code points from At selected (the cursor at At
// when there are none).
void MarkFault(QLineEdit* Edit, size_t At, size_t Length);
// The message line: an error in red, a note in the window's colour.
void ShowMessage(QLabel* Label, const QString& Text, bool Error);
// Shows Window raised and active, focusing Focus; the first time, unless it
// has a place already (Placed), Place puts it where it belongs.
void ShowPlaced(QWidget* Window, bool& Placed, const std::function<void()>& Place, QWidget* Focus);
// The file an import reads or an export writes, picked in the program's file
// dialog with Kind ("Rules") for *.txt; empty when none was picked.
QString PickFile(QWidget* Parent, const QString& Title, const QString& Kind, bool Save);
// Writes Bytes to Path in place of what was there, or nothing at all; a path
// that is no regular file (a FIFO that could hold the program) is refused.
bool WriteSmallFile(const QString& Path, const QByteArray& Bytes);
// Where a list's popup menu opens: at the pointer, or for the keyboard's
// menu at the current row.
QPoint MenuPlace(QTreeWidget* List, const QContextMenuEvent& Event);

} // namespace bp
