#include "ui/ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ScreenPlacement {

void fitOnScreen(QWidget* window)
{
    if (!window) {
        return;
    }
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    // Before the window is shown its frame is unknown; keep room for a title bar and borders.
    constexpr int frameAllowance = 40;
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
