// Makes a window usable without a mouse and by screen readers: names and Tab order.
#pragma once

class QWidget;

// Makes a window usable without a mouse and by screen readers.
namespace KeyboardAccess {

// Gives every control under `root` that has no accessible name one: the text of the label
// that names it (its buddy), else its own text, else the first sentence of its tool tip.
void nameControls(QWidget* root);

// The main window's Tab order: outline, title, author, date, Markdown editor.
void orderMainWindow(QWidget* outline, QWidget* title, QWidget* author, QWidget* date,
                     QWidget* markdown);

} // namespace KeyboardAccess
