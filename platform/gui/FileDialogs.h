// SPDX-License-Identifier: GPL-3.0-or-later
// What every file dialog of the program shares: Qt's own dialog (not the
// desktop's, which would pick icons itself), icons by kind only, and no
// completion list left standing over a window once it closes. UI thread.
#pragma once

class QFileDialog;

namespace bp {

// Sets Dialog up as every file dialog of the program is.
void PrepareFileDialog(QFileDialog* Dialog);

} // namespace bp
