/*
 * Answers the help and version options and builds their texts. parse scans the arguments for the
 * first such option. versionText and helpText give the text to print for that request.
 */
#include "platform/CommandLine.h"

#ifndef SCRIVLET_VERSION
#error "SCRIVLET_VERSION is set by the build"
#endif

namespace CommandLine {

// The first recognised option wins, so "-v --help" prints the version. Unknown arguments are
// skipped rather than rejected, and anything after "--" is not looked at.
Request parse(const QStringList& arguments)
{
    // The program's name comes first; options end at "--".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            break;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h") ||
            argument == QLatin1String("-?")) {
            return Request::PrintHelp;
        }
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            return Request::PrintVersion;
        }
    }
    return Request::Run;
}

QString versionText()
{
    // The version macro is joined to the literal at compile time; the #error above stops a build
    // that lacks it.
    return QStringLiteral("scrivlet " SCRIVLET_VERSION);
}

QString helpText(const QString& commands)
{
    const QString options = QStringLiteral(
        "Usage: scrivlet [options]\n"
        "       scrivlet <command> [arguments]\n"
        "Write small blogs in Markdown and publish them to your own web server over SSH.\n"
        "\n"
        "Options:\n"
        "  -h, --help     Show this help and exit.\n"
        "  -v, --version  Show the version and exit.\n"
        "\n");
    const QString window = QStringLiteral(
        "Qt's own options (such as -platform offscreen) are accepted too.\n"
        "Starting Scrivlet again on the same data folder brings the running copy's window\n"
        "to the front; copies on other data folders (another XDG_DATA_HOME) run side by side.\n"
        "\n"
        "Data: $XDG_DATA_HOME/Scrivlet (normally ~/.local/share/Scrivlet)\n"
        "Debug log: /tmp/ScrivletDebug.txt\n");
    // The extra newline is added only when there is a commands section, so an empty section leaves
    // no blank line.
    return options + commands + (commands.isEmpty() ? QString() : QStringLiteral("\n")) + window;
}

} // namespace CommandLine
