// SPDX-License-Identifier: GPL-3.0-or-later
// The help window.
#include "platform/gui/HelpViewer.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

namespace bp {

THelpViewer::THelpViewer() {
    setObjectName("HelpViewer");
    setWindowTitle("Bytepane Help");
    setOpenExternalLinks(false);
    // Closing the help window must never be what ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    // A name or an example line longer than the window breaks where it must.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    resize(560, 480);
}

void THelpViewer::doSetSource(const QUrl& Name, QTextDocument::ResourceType Type) {
    QTextBrowser::doSetSource(Name, Type);
    // Preformatted blocks (the capture log's example) keep their lines but
    // wrap them rather than widen the page.
    QTextCursor Cursor(document());
    for (QTextBlock B = document()->begin(); B.isValid(); B = B.next()) {
        if (!B.blockFormat().nonBreakableLines()) continue;
        QTextBlockFormat Format = B.blockFormat();
        Format.setNonBreakableLines(false);
        Cursor.setPosition(B.position());
        Cursor.setBlockFormat(Format);
    }
}

QString THelpViewer::AnchorName(int Context) { return QStringLiteral("context%1").arg(Context); }

void THelpViewer::ShowContext(const QString& File, int Context) {
    QUrl Url = QUrl::fromLocalFile(QFileInfo(File).absoluteFilePath());
    // The file is read again when the request names another file; otherwise
    // only the anchor changes.
    if (File != FFile) {
        FFile = File;
        setSource(Url, QTextDocument::HtmlResource);
    }
    FContext = Context;
    show();
    raise();
    activateWindow();
    // After show: the document is laid out for the window's width only then.
    scrollToAnchor(AnchorName(Context));
}

void THelpViewer::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QTextBrowser::keyPressEvent(Event);
}

} // namespace bp
