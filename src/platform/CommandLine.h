#pragma once

#include <QString>
#include <QStringList>

// The few options Scrivlet answers itself, before any window exists (so that they work
// without a display). Every other argument is left to Qt (-platform, -style, …).
namespace CommandLine {

enum class Request { Run, PrintVersion, PrintHelp };

Request parse(const QStringList& arguments);

// "scrivlet 2.0.0"
QString versionText();
// `commands`: the section that lists the commands, placed after the options.
QString helpText(const QString& commands = QString());

} // namespace CommandLine
