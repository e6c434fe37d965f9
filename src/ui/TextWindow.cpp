// Builds the read-only, non-modal text window.
#include "ui/TextWindow.h"

#include "ui/PaletteColours.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace TextWindow {

QDialog* show(QWidget* parent, const QString& title, const QString& text)
{
    // The Qt::Window flag gives the dialog its own top-level window while the parent still owns
    // it. With WA_DeleteOnClose, the returned pointer is valid only until the user closes the
    // window.
    auto* window = new QDialog(parent, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("textWindow"));
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window);
    auto* view = new QPlainTextEdit(window);
    view->setObjectName(QStringLiteral("textView"));
    view->setReadOnly(true);
    // Long lines keep their layout and scroll sideways instead of wrapping.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Paths and sizes line up in a fixed-width font.
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setPlainText(text);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    PaletteColours::markCloseButton(buttons);
    // Close maps to rejected, and closing deletes the window.
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
    layout->addWidget(buttons);
    window->resize(760, 480);
    window->show();
    return window;
}

} // namespace TextWindow
