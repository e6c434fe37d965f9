// The colours the windows add of their own, derived from the palette.
#pragma once

#include <QColor>
#include <QPalette>

class QDialogButtonBox;
class QIcon;

// The colours the windows add of their own (marked differences, the current entry of the
// outline, quiet panels behind text), derived from a palette so that they read as well in a
// dark theme as in a light one. Text always keeps a contrast of at least 4.5:1 with what lies
// behind it. Ask again when the palette changes: nothing here is remembered.
class PaletteColours final
{
public:
    // Text and the background it is drawn on.
    struct Tint
    {
        QColor text;
        QColor background;
    };

    static constexpr double minimumContrast = 4.5;

    explicit PaletteColours(const QPalette& palette);

    // A hue laid about a quarter over the Base colour, with the Text colour on it.
    Tint tint(const QColor& hue) const;
    // Words only in the newer text (green) and only in the older one (red).
    Tint added() const;
    Tint removed() const;
    // Base moved a little towards Text: light grey behind black text in a light theme.
    Tint quiet() const;
    // The accent (highlight) colour as text on Base.
    QColor accentText() const;

    // `colour` itself when it reads on `background`, else shaded towards black or white (the
    // one farther from the background) just until it does.
    static QColor readable(const QColor& colour, const QColor& background,
                           double minimum = minimumContrast);
    // `over` mixed into `under` by `amount` (0 = under, 1 = over).
    static QColor mix(const QColor& over, const QColor& under, double amount);
    // WCAG relative luminance and contrast ratio (1 to 21).
    static double luminance(const QColor& colour);
    static double contrast(const QColor& a, const QColor& b);

    // A ✕ painted in the button-text colour of the application's palette at the moment it is
    // drawn, so it follows palette changes.
    static QIcon closeIcon();
    // Gives the box's Close button that ✕ when the style shows a built-in icon there (one
    // drawn in black, whatever the palette).
    static void markCloseButton(QDialogButtonBox* buttons);

private:
    QPalette m_palette;
};
