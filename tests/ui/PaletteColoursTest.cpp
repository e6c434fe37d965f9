// Every colour the windows add of their own, under a light and a dark palette: text must keep
// a contrast of 4.5:1 with what lies behind it, and nothing may stay a light block in a dark
// theme. The palette is switched while the windows are open, as a desktop does.
#include "UiFixture.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "ui/AppDelegate.h"
#include "ui/DocWindow.h"
#include "ui/HistoryWindow.h"
#include "ui/PaletteColours.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QListWidget>
#include <QMainWindow>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// A dark theme as the desktop hands it over: the outline's accent and the tints of old were
// unreadable on it.
QPalette darkPalette()
{
    QPalette dark;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, QColor(0x35, 0x35, 0x35));
        dark.setColor(group, QPalette::WindowText, Qt::white);
        dark.setColor(group, QPalette::Base, QColor(0x3d, 0x3d, 0x3d));
        dark.setColor(group, QPalette::AlternateBase, QColor(0x45, 0x45, 0x45));
        dark.setColor(group, QPalette::Text, Qt::white);
        dark.setColor(group, QPalette::Button, QColor(0x35, 0x35, 0x35));
        dark.setColor(group, QPalette::ButtonText, Qt::white);
        dark.setColor(group, QPalette::Highlight, QColor(0x12, 0x60, 0x8a));
        dark.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return dark;
}

// The style of desktops that put icons on dialog buttons (as the built-in ones: black).
class ButtonIconsStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// Puts the application's style and palette back whatever the test did.
class LookGuard
{
public:
    LookGuard() : m_style(QApplication::style()->name()), m_palette(QApplication::palette()) {}
    ~LookGuard()
    {
        QApplication::setStyle(m_style);
        QApplication::setPalette(m_palette);
    }

private:
    QString m_style;
    QPalette m_palette;
};

double contrast(const QColor& a, const QColor& b)
{
    return PaletteColours::contrast(a, b);
}

// Each run of text that a highlighter or a tint colours, when its contrast is below 4.5 or
// its background stands out from the palette's (a tint of another palette).
QStringList unreadableRuns(const QTextDocument* document, const QPalette& palette)
{
    QStringList found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const auto check = [&](const QTextCharFormat& format, int start, int length) {
            const QColor text = format.hasProperty(QTextFormat::ForegroundBrush)
                                    ? format.foreground().color()
                                    : palette.color(QPalette::Text);
            const QColor back = format.hasProperty(QTextFormat::BackgroundBrush)
                                    ? format.background().color()
                                    : palette.color(QPalette::Base);
            const double ratio = contrast(text, back);
            if (ratio < PaletteColours::minimumContrast ||
                contrast(back, palette.color(QPalette::Base)) > 2.0) {
                found.append(block.text().mid(start, length) + QStringLiteral(": ") +
                             text.name() + QStringLiteral(" on ") + back.name() +
                             QStringLiteral(" = ") + QString::number(ratio, 'f', 2));
            }
        };
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            check(range.format, range.start, range.length);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            check(fragment.charFormat(), fragment.position() - block.position(), fragment.length());
        }
    }
    return found;
}

// The colour of the drawn strokes of an icon: the average of its most opaque pixels.
QColor inkOf(const QIcon& icon)
{
    const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    double red = 0;
    double green = 0;
    double blue = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 200) {
                red += pixel.redF();
                green += pixel.greenF();
                blue += pixel.blueF();
                ++count;
            }
        }
    }
    if (count == 0) {
        return {};
    }
    return QColor::fromRgbF(float(red / count), float(green / count), float(blue / count));
}

} // namespace

