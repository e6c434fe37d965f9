// Prepares the process for Qt WebEngine: shared GL contexts, no sandbox as root.
#include "ui/WebEngineSetup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

void prepareWebEngine()
{
    // The web view shares OpenGL contexts with the widgets; this must be said before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        std::fprintf(stderr, "scrivlet: running as root, so the web view's sandbox is disabled\n");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    }
}
