// What each command of the command line does, once its arguments are parsed and the store is open.
#pragma once

#include "records/Records.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class ConsoleWindow;

// A command's arguments: its operands in order, and the flags given.
struct Invocation
{
    QStringList operands;
    QSet<QString> flags;

    bool has(const QString& flag) const { return flags.contains(flag); }
};

// The exit statuses of commands.
namespace ExitStatus {
constexpr int ok = 0;
constexpr int failed = 1;    // the command ran and did not do what it is for
constexpr int usage = 2;     // an unknown command, option or a missing operand
constexpr int storeBusy = 3; // a window has the data folder open
} // namespace ExitStatus

// Each runs on the main thread with the store loaded into the window's model, prints its
// result to stdout and its problems to stderr, and gives the exit status.
namespace CommandActions {

int list(ConsoleWindow& window, const Invocation& invocation);
int publish(ConsoleWindow& window, const Invocation& invocation);
int exportArchive(ConsoleWindow& window, const Invocation& invocation);
int importArchive(ConsoleWindow& window, const Invocation& invocation);
int exportMarkdown(ConsoleWindow& window, const Invocation& invocation);
int importFolder(ConsoleWindow& window, const Invocation& invocation);
int search(ConsoleWindow& window, const Invocation& invocation);

// Main thread: starts a workflow that reports its end through the callback it is given and
// serves the event loop until it has ended, or until it stopped before starting a task.
void runWorkflow(const std::function<void(std::function<void()>)>& workflow);

// The blog of that nickname; null, with the reason on stderr, when there is none or more than
// one.
BlogPtr blogNamed(ConsoleWindow& window, const QString& nickname);

// Prints one line to stdout.
void printResult(const QString& line);

} // namespace CommandActions
