// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader is told of a terminal window: its caption as the
// name, and as the description what it holds and what is selected, read from
// the model when asked, so nothing is kept up to date while nobody asks.
// UI thread only.
#pragma once

namespace bp {

// Makes the terminal windows answer through their own accessible interface;
// the first call does it, the later ones nothing.
void InstallComWindowAccessible();

} // namespace bp
