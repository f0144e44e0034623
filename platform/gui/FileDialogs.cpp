// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs' common set-up.
#include "platform/gui/FileDialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileIconProvider>

namespace bp {

namespace {

// Icons by kind only (folder or file): the stock provider reads a file's
// first bytes to guess its type, which blocks on a FIFO or a /proc file.
class TPlainIconProvider final : public QFileIconProvider {
public:
    TPlainIconProvider() { setOptions(DontUseCustomDirectoryIcons); }
    QIcon icon(IconType Type) const override { return QFileIconProvider::icon(Type); }
    QIcon icon(const QFileInfo& Info) const override { return QFileIconProvider::icon(Info.isDir() ? Folder : File); }
    QString type(const QFileInfo& Info) const override {
        return Info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File");
    }
};

} // namespace

void PrepareFileDialog(QFileDialog* Dialog) {
    // Shared by every dialog and never freed: a dialog's model may still ask
    // it while the dialog goes.
    static TPlainIconProvider* const Icons = new TPlainIconProvider;
    Dialog->setOption(QFileDialog::DontUseNativeDialog);
    Dialog->setOption(QFileDialog::DontUseCustomDirectoryIcons);
    Dialog->setIconProvider(Icons);
    // Return typed while the file name's completion list is up accepts the
    // dialog and would leave the list standing over the window.
    QObject::connect(Dialog, &QDialog::finished, Dialog, [Dialog] {
        for (QCompleter* C : Dialog->findChildren<QCompleter*>())
            if (C->popup()) C->popup()->hide();
    });
}

} // namespace bp
