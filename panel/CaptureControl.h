// The panel's capture of a port's traffic to files: the Receive window's
// "Capture to file…" and "Stop capture" commands, the window's title while a
// capture runs, the port events written into the log, and the end of a
// capture that stopped on its own (a failed or slow disk).
// Threads: everything runs on the UI thread except Received and Sent, which
// the watcher thread (Sent also the UI thread's pump runs) calls with the
// times the bytes were read or written; they never wait for the disk.
// OnStopped of the capture runs on its writer thread and only posts here.
#pragma once

#include <cstdint>

#include <QObject>
#include <QString>

#include "capture/Capture.h"

class QAction;
class QMessageBox;
class QTimer;

namespace bp {

class TComWindow;
class TSerialCom;

// Where the text log of a capture to RawPath goes: beside it, with the
// extension .txt (.log when the raw file itself ends in .txt).
QString CaptureTextPath(const QString& RawPath);

// The Receive window's title for a capture that has written Bytes so far.
QString CaptureTitle(uint64_t Bytes);

class TCaptureControl : public QObject {
    Q_OBJECT

public:
    // Adds the two commands to ReceiveWindow's popup menu, after what it
    // holds. Com is read for the line settings when a capture starts.
    TCaptureControl(TComWindow* ReceiveWindow, TSerialCom* Com);
    // Stops a capture that runs (and waits for its last write).
    ~TCaptureControl() override;

    // Starts a capture to RawPath, with the text log beside it when TextLog,
    // sent bytes in the log when IncludeSent. False when a file cannot be
    // created; the reason is then shown.
    bool Start(const QString& RawPath, bool TextLog, bool IncludeSent);
    // Writes out what is queued and closes the files. Waits for the writer's
    // last write, so a disk that hangs holds the UI thread that long.
    void Stop();
    bool Running() const { return FCapture.Running(); }
    uint64_t BytesCaptured() const { return FCapture.BytesCaptured(); }

    // A capture to RawPath (with its text log) starts at the next Open, just
    // before the port opens, so it holds the connection's first byte.
    void StartAtOpen(const QString& RawPath) { FStartAtOpen = RawPath; }
    // Called by the panel just before the port opens; the panel marks the
    // open once it succeeded.
    void PortOpening();

    // A port event in the log of a running capture.
    void CaptureMark(TCaptureMark Kind) { FCapture.Marked(Kind); }

    // Watcher thread (Sent: any thread that writes to the port).
    void Received(const uint8_t* Data, size_t Count, TSteadyTime Steady, TWallTime Wall) {
        FCapture.Received(Data, Count, Steady, Wall);
    }
    void Sent(const uint8_t* Data, size_t Count, TSteadyTime Steady, TWallTime Wall) {
        FCapture.Sent(Data, Count, Steady, Wall);
    }

    QAction* StartAction() const { return FStartAction; }
    QAction* StopAction() const { return FStopAction; }
    // The message of the last capture that ended on its own or could not
    // start; null when there is none.
    QMessageBox* Message() const { return FMessage; }

private:
    // Asks for the raw file, the text log and the sent bytes, then starts.
    void ChooseAndStart();
    // The capture stopped on its own: posted by name from the writer thread
    // (a posted functor would be made there and run here, which the thread
    // checker cannot follow through Qt's event queue).
    Q_INVOKABLE void StoppedByItself();
    void ShowMessage(const QString& Text);
    void Refresh(); // the commands and the title

    TCapture FCapture;
    TComWindow* FWindow;
    TSerialCom* FCom;
    QString FWindowTitle; // the title without a capture
    QString FStartAtOpen;
    QAction* FStartAction = nullptr;
    QAction* FStopAction = nullptr;
    QTimer* FTitleTimer = nullptr;
    QMessageBox* FMessage = nullptr;
};

} // namespace bp
