// SPDX-License-Identifier: GPL-3.0-or-later
// The preview of a Send-window line: read on its own thread, newest first.
#include "send/LinePreview.h"

#include <mutex>
#include <optional>

#include <QLabel>
#include <QMetaObject>

#include "bytes/Hex.h"

namespace bp {

struct TLinePreview::TShared {
    struct TRequest {
        QString Line;
        TSendMode Mode;
        TLineEnding Ending;
        uint64_t Generation;
    };
    std::mutex Lock;
    std::optional<TRequest> Pending; // the newest line not yet taken
    bool Running = false;            // a thread is reading or about to
    uint64_t Latest = 0;             // the generation the label should show (UI thread)
};

TLinePreview::TLinePreview(QLabel* Label) : FLabel(Label), FShared(std::make_shared<TShared>()) { FLabel->hide(); }

TLinePreview::~TLinePreview() {
    {
        const std::lock_guard<std::mutex> Hold(FShared->Lock);
        FShared->Pending.reset();
    }
    if (FWorker.joinable()) FWorker.join();
}

QString TLinePreview::Text(std::span<const uint8_t> Bytes) {
    const auto Hex = [](std::span<const uint8_t> Part) { return QString::fromLatin1(HexText(Part)); };
    const QString Count =
        Bytes.size() == 1 ? QStringLiteral("Sends 1 byte: ") : QStringLiteral("Sends %1 bytes: ").arg(Bytes.size());
    if (Bytes.size() <= HeadBytes + TailBytes) return Count + Hex(Bytes);
    return Count + Hex(Bytes.first(HeadBytes)) + QStringLiteral(" \u2026 ") + Hex(Bytes.last(TailBytes));
}

void TLinePreview::Update(const QString& Line, TSendMode Mode, TLineEnding Ending) {
    const uint64_t Generation = ++FShared->Latest;
    // No brace, no field: nothing to read and nothing shown, as before fields.
    const bool Field = Line.contains(u'{');
    {
        const std::lock_guard<std::mutex> Hold(FShared->Lock);
        if (Field) FShared->Pending = TShared::TRequest{Line, Mode, Ending, Generation};
        else FShared->Pending.reset();
        if (!Field || FShared->Running) {
            if (!Field) FLabel->hide();
            return; // the running thread takes the newest line when it is done
        }
        FShared->Running = true;
    }
    Start();
}

void TLinePreview::Start() {
    if (FWorker.joinable()) FWorker.join(); // the last one has said it is done
    FWorker = std::thread(&TLinePreview::Work, FShared, FLabel);
}

void TLinePreview::Work(std::shared_ptr<TShared> Shared, QLabel* Label) {
    for (;;) {
        TShared::TRequest Request;
        {
            const std::lock_guard<std::mutex> Hold(Shared->Lock);
            if (!Shared->Pending) {
                Shared->Running = false;
                return;
            }
            Request = std::move(*Shared->Pending);
            Shared->Pending.reset();
        }
        std::u32string Points;
        Points.reserve(static_cast<size_t>(Request.Line.size()));
        for (uint C : Request.Line.toUcs4()) Points += static_cast<char32_t>(C);
        const TParsedLine Parsed = ParseLine(Points, Request.Mode, Request.Ending, lfChecksums);
        // Only a line that reads, with a field in it, shows what it sends.
        const QString Shown = Parsed.Ok && Parsed.Checksums > 0 ? Text(Parsed.Bytes) : QString();
        // Label outlives this thread (the owner joins it first); a call still
        // queued when the label goes is dropped with it.
        QMetaObject::invokeMethod(
            Label,
            [Label, Shared, Shown, Generation = Request.Generation] {
                if (Generation != Shared->Latest) return; // the line changed since
                Label->setText(Shown);
                Label->setVisible(!Shown.isEmpty());
            },
            Qt::QueuedConnection);
    }
}

} // namespace bp
