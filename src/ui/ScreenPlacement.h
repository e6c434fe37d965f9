#pragma once

class QWidget;

// Keeps top-level windows on the screen they open on.
namespace ScreenPlacement {

// Shrinks `window` to fit the available area of its screen (less a small margin for the frame
// and panels) and, when any part of it would lie outside that area, moves it into the middle
// of it. Call before showing the window.
void fitOnScreen(QWidget* window);

} // namespace ScreenPlacement
