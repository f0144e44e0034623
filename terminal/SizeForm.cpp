// SPDX-License-Identifier: GPL-3.0-or-later
// The buffer size dialog, laid out at fixed pixel places like the rest of the
// program's small forms.
#include "terminal/SizeForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

#include <algorithm>

#include "platform/Base.h"
#include "platform/StrToInt.h"
#include "platform/gui/AccessibleNames.h"

namespace bp {

namespace {

QFont FormFont(int Px) {
    QFont F("MS Sans Serif");
    F.setStyleHint(QFont::SansSerif);
    F.setPixelSize(Px);
    return F;
}

// Refuses an edit that makes the text longer than Limit characters, unless it
// was already longer and the edit does not lengthen it. Text set by the
// program is not validated and so never cut short.
class TTypedLengthLimit : public QValidator {
public:
    TTypedLengthLimit(QLineEdit* Edit, int Limit) : QValidator(Edit), FLimit(Limit), FLength(Edit->text().size()) {
        // The edit has already changed its text when it asks, so the length
        // before an edit is remembered from the last text it showed.
        connect(Edit, &QLineEdit::textChanged, this, [this](const QString& Text) { FLength = Text.size(); });
    }
    State validate(QString& Input, int&) const override {
        return Input.size() <= std::max<qsizetype>(FLimit, FLength) ? Acceptable : Invalid;
    }

private:
    int FLimit;
    qsizetype FLength;
};

} // namespace

TSizeForm::TSizeForm(QWidget* Owner) : QDialog(Owner) {
    setObjectName("SizeForm");
    setWindowTitle("Buffer size");
    setFont(FormFont(11));
    // The designed place on the screen; a moved dialog is not re-centred on
    // its owner when it shows.
    move(200, 108);
    resize(162, 74);

    SizeLabel = new QLabel("Size:", this);
    SizeLabel->setObjectName("SizeLabel");
    SizeLabel->setGeometry(8, 8, 29, 16);
    SizeLabel->setFont(FormFont(13));

    SizeEdit = new QLineEdit("999999", this);
    SizeEdit->setObjectName("SizeEdit");
    SizeEdit->setGeometry(48, 5, 57, 24);
    SizeEdit->setFont(FormFont(13));
    // Six typed characters keep any number of kilobytes times 1024 within 32
    // bits. Only typing is limited: SetSize may show seven (a capacity typed
    // in hex, "$FFFFF", is 1048575 kilobytes), and must show it whole.
    FTypedLimit = new TTypedLengthLimit(SizeEdit, 6);
    SizeEdit->setValidator(FTypedLimit);
    SizeLabel->setBuddy(SizeEdit);

    KbyteLabel = new QLabel("Kbytes", this);
    KbyteLabel->setObjectName("KbyteLabel");
    KbyteLabel->setGeometry(112, 8, 41, 16);
    KbyteLabel->setFont(FormFont(13));

    OK = new QPushButton("OK", this);
    OK->setObjectName("OK");
    OK->setGeometry(8, 40, 65, 25);
    OK->setDefault(true);

    Cancel = new QPushButton("Cancel", this);
    Cancel->setObjectName("Cancel");
    Cancel->setGeometry(88, 40, 65, 25);

    GiveAccessibleNames(this); // the edit by its label
    setTabOrder(SizeEdit, OK);
    setTabOrder(OK, Cancel);
    SizeEdit->setFocus();

    // The dialog closes with OK whatever the conversion finds.
    connect(OK, &QPushButton::clicked, this, [this] {
        OKClick();
        accept();
    });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
}

void TSizeForm::FormCreate() { SetSize(0); }

void TSizeForm::SetSize(int32_t Bytes) {
    try {
        FSize = Bytes;
        // Set with the limit off: the edit validates set text too, and would
        // then stop checking what is typed after it.
        SizeEdit->setValidator(nullptr);
        SizeEdit->setText(QString::fromStdString(IntToStr(Bytes / 1024)));
        SizeEdit->setValidator(FTypedLimit);
    } catch (...) {
        // Nothing of filling the edit is worth an error box.
    }
}

void TSizeForm::OKClick() {
    try {
        const auto Kbytes = TryStrToInt(SizeEdit->text().toStdString());
        if (!Kbytes) return; // not a number: the caller's size stands
        SetSize(CheckedMul<int32_t>(*Kbytes, 1024));
    } catch (...) {
        // A product beyond 32 bits is ignored like text that is not a number.
    }
}

} // namespace bp
