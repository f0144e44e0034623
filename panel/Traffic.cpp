// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's side of the traffic: the joints between the port session and
// the windows, and the Transmit window's call for the pump.
#include "panel/Traffic.h"

#include "frames/FramesForm.h"
#include "panel/CaptureControl.h"
#include "terminal/ComWindow.h"

namespace bp {

// The lambdas hold references, so the windows, the capture and the flag must outlive the joints.
// Receive has no Running call, which TCallSink takes as always running, and no Sent call, so sent
// bytes are dropped there.
TTrafficJoints::TTrafficJoints(TComWindow& Receive, TComWindow& Transmit, TCaptureControl& Capture, TFramesForm& Frames,
                               std::atomic<bool>& ClearReceive)
    : Capture([&Capture] { return Capture.Running(); },
              [&Capture](const uint8_t* Data, size_t Count) { Capture.Received(Data, Count); },
              [&Capture](const uint8_t* Data, size_t Count) { Capture.Sent(Data, Count); }),
      Frames([&Frames] { return Frames.Recording(); },
             [&Frames](const uint8_t* Data, size_t Count) { Frames.Feed().Received(Data, Count); },
             [&Frames](const uint8_t* Data, size_t Count) { Frames.Feed().Sent(Data, Count); }),
      Receive(nullptr,
              [&Receive, &ClearReceive](const uint8_t* Data, size_t Count) {
                  // Held over both the clear and the append, so no other holder of the lock sees
                  // the window between them.
                  const auto Hold = Receive.HoldLock();
                  // The plain load spares most reads the costlier exchange. The exchange takes the
                  // request back, so one request empties the window once, before the new bytes.
                  if (ClearReceive.load(std::memory_order_relaxed) && ClearReceive.exchange(false)) Receive.Clear();
                  Receive.Append(Data, static_cast<int32_t>(Count));
              }),
      Entry(Transmit) {}

// The queue has no lock of its own: it takes the Transmit window's model lock.
void TTrafficJoints::TEntryQueue::lock() { FWindow.Model().lock(); }
void TTrafficJoints::TEntryQueue::unlock() { FWindow.Model().unlock(); }
bool TTrafficJoints::TEntryQueue::TakeByte(uint8_t& Value) { return FWindow.TakeByte(Value); }
bool TTrafficJoints::TEntryQueue::QueueBytes(std::span<const uint8_t> Bytes) {
    return FWindow.Entry().QueueBytes(Bytes);
}
void TTrafficJoints::TEntryQueue::Drop() { FWindow.Entry().ResetEntry(); }

} // namespace bp
