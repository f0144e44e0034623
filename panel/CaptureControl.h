// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's capture of a port's traffic to files: the Receive window's
// "Capture to file…" and "Stop capture" commands, the window's title while a
// capture runs, the port events written into the log (opening, closing, loss
// with its reason, breaks, line errors, modem-line changes), and the end of
// a capture that stopped on its own (a failed or slow disk, a FIFO nobody
// reads).
// Threads: everything runs on the UI thread except Received and Sent, which
// the watcher thread (Sent also the UI thread's pump) calls as soon as the
// bytes were read or written; they are dated as they are queued and never
// wait for the disk. OnStopped of the capture runs on its writer thread and
// only posts here.
#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "capture/Capture.h"
#include "serial/SerialCom.h"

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

// Of a capture to RawPath (with its text log when TextLog), the files that
// exist as regular files: a capture would replace them. A FIFO or a device
// is written to, never replaced.
QStringList ExistingCaptureFiles(const QString& RawPath, bool TextLog);

// What the log's header and open marks say of the port: "port 3
// (/dev/ttyUSB0), 115200 baud, 8N1, no flow control".
// The frames' timing at the port's line settings.
TFrameTiming FrameTimingOf(const TSerialCom& Com);
QString CapturePortText(const TSerialCom& Com);

class TCaptureControl : public QObject {
    Q_OBJECT

public:
    // Adds the two commands to ReceiveWindow's popup menu, after what it
    // holds. Com is read for the line settings when a capture starts.
    TCaptureControl(TComWindow* ReceiveWindow, TSerialCom* Com);
    // Stops a capture that runs (and waits for its last write).
    ~TCaptureControl() override;

    // Starts a capture to RawPath, with the text log beside it when TextLog,
    // sent bytes in the log when IncludeSent; with KeepExisting a regular
    // file already at either name is kept and the capture refused. False
    // when a file cannot be created; the reason is then shown.
    bool Start(const QString& RawPath, bool TextLog, bool IncludeSent, bool KeepExisting = false);
    // Writes out what is queued and closes the files; within a second,
    // whatever the disk or a FIFO's reader does (what could not be written
    // is then said in the message).
    void Stop();
    bool Running() const { return FCapture.Running(); }
    uint64_t BytesCaptured() const { return FCapture.BytesCaptured(); }

    // A capture to RawPath (with its text log) starts at the next Open, just
    // before the port opens, so it holds the connection's first byte. Unless
    // Overwrite, a file that is there by then (made since the command line
    // was checked) is kept and the capture refused.
    void StartAtOpen(const QString& RawPath, bool Overwrite) {
        FStartAtOpen = RawPath;
        FOverwriteAtOpen = Overwrite;
    }
    // Called by the panel just before the port opens (Kind cmOpened) or is
    // reopened (cmReopened): the open mark goes into the log before the
    // connection's first byte, or when the panel marks the open with
    // CaptureMark once it succeeded. PortOpenFailed after an open that
    // failed.
    void PortOpening(TCaptureMark Kind = cmOpened);
    void PortOpenFailed();

    // A port event in the log of a running capture; Detail says more (the
    // reason a port was lost).
    void CaptureMark(TCaptureMark Kind, const QString& Detail = QString());
    // The panel's poll of the line: breaks and line errors it took, and the
    // modem lines, whose changes (and state after an open) go into the log.
    void LineState(TComErrors Errors, bool DSR, bool CTS, bool DCD, bool RI);
    // Called before LineState marks an event: bytes still held to be put
    // in order (a tapped line's) go into the log first.
    std::function<void()> OnBeforeMark;

    // How the log reads frames when a capture starts (the Frames window's
    // choices); by silence alone when not set.
    std::function<TFrameReading()> Reading;

    // "Include sent bytes in the log", as the dialog last had it.
    bool IncludeSent() const { return FIncludeSent; }
    void SetIncludeSent(bool Value) { FIncludeSent = Value; }

    // Watcher thread (Sent: any thread that writes to the port).
    void Received(const uint8_t* Data, size_t Count) { FCapture.Received(Data, Count); }
    void Sent(const uint8_t* Data, size_t Count) { FCapture.Sent(Data, Count); }
    // A tapped line's bytes, dated and put in order by the tap.
    void Received(const uint8_t* Data, size_t Count, TSteadyTime At, TFrameDir Dir) {
        FCapture.Received(Data, Count, At, Dir);
    }
    void Sent(const uint8_t* Data, size_t Count, TSteadyTime At) { FCapture.Sent(Data, Count, At); }
    // Any thread: an event among the bytes, dated now (an answer of the
    // rules, marked by the thread that sends it).
    void Marked(TCaptureMark Kind, const std::string& Detail) { FCapture.Marked(Kind, Detail); }

    QAction* StartAction() const { return FStartAction; }
    QAction* StopAction() const { return FStopAction; }
    // The message of the last capture that ended on its own or could not
    // start; null when there is none.
    QMessageBox* Message() const { return FMessage; }

private:
    // Asks for the raw file, the text log and the sent bytes, and before an
    // existing capture (either file) is replaced, then starts.
    void ChooseAndStart();
    bool ConfirmReplace(const QStringList& Existing);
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
    bool FOverwriteAtOpen = false;
    bool FIncludeSent = false;
    bool FOpening = false; // PortOpening came, the open's mark not yet
    int FLines = -1;       // the modem lines last logged (bits), -1 after an open
    QAction* FStartAction = nullptr;
    QAction* FStopAction = nullptr;
    QTimer* FTitleTimer = nullptr;
    QMessageBox* FMessage = nullptr;
};

} // namespace bp
