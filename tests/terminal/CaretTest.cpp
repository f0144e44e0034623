// SPDX-License-Identifier: GPL-3.0-or-later
// The caret on a canvas of its own host: exactly which pixels it inverts,
// that inverting twice restores everything, and its show/hide/blink states.
#include "terminal/Caret.h"

#include "platform/Base.h"

#include "tests/terminal/WindowFixture.h"

#include <QPainter>
#include <QRect>
#include <QWidget>

#include <random>
#include <string>
#include <vector>

namespace bp {
namespace {

// A host with a noisy canvas that records what the caret shows.
class Host : public QWidget, public TCaretHost {
public:
    Host() : Canvas(64, 64, QImage::Format_RGB32) {
        std::mt19937 Rng(7);
        for (int Y = 0; Y < Canvas.height(); ++Y)
            for (int X = 0; X < Canvas.width(); ++X) Canvas.setPixel(X, Y, 0xFF000000u | (Rng() & 0xFFFFFFu));
    }
    QImage& CaretCanvas() override { return Canvas; }
    void CaretChanged(const QRect& Rect) override { Shown.push_back(Rect); }

    QImage Canvas;
    std::vector<QRect> Shown;
};

class CaretTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureApp();
        H = std::make_unique<Host>();
        C = new TCaret(H.get());
        Original = H->Canvas.copy();
    }
    // The pixels that differ from the original canvas, as their bounding box
    // and count.
    std::pair<QRect, int> Changed() const {
        QRect Box;
        int N = 0;
        for (int Y = 0; Y < Original.height(); ++Y)
            for (int X = 0; X < Original.width(); ++X)
                if (H->Canvas.pixel(X, Y) != Original.pixel(X, Y)) {
                    Box |= QRect(X, Y, 1, 1);
                    ++N;
                    EXPECT_EQ(H->Canvas.pixel(X, Y) & 0xFFFFFFu, ~Original.pixel(X, Y) & 0xFFFFFFu)
                        << "not inverted at " << X << "," << Y;
                }
        return {Box, N};
    }
    std::unique_ptr<Host> H;
    TCaret* C = nullptr;
    QImage Original;
};

TEST_F(CaretTest, OwnerMustBeAHost) {
    QObject Plain;
    EXPECT_THROW(TCaret Caret(&Plain), Exception);
}

TEST_F(CaretTest, SizeRule) {
    struct Case {
        int W, H, WantW, WantH;
    };
    for (const Case& S :
         {Case{0, 0, 1, 1}, Case{-5, 1, 1, 1}, Case{1, 1, 1, 1}, Case{2, 2, 2, 2}, Case{3, 10, 3, 10}}) {
        C->SetSize(S.W, S.H);
        EXPECT_EQ(C->Width(), S.WantW);
        EXPECT_EQ(C->Height(), S.WantH);
    }
    C->SetWidth(-1);
    C->SetHeight(0);
    EXPECT_EQ(C->Width(), 1);
    EXPECT_EQ(C->Height(), 1);
    EXPECT_EQ(C->Interval(), 500u);
}

TEST_F(CaretTest, InvertsExactlyItsRectangleAndRestoresIt) {
    C->SetSize(3, 10);
    C->SetPos(20, 32);
    C->BlinkTick(); // the visible half of the period
    C->Show();
    auto [Box, N] = Changed();
    EXPECT_EQ(Box, QRect(QPoint(20, 32), QPoint(22, 41)));
    EXPECT_EQ(N, 30);
    ASSERT_EQ(H->Shown.size(), 1u);
    EXPECT_EQ(H->Shown.back(), Box);
    C->Hide();
    EXPECT_EQ(H->Canvas, Original);
}

// The state table: each row is an action and the state after it, with
// whether the canvas then shows the caret.
TEST_F(CaretTest, ShowHideAndBlink) {
    struct Row {
        const char* Action;
        bool Enabled, Drawn, Phase;
    };
    const Row Rows[] = {
        {"show", true, false, false}, // invisible phase: drawn at the next tick
        {"show", true, false, false},     {"tick", true, true, true},
        {"show", true, true, true}, // already shown: nothing more
        {"tick", true, false, false},     {"tick", true, true, true},
        {"repainted", true, false, true}, // the host painted over it
        {"tick", true, false, false},     // nothing to erase
        {"tick", true, true, true},       {"hide", false, false, true},
        {"hide", false, false, true},     {"tick", false, false, false}, // a disabled caret only flips its phase
        {"tick", false, false, true},     {"enable", true, true, true},  // visible phase: drawn at once
        {"disable", false, false, true},  {"tick", false, false, false},
        {"show", true, false, false},
    };
    C->SetSize(2, 4);
    C->SetPos(10, 10);
    int Step = 0;
    for (const Row& R : Rows) {
        SCOPED_TRACE(::testing::Message() << "step " << ++Step << " " << R.Action);
        const std::string A = R.Action;
        if (A == "show") C->Show();
        else if (A == "hide") C->Hide();
        else if (A == "tick") C->BlinkTick();
        else if (A == "repainted") {
            H->Canvas = Original.copy();
            C->Repainted();
        } else if (A == "enable") C->SetEnabled(true);
        else if (A == "disable") C->SetEnabled(false);
        EXPECT_EQ(C->Enabled(), R.Enabled);
        EXPECT_EQ(C->Drawn(), R.Drawn);
        EXPECT_EQ(C->Phase(), R.Phase);
        EXPECT_EQ(Changed().second, R.Drawn ? 8 : 0);
    }
}

// Geometry changes under a drawn caret move it without a trace; on a caret
// that is not shown they draw nothing, and a later show uses them.
TEST_F(CaretTest, GeometryChangesEraseAndRedraw) {
    C->SetSize(2, 3);
    C->BlinkTick();
    C->SetPos(40, 40);
    EXPECT_EQ(H->Canvas, Original);
    C->Show();
    EXPECT_EQ(Changed().first, QRect(40, 40, 2, 3));
    C->SetPos(8, 9);
    EXPECT_EQ(Changed().first, QRect(8, 9, 2, 3));
    C->SetSize(4, 5);
    EXPECT_EQ(Changed().first, QRect(8, 9, 4, 5));
    C->SetWidth(1);
    C->SetHeight(2);
    EXPECT_EQ(Changed().first, QRect(8, 9, 1, 2));
    C->Hide();
    EXPECT_EQ(H->Canvas, Original);
}

} // namespace
} // namespace bp
