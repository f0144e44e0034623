// SPDX-License-Identifier: GPL-3.0-or-later
// Names for assistive technology: a form's controls are announced by what
// the eye reads beside them. UI thread only.
#pragma once

class QWidget;

namespace bp {

// Gives each control of Form (its own children) that has no accessible name
// one: an edit or list its label's caption (the label whose buddy it is), a
// button its own caption, without the mnemonic's '&' or a closing ':'. What
// is drawn does not change. Call once the form's controls and buddies are made.
void GiveAccessibleNames(QWidget* Form);

} // namespace bp
