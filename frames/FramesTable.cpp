// SPDX-License-Identifier: GPL-3.0-or-later
#include "frames/FramesTable.h"

#include "bytes/Paces.h"
#include "platform/gui/QuietScrollBar.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace bp {

namespace {
// The background is filled in bands of at most this many lines: the raster
// engine hands a taller fill to worker threads, which costs more than the
// fill itself at these sizes.
constexpr int FillBandPx = 48;
} // namespace

TFramesTable::TFramesTable(QWidget* Parent) : QTableView(Parent) {
    // The view sets both bars' steps at each layout, which repaints them
    // (and what lies under them) though nothing they show has changed.
    setVerticalScrollBar(new TQuietScrollBar(Qt::Vertical, pace::ScrollBarMs, pace::FollowScrollBarMs, this));
    setHorizontalScrollBar(new TQuietScrollBar(Qt::Horizontal, pace::ScrollBarMs, pace::FollowScrollBarMs, this));
    // paintEvent fills what it paints.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void TFramesTable::paintEvent(QPaintEvent* Event) {
    {
        QPainter P(viewport());
        const QBrush Base = viewport()->palette().brush(viewport()->backgroundRole());
        for (const QRect& R : Event->region())
            for (int Y = R.top(); Y <= R.bottom(); Y += FillBandPx)
                P.fillRect(QRect(R.left(), Y, R.width(), std::min(FillBandPx, R.bottom() + 1 - Y)), Base);
    }
    QTableView::paintEvent(Event);
}

void TFramesTable::doItemsLayout() {
    if (!FQuiet) {
        QTableView::doItemsLayout();
        return;
    }
    // What the view's own layout does, less its repaint of the whole view.
    updateGeometries();
    // A removal holds the row header's updates off until the layout.
    if (!verticalHeader()->updatesEnabled()) verticalHeader()->setUpdatesEnabled(true);
}

void TFramesTable::scrollContentsBy(int Dx, int Dy) {
    const int Before = verticalHeader()->offset();
    QTableView::scrollContentsBy(Dx, Dy);
    FScrolled += verticalHeader()->offset() - Before;
}

TFramesTable::TShown TFramesTable::Shown() const {
    TShown S;
    S.Offset = verticalHeader()->offset();
    S.Top = rowAt(0);
    if (S.Top < 0) return S;
    S.Last = rowAt(viewport()->height() - 1);
    if (S.Last < 0) S.Last = model()->rowCount() - 1; // rows end above the bottom
    return S;
}

void TFramesTable::TookRows(TShown Before, int Dropped, bool Follow) {
    FScrolled = 0;
    FQuiet = true;
    executeDelayedItemsLayout();
    FQuiet = false;
    if (Follow) scrollToBottom();
    // A scroll by the view moved its pixels with the rows; the rows that left
    // the front, and a change of offset the layout made without a scroll,
    // move what stays in view by the rest.
    const int Height = verticalHeader()->defaultSectionSize();
    const qint64 Rest = static_cast<qint64>(Dropped) * Height + verticalHeader()->offset() - Before.Offset - FScrolled;
    if (Before.Top < 0 || std::abs(Rest) >= viewport()->height()) {
        viewport()->update();
        return;
    }
    if (Rest != 0) viewport()->scroll(0, static_cast<int>(-Rest));
    // From the last row shown before (in part, maybe) down is painted
    // whether or not a scroll exposed it: rows that came, and the room
    // below the rows that had none.
    const int From = Before.Last - Dropped;
    const int Top = From < 0 ? 0 : std::max(rowViewportPosition(From), 0);
    if (From >= model()->rowCount() || Top >= viewport()->height()) return;
    viewport()->update(0, Top, viewport()->width(), viewport()->height() - Top);
}

} // namespace bp
