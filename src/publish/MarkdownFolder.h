// The text side of Markdown folders for static-site generators: front matter, slugs, paths, layouts.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What a Hugo or Jekyll folder holds, as text: every function is pure, so the folder commands
// only move bytes between these texts and the files.
namespace MarkdownFolder {

enum class Layout { Hugo, Jekyll };

// One post's front matter as this application writes it.
struct PostFields
{
    QString title;
    QDateTime date; // written with its own offset from UTC
    bool draft = false;
    QString author;
    QString slug;
    QString uuid;
};

// The blog-wide settings a generator's configuration file carries.
struct SiteFields
{
    QString title;
    QString subtitle;
    QString author;
    QString address;
};

// Longest slug, in characters, before a collision number.
constexpr int maxSlugLength = 60;

// A double-quoted string that YAML and TOML both read back as `text`: backslash, quote and
// every control or non-printable character escaped, everything else (any script) as it is.
QString quoted(const QString& text);
// RFC 3339 with seconds and the instant's offset: 2024-03-07T10:00:00+01:00 (+00:00 for UTC).
QString dateText(const QDateTime& date);
// Reads the dates generators accept: RFC 3339 (seconds, fraction and offset optional; a space
// instead of the T), Jekyll's "2024-03-07 10:00:00 +0100", or a bare day. No offset means UTC.
std::optional<QDateTime> parseDate(const QString& text);

// The slug of a title: letters, marks and digits of any script kept and lower-cased, every
// other run of characters one hyphen, no hyphen at either end, at most maxSlugLength
// characters; "article" when nothing is left.
QString slugOf(const QString& title);
// The slugs of posts given oldest first: the first of a kind keeps it, later ones are numbered
// "-2", "-3", … (never taking a slug another title gives by itself).
QStringList uniqueSlugs(const QStringList& titlesOldestFirst);

// Where a post lives in the folder, relative to its root.
QString postPath(Layout layout, const PostFields& post);
// The folder, relative to the root, that holds a post's images.
QString imageFolder(Layout layout, const QString& slug);
// What an exported post's Markdown puts where the stored text says "IMAGEDIR/".
QString imagePrefix(Layout layout, const QString& slug);

// The whole file of a post: YAML front matter between "---" lines, a blank line, then the
// body, made safe for the generator (Hugo shortcode brackets escaped, Jekyll Liquid kept raw).
QString postText(Layout layout, const PostFields& post, const QString& body);
// The stored body back from an exported one: the generator escapes undone.
QString bodyFromGenerator(Layout layout, const QString& body);
// The generator tags left in a body once escapes are undone ({{< … >}} and {{% … %}} for
// Hugo, {% … %} and {{ … }} for Jekyll), as written, each shortened to 60 characters.
QStringList generatorTags(Layout layout, const QString& body);

// The files beside the posts that make the folder build as it is: path → text.
QList<std::pair<QString, QString>> siteFiles(Layout layout, const SiteFields& site);

// A front matter (or configuration file) as read: scalar values by key, a table's keys as
// "table.key"; what could not be read as a scalar is named in `unread`.
struct FrontMatter
{
    bool present = false;
    QList<std::pair<QString, QString>> values;
    QStringList unread;
    QString body;

    std::optional<QString> value(const QString& key) const;
};
// Splits a post into its front matter (YAML between "---" lines, or TOML between "+++" lines)
// and its body; the blank line after the front matter is not part of the body.
FrontMatter readPost(const QString& text);
// A whole configuration file: YAML when `toml` is false.
FrontMatter readConfig(const QString& text, bool toml);
// A front-matter value as a flag: true/yes/on or false/no/off; nothing for anything else.
std::optional<bool> flagOf(const QString& value);
// The day a Jekyll post's file name starts with ("2024-03-07-slug.md"), if it does.
std::optional<QDate> dayOfFileName(const QString& fileName);

} // namespace MarkdownFolder
