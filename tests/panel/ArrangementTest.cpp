// SPDX-License-Identifier: GPL-3.0-or-later
// The column of windows laid out by outer frames inside the screen's
// available area.
#include <QGuiApplication>
#include <QScreen>

#include "panel/Arrangement.h"
#include "tests/panel/PanelFixture.h"

namespace bp::test {
namespace {

TEST(ArrangeColumn, FramesTouchInsideTheAvailableArea) {
    struct Row {
        const char* Name;
        QRect Available;
        QSize Panel;
        TColumn Want;
    };
    const Row Rows[] = {
        // The whole screen: the figures of the plain arrangement.
        {"whole 768", {0, 0, 1366, 768}, {371, 215}, {{0, 276, 371, 215}, {0, 0, 371, 276}, {0, 491, 371, 277}}},
        // A bar across the top and a dock at the left take part of the screen.
        {"bar and dock",
         {48, 24, 1872, 1056},
         {371, 213},
         {{48, 445, 371, 213}, {48, 24, 371, 421}, {48, 658, 371, 422}}},
        // A bar at the bottom: the Transmit window ends above it.
        {"bottom bar", {0, 0, 1366, 740}, {371, 215}, {{0, 262, 371, 215}, {0, 0, 371, 262}, {0, 477, 371, 263}}},
        {"whole 1080", {0, 0, 1920, 1080}, {371, 214}, {{0, 433, 371, 214}, {0, 0, 371, 433}, {0, 647, 371, 433}}},
        // A panel as high as the screen leaves the terminal windows no height.
        {"no room", {0, 0, 800, 600}, {371, 600}, {{0, 0, 371, 600}, {0, 0, 371, 0}, {0, 600, 371, 0}}},
    };
    for (const Row& R : Rows) {
        const TColumn C = ArrangeColumn(R.Available, R.Panel);
        EXPECT_EQ(C, R.Want) << R.Name;
        EXPECT_EQ(C.Receive.bottom() + 1, C.Panel.top()) << R.Name;
        EXPECT_EQ(C.Panel.bottom() + 1, C.Transmit.top()) << R.Name;
        for (const QRect& F : {C.Panel, C.Receive, C.Transmit})
            EXPECT_TRUE(F.isEmpty() || R.Available.contains(F)) << R.Name;
    }
    EXPECT_THROW(ArrangeColumn(QRect(QPoint(0, 0), QPoint(0, INT32_MAX)), QSize(1, 1)), EIntOverflow);
}

TEST(PlaceSendWindow, UnderTheTransmitWindow) {
    const QRect Area(0, 0, 1366, 768);
    struct Case {
        const char* Name;
        QRect Transmit;
        QRect WantTransmit, WantSend;
    } Cases[] = {
        {"room below", QRect(0, 400, 369, 200), QRect(0, 400, 369, 200), QRect(0, 600, 369, 150)},
        {"the Transmit window gives way", QRect(0, 400, 369, 368), QRect(0, 400, 369, 218), QRect(0, 618, 369, 150)},
        {"down to its least", QRect(0, 550, 369, 218), QRect(0, 550, 369, 100), QRect(0, 650, 369, 118)},
        {"beside it", QRect(0, 600, 369, 168), QRect(0, 600, 369, 168), QRect(369, 618, 369, 150)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TSendPlace P = PlaceSendWindow(Area, C.Transmit, 150, 110);
        EXPECT_EQ(P.Transmit, C.WantTransmit);
        EXPECT_EQ(P.Send, C.WantSend);
    }
}

TEST(PlaceFramesWindow, BesideTheColumnOrOverItAtTheRightEdge) {
    struct Row {
        const char* Name;
        QRect Available;
        int32_t Width;
        QRect Want;
    };
    // The column of the plain arrangement on a 1366 x 768 screen.
    const QRect Receive(0, 0, 371, 276), Transmit(0, 491, 371, 277);
    const Row Rows[] = {
        // Room for the whole width: right of the column, as tall as it.
        {"room", {0, 0, 1366, 768}, 760, {371, 0, 760, 768}},
        // Less room than asked but at least the least width: what is left.
        {"narrower", {0, 0, 1000, 768}, 760, {371, 0, 629, 768}},
        // Less than the least width beside the column: over it, at the right edge.
        {"over the column", {0, 0, 600, 768}, 760, {0, 0, 600, 768}},
        {"narrow screen", {0, 0, 640, 768}, 400, {240, 0, 400, 768}},
        // A bar at the bottom: the window ends above it.
        {"bottom bar", {0, 0, 1366, 740}, 760, {371, 0, 760, 740}},
    };
    for (const Row& R : Rows) {
        const QRect F = PlaceFramesWindow(R.Available, Receive, Transmit, R.Width);
        EXPECT_EQ(F, R.Want) << R.Name;
        EXPECT_TRUE(R.Available.contains(F)) << R.Name;
    }
}

// Offscreen there are no frames: the windows are where the plain
// arrangement puts them, the Receive window's bottom on the panel's top
// whatever height it took to show whole lines.
TEST_F(PanelTest, ReceiveWindowEndsOnThePanelsTop) {
    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    Rx()->show();
    Tx()->show();
    EXPECT_EQ(Rx()->frameGeometry().bottom() + 1, Form->frameGeometry().top());
    EXPECT_EQ(Form->frameGeometry().bottom() + 1, Tx()->frameGeometry().top());
    for (QWidget* W : {static_cast<QWidget*>(Form.get()), static_cast<QWidget*>(Rx()), static_cast<QWidget*>(Tx())})
        EXPECT_TRUE(Area.contains(W->frameGeometry())) << W->objectName().toStdString();
}

} // namespace
} // namespace bp::test
