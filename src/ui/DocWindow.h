// The window that shows a help text delivered with the application.
#pragma once

#include "records/Doc.h"

#include <QWidget>
#include <memory>

namespace Ui {
class DocWindow;
}
class QLabel;
class QPlainTextEdit;

// A window showing one help text delivered with the application.
class DocWindow final : public QWidget
{
    Q_OBJECT

public:
    DocWindow(Doc document, QWidget* parent = nullptr);
    ~DocWindow() override;

    // Shows the window with the document's name and text ("Not text found" when there is none).
    void showDocument();

    QLabel* docLabel() const;
    QPlainTextEdit* docTextView() const;
    const Doc& doc() const { return m_doc; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // The text on a quiet panel: black on light grey in a light theme, its like in a dark one.
    void applyColours();

    std::unique_ptr<Ui::DocWindow> m_ui;
    Doc m_doc;
};
