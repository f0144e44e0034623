// SPDX-License-Identifier: GPL-3.0-or-later
// A blinking bar caret drawn straight into its host's canvas by inverting
// pixels, so drawing it twice restores the canvas and nothing is saved.
// UI thread only: the blink timer, the host's paint and layout are its callers.
#pragma once

#include <QObject>
#include <QPen>

#include <cstdint>

class QImage;
class QRect;
class QTimer;

namespace bp {

// What a caret needs from the window it blinks on.
class TCaretHost {
public:
    virtual ~TCaretHost() = default;
    // The canvas the caret inverts pixels of.
    virtual QImage& CaretCanvas() = 0;
    // How far below its place a caret at layout line Y lies on the canvas,
    // in layout pixels: a canvas that keeps its rows as a ring moves them.
    virtual int32_t CaretCanvasShift(int32_t Y) const {
        (void)Y;
        return 0;
    }
    // The caret changed this rectangle of the canvas outside a paint; the host
    // shows it without painting again.
    virtual void CaretChanged(const QRect& Rect) = 0;
};

class TCaret : public QObject {
    Q_OBJECT
public:
    // The owner must be a TCaretHost; any other raises bp::Exception.
    explicit TCaret(QObject* Owner);
    ~TCaret() override; // leaves a drawn caret: the host goes with it

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool On);
    uint32_t Interval() const;
    void SetInterval(uint32_t Ms);
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t Value);
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t Value);
    int32_t X() const { return FX; }
    int32_t Y() const { return FY; }
    bool Drawn() const { return FDrawn; }
    bool Phase() const { return FPhase; }

    void SetSize(int32_t Width, int32_t Height);
    void SetPos(int32_t X, int32_t Y);
    void Show();
    void Hide();
    void Repainted(); // the host has painted over the caret

    // The blink timer's handler; public so that tests can step the blink.
    void BlinkTick();

private:
    void Toggle();
    template <typename F> void ChangeGeometry(F Store);
    static int32_t SizeRule(int32_t V) { return V <= 1 ? 1 : V; }

    TCaretHost* FForm = nullptr;
    int32_t FX = 0;
    int32_t FY = 0;
    int32_t FHeight = 10;
    int32_t FWidth = 3;
    bool FEnabled = false;
    bool FDrawn = false;
    QTimer* FTimer = nullptr;
    bool FPhase = false;
    QPen FPen;
};

} // namespace bp
