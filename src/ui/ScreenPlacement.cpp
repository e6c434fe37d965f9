// Fits a window to its screen's available area before it is shown.
#include "ui/ScreenPlacement.h"

#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QVariant>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ScreenPlacement {

namespace {

// Before the window is shown its frame is unknown; keep room for a title bar and borders.
constexpr int frameAllowance = 40;
constexpr int frameSides = 8;
const char* const designedMinimumProperty = "scrivletDesignedMinimumSize";

void fitMainWindow(QWidget* window, const QRect& available)
{
    if (!window->property(designedMinimumProperty).isValid()) {
        window->setProperty(designedMinimumProperty, window->minimumSize());
    }
    const QSize designed = window->property(designedMinimumProperty).toSize();
    const QSize room(std::max(available.width() - frameAllowance, 1),
                     std::max(available.height() - frameAllowance, 1));
    window->setMinimumSize(designed.boundedTo(room));
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        return; // the window manager sizes it to the area, now that the minimum allows it
    }
    const QSize size = window->size().boundedTo(room);
    const QRect outer = window->frameGeometry();
    // Borders at the sides are thin; the title bar is the tall part.
    const QSize frame = window->isVisible() ? outer.size() - window->size()
                                            : QSize(frameSides, frameAllowance);
    // The frame's top-left corner, moved as little as needed to bring the frame inside.
    const QSize frameSize = size + frame;
    const int x = std::clamp(outer.x(), available.left(),
                             std::max(available.left(), available.right() + 1 - frameSize.width()));
    const int y = std::clamp(outer.y(), available.top(),
                             std::max(available.top(), available.bottom() + 1 - frameSize.height()));
    window->resize(size);
    if (QPoint(x, y) != outer.topLeft()) {
        window->move(x, y);
    }
}

} // namespace

void keepMainWindowOnScreen(QWidget* window)
{
    if (!window) {
        return;
    }
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    fitMainWindow(window, screen->availableGeometry());
    QObject::connect(screen, &QScreen::availableGeometryChanged, window,
                     [window](const QRect& available) {
                         if (window->screen() && window->screen()->availableGeometry() == available) {
                             fitMainWindow(window, available);
                         }
                     });
}

void fitOnScreen(QWidget* window)
{
    if (!window) {
        return;
    }
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize room(std::max(available.width() - frameAllowance, 1),
                     std::max(available.height() - frameAllowance, 1));
    window->resize(window->size().boundedTo(room).expandedTo(window->minimumSize()));
    const QRect placed(window->pos(), window->size() + QSize(frameAllowance, frameAllowance));
    if (!available.contains(placed)) {
        QRect centred(QPoint(0, 0), window->size());
        centred.moveCenter(available.center());
        window->move(centred.topLeft());
    }
}

} // namespace ScreenPlacement
