// The start-up peer: the least a Qt Widgets window with a web view does before its first frame.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <cstdio>

namespace {

// Says on stderr, as the application does, when the window's first frame has gone out.
class FirstPaint final : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, [] {
                std::fputs("peer: first paint\n", stderr);
                std::fflush(stderr);
            });
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QMainWindow window;
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    auto* view = new QWebEngineView(central);
    view->setHtml(QStringLiteral("<p>Preview</p>"));
    layout->addWidget(view);
    window.setCentralWidget(central);
    window.resize(1200, 800);
    FirstPaint watcher;
    window.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}