TEST_F(UiTest, EveryColouredElementReadsInALightAndADarkPalette)
{
    LookGuard guard;
    QApplication::setStyle(new ButtonIconsStyle(QStyleFactory::create(QApplication::style()->name())));
    const QPalette light = QApplication::palette();
    ASSERT_GT(light.color(QPalette::Base).lightnessF(), 0.5);

    const BlogPtr seeded = seedBlog(QStringLiteral("diary"), QStringLiteral("/* the look */\nbody { color: navy; font: 12px \"Serif\"; }"));
    seedArticle(seeded, QStringLiteral("Monday"), QStringLiteral("It rained all day."));
    seedBlog(QStringLiteral("other"));
    start();
    delegate->window()->show();
    QWebEnginePage* preview = delegate->webView()->page();

    // Nothing chosen yet: the preview is empty.
    for (const QPalette& palette : {darkPalette(), light}) {
        QApplication::setPalette(palette);
        processEvents(50);
        EXPECT_LT(contrast(preview->backgroundColor(), palette.color(QPalette::Base)), 1.1)
            << "empty preview " << preview->backgroundColor().name().toStdString() << " on a "
            << palette.color(QPalette::Base).name().toStdString() << " palette";
    }

    const ArticlePtr article =
        articleTitled(blogNamed(QStringLiteral("diary")), QStringLiteral("Monday"));
    click(indexOf(article));
    const auto typeAndSave = [this](const QString& text) {
        delegate->markdownTextView()->setPlainText(text);
        delegate->saveCurrentEdits();
    };
    typeAndSave(QStringLiteral("It rained all morning."));
    typeAndSave(QStringLiteral("# Monday\n\nIt rained all morning, then the [sun](https://sun.example) "
                               "came out.\n\n- `umbrella`\n- <b>boots</b>\n"));
    delegate->action(QStringLiteral("historyAction"))->trigger();
    auto* history = qobject_cast<HistoryWindow*>(delegate->historyWindow());
    ASSERT_TRUE(history);
    history->versionList()->setCurrentRow(1);
    delegate->action(QStringLiteral("scrivletHelpAction"))->trigger();
    auto* help = qobject_cast<DocWindow*>(delegate->lastDocWindow());
    ASSERT_TRUE(help);

    for (const QPalette& palette : {darkPalette(), light, darkPalette()}) {
        QApplication::setPalette(palette);
        processEvents(50);
        const std::string which =
            palette.color(QPalette::Base).lightnessF() < 0.5 ? "dark palette" : "light palette";

        // The outline's current blog and article, in the accent colour.
        const QTreeView* outline = delegate->outlineView();
        for (const QModelIndex& index : {indexOf(blogNamed(QStringLiteral("diary"))), indexOf(article)}) {
            const QVariant brush = index.data(Qt::ForegroundRole);
            ASSERT_TRUE(brush.isValid()) << which;
            const QColor text = brush.value<QBrush>().color();
            const QColor base = outline->palette().color(QPalette::Base);
            EXPECT_GE(contrast(text, base), PaletteColours::minimumContrast)
                << which << ": " << text.name().toStdString() << " on " << base.name().toStdString();
        }

        // The history's marked differences, both of them present.
        const QTextDocument* differences = history->differenceView()->document();
        const QString html = differences->toHtml();
        EXPECT_TRUE(html.contains(QStringLiteral("then the"))) << which;
        EXPECT_TRUE(html.contains(QStringLiteral("line-through"))) << which;
        const QStringList diffFaults = unreadableRuns(differences, history->differenceView()->palette());
        EXPECT_TRUE(diffFaults.isEmpty()) << which << ":\n" << diffFaults.join('\n').toStdString();

        // The ✕ of the Close button against the button.
        const auto* buttons = history->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        const QAbstractButton* close = buttons->button(QDialogButtonBox::Close);
        ASSERT_TRUE(close);
        ASSERT_FALSE(close->icon().isNull()) << "this style shows icons on dialog buttons";
        const QColor ink = inkOf(close->icon());
        const QColor button = close->palette().color(QPalette::Button);
        EXPECT_GE(contrast(ink, button), PaletteColours::minimumContrast)
            << which << ": ✕ " << ink.name().toStdString() << " on " << button.name().toStdString();

        // The editors' highlighting: the article, the style sheet and the page template.
        for (const QPlainTextEdit* editor : {static_cast<const QPlainTextEdit*>(delegate->markdownTextView()),
                                             static_cast<const QPlainTextEdit*>(delegate->cssTextView()),
                                             static_cast<const QPlainTextEdit*>(delegate->htmlTextView())}) {
            const QStringList faults = unreadableRuns(editor->document(), editor->palette());
            EXPECT_TRUE(faults.isEmpty())
                << which << ", " << editor->objectName().toStdString() << ":\n"
                << faults.join('\n').toStdString();
        }

        // The help text on its quiet panel: readable, and no light block in a dark theme.
        const QPalette helpPalette = help->docTextView()->palette();
        EXPECT_GE(contrast(helpPalette.color(QPalette::Text), helpPalette.color(QPalette::Base)),
                  PaletteColours::minimumContrast)
            << which;
        EXPECT_LT(contrast(helpPalette.color(QPalette::Base), palette.color(QPalette::Base)), 1.5)
            << which << ": help on " << helpPalette.color(QPalette::Base).name().toStdString();
    }
    history->close();
    help->close();
}
