// SPDX-License-Identifier: GPL-3.0-or-later
// The column of windows at the left edge of the available area, laid out by
// outer frames and laid out again as the window manager's frames arrive.
#include "panel/Arrangement.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/Base.h"

namespace bp {

TColumn ArrangeColumn(const QRect& Available, const QSize& PanelOuter) {
    const int32_t Left = Available.left();
    const int32_t Top = Available.top();
    // QRect's own height() overflows silently for an area that reaches the
    // end of int's range; the checked sum raises instead.
    const int32_t Height = CheckedAdd(CheckedSub(Available.bottom(), Top), 1);
    const int32_t PanelTop = CheckedSub(Height, PanelOuter.height()) / 2;
    const int32_t TransmitTop = CheckedAdd(PanelTop, PanelOuter.height());
    const int32_t TransmitHeight = CheckedSub(Height, TransmitTop);
    TColumn C;
    C.Panel = QRect(Left, CheckedAdd(Top, PanelTop), PanelOuter.width(), PanelOuter.height());
    C.Receive = QRect(Left, Top, PanelOuter.width(), PanelTop);
    C.Transmit = QRect(Left, CheckedAdd(Top, TransmitTop), PanelOuter.width(), TransmitHeight);
    return C;
}

TSendPlace PlaceSendWindow(const QRect& Available, const QRect& TransmitOuter, int32_t SendHeight,
                           int32_t SendMinHeight) {
    constexpr int32_t MinTransmitHeight = 100;
    TSendPlace P{TransmitOuter, QRect()};
    const int32_t Bottom = Available.bottom() + 1;
    const int32_t Below = TransmitOuter.bottom() + 1;
    const int32_t Free = Bottom - TransmitOuter.top() - std::min(MinTransmitHeight, TransmitOuter.height());
    if (Bottom - Below >= SendHeight) {
        P.Send = QRect(TransmitOuter.left(), Below, TransmitOuter.width(), SendHeight);
    } else if (Free >= SendMinHeight) {
        const int32_t Height = std::min(SendHeight, Free);
        P.Transmit.setBottom(Bottom - Height - 1);
        P.Send = QRect(TransmitOuter.left(), Bottom - Height, TransmitOuter.width(), Height);
    } else {
        const int32_t Height = std::min(SendHeight, Available.height());
        const int32_t Left = std::min(TransmitOuter.right() + 1, Available.right() + 1 - TransmitOuter.width());
        P.Send = QRect(Left, std::min(Below, Bottom) - Height, TransmitOuter.width(), Height);
        P.Send.moveTop(std::max(P.Send.top(), Available.top()));
    }
    return P;
}

QRect PlaceFramesWindow(const QRect& Available, const QRect& ReceiveOuter, const QRect& TransmitOuter,
                        int32_t FramesWidth) {
    const int32_t Top = std::max(Available.top(), ReceiveOuter.top());
    const int32_t Bottom = std::min(Available.bottom(), std::max(ReceiveOuter.bottom(), TransmitOuter.bottom()));
    const int32_t Left = std::max(ReceiveOuter.right(), TransmitOuter.right()) + 1;
    const int32_t Room = Available.right() + 1 - Left;
    if (Room >= std::min(FramesWidth, MinFramesWidth))
        return QRect(Left, Top, std::min(FramesWidth, Room), Bottom - Top + 1);
    const int32_t Width = std::min(FramesWidth, Available.width());
    return QRect(Available.right() + 1 - Width, Top, Width, Bottom - Top + 1);
}

TWindowArranger::TWindowArranger(QWidget* Panel, QWidget* Receive, QWidget* Transmit)
    : QObject(Panel), FWindows{Panel, Receive, Transmit} {
    for (QWidget* W : FWindows) W->installEventFilter(this);
}

QMargins TWindowArranger::FrameOf(int Index) const {
    QWidget* W = FWindows[Index];
    if (W->windowHandle()) {
        const QMargins Own = W->windowHandle()->frameMargins();
        if (!Own.isNull() || Index == wPanel) return Own;
    }
    // Not framed yet: the same window manager frames it as it framed the panel.
    QWidget* Panel = FWindows[wPanel];
    return Panel->windowHandle() ? Panel->windowHandle()->frameMargins() : QMargins();
}

void TWindowArranger::Place(int Index, const QRect& Outer, const QMargins& Frame) {
    FWindows[Index]->setGeometry(Outer.marginsRemoved(Frame));
    FUsed[Index] = Frame;
}

void TWindowArranger::Arrange() {
    QWidget* Panel = FWindows[wPanel];
    QScreen* Screen = QGuiApplication::primaryScreen();
    if (!Screen) return;
    FPlacing = true;
    const QMargins PanelFrame = FrameOf(wPanel);
    const TColumn C = ArrangeColumn(Screen->availableGeometry(), Panel->size().grownBy(PanelFrame));
    FPanelTop = C.Panel.top();
    ++FArranged;
    if (FWatching[wPanel]) Place(wPanel, C.Panel, PanelFrame);
    if (FWatching[wTransmit]) Place(wTransmit, C.Transmit, FrameOf(wTransmit));
    if (FWatching[wReceive]) {
        // A terminal window may give up part of a line to show whole lines;
        // the Receive window's bottom stays on the panel's top whatever
        // height it takes.
        const QMargins Frame = FrameOf(wReceive);
        Place(wReceive, C.Receive, Frame);
        QWidget* W = FWindows[wReceive];
        const int32_t OuterHeight = W->height() + Frame.top() + Frame.bottom();
        W->setGeometry(
            QRect(C.Receive.left(), C.Panel.top() - OuterHeight, C.Receive.width(), OuterHeight).marginsRemoved(Frame));
    }
    FPlacing = false;
}

void TWindowArranger::PlaceSend(QWidget* Send) {
    QScreen* Screen = QGuiApplication::primaryScreen();
    QWidget* Transmit = FWindows[wTransmit];
    if (!Screen) return;
    // Not framed before its first showing: the window manager frames it as the panel.
    QWidget* Panel = FWindows[wPanel];
    const QMargins Frame = Panel->windowHandle() ? Panel->windowHandle()->frameMargins() : QMargins();
    const int32_t FrameHeight = Frame.top() + Frame.bottom();
    const TSendPlace P = PlaceSendWindow(Screen->availableGeometry(), Transmit->frameGeometry(),
                                         Send->height() + FrameHeight, Send->minimumSizeHint().height() + FrameHeight);
    FPlacing = true;
    if (P.Transmit != Transmit->frameGeometry()) Place(wTransmit, P.Transmit, FrameOf(wTransmit));
    Send->setGeometry(P.Send.marginsRemoved(Frame));
    FPlacing = false;
}

void TWindowArranger::PlaceFrames(QWidget* Frames) {
    QScreen* Screen = QGuiApplication::primaryScreen();
    if (!Screen) return;
    // Not framed before its first showing: the window manager frames it as the panel.
    QWidget* Panel = FWindows[wPanel];
    const QMargins Frame = Panel->windowHandle() ? Panel->windowHandle()->frameMargins() : QMargins();
    const QRect Outer =
        PlaceFramesWindow(Screen->availableGeometry(), FWindows[wReceive]->frameGeometry(),
                          FWindows[wTransmit]->frameGeometry(), Frames->width() + Frame.left() + Frame.right());
    Frames->setGeometry(Outer.marginsRemoved(Frame));
}

void TWindowArranger::PlaceAnswers(QWidget* Answers) {
    QScreen* Screen = QGuiApplication::primaryScreen();
    if (!Screen) return;
    QWidget* Panel = FWindows[wPanel];
    const QMargins Frame = Panel->windowHandle() ? Panel->windowHandle()->frameMargins() : QMargins();
    const QRect Available = Screen->availableGeometry();
    const QRect Transmit = FWindows[wTransmit]->frameGeometry();
    QRect Outer = PlaceFramesWindow(Available, Transmit, Transmit, Answers->width() + Frame.left() + Frame.right());
    // As tall as the window asks, kept on the screen.
    Outer.setHeight(std::min(Available.height(), Answers->height() + Frame.top() + Frame.bottom()));
    if (Outer.bottom() > Available.bottom()) Outer.moveBottom(Available.bottom());
    Answers->setGeometry(Outer.marginsRemoved(Frame));
}

void TWindowArranger::Stop() {
    for (bool& W : FWatching) W = false;
}

bool TWindowArranger::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type Type = Event->type();
    if (FPlacing || (Type != QEvent::Show && Type != QEvent::Move && Type != QEvent::Resize)) return false;
    for (int I = 0; I < wCount; ++I) {
        if (Watched != FWindows[I] || !FWatching[I]) continue;
        if (Type == QEvent::Show && !FShown[I]) {
            FShown[I] = true;
            QTimer::singleShot(WatchMs, this, [this, I] { FWatching[I] = false; });
            // The frame comes with no event of its own when the window's
            // place on the screen stays as it was: it is looked for a few
            // times a second until the watch ends.
            auto* Poll = new QTimer(this);
            connect(Poll, &QTimer::timeout, this, [this, I, Poll] {
                if (!FWatching[I]) Poll->deleteLater();
                else if (!FPlacing && FrameOf(I) != FUsed[I] && FArranged < MaxArrangements) Arrange();
            });
            Poll->start(PollMs);
        }
        if (!FShown[I]) break;
        // A frame other than the one laid out with, or a Receive window whose
        // height changed under it, moves the watched windows once more.
        const bool Apart = I == wReceive && FWindows[I]->frameGeometry().bottom() + 1 != FPanelTop;
        if ((FrameOf(I) != FUsed[I] || Apart) && FArranged < MaxArrangements)
            QTimer::singleShot(0, this, [this] { Arrange(); });
        break;
    }
    return false;
}

} // namespace bp
