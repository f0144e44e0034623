// SPDX-License-Identifier: GPL-3.0-or-later
// Byte entry of the Transmit window: typed hex digits and characters, the
// single pending byte and the file feed live in the model; here are the keys,
// clicks, the feed's readiness notifier and the Load dialog.
#include "terminal/ComWindow.h"

#include "platform/Base.h"
#include "platform/CodePage.h"
#include "platform/StrToInt.h"
#include "platform/gui/MessageBox.h"
#include "terminal/FeedFile.h"

#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSocketNotifier>

namespace bp {

// The entry's state and operations, in the model under its lock.
TEntryMode TComWindow::EntryMode() { return FModel.EntryMode(); }
bool TComWindow::Pending() { return FModel.Pending(); }
bool TComWindow::Feeding() { return FModel.Feeding(); }
void TComWindow::QueueByte(uint8_t Value) { FModel.QueueByte(Value); }
bool TComWindow::TakeByte(uint8_t& Value) { return FModel.TakeByte(Value); }
void TComWindow::ResetEntry() { FModel.ResetEntry(); }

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
    const auto Hold = FModel.HoldLock();
    SetEntryMode(FModel.EntryMode() == emChar ? emHexHigh : emChar);
    Event->accept();
    return true;
}

void TComWindow::keyPressEvent(QKeyEvent* Event) {
    if (CommandKey(Event)) return;
    if (FindKey(Event)) return;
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
    FModel.DropHighDigit();
}

void TComWindow::FormKeyPress(char32_t Char) {
    if (!FEditable) return;
    const auto Hold = FModel.HoldLock();
    if (FModel.EntryMode() == emChar) {
        if (const auto Byte = CharToByte(Char)) FModel.TypeByte(*Byte);
        return;
    }
    const int Digit = HexDigitValue(Char);
    if (Digit >= 0) FModel.TypeNibble(static_cast<uint8_t>(Digit));
}

void TComWindow::mousePressEvent(QMouseEvent* Event) {
    FormMouseDown(Event);
    SelectPress(Event);
    QWidget::mousePressEvent(Event);
}

void TComWindow::FormMouseDown(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) return;
    const auto Hold = FModel.HoldLock();
    SetEntryMode(Event->position().x() < FModel.Ring().CellX(0, cpChar) ? emHexHigh : emChar);
}

void TComWindow::SetEntryMode(TEntryMode Mode) {
    if (!FEditable) return;
    FModel.SetEntryMode(Mode);
}

void TComWindow::FeedEnded(std::unique_ptr<TFeedFile> File) {
    const auto Hold = FModel.HoldLock();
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
        const auto Hold = FModel.HoldLock();
        Ended.swap(FEndedFeeds);
    }
}

void TComWindow::ArmFeed() {
    const auto Hold = FModel.HoldLock();
    if (!FModel.FeedWaiting() || FModel.Pending()) return;
    if (!FFeedNotifier) {
        FFeedNotifier = std::make_unique<QSocketNotifier>(FModel.FeedHandle(), QSocketNotifier::Read);
        QSocketNotifier* Notifier = FFeedNotifier.get();
        connect(Notifier, &QSocketNotifier::activated, this, [this, Notifier] { FeedReadable(Notifier); });
    }
    FFeedNotifier->setEnabled(true);
}

void TComWindow::FeedReadable(QSocketNotifier* Notifier) {
    const auto Hold = FModel.HoldLock();
    Notifier->setEnabled(false);
    if (FFeedNotifier.get() != Notifier) return; // an ended feed's
    FModel.ResumeFeed();
}

void TComWindow::SetPortOpen(bool Open) { FModel.SetPortOpen(Open); }

bool TComWindow::LoadFile(const QString& Path) {
    // The port may have closed while the Load dialog was open.
    if (!FModel.PortOpen()) {
        ShowErrorBox(QStringLiteral("Unable to load: the port is closed."), this);
        return false;
    }
    if (Feeding()) return false;
    std::unique_ptr<TFeedFile> File;
    try {
        File = std::make_unique<TFeedFile>(QFile::encodeName(Path).toStdString());
    } catch (const Exception& E) {
        // Not under the lock: the pump must go on.
        ShowErrorBox(QStringLiteral("Unable to load.\n") + QString::fromLocal8Bit(E.what()), this);
        return false;
    }
    return FModel.StartFeed(File);
}

void TComWindow::LoadMenuClick() {
    if (!FEditable || Feeding()) return;
    QFileDialog* Dialog = FileDialog(false);
    if (Dialog->exec() != QDialog::Accepted) return;
    const QString Path = Dialog->selectedFiles().value(0);
    if (Path.isEmpty()) return;
    LoadFile(Path);
}

} // namespace bp
