// SPDX-License-Identifier: GPL-3.0-or-later
// The line errors a port reports (framing, parity, overrun, a received
// break), apart from the component, for whoever only shows or records them.
// No Qt; any thread.
#pragma once

#include "platform/Set.h"

#include <cstdint>

namespace bp {

enum TComError : uint8_t { ceFrame, ceParity, ceOverrun, ceBreak };
using TComErrors = TSet<TComError, uint8_t>;

} // namespace bp
