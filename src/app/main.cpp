#include "app/ConsoleCommands.h"
#include "platform/CommandLine.h"
#include "platform/MemoryPolicy.h"
#include "platform/SecretServiceKeychain.h"
#include "ui/AppDelegate.h"
#include "ui/SingleInstance.h"
#include "ui/WebEngineSetup.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[])
{
    // A command (scrivlet publish …) runs without a display and ends with its status.
    if (const std::optional<int> status = ConsoleCommands::runIfAsked(argc, argv)) {
        return *status;
    }
    // Answered before anything graphical starts, so they also work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    switch (CommandLine::parse(arguments)) {
    case CommandLine::Request::PrintVersion:
        std::fputs(qPrintable(CommandLine::versionText() + QLatin1Char('\n')), stdout);
        return 0;
    case CommandLine::Request::PrintHelp:
        std::fputs(qPrintable(CommandLine::helpText()), stdout);
        return 0;
    case CommandLine::Request::Run:
        break;
    }

    MemoryPolicy::returnLargeBlocksAtOnce();
    prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scrivlet"));
    QApplication::setOrganizationName(QStringLiteral("Scrivlet"));
    QGuiApplication::setDesktopFileName(QStringLiteral("net.scrivlet.Scrivlet"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/scrivlet/icons/scrivlet.svg")));

    // One copy per user: a second start brings the first one's window back and ends.
    SingleInstance instance;
    if (instance.activateRunningInstance()) {
        return 0;
    }
    instance.listen();

    installDesktopKeychain();

    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, [&delegate] {
        QMainWindow* window = delegate.window();
        const bool visible = window && window->isVisible();
        if (visible) {
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            window->raise();
            window->activateWindow();
        }
        delegate.applicationShouldHandleReopen(visible);
    });
    delegate.applicationDidFinishLaunching();
    // The window has fitted itself to the screen while its settings were restored.
    delegate.window()->show();
    return QApplication::exec();
}
