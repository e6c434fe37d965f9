// A read-only window that shows a text.
#pragma once

#include <QString>

class QDialog;
class QWidget;

// A read-only window showing a text (what publishing would change, for one): not modal,
// closed and deleted by the user.
namespace TextWindow {

QDialog* show(QWidget* parent, const QString& title, const QString& text);

} // namespace TextWindow
