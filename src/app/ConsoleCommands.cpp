// Runs one command of the command line: its arguments, its help, the store, its exit status.
#include "app/ConsoleCommands.h"

#include "app/ConsoleWindow.h"
#include "app/StoreGuard.h"
#include "model/Background.h"
#include "model/ClosingStep.h"
#include "platform/CommandLine.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/SecretServiceKeychain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>

namespace ConsoleCommands {

namespace {

// One of three spellings. `parse` tests this before the flag test, so `-h` and `--help` never
// become flags that a command would have to declare.
bool isHelp(const QString& argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h") ||
           argument == QLatin1String("-?");
}

// Keeps table order, because `parse` runs the first entry that fits. An empty list means the name
// is no command at all, which `runCommand` reports apart from wrong arguments.
QList<const ConsoleCommand*> entriesNamed(const QString& name)
{
    QList<const ConsoleCommand*> entries;
    for (const ConsoleCommand& command : table()) {
        if (command.name == name) {
            entries.append(&command);
        }
    }
    return entries;
}

// Writes one usage line and summary for each table entry, so a name with several entries is listed
// once per entry.
QString commandsSection()
{
    QString text = QStringLiteral(
        "Commands (they run without a display; scrivlet <command> --help says more):\n");
    for (const ConsoleCommand& command : table()) {
        text += QStringLiteral("  ") + command.usage() + QStringLiteral("\n      ") +
                command.summary + QLatin1Char('\n');
    }
    return text;
}

// Appended both to one command's help and to the general help, so the exit statuses read the same
// in both places.
const QString commonHelp = QStringLiteral(
    "\nProgress and problems go to stderr, the result to stdout. Exit status: 0 done, 1 failed,\n"
    "2 wrong arguments, 3 Scrivlet's window has the data folder open (close it first).\n"
    "A blog is named by its nickname. Commands on one data folder run one at a time.\n");

// Shows every entry of the name, each with its own usage, so a command with two forms explains
// both.
QString commandHelp(const QString& name)
{
    QString text;
    for (const ConsoleCommand* command : entriesNamed(name)) {
        text += QStringLiteral("Usage: ") + command->usage() + QLatin1Char('\n') +
                command->summary + QStringLiteral("\n\n") + command->details + QLatin1Char('\n');
    }
    return text + commonHelp;
}

// Counts operands first. A last operand ending in "..." makes the count a minimum: with {"<blog>",
// "<words>..."}, wanted is 2, so 1 given fails and 3 fits. Otherwise the count must match exactly.
// Each given flag must be declared, but declared flags may be left out; `accepts` only runs once
// both checks pass.
bool fits(const ConsoleCommand& command, const Invocation& invocation)
{
    const qsizetype wanted = command.operands.size();
    const bool many = wanted > 0 && command.operands.last().endsWith(QLatin1String("..."));
    const qsizetype given = invocation.operands.size();
    if (many ? given < wanted : given != wanted) {
        return false;
    }
    for (const QString& flag : invocation.flags) {
        if (!command.flags.contains(flag)) {
            return false;
        }
    }
    return !command.accepts || command.accepts(invocation);
}

// `command` stays null when no entry fits. `help` is set even then, and `runCommand` checks it
// first.
struct Parsed
{
    const ConsoleCommand* command = nullptr;
    Invocation invocation;
    bool help = false;
};

// arguments: the program, the command's name, then its own.
Parsed parse(const QStringList& arguments)
{
    Parsed parsed;
    bool operandsOnly = false;
    // After "--", everything is an operand, even "-x" or "--help". A lone "-" is always an
    // operand, because of the size check.
    for (const QString& argument : arguments.mid(2)) {
        if (!operandsOnly && argument == QLatin1String("--")) {
            operandsOnly = true;
        } else if (!operandsOnly && isHelp(argument)) {
            parsed.help = true;
        } else if (!operandsOnly && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            parsed.invocation.flags.insert(argument);
        } else {
            parsed.invocation.operands.append(argument);
        }
    }
    // Tries the entries in table order and takes the first one that fits.
    for (const ConsoleCommand* command : entriesNamed(arguments.at(1))) {
        if (fits(*command, parsed.invocation)) {
            parsed.command = command;
            break;
        }
    }
    return parsed;
}

// The debug log's lines stay in its file: on a command's stderr they would bury what it says.
QtMessageHandler systemLog = nullptr;
// Passes warnings, critical and fatal messages on to the handler that was there before, and drops
// only info and debug.
void quietInfo(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtInfoMsg && type != QtDebugMsg) {
        systemLog(type, context, message);
    }
}

// Serves the main thread until every task and its closing step are over: nothing may be cut
// off in the middle of a write when the process ends.
void finishBackgroundWork()
{
    // Busy while a closing step runs or either thread pool has an active thread.
    const auto busy = [] {
        return ClosingStep::running() > 0 ||
               QThreadPool::globalInstance()->activeThreadCount() > 0 ||
               Background::serverPool()->activeThreadCount() > 0;
    };
    // Returns without starting an event loop when nothing is left.
    if (!busy()) {
        return;
    }
    // Served, not blocked: a task may still hand a step to this thread and wait for it.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!busy()) {
            loop.quit();
        }
    });
    // Checks every 20 ms; the loop ends on the first tick at which nothing is busy.
    poll.start(20);
    loop.exec();
}

