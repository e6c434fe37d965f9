// Shows one of the application's help texts in a window of its own.
#include "ui/DocWindow.h"

#include "ui/KeyboardAccess.h"
#include "ui/PaletteColours.h"
#include "ui/ScreenPlacement.h"
#include "ui_DocWindow.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>

DocWindow::DocWindow(Doc document, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::DocWindow>()),
      m_doc(std::move(document))
{
    m_ui->setupUi(this);
    KeyboardAccess::nameControls(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // The text view takes a copy of the application font at 17 points. The window's other controls
    // keep their own fonts.
    QFont font = QApplication::font();
    font.setPointSize(17);
    m_ui->docTextView->setFont(font);
    // The colours are set once here and again on every palette change, because the tint is derived
    // from the window's current palette.
    applyColours();
}

void DocWindow::applyColours()
{
    const PaletteColours::Tint quiet = PaletteColours(palette()).quiet();
    QPalette textPalette = m_ui->docTextView->palette();
    textPalette.setColor(QPalette::Text, quiet.text);
    textPalette.setColor(QPalette::Base, quiet.background);
    m_ui->docTextView->setPalette(textPalette);
}

void DocWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change, such as a switch between light and dark themes, recolours the panel. The
    // guard skips events that arrive while m_ui or its text view is not yet set.
    if (event->type() == QEvent::PaletteChange && m_ui && m_ui->docTextView) {
        applyColours();
    }
}

DocWindow::~DocWindow() = default;

void DocWindow::showDocument()
{
    ScreenPlacement::fitOnScreen(this);
    show();
    setWindowTitle(m_doc.name);
    m_ui->docLabel->setText(m_doc.name);
    // Only a missing text (nullopt) gets the fallback message. A text that loads but is empty is
    // shown as an empty panel.
    const std::optional<QString> text = m_doc.loadText();
    m_ui->docTextView->setPlainText(text ? *text : QStringLiteral("Not text found"));
}

QLabel* DocWindow::docLabel() const
{
    return m_ui->docLabel;
}

QPlainTextEdit* DocWindow::docTextView() const
{
    return m_ui->docTextView;
}
