// Makes a window usable without a mouse and by screen readers: names and Tab order.
#include "ui/KeyboardAccess.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

namespace KeyboardAccess {
namespace {

// "&Title:" becomes "Title", and "Save && Close" becomes "Save & Close": lone mnemonic ampersands
// go, doubled ones become one, and a trailing colon is dropped.
QString plain(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    if (text.endsWith(QLatin1Char(':'))) {
        text.chop(1);
    }
    return text.trimmed();
}

// Tags are removed and the text is cut at the first ".", ";" or "(", so "Make this version the
// article's text; the current…" gives "Make this version the article's text"; the whole text is
// kept when none is found or one comes first.
QString firstSentence(const QString& toolTip)
{
    QString text = toolTip;
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[.;(]")));
    return (end > 0 ? text.left(end) : text).trimmed();
}

QString tabNames(const QTabBar* bar)
{
    QStringList names;
    for (int i = 0; bar && i < bar->count(); ++i) {
        names.append(plain(bar->tabText(i)));
    }
    // Two tabs named A and B give "Tabs: A, B"; no tabs gives an empty name.
    return names.isEmpty() ? QString() : QStringLiteral("Tabs: ") + names.join(QStringLiteral(", "));
}

} // namespace

// Three passes, each skipping widgets already named, so earlier sources win: a label's buddy
// first, then a control's own text or tool tip, then the nearest named ancestor.
void nameControls(QWidget* root)
{
    if (!root) {
        return;
    }
    // Labels name their buddies.
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        QWidget* buddy = label->buddy();
        if (buddy && buddy->accessibleName().isEmpty() && !plain(label->text()).isEmpty()) {
            buddy->setAccessibleName(plain(label->text()));
        }
    }
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // Widgets that cannot take focus are left unnamed, since Tab never reaches them.
        if (!widget->accessibleName().isEmpty() || widget->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        QString name;
        if (const auto* button = qobject_cast<QAbstractButton*>(widget)) {
            name = plain(button->text());
        }
        if (const auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            name = tabNames(tabs->tabBar());
        } else if (const auto* bar = qobject_cast<QTabBar*>(widget)) {
            name = tabNames(bar);
        }
        if (name.isEmpty()) {
            name = firstSentence(widget->toolTip());
        }
        if (!name.isEmpty()) {
            widget->setAccessibleName(name);
        }
    }
    // A part of a compound view (the web view's surface) speaks for the view it is in.
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->accessibleName().isEmpty() || widget->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        // The walk stops below root, so only ancestors inside the window can lend a name.
        for (const QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget()) {
            if (!up->accessibleName().isEmpty()) {
                widget->setAccessibleName(up->accessibleName());
                break;
            }
        }
    }
}

void orderMainWindow(QWidget* outline, QWidget* title, QWidget* author, QWidget* date,
                     QWidget* markdown)
{
    // Each call places the second widget right after the first, so the chain gives the order
    // outline, title, author, date, markdown.
    QWidget::setTabOrder(outline, title);
    QWidget::setTabOrder(title, author);
    QWidget::setTabOrder(author, date);
    QWidget::setTabOrder(date, markdown);
}

} // namespace KeyboardAccess