// Order matters: the guard is taken before `startUp` opens the store. The guard lives until this
// function returns, so the lock is held through the command and its background work. Each outcome
// maps to its exit status: WindowOpen to storeBusy, Failed to failed.
int runWithStore(const ConsoleCommand& command, const Invocation& invocation)
{
    installDesktopKeychain();
    StoreGuard guard(Paths::appSupportFolder());
    switch (guard.take()) {
    case StoreGuard::Outcome::WindowOpen:
        printProblem(QStringLiteral("Scrivlet's window has the data folder ") +
                     Paths::appSupportFolder() +
                     QStringLiteral(" open; close the window, then run the command again"));
        return ExitStatus::storeBusy;
    case StoreGuard::Outcome::Failed:
        printProblem(guard.why());
        return ExitStatus::failed;
    case StoreGuard::Outcome::Held:
        break;
    }
    ConsoleWindow window;
    try {
        window.model().startUp();
    } catch (const std::exception& e) {
        printProblem(QStringLiteral("the library could not be opened: ") + printedError(e));
        return ExitStatus::failed;
    }
    // Waits for background work before returning, so the guard lets go of the store only after
    // every write has ended.
    const int status = command.run(window, invocation);
    finishBackgroundWork();
    return status;
}

int runCommand(const QStringList& arguments, int& argc, char** argv)
{
    // An unknown name is checked before parsing, so it is reported apart from arguments that fit
    // no entry of a known name.
    const QString name = arguments.at(1);
    if (entriesNamed(name).isEmpty()) {
        printProblem(QStringLiteral("unknown command \"") + name +
                     QStringLiteral("\"; scrivlet --help lists the commands"));
        return ExitStatus::usage;
    }
    const Parsed parsed = parse(arguments);
    // Help is printed and the command returns before QCoreApplication exists, so help and usage
    // errors open neither the store nor the event loop.
    if (parsed.help) {
        std::fputs(qPrintable(commandHelp(name)), stdout);
        return ExitStatus::ok;
    }
    if (!parsed.command) {
        printProblem(QStringLiteral("wrong arguments for ") + name + QStringLiteral("; usage:"));
        for (const ConsoleCommand* command : entriesNamed(name)) {
            std::fputs(qPrintable(QStringLiteral("  ") + command->usage() + QLatin1Char('\n')),
                       stderr);
        }
        return ExitStatus::usage;
    }
    // Installed before the application object is made, so the messages it gives while starting up
    // are filtered too.
    systemLog = qInstallMessageHandler(quietInfo);
    // No display: the commands need an event loop, never a window.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Scrivlet"));
    QCoreApplication::setOrganizationName(QStringLiteral("Scrivlet"));
    return runWithStore(*parsed.command, parsed.invocation);
}

} // namespace

// A first argument that does not start with '-' is taken as a command name: "scrivlet publish
// myblog" runs a command, while "scrivlet --help" goes to CommandLine. Nothing is returned when
// the window is to start.
std::optional<int> runIfAsked(int& argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    if (arguments.size() > 1 && !arguments.at(1).startsWith(QLatin1Char('-'))) {
        return runCommand(arguments, argc, argv);
    }
    if (CommandLine::parse(arguments) == CommandLine::Request::PrintHelp) {
        std::fputs(qPrintable(CommandLine::helpText(commandsSection() + commonHelp)), stdout);
        return ExitStatus::ok;
    }
    return std::nullopt;
}

} // namespace ConsoleCommands
