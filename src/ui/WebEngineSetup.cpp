#include "ui/WebEngineSetup.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

void prepareWebEngine()
{
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        std::fprintf(stderr, "scrivlet: running as root, so the web view's sandbox is disabled\n");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    }
}
