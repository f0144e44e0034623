// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal/ComEntry.h"

#include "platform/Base.h"
#include "platform/CodePage.h"
#include "platform/StrToInt.h"
#include "platform/gui/MessageBox.h"
#include "terminal/FeedFile.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWidget>

namespace bp {

// Turns keys, mouse presses and a loaded file into entry for the model, whose lock guards the
// entry state. A key passes through KeyPress to the model as a character byte or a hex digit. A
// file goes from LoadFile to the model; when its source runs dry, ArmFeed sets a notifier and
// FeedReadable resumes the feed. An ended feed with a notifier is parked by FeedEnded until
// ReleaseEndedFeeds destroys it on this object's thread.
TComEntry::TFeed::~TFeed() {
    Notifier.reset(); // before the descriptor it watches is closed
    File.reset();
}

TComEntry::TComEntry(TComModel& Model, QWidget* Window, std::function<bool()> Active)
    : FModel(Model), FWindow(Window), FActive(std::move(Active)) {
    // Queued because the feed can run dry on the pump's thread, while a socket notifier must be
    // made and enabled on the thread that owns it.
    FModel.OnFeedWaiting = [this] { QMetaObject::invokeMethod(this, "ArmFeed", Qt::QueuedConnection); };
    FModel.OnFeedEnded = [this](std::unique_ptr<TFeedFile> File) { FeedEnded(std::move(File)); };
    Window->installEventFilter(this);
}

TComEntry::~TComEntry() {
    const auto Hold = FModel.HoldLock();
    // Cleared before EndFeed, so that ending the feed here does not call back into an object being
    // destroyed.
    FModel.OnFeedEnded = nullptr;
    FModel.OnFeedWaiting = nullptr;
    FFeedNotifier.reset(); // before the feed's file closes with the model
    FModel.EndFeed();
    FEndedFeeds.clear();
}

bool TComEntry::FormShortCut(QKeyEvent* Event) {
    if (Event->key() != Qt::Key_Tab && Event->key() != Qt::Key_Backtab) return false;
    const auto Hold = FModel.HoldLock();
    SetEntryMode(FModel.EntryMode() == emChar ? emHexHigh : emChar);
    Event->accept();
    return true;
}

void TComEntry::KeyPress(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_F2 && Event->modifiers() == Qt::NoModifier && FActive()) {
        if (OnSendLine) OnSendLine();
        return;
    }
    FormKeyDown(Event);
    // Taken as code points, so a surrogate pair arrives as one character, not two halves.
    const QList<uint> Chars = Event->text().toUcs4();
    for (uint C : Chars) FormKeyPress(static_cast<char32_t>(C));
}

void TComEntry::FormKeyDown(QKeyEvent* Event) {
    if (Event->key() != Qt::Key_Backspace || !FActive()) return;
    FModel.DropHighDigit();
}

void TComEntry::FormKeyPress(char32_t Char) {
    if (!FActive()) return;
    // One hold covers the mode test and the typing, so the mode cannot change between them. In the
    // hex column, 4 then 1 become (4 << 4) | 1 = 0x41.
    const auto Hold = FModel.HoldLock();
    if (FModel.EntryMode() == emChar) {
        if (const auto Byte = CharToByte(Char)) FModel.TypeByte(*Byte);
        return;
    }
    const int Digit = HexDigitValue(Char);
    if (Digit >= 0) FModel.TypeNibble(static_cast<uint8_t>(Digit));
}

bool TComEntry::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FWindow && Event->type() == QEvent::MouseButtonPress)
        FormMouseDown(static_cast<QMouseEvent*>(Event));
    return QObject::eventFilter(Watched, Event);
}

void TComEntry::FormMouseDown(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) return;
    const auto Hold = FModel.HoldLock();
    // An x exactly on the character column's left edge already selects characters.
    SetEntryMode(Event->position().x() < FModel.Ring().CellX(0, cpChar) ? emHexHigh : emChar);
}

void TComEntry::SetEntryMode(TEntryMode Mode) {
    if (!FActive()) return;
    FModel.SetEntryMode(Mode);
}

void TComEntry::FeedEnded(std::unique_ptr<TFeedFile> File) {
    const auto Hold = FModel.HoldLock();
    if (!FFeedNotifier) return; // no notifier watches it: the file closes now, on any thread
    auto Ended = std::make_unique<TFeed>();
    Ended->File = std::move(File);
    // The notifier may not be destroyed on the pump's thread, and its descriptor must stay open as
    // long as it watches, so both are parked together.
    Ended->Notifier = std::move(FFeedNotifier);
    FEndedFeeds.push_back(std::move(Ended));
    QMetaObject::invokeMethod(this, "ReleaseEndedFeeds", Qt::QueuedConnection);
}

void TComEntry::ReleaseEndedFeeds() {
    // Declared outside the locked scope, so the files close after the lock is released.
    std::vector<std::unique_ptr<TFeed>> Ended;
    {
        const auto Hold = FModel.HoldLock();
        Ended.swap(FEndedFeeds);
    }
}

void TComEntry::ArmFeed() {
    const auto Hold = FModel.HoldLock();
    // The queued call may come late, when the feed has ended or a byte is pending again.
    if (!FModel.FeedWaiting() || FModel.Pending()) return;
    if (!FFeedNotifier) {
        FFeedNotifier = std::make_unique<QSocketNotifier>(FModel.FeedHandle(), QSocketNotifier::Read);
        QSocketNotifier* Notifier = FFeedNotifier.get();
        connect(Notifier, &QSocketNotifier::activated, this, [this, Notifier] { FeedReadable(Notifier); });
    }
    FFeedNotifier->setEnabled(true);
}

void TComEntry::FeedReadable(QSocketNotifier* Notifier) {
    const auto Hold = FModel.HoldLock();
    // A readable descriptor would keep firing until it is read; a feed that runs dry again
    // re-enables this through ArmFeed.
    Notifier->setEnabled(false);
    if (FFeedNotifier.get() != Notifier) return; // an ended feed's
    FModel.ResumeFeed();
}

bool TComEntry::LoadFile(const QString& Path) {
    // The port may have closed while the Load dialog was open.
    if (!FModel.PortOpen()) {
        ShowErrorBox(QStringLiteral("Unable to load: the port is closed."), FWindow);
        return false;
    }
    if (Feeding()) return false;
    std::unique_ptr<TFeedFile> File;
    try {
        File = std::make_unique<TFeedFile>(QFile::encodeName(Path).toStdString());
    } catch (const Exception& E) {
        // Not under the lock: the pump must go on.
        ShowErrorBox(QStringLiteral("Unable to load.\n") + QString::fromLocal8Bit(E.what()), FWindow);
        return false;
    }
    // If the feed is refused, File still owns the file and closes it on return.
    return FModel.StartFeed(File);
}

} // namespace bp
