// SPDX-License-Identifier: GPL-3.0-or-later
// The Frames window's table. Rows only ever come at the end and leave at the
// front, so taking them in need not repaint the rows in view: the table's own
// layout after a change of rows repaints every one of them, which at a few
// takes a second costs more than the rest of the program at a slow rate. Here
// the rows in view move by a pixel scroll, and only rows that came into view
// are painted.
// Threads: UI thread only, as any widget.
#pragma once

#include <QTableView>

namespace bp {

class TFramesTable final : public QTableView {
public:
    explicit TFramesTable(QWidget* Parent = nullptr);

    // The rows in view: the top one and the last one shown, in full or in
    // part (-1 when there is none).
    struct TShown {
        int Top = -1;
        int Last = -1;
        int Offset = 0; // the rows' pixel offset
    };
    TShown Shown() const;
    // Lays the rows out after Dropped rows left the front and rows came at
    // the end (the model has told of both; Before is what was in view until
    // then), follows the last row if Follow, and repaints only the rows that
    // came into view.
    void TookRows(TShown Before, int Dropped, bool Follow);

protected:
    void doItemsLayout() override;
    void paintEvent(QPaintEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;

private:
    bool FQuiet = false; // laying out for TookRows: the caller repaints
    int FScrolled = 0;   // what the view's own scrolls moved the rows' offset by
};

} // namespace bp
