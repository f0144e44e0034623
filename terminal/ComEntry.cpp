// Byte entry of the Transmit window: typed hex digits and characters, the
// single pending byte and the file feed live in the entry model; here are the
// keys, clicks, the feed's readiness notifier, the Load dialog and the caret
// that marks where the next input lands. The model runs under the lock.
#include "terminal/ComWindow.h"

#include "platform/Base.h"
#include "platform/CodePage.h"
#include "terminal/FeedFile.h"
#include "platform/gui/MessageBox.h"

#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSocketNotifier>

namespace bp {

namespace {
int HexDigit(char32_t C) {
    if (C >= U'0' && C <= U'9') return static_cast<int>(C - U'0');
    if (C >= U'a' && C <= U'f') return static_cast<int>(C - U'a' + 10);
    if (C >= U'A' && C <= U'F') return static_cast<int>(C - U'A' + 10);
    return -1;
}
} // namespace

// The entry model's operations, under the window's lock.
TEntryMode TComWindow::EntryMode() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FEntry.Mode();
}

bool TComWindow::Pending() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FEntry.Pending();
}

bool TComWindow::Feeding() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FEntry.Feeding();
}

void TComWindow::EnterNibble(uint8_t Value) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    FEntry.EnterNibble(Value);
}

void TComWindow::QueueByte(uint8_t Value) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    FEntry.QueueByte(Value);
}

bool TComWindow::QueueBytes(const uint8_t* Data, size_t Count) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    if (!FPortOpen || FEntry.Pending() || Count > BlockLimitBytes - FBlock.size()) return false;
    if (Count == 0) return true;
    FBlock.insert(FBlock.end(), Data, Data + Count);
    FRing.Append(Data, static_cast<int32_t>(Count));
    if (OnByte) OnByte(this, Data[0]);
    return true;
}

bool TComWindow::TakeByte(uint8_t& Value) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    // A block goes first: a byte made pending while it waited was echoed after it.
    if (!FBlock.empty()) {
        Value = FBlock.front();
        FBlock.pop_front();
        return true;
    }
    return FEntry.TakeByte(Value);
}

bool TComWindow::LoadNextByte() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FEntry.LoadNextByte();
}

void TComWindow::ResetEntry() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    FBlock.clear();
    FEntry.ResetEntry();
}

void TComWindow::SetEditable(bool On) {
    FEditable = On;
    Invalidate(); // the cursor overlay comes or goes
}

// Tab reaches the window: it switches the column instead of moving focus.
bool TComWindow::event(QEvent* Event) {
    if (Event->type() == QEvent::KeyPress && FormShortCut(static_cast<QKeyEvent*>(Event))) return true;
    return QWidget::event(Event);
}

bool TComWindow::focusNextPrevChild(bool) { return false; }

bool TComWindow::FormShortCut(QKeyEvent* Event) {
    if (Event->key() != Qt::Key_Tab && Event->key() != Qt::Key_Backtab) return false;
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    SetEntryMode(FEntry.Mode() == emChar ? emHexHigh : emChar);
    Event->accept();
    return true;
}

void TComWindow::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_F2 && Event->modifiers() == Qt::NoModifier && FEditable) {
        if (OnSendLine) OnSendLine(this);
        return;
    }
    FormKeyDown(Event);
    const QList<uint> Chars = Event->text().toUcs4();
    for (uint C : Chars) FormKeyPress(static_cast<char32_t>(C));
}

void TComWindow::FormKeyDown(QKeyEvent* Event) {
    if (Event->key() != Qt::Key_Backspace || !FEditable) return;
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    FEntry.DropHighDigit();
}

void TComWindow::FormKeyPress(char32_t Char) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    if (!FEditable || !FPortOpen || FEntry.Pending()) return;
    if (FEntry.Mode() == emChar) {
        if (const auto Byte = CharToByte(Char)) FEntry.QueueByte(*Byte);
        return;
    }
    const int Digit = HexDigit(Char);
    if (Digit >= 0) FEntry.EnterNibble(static_cast<uint8_t>(Digit));
}

void TComWindow::mousePressEvent(QMouseEvent* Event) {
    FormMouseDown(Event);
    QWidget::mousePressEvent(Event);
}

void TComWindow::FormMouseDown(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) return;
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    SetEntryMode(Event->position().x() < FRing.CellX(0, cpChar) ? emHexHigh : emChar);
}

void TComWindow::SetEntryMode(TEntryMode Mode) {
    if (!FEditable) return;
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    FEntry.SetMode(Mode);
}

void TComWindow::FeedEnded(std::unique_ptr<TFeedFile> File) {
    if (!FFeedNotifier) return; // no notifier watches it: the file closes now, on any thread
    auto Ended = std::make_unique<TFeed>();
    Ended->File = std::move(File);
    Ended->Notifier = std::move(FFeedNotifier);
    FEndedFeeds.push_back(std::move(Ended));
    QMetaObject::invokeMethod(this, "ReleaseEndedFeeds", Qt::QueuedConnection);
}

void TComWindow::ReleaseEndedFeeds() {
    std::vector<std::unique_ptr<TFeed>> Ended;
    {
        std::lock_guard<std::recursive_mutex> Guard(FLock);
        Ended.swap(FEndedFeeds);
    }
}

void TComWindow::ArmFeed() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    if (!FEntry.FeedWaiting() || FEntry.Pending()) return;
    if (!FFeedNotifier) {
        FFeedNotifier = std::make_unique<QSocketNotifier>(FEntry.FeedHandle(), QSocketNotifier::Read);
        QSocketNotifier* Notifier = FFeedNotifier.get();
        connect(Notifier, &QSocketNotifier::activated, this, [this, Notifier] { FeedReadable(Notifier); });
    }
    FFeedNotifier->setEnabled(true);
}

void TComWindow::FeedReadable(QSocketNotifier* Notifier) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    Notifier->setEnabled(false);
    if (FFeedNotifier.get() != Notifier) return; // an ended feed's
    FEntry.ResumeFeed();
}

void TComWindow::SetPortOpen(bool Open) {
    {
        std::lock_guard<std::recursive_mutex> Guard(FLock); // QueueBytes reads it on any thread
        FPortOpen = Open;
    }
    if (!Open) ResetEntry();
}

bool TComWindow::LoadFile(const QString& Path) {
    // The port may have closed while the Load dialog was open.
    if (!FPortOpen) {
        ShowErrorBox(QStringLiteral("Unable to load: the port is closed."), this);
        return false;
    }
    if (Feeding()) return false;
    std::unique_ptr<TFeedFile> File;
    try {
        File = std::make_unique<TFeedFile>(QFile::encodeName(Path).toStdString());
    } catch (const Exception&) {
        ShowErrorBox(QStringLiteral("Unable to load."), this); // not under the lock: the pump must go on
        return false;
    }
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FEntry.StartFeed(File);
}

void TComWindow::LoadMenuClick() {
    if (!FEditable || Feeding()) return;
    QFileDialog* Dialog = FileDialog(false);
    if (Dialog->exec() != QDialog::Accepted) return;
    const QString Path = Dialog->selectedFiles().value(0);
    if (Path.isEmpty()) return;
    LoadFile(Path);
}

void TComWindow::PlaceCaret(int32_t Column, int32_t Row) {
    TCellPart Part = cpHexHigh;
    switch (FEntry.Mode()) {
    case emHexHigh: Part = cpHexHigh; break;
    case emHexLow: Part = cpHexLow; break;
    case emChar: Part = cpChar; break;
    }
    FCaret->SetPos(FRing.CellX(Column, Part), FRing.RowY(Row));
    FCaret->Show();
}

} // namespace bp
