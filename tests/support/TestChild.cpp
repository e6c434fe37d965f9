#include "support/TestChild.h"

#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <cstdio>
#include <cstring>

namespace testchild {

namespace {

const char* const childOption = "--child";

QMap<QString, Main>& children()
{
    static QMap<QString, Main> registered;
    return registered;
}

} // namespace

bool add(const char* name, Main main)
{
    children().insert(QString::fromLatin1(name), std::move(main));
    return true;
}

std::optional<int> runIfAsked(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], childOption) != 0) {
            continue;
        }
        const auto found = children().constFind(QString::fromLocal8Bit(argv[i + 1]));
        if (found == children().constEnd()) {
            std::fprintf(stderr, "no child process called %s\n", argv[i + 1]);
            return 2;
        }
        return found.value()();
    }
    return std::nullopt;
}

void start(QProcess& process, const char* name)
{
    process.start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(childOption), QString::fromLatin1(name)});
}

} // namespace testchild
