#include "ui/DocWindow.h"

#include "ui/KeyboardAccess.h"
#include "ui/ScreenPlacement.h"
#include "ui_DocWindow.h"

#include <QApplication>
#include <QPalette>

DocWindow::DocWindow(Doc document, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::DocWindow>()),
      m_doc(std::move(document))
{
    m_ui->setupUi(this);
    KeyboardAccess::nameControls(this);
    setAttribute(Qt::WA_DeleteOnClose);
    QFont font = QApplication::font();
    font.setPointSize(17);
    m_ui->docTextView->setFont(font);
    QPalette palette = m_ui->docTextView->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, QColor(0xe6, 0xe6, 0xe6));
    m_ui->docTextView->setPalette(palette);
}

DocWindow::~DocWindow() = default;

void DocWindow::showDocument()
{
    ScreenPlacement::fitOnScreen(this);
    show();
    setWindowTitle(m_doc.name);
    m_ui->docLabel->setText(m_doc.name);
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
