// Derives readable colours from the palette, and the close buttons' ✕.
#include "ui/PaletteColours.h"

#include <QPushButton>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

// The hue's share when tint() mixes it over Base. Example: for added() on a white Base, (40, 180,
// 60) gives about (201, 236, 206), a pale green.
constexpr double tintAmount = 0.25;
// Text's share when quiet() mixes it over Base. Black Text on a white Base gives 229.5 per
// channel, a light grey.
constexpr double quietAmount = 0.10;
const QColor addedHue(40, 180, 60);
const QColor removedHue(220, 50, 50);

double channel(double value)
{
    // Converts one sRGB component in 0..1 to linear light, as WCAG does; 0.5 becomes about 0.214.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Paints the ✕ at whatever size is asked for, in the palette's colour of the moment.
class CloseIconEngine final : public QIconEngine
{
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The palette and colour are read at every paint, so a theme change shows on the next
        // repaint without a new icon. A disabled icon uses the disabled ButtonText.
        const QPalette palette = QGuiApplication::palette();
        const QColor colour = palette.color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
        const qreal side = std::min(rect.width(), rect.height());
        const qreal inset = side * 0.25;
        // Draws in a square of the shorter side, centred and inset a quarter on each side, so the
        // cross fills the middle half. For a 16 by 16 rect the centre is (7, 7) and the 0.5 undoes
        // its rounding down. The cross then runs from 3.5 to 11.5 with a pen about 1.78 wide.
        const QRectF cross(rect.center().x() + 0.5 - side / 2 + inset,
                           rect.center().y() + 0.5 - side / 2 + inset, side - 2 * inset,
                           side - 2 * inset);
        // The painter is saved and restored so that the pen and antialiasing do not stay on the
        // caller's painter.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colour, std::max(1.5, side / 9), Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(cross.topLeft(), cross.bottomRight());
        painter->drawLine(cross.topRight(), cross.bottomLeft());
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        // The pixmap has size times scale physical pixels with that device pixel ratio, so paint()
        // works in the logical size. It is filled transparent first so that only the cross shows.
        QPixmap picture(size * scale);
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return picture;
    }

    QIconEngine* clone() const override { return new CloseIconEngine; }
};

} // namespace

PaletteColours::PaletteColours(const QPalette& palette) : m_palette(palette) {}

PaletteColours::Tint PaletteColours::tint(const QColor& hue) const
{
    const QColor background = mix(hue, m_palette.color(QPalette::Base), tintAmount);
    return {readable(m_palette.color(QPalette::Text), background), background};
}

PaletteColours::Tint PaletteColours::added() const
{
    return tint(addedHue);
}

PaletteColours::Tint PaletteColours::removed() const
{
    return tint(removedHue);
}

PaletteColours::Tint PaletteColours::quiet() const
{
    const QColor text = m_palette.color(QPalette::Text);
    const QColor background = mix(text, m_palette.color(QPalette::Base), quietAmount);
    return {readable(text, background), background};
}

QColor PaletteColours::accentText() const
{
    return readable(m_palette.color(QPalette::Active, QPalette::Highlight),
                    m_palette.color(QPalette::Active, QPalette::Base));
}

QColor PaletteColours::readable(const QColor& colour, const QColor& background, double minimum)
{
    // A colour that already reads comes back unchanged.
    if (contrast(colour, background) >= minimum) {
        return colour;
    }
    const QColor white(255, 255, 255);
    const QColor black(0, 0, 0);
    const QColor target = contrast(white, background) > contrast(black, background) ? white : black;
    // Either end reaches 4.5:1 with any background; step towards it and stop as soon as it reads.
    for (int step = 1; step <= 20; ++step) {
        // Each step moves 5% further from the colour towards the target, and step 20 is the target
        // itself. So the final return is reached only when even the target falls short of
        // `minimum`.
        const QColor shaded = mix(target, colour, step / 20.0);
        if (contrast(shaded, background) >= minimum) {
            return shaded;
        }
    }
    return target;
}

QColor PaletteColours::mix(const QColor& over, const QColor& under, double amount)
{
    const QColor a = over.toRgb();
    const QColor b = under.toRgb();
    // Mixes in gamma-encoded sRGB, not linear light. The clamp keeps each channel in 0..1 even for
    // an amount outside 0..1, and the result is opaque whatever the inputs' alpha.
    const auto blend = [amount](double x, double y) {
        return std::clamp(x * amount + y * (1 - amount), 0.0, 1.0);
    };
    return QColor::fromRgbF(float(blend(a.redF(), b.redF())), float(blend(a.greenF(), b.greenF())),
                            float(blend(a.blueF(), b.blueF())));
}

double PaletteColours::luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

double PaletteColours::contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The ratio is symmetric in its arguments. Black on white gives (1 + 0.05) / (0 + 0.05) = 21,
    // and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QIcon PaletteColours::closeIcon()
{
    // QIcon takes ownership of the engine.
    return QIcon(new CloseIconEngine);
}

void PaletteColours::markCloseButton(QDialogButtonBox* buttons)
{
    QAbstractButton* close = buttons ? buttons->button(QDialogButtonBox::Close) : nullptr;
    // An icon theme's own close icon is drawn for its theme; the built-in one is black.
    if (!close || close->icon().isNull() || QIcon::hasThemeIcon(QStringLiteral("window-close"))) {
        return;
    }
    close->setIcon(closeIcon());
}
