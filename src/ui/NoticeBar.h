// The notice bar inside the main window, for news the user need not answer.
#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>

class QLabel;
class QMainWindow;
class QTimer;
class QToolButton;

// A message inside the main window, above its content, for news the user need not answer
// ("Article published"): one at a time (a new one takes the place of the old), never takes
// the keyboard, and hides itself a few seconds after the user's next key press or click.
// Its close button (or Escape, while the button has the focus) hides it at once. Screen
// readers meet it as an alert named after its type.
class NoticeBar final : public QFrame
{
    Q_OBJECT

public:
    enum class Type { Success, Warning };

    explicit NoticeBar(QWidget* parent = nullptr);
    ~NoticeBar() override;

    // Puts a bar above the window's central widget and gives it.
    static NoticeBar* addTo(QMainWindow* window);

    // Shows `message` (followed by `informative` when there is one) in place of what the bar
    // showed before.
    void showMessage(Type type, const QString& message, const QString& informative = QString());
    void dismiss();

    Type type() const { return m_type; }
    // The message, and the informative text on a line of its own.
    QString text() const;
    QToolButton* closeButton() const { return m_close; }
    // The type's hue mixed over the window colour; the text keeps the window text colour.
    QColor backgroundColour() const;

    // How long the bar stays after the user's next action.
    static constexpr int hideDelayMs = 4000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void watchUser(bool on);
    void hideWhenIdle();
    void noteFocusChange(QWidget* old, QWidget* now);

    Type m_type = Type::Success;
    QLabel* m_message;
    QLabel* m_informative;
    QToolButton* m_close;
    QTimer* m_hideTimer;
    bool m_watching = false;
    // Where the keyboard was before the user moved into the bar; it goes back there.
    QPointer<QWidget> m_returnFocus;
};
