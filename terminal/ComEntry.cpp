// Byte entry of the Transmit window: typed hex digits and characters, the
// single pending byte, the file feed, and the caret that marks where the next
// input lands. TakeByte and QueueByte run on either thread under the lock.
#include "ComWindow.h"

#include "Base.h"
#include "CodePage.h"
#include "FeedFile.h"
#include "MessageBox.h"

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

TEntryMode TComWindow::EntryMode() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FEntryMode;
}

bool TComWindow::Pending() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FPending;
}

bool TComWindow::Feeding() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FLoadFile != nullptr;
}

void TComWindow::SetEditable(bool On) {
    FEditable = On;
    Invalidate(); // the cursor overlay comes or goes
}

void TComWindow::InvalidateIfCursorVisible() {
    int32_t Column = 0, Row = 0;
    if (FRing.GetCursorCell(Column, Row)) Invalidate();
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
    SetEntryMode(FEntryMode == emChar ? emHexHigh : emChar);
    Event->accept();
    return true;
}

void TComWindow::keyPressEvent(QKeyEvent* Event) {
    FormKeyDown(Event);
    const QList<uint> Chars = Event->text().toUcs4();
    for (uint C : Chars) FormKeyPress(static_cast<char32_t>(C));
}

void TComWindow::FormKeyDown(QKeyEvent* Event) {
    if (Event->key() != Qt::Key_Backspace || !FEditable) return;
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    if (FEntryMode != emHexLow) return;
    FEntryMode = emHexHigh;
    InvalidateIfCursorVisible();
}

void TComWindow::FormKeyPress(char32_t Char) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    if (!FEditable || FPending) return;
    if (FEntryMode == emChar) {
        if (const auto Byte = CharToByte(Char)) QueueByte(*Byte);
        return;
    }
    const int Digit = HexDigit(Char);
    if (Digit >= 0) EnterNibble(static_cast<uint8_t>(Digit));
}

void TComWindow::mousePressEvent(QMouseEvent* Event) {
    FormMouseDown(Event);
    QWidget::mousePressEvent(Event);
}

void TComWindow::FormMouseDown(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) return;
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    const int32_t CharColumnLeft = CheckedMul(CheckedMul(FRing.FColumns, 5), FRing.FCharWidth) / 2;
    SetEntryMode(Event->position().x() < CharColumnLeft ? emHexHigh : emChar);
}

void TComWindow::SetEntryMode(TEntryMode Mode) {
    if (!FEditable) return;
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    TEntryMode New = FEntryMode;
    if (Mode == emChar)
        New = emChar;
    else if (FEntryMode == emChar)
        New = emHexHigh;
    if (New == FEntryMode) return;
    FEntryMode = New; // leaving emHexLow drops the typed digit
    InvalidateIfCursorVisible();
}

void TComWindow::EnterNibble(uint8_t Value) {
    switch (FEntryMode) {
    case emHexHigh:
        FEntryByte = Value;
        FEntryMode = emHexLow;
        InvalidateIfCursorVisible();
        break;
    case emHexLow:
        FEntryMode = emHexHigh;
        QueueByte(static_cast<uint8_t>(((FEntryByte & 15) << 4) | (Value & 15)));
        break;
    case emChar:
        break;
    }
}

void TComWindow::QueueByte(uint8_t Value) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    FEntryByte = Value;
    FPending = true;
    FRing.Append(&FEntryByte, 1);
    if (OnByte) OnByte(this, FEntryByte);
}

bool TComWindow::TakeByte(uint8_t& Value) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    if (!FPending) return false;
    Value = FEntryByte;
    if (LoadNextByte()) return true;
    FPending = false;
    InvalidateIfCursorVisible(); // the caret shows again
    return true;
}

bool TComWindow::LoadNextByte() {
    if (!FLoadFile) return false;
    FLoadFile->Waiting = false;
    uint8_t Byte = 0;
    switch (FLoadFile->File->Next(Byte)) {
    case frByte:
        // A feed that waited for its source left typing open; a high digit
        // typed meanwhile would now be combined with a file byte.
        if (FEntryMode == emHexLow) {
            FEntryMode = emHexHigh;
            InvalidateIfCursorVisible();
        }
        QueueByte(Byte);
        return true;
    case frWouldBlock:
        // Nothing to read yet (a FIFO or terminal): the pump idles and the
        // notifier on the UI thread resumes the feed when the file is readable.
        FLoadFile->Waiting = true;
        QMetaObject::invokeMethod(this, "ArmFeed", Qt::QueuedConnection);
        return false;
    case frEnd:
        EndFeed();
        return false;
    }
    return false;
}

void TComWindow::EndFeed() {
    if (!FLoadFile) return;
    if (!FLoadFile->Notifier) {
        FLoadFile.reset(); // closes the file now, on any thread
        return;
    }
    // The notifier belongs to the UI thread and may be the one whose signal
    // is running now: it and its file go from the event loop.
    FEndedFeeds.push_back(std::move(FLoadFile));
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
    if (!FLoadFile || !FLoadFile->Waiting || FPending) return;
    if (!FLoadFile->Notifier) {
        FLoadFile->Notifier = std::make_unique<QSocketNotifier>(FLoadFile->File->Handle(), QSocketNotifier::Read);
        QSocketNotifier* Notifier = FLoadFile->Notifier.get();
        connect(Notifier, &QSocketNotifier::activated, this, [this, Notifier] { FeedReadable(Notifier); });
    }
    FLoadFile->Notifier->setEnabled(true);
}

void TComWindow::FeedReadable(QSocketNotifier* Notifier) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    Notifier->setEnabled(false);
    if (!FLoadFile || FLoadFile->Notifier.get() != Notifier) return;
    if (!FLoadFile->Waiting || FPending) return;
    LoadNextByte();
}

bool TComWindow::LoadFile(const QString& Path) {
    if (Feeding()) return false;
    std::unique_ptr<TFeedFile> File;
    try {
        File = std::make_unique<TFeedFile>(QFile::encodeName(Path).toStdString());
    } catch (const Exception&) {
        ShowErrorBox(QStringLiteral("Unable to load."), this); // not under the lock: the pump must go on
        return false;
    }
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    if (FLoadFile) return false;
    // File bytes take FEntryByte over, so a typed high digit cannot stay.
    if (FEntryMode == emHexLow) {
        FEntryMode = emHexHigh;
        InvalidateIfCursorVisible();
    }
    FLoadFile = std::make_unique<TFeed>();
    FLoadFile->File = std::move(File);
    if (!FPending) LoadNextByte();
    return true;
}

void TComWindow::LoadMenuClick() {
    if (!FEditable || Feeding()) return;
    const QString Path = QFileDialog::getOpenFileName(this, QStringLiteral("Load"));
    if (Path.isEmpty()) return;
    LoadFile(Path);
}

void TComWindow::ResetEntry() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    FPending = false;
    if (FEntryMode == emHexLow) FEntryMode = emHexHigh;
    EndFeed();
    Invalidate();
}

void TComWindow::PlaceCaret(int32_t Column, int32_t Row) {
    int32_t Halves = 0;
    switch (FEntryMode) {
    case emHexHigh: Halves = CheckedMul(Column, 5); break;
    case emHexLow: Halves = CheckedAdd(CheckedMul(Column, 5), 2); break;
    case emChar: Halves = CheckedAdd(CheckedMul(FRing.FColumns, 5), CheckedMul(Column, 2)); break;
    }
    FCaret->SetPos(CheckedMul(Halves, FRing.FCharWidth) / 2, CheckedMul(Row, FRing.FLineHeight));
    FCaret->Show();
}

} // namespace bp
