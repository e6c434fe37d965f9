// The notice bar: its look, its hiding after the next key press, screen reader support.
#include "ui/NoticeBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Room around the frame, so that it does not touch the window's edges.
constexpr int outerMargin = 6;
constexpr int cornerRadius = 4;
// How much of the type's hue goes into the background.
constexpr double tint = 0.22;

QColor hueOf(NoticeBar::Type type)
{
    switch (type) {
    case NoticeBar::Type::Success:
        return QColor(0x27, 0xae, 0x60);
    case NoticeBar::Type::Warning:
        return QColor(0xf6, 0x74, 0x00);
    }
    return {};
}

QString nameOf(NoticeBar::Type type)
{
    switch (type) {
    case NoticeBar::Type::Success:
        return QStringLiteral("Success");
    case NoticeBar::Type::Warning:
        return QStringLiteral("Warning");
    }
    return {};
}

QColor mixed(const QColor& over, const QColor& base, double amount)
{
    const auto channel = [amount](double top, double bottom) {
        return top * amount + bottom * (1 - amount);
    };
    return QColor::fromRgbF(float(channel(over.redF(), base.redF())),
                            float(channel(over.greenF(), base.greenF())),
                            float(channel(over.blueF(), base.blueF())));
}

// Orca and the AT-SPI bridge of Qt 6.4 speak a widget of the alert role when it appears;
// Qt's alert event alone is not passed on.
QAccessibleInterface* accessibleNoticeBar(const QString& className, QObject* object)
{
    if (className == QLatin1String("NoticeBar") && object && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    }
    return nullptr;
}

} // namespace

NoticeBar::NoticeBar(QWidget* parent) : QFrame(parent)
{
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleNoticeBar);
        return true;
    }();
    Q_UNUSED(accessible);

    setObjectName(QStringLiteral("noticeBar"));
    setFocusPolicy(Qt::NoFocus);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("noticeMessage"));
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);
    m_informative = new QLabel(this);
    m_informative->setObjectName(QStringLiteral("noticeInformative"));
    m_informative->setWordWrap(true);
    // On the message's line when it wraps to more than one.
    m_informative->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QLabel* label : {m_message, m_informative}) {
        label->setTextFormat(Qt::PlainText);
        label->setFocusPolicy(Qt::NoFocus);
    }
    // Reachable with Tab, but a click on it (which closes the bar) does not take the keyboard.
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("noticeCloseButton"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(QStringLiteral("Close (Escape)"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::TabFocus);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(outerMargin + 10, outerMargin + 4, outerMargin + 4, 4);
    layout->setSpacing(8);
    layout->addWidget(m_message, 0, Qt::AlignTop);
    layout->addWidget(m_informative, 1);
    layout->addWidget(m_close, 0, Qt::AlignTop);

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(hideDelayMs);
    connect(m_hideTimer, &QTimer::timeout, this, &NoticeBar::hideWhenIdle);
    connect(m_close, &QToolButton::clicked, this, &NoticeBar::dismiss);
    connect(qApp, &QApplication::focusChanged, this, &NoticeBar::noteFocusChange);
    hide();
}

NoticeBar::~NoticeBar()
{
    watchUser(false);
}

NoticeBar* NoticeBar::addTo(QMainWindow* window)
{
    QWidget* content = window->takeCentralWidget();
    auto* holder = new QWidget(window);
    holder->setObjectName(QStringLiteral("noticeHolder"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new NoticeBar(holder);
    layout->addWidget(bar);
    if (content) {
        layout->addWidget(content, 1);
    }
    window->setCentralWidget(holder);
    return bar;
}

void NoticeBar::showMessage(Type type, const QString& message, const QString& informative)
{
    m_type = type;
    m_message->setText(message);
    m_informative->setText(informative);
    m_informative->setVisible(!informative.isEmpty());
    setAccessibleName(nameOf(type));
    setAccessibleDescription(text());
    m_hideTimer->stop();
    // A new message is a new alert for screen readers: the bar appears again.
    if (isVisible()) {
        hide();
    }
    show();
    update();
    watchUser(true);
}

QString NoticeBar::text() const
{
    const QString informative = m_informative->text();
    return informative.isEmpty() ? m_message->text()
                                 : m_message->text() + QLatin1Char('\n') + informative;
}

void NoticeBar::dismiss()
{
    m_hideTimer->stop();
    watchUser(false);
    QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = focus && isAncestorOf(focus);
    hide();
    if (hadFocus && m_returnFocus) {
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    }
}

QColor NoticeBar::backgroundColour() const
{
    return mixed(hueOf(m_type), palette().color(QPalette::Window), tint);
}

void NoticeBar::watchUser(bool on)
{
    if (on == m_watching) {
        return;
    }
    m_watching = on;
    if (on) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool NoticeBar::eventFilter(QObject* watched, QEvent* event)
{
    // The user's next key press or click (anywhere in the application) starts the count down;
    // the event itself goes on to where it was going.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
        watchUser(false);
        m_hideTimer->start();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void NoticeBar::hideWhenIdle()
{
    // Not while the user is reading it under the pointer or is about to close it.
    if (underMouse() || m_close->hasFocus()) {
        m_hideTimer->start();
        return;
    }
    dismiss();
}

void NoticeBar::noteFocusChange(QWidget* old, QWidget* now)
{
    if (now && isAncestorOf(now) && old && !isAncestorOf(old)) {
        m_returnFocus = old;
    }
}

void NoticeBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismiss();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void NoticeBar::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame =
        QRectF(rect()).adjusted(outerMargin + 0.5, outerMargin + 0.5, -outerMargin - 0.5, -0.5);
    painter.setPen(hueOf(m_type));
    painter.setBrush(backgroundColour());
    painter.drawRoundedRect(frame, cornerRadius, cornerRadius);
}

void NoticeBar::changeEvent(QEvent* event)
{
    // The colours are mixed from the palette whenever the bar paints; a new palette (a dark
    // theme switched on) repaints it.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
    QFrame::changeEvent(event);
}
