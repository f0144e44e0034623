// SPDX-License-Identifier: GPL-3.0-or-later
// The "Resize buffer" dialog: asks for a ring capacity in kilobytes. It lives
// for one command: created, filled with SetSize, run modally, read with Size.
// UI thread only.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;
class QValidator;

namespace bp {

class TSizeForm : public QDialog {
    Q_OBJECT
public:
    explicit TSizeForm(QWidget* Owner = nullptr);

    // The chosen capacity in bytes; the edit shows it in whole kilobytes.
    int32_t Size() const { return FSize; }
    void SetSize(int32_t Bytes);

    QLabel* SizeLabel = nullptr;
    QLineEdit* SizeEdit = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Cancel = nullptr;
    QLabel* KbyteLabel = nullptr;

private:
    void FormCreate();
    void OKClick();

    int32_t FSize = 0;
    QValidator* FTypedLimit = nullptr; // owned by SizeEdit
};

} // namespace bp
