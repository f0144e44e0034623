// SPDX-License-Identifier: GPL-3.0-or-later
// The Transmit window's byte entry: typed hex digits and characters, the
// single pending byte and the file feed live in the model; here are the keys
// and clicks that type, the entry mode, the block queue the Send window
// fills, the feed's readiness notifier and the Load command.
// Threads: QueueBytes, TakeByte, the entry's state (EntryMode, Pending,
// Feeding) may be called from any thread and take the model's lock;
// everything else belongs to the UI thread.
#pragma once

#include "terminal/ComModel.h"

#include <QObject>

#include <memory>
#include <span>
#include <vector>

class QAction;
class QKeyEvent;
class QMouseEvent;
class QSocketNotifier;
class QString;
class QWidget;

namespace bp {

class TComEntry final : public QObject {
    Q_OBJECT
public:
    // Active tells whether the window is the Transmit window.
    TComEntry(TComModel& Model, QWidget* Window, std::function<bool()> Active);
    ~TComEntry() override; // closes a running feed's file

    // [any thread] A block of bytes to go out as typed bytes do, one after
    // the other (each echoed and raised through the window's OnByte); see
    // TComModel::QueueBytes.
    bool QueueBytes(std::span<const uint8_t> Bytes) { return FModel.QueueBytes(Bytes); }
    bool QueueBytes(const uint8_t* Data, size_t Count) { return FModel.QueueBytes({Data, Count}); }
    static constexpr size_t BlockLimitBytes = TComModel::MaxQueuedBytes; // most bytes a block queue holds
    void ResetEntry() { FModel.ResetEntry(); }                           // drop the pending byte and block, end a feed
    TEntryMode EntryMode() { return FModel.EntryMode(); }                // [any thread]
    bool Pending() { return FModel.Pending(); }                          // [any thread]
    bool Feeding() { return FModel.Feeding(); }                          // [any thread] a fed file is open
    bool LoadFile(const QString& Path);                                  // the "Load" command after its dialog
    // Whether the port is open [the panel tells]. While it is closed, typed
    // bytes and a Load are refused and what was pending is dropped, so
    // nothing waits to stall the pump after the next Open.
    void SetPortOpen(bool Open) { FModel.SetPortOpen(Open); }
    // The popup menu's "Load" and "Send line..." items, shown in the Transmit window.
    QAction* LoadMenu = nullptr;
    QAction* SendLineMenu = nullptr;

    // The window's keys: Tab switches the column (FormShortCut; true when
    // it was Tab); the others type (KeyPress).
    bool FormShortCut(QKeyEvent* Event);
    void KeyPress(QKeyEvent* Event);
    std::function<void()> OnSendLine; // F2

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override; // the window's clicks

private:
    void FormKeyDown(QKeyEvent* Event);
    void FormKeyPress(char32_t Char);
    void FormMouseDown(QMouseEvent* Event);
    void SetEntryMode(TEntryMode Mode);

    // An ended feed's file with the notifier that watched it: both go from
    // the event loop, the notifier first, as the notifier belongs to the UI
    // thread and may be the one whose signal ended the feed.
    struct TFeed {
        std::unique_ptr<TFeedFile> File;
        std::unique_ptr<QSocketNotifier> Notifier;
        ~TFeed();
    };
    void FeedEnded(std::unique_ptr<TFeedFile> File);
    // Posted from any thread by name, so nothing crosses threads but Qt's own
    // event (a posted functor would be built on one thread and run on another).
    Q_INVOKABLE void ReleaseEndedFeeds();
    Q_INVOKABLE void ArmFeed();
    void FeedReadable(QSocketNotifier* Notifier);

    TComModel& FModel;
    QWidget* FWindow;
    std::function<bool()> FActive;
    // The notifier that resumes the running feed when its FIFO or terminal
    // has a byte, and ended feeds waiting to go; under the model's lock.
    std::unique_ptr<QSocketNotifier> FFeedNotifier;
    std::vector<std::unique_ptr<TFeed>> FEndedFeeds;
};

} // namespace bp
