// The table of the command line's commands: names, operands, flags and help texts.
#include "app/ConsoleCommands.h"

#include <QFileInfo>

// Builds the one-line usage from the entry's fields: operands as written and each flag in
// brackets, e.g. "scrivlet publish <blog> [--all]".
QString ConsoleCommand::usage() const
{
    QStringList parts{QStringLiteral("scrivlet"), name};
    parts += operands;
    for (const QString& flag : flags) {
        parts.append(QLatin1Char('[') + flag + QLatin1Char(']'));
    }
    return parts.join(QLatin1Char(' '));
}

namespace ConsoleCommands {

// One entry per command (a new command is one more entry); the function is the table's data.
const QList<ConsoleCommand>& table()
{
    // The static local is built once, on the first call, and the reference returned stays valid
    // for the rest of the program. Each entry holds, in order, the name, operands, flags, summary,
    // help text, an optional test of the invocation ({} where there is none) and the action. Two
    // entries share the name "import"; their tests are opposites, so for any first operand exactly
    // one of the two accepts.
    static const QList<ConsoleCommand> commands{
        {QStringLiteral("list"),
         {},
         {},
         QStringLiteral("List the blogs and their articles with their state."),
         QStringLiteral(
             "Prints each blog's nickname with its number of articles, then one line per article:\n"
             "its state (\"published\" or \"needs publishing\" when it was never published),\n"
             "its date and its title."),
         {},
         CommandActions::list},
        {QStringLiteral("publish"),
         {QStringLiteral("<blog>")},
         {QStringLiteral("--all")},
         QStringLiteral("Publish a blog's articles that need publishing, or the whole blog."),
         QStringLiteral(
             "Without --all, publishes each article of the blog that was never published, one at\n"
             "a time, as the window's Publish does. With --all, does what Publish All does:\n"
             "every file of the site that differs from the server is sent (articles edited\n"
             "since they were published too), and the site's files of articles no longer in\n"
             "the blog are removed. Publish All's question is answered yes; when files on the\n"
             "server were changed since Scrivlet placed them, nothing is sent and the command\n"
             "fails: publish from the window to decide.\n"
             "The key's passphrase comes from the desktop keychain, as in the window; an SSH\n"
             "agent is used when there is none. Nothing is ever asked on the terminal."),
         {},
         CommandActions::publish},
        {QStringLiteral("export"),
         {QStringLiteral("<blog>"), QStringLiteral("<file.json>")},
         {},
         QStringLiteral("Write a blog's archive (JSON) to a file."),
         QStringLiteral(
             "Writes the archive as the window's Export does (\".json\" is added to a name\n"
             "without it), reads it back and checks that it holds the blog exactly."),
         {},
         CommandActions::exportArchive},
        {QStringLiteral("import"),
         {QStringLiteral("<file.json>")},
         {},
         QStringLiteral("Add the blog in an archive (JSON) to the library."),
         QStringLiteral(
             "Reads the archive as the window's Import does and stores the blog with the\n"
             "settings it holds (no settings sheet): nothing is stored unless all of it is."),
         [](const Invocation& invocation) {
             // operands.value(0) gives an empty string when no operand was given, and an empty
             // path is not a directory, so a bare "import" goes to the archive entry, not to the
             // folder one.
             return !QFileInfo(invocation.operands.value(0)).isDir();
         },
         CommandActions::importArchive},
        {QStringLiteral("export-markdown"),
         {QStringLiteral("<blog>"), QStringLiteral("<folder>")},
         {QStringLiteral("--jekyll")},
         QStringLiteral("Write a blog as a folder of Markdown files that Hugo (or Jekyll) builds."),
         QStringLiteral(
             "Writes every article as Markdown with YAML front matter (title, date, draft,\n"
             "author, slug, uuid) and its pictures beside it, into a folder that is new or\n"
             "empty: Hugo's layout (content/posts/<slug>/index.md, config.toml and two\n"
             "layouts), or with --jekyll Jekyll's (_posts/, _drafts/, assets/<slug>/).\n"
             "What could not be written is listed on stderr."),
         {},
         CommandActions::exportMarkdown},
        {QStringLiteral("import"),
         {QStringLiteral("<folder>")},
         {},
         QStringLiteral("Add the blog in a Hugo or Jekyll folder of Markdown files to the library."),
         QStringLiteral(
             "Reads the folder as the window's Import Markdown Folder does (YAML or TOML front\n"
             "matter, dates from it or from Jekyll's file names, pictures beside the posts)\n"
             "and stores the new blog in one transaction; what could not be carried is listed\n"
             "on stderr."),
         [](const Invocation& invocation) { return QFileInfo(invocation.operands.value(0)).isDir(); },
         CommandActions::importFolder},
        {QStringLiteral("search"),
         {QStringLiteral("<words>...")},
         {},
         QStringLiteral("Find the articles that hold the words."),
         QStringLiteral("Prints one line per article found, best first: the blog's nickname, the\n"
                        "article's title and its date, separated by tabs."),
         {},
         CommandActions::search},
    };
    // Callers get the same list on every call, in the order written, so the order here is the
    // order in which the commands are found.
    return commands;
}

} // namespace ConsoleCommands
