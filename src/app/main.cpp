#include "model/Model.h"
#include "records/ModelError.h"
#include "platform/DebugLog.h"
#include "ui/WebEngineSetup.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>

int main(int argc, char* argv[])
{
    prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scrivlet"));
    QApplication::setOrganizationName(QStringLiteral("Scrivlet"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Scrivlet"));
    window.resize(1200, 800);
    debugLog(QStringLiteral("Scrivlet Starting Up"), true);
    Model model;
    try {
        model.startUp();
    } catch (const std::exception& e) {
        QMessageBox::critical(&window, QStringLiteral("Scrivlet"),
                              QStringLiteral("Load blogs error: ") + printedError(e));
    }
    auto* label = new QLabel(QStringLiteral("%1 blogs").arg(model.blogs ? model.blogs->size() : 0));
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.show();
    return QApplication::exec();
}
