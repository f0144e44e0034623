// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's picture. UI thread only (it paints a pixmap).
#pragma once

#include <QColor>
#include <QPixmap>

namespace bp {

// An 80 x 80 picture on the background colour Face.
QPixmap MakeAuthorPicture(const QColor& Face);

} // namespace bp
