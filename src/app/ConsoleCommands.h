// The command line's commands: their table, their help and the run of one without a display.
#pragma once

#include "app/CommandActions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class ConsoleWindow;

// One command of `scrivlet <command> …`. Several entries may share a name (import of a file
// and of a folder): the first whose `accepts` takes the operands runs.
struct ConsoleCommand
{
    QString name;
    // "<blog>", "<file.json>"; a last one ending in "..." takes one or more.
    QStringList operands;
    // "--all": each a flag without a value.
    QStringList flags;
    // One line for `scrivlet --help`.
    QString summary;
    // The rest of `scrivlet <command> --help`: what it does, its flags, its answers.
    QString details;
    // Picks among entries of one name; null takes anything.
    std::function<bool(const Invocation&)> accepts;
    std::function<int(ConsoleWindow&, const Invocation&)> run;

    QString usage() const;
};

namespace ConsoleCommands {

// Every command, in the order the help lists them.
const QList<ConsoleCommand>& table();

// When the arguments name a command, or ask for the help that lists the commands, runs it
// without a display and gives the exit status; nothing when the window is to start.
std::optional<int> runIfAsked(int& argc, char** argv);

} // namespace ConsoleCommands
