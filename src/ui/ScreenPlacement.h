// Keeps top-level windows on the screen they open on.
#pragma once

class QWidget;

// Keeps top-level windows on the screen they open on.
namespace ScreenPlacement {

// Shrinks `window` to fit the available area of its screen (less a small margin for the frame
// and panels) and, when any part of it would lie outside that area, moves it into the middle
// of it. Call before showing the window.
void fitOnScreen(QWidget* window);

// Keeps the main window wholly within the available area of its screen, in logical pixels:
// the minimum size it was designed with is lowered to what fits there, and a size or place
// (restored from last time) that would reach past the area is brought back into it. Follows
// later changes of the area. Call once the window's geometry is restored, before it is shown.
void keepMainWindowOnScreen(QWidget* window);

} // namespace ScreenPlacement
