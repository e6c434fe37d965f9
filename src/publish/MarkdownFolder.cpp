// The text side of Markdown folders for static-site generators: front matter, slugs, paths, layouts.
#include "publish/MarkdownFolder.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace MarkdownFolder {

namespace {

bool needsEscape(char32_t c)
{
    // What YAML does not count as printable, and TOML's control characters.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
           c == 0xFFFE || c == 0xFFFF;
}

// Appends one code point (QString::fromUcs4 would drop a leading U+FEFF as a byte-order mark).
void appendCode(QString& out, char32_t c)
{
    // A code point above U+FFFF takes two UTF-16 units, high surrogate first, so U+1F600 becomes
    // two QChars.
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        // Everything else, U+FEFF and a lone surrogate value included, is written as one UTF-16
        // unit as it stands.
        out += QChar(char16_t(c));
    }
}

QString hex4(uint value)
{
    return QStringLiteral("\\u") + QString::number(value, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

} // namespace

QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        case U'\\': out += QLatin1String("\\\\"); break;
        case U'"': out += QLatin1String("\\\""); break;
        case U'\n': out += QLatin1String("\\n"); break;
        case U'\t': out += QLatin1String("\\t"); break;
        case U'\r': out += QLatin1String("\\r"); break;
        default:
            if (needsEscape(c)) {
                out += hex4(uint(c));
            } else {
                appendCode(out, c);
            }
        }
    }
    return out + QLatin1Char('"');
}

// The offset comes from the date itself, so a date in another zone keeps its own wall-clock time
// and offset.
QString dateText(const QDateTime& date)
{
    const int offset = date.offsetFromUtc();
    // Taken absolute first so that hours and minutes are both non-negative and the sign is printed
    // once. An offset of -19800 s gives 330 minutes, printed as -05:30. An offset of 0 gives
    // +00:00, since only a negative offset takes the minus sign.
    const int minutes = std::abs(offset) / 60;
    return date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QDateTime> parseDate(const QString& text)
{
    // Groups 1–3 hold the day, 4–6 the time with optional seconds, and 7 the fraction digits.
    // Group 8 holds Z, and groups 9–11 hold the sign, hours and minutes of the offset. The colon
    // in the offset is optional and spaces may come before it, which admits Jekyll's "+0100" form.
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?\s*(?:([Zz])|([+-])(\d{2}):?(\d{2}))?$)"));
    // Surrounding whitespace is ignored, so a value read with trailing spaces still matches the
    // anchored pattern.
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Pads or cuts the fraction to milliseconds: ".5" gives 500, ".123456" gives 123, and no
    // fraction gives 0.
    const QString fraction = QString(m.captured(7) + QStringLiteral("000")).left(3);
    // A group that did not take part captures an empty string, and toInt gives 0 for it, so a bare
    // day becomes midnight and missing seconds become zero.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), fraction.toInt());
    // QDate and QTime reject out-of-range fields such as month 13 or hour 24. The offset's hours
    // and minutes are checked by hand, since nothing else bounds them.
    if (!day.isValid() || !time.isValid() || m.captured(10).toInt() > 23 || m.captured(11).toInt() > 59) {
        return std::nullopt;
    }
    // "+05:30" gives (5 × 60 + 30) × 60 = 19800 seconds. With Z or no offset, groups 10 and 11 are
    // empty and the offset is 0, which is UTC.
    int offset = (m.captured(10).toInt() * 60 + m.captured(11).toInt()) * 60;
    if (m.captured(9) == QLatin1String("-")) {
        offset = -offset;
    }
    return QDateTime(day, time, Qt::OffsetFromUTC, offset);
}

QString slugOf(const QString& title)
{
    QString slug;
    bool gap = false;
    int length = 0;
    // The whole title is lower-cased before iterating, and iteration is by code point, so length
    // counts characters rather than UTF-16 units.
    for (const char32_t c : title.toLower().toUcs4()) {
        const QChar::Category category = QChar::category(c);
        const bool kept = QChar::isLetter(c) || category == QChar::Number_DecimalDigit ||
                          category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
                          category == QChar::Mark_Enclosing;
        // Each rejected character only marks a gap. A run of them becomes at most one hyphen, and
        // a leading run adds none because the slug is still empty.
        if (!kept) {
            gap = true;
            continue;
        }
        if (length >= maxSlugLength) {
            break;
        }
        // The hyphen counts toward the limit. If it reaches the limit, the loop stops with a
        // trailing hyphen, which the chop below removes. "Hello, World!" gives "hello-world": the
        // comma and space make one gap, and the "!" adds nothing because no kept character follows
        // it.
        if (gap && !slug.isEmpty()) {
            slug += QLatin1Char('-');
            ++length;
            if (length >= maxSlugLength) {
                break;
            }
        }
        gap = false;
        appendCode(slug, c);
        ++length;
    }
    while (slug.endsWith(QLatin1Char('-'))) {
        slug.chop(1);
    }
    // A title made only of punctuation, or an empty one, gives "article", so a slug is never
    // empty.
    return slug.isEmpty() ? QStringLiteral("article") : slug;
}

QStringList uniqueSlugs(const QStringList& titlesOldestFirst)
{
    QStringList bases;
    for (const QString& title : titlesOldestFirst) {
        bases.append(slugOf(title));
    }
    // A numbered slug never takes one that another title gives by itself.
    const QSet<QString> bare(bases.begin(), bases.end());
    QSet<QString> given;
    QStringList slugs;
    for (const QString& base : std::as_const(bases)) {
        QString slug = base;
        // Tries the base first, then base-2, base-3 and so on. It skips any slug already given,
        // and any numbered slug that equals some title's own bare slug. For titles "A", "A", "A
        // 2", the bases are a, a, a-2. The second "A" skips a-2 (bare for the third title) and
        // gets a-3. The third "A 2" keeps a-2. The result is a, a-3, a-2.
        for (int n = 2; given.contains(slug) || (slug != base && bare.contains(slug)); ++n) {
            slug = base + QLatin1Char('-') + QString::number(n);
        }
        given.insert(slug);
        slugs.append(slug);
    }
    return slugs;
}

// Hugo gets one bundle folder per slug whether or not the post is a draft; the draft flag travels
// in the front matter. A Jekyll draft goes to _drafts with no date. A published Jekyll post goes
// to _posts/yyyy-MM-dd-<slug>.md, with the day as the date's own offset shows it.
QString postPath(Layout layout, const PostFields& post)
{
    if (layout == Layout::Hugo) {
        return QStringLiteral("content/posts/") + post.slug + QStringLiteral("/index.md");
    }
    if (post.draft) {
        return QStringLiteral("_drafts/") + post.slug + QStringLiteral(".md");
    }
    return QStringLiteral("_posts/") + post.date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('-') +
           post.slug + QStringLiteral(".md");
}

// For Hugo, the images sit in the bundle folder beside index.md. For Jekyll, they sit under
// assets/<slug>, which is the folder imagePrefix points at.
QString imageFolder(Layout layout, const QString& slug)
{
    return layout == Layout::Hugo ? QStringLiteral("content/posts/") + slug : QStringLiteral("assets/") + slug;
}

// "IMAGEDIR/a.png" becomes the relative "a.png" for Hugo, and "/assets/<slug>/a.png" for Jekyll.
QString imagePrefix(Layout layout, const QString& slug)
{
    // A Hugo bundle's page lives at /posts/<slug>/ beside its images; a Jekyll post's address
    // depends on its date, so its images are named from the site's root.
    return layout == Layout::Hugo ? QString() : QStringLiteral("/assets/") + slug + QLatin1Char('/');
}

namespace {

// Liquid prints everything between the raw tag and the endraw tag without reading it as Liquid.
const QString rawOpen = QStringLiteral("{% raw %}");
const QString rawClose = QStringLiteral("{% endraw %}");
// Inside a raw block, its own closing tag is printed by closing the block, printing the tag's
// "{%" as a Liquid string (Liquid ends a {{ … }} at its first "}", so the string holds none)
// and opening the block again.
const QString rawCloseEscaped = rawClose + QStringLiteral("{{ '{%' }} endraw %}") + rawOpen;
// How earlier exports wrote it, which Liquid cannot read; still read back.
const QString rawCloseEscapedBefore = rawClose + QStringLiteral("{{ '{% endraw %}' }}") + rawOpen;

// Hugo's own escape of shortcode brackets: {{</* … */>}} is printed as {{< … >}}.
const std::pair<QString, QString> hugoEscapes[] = {
    {QStringLiteral("{{<"), QStringLiteral("{{</*")},
    {QStringLiteral(">}}"), QStringLiteral("*/>}}")},
    {QStringLiteral("{{%"), QStringLiteral("{{%/*")},
    {QStringLiteral("%}}"), QStringLiteral("*/%}}")},
};
// An opening bracket with no closing one after it has no comment form (Hugo refuses an
// unclosed one): a Markdown backslash before its "<" or "%" keeps Hugo from seeing it.
const std::pair<QString, QString> hugoLoneEscapes[] = {
    {QStringLiteral("{{<"), QStringLiteral("{{\\<")},
    {QStringLiteral("{{%"), QStringLiteral("{{\\%")},
};

// The body with every shortcode-like pair of brackets in Hugo's comment form and every lone
// opening bracket escaped; lone closing brackets are printed as they are.
QString hugoEscaped(const QString& body)
{
    // Finds each "{{<" or "{{%". The kind of bracket found decides which closer is looked for.
    static const QRegularExpression opening(QStringLiteral("\\{\\{[<%]"));
    QString out;
    qsizetype done = 0;
    // done marks how far the body has been copied. Each search resumes from done, so an opener
    // inside an already-escaped pair is copied as it stands and not escaped again.
    for (qsizetype at = body.indexOf(opening); at >= 0; at = body.indexOf(opening, done)) {
        const bool angle = body.at(at + 2) == QLatin1Char('<');
        // The closer is searched for only after the opener's three characters, so the opener's own
        // characters are never counted as part of a closer.
        const qsizetype close = body.indexOf(angle ? QLatin1String(">}}") : QLatin1String("%}}"), at + 3);
        out += QStringView(body).mid(done, at - done);
        // An opener with no closer after it becomes "{{\<" or "{{\%". The search goes on after it,
        // so a later complete pair still gets the comment form.
        if (close < 0) {
            out += hugoLoneEscapes[angle ? 0 : 1].second;
            done = at + 3;
            continue;
        }
        out += hugoEscapes[angle ? 0 : 2].second + QStringView(body).mid(at + 3, close - at - 3) +
               hugoEscapes[angle ? 1 : 3].second;
        done = close + 3;
    }
    return out + QStringView(body).mid(done);
}

// Any "{{" or "{%" counts, whether or not it forms a complete tag. Only a body with neither is
// written to Jekyll without raw tags.
bool hasLiquid(const QString& body)
{
    return body.contains(QLatin1String("{{")) || body.contains(QLatin1String("{%"));
}

} // namespace

// The front matter is YAML for both layouts. Every string field goes through quoted, and the date
// goes through dateText before being quoted as well, so only draft is written as a bare value.
QString postText(Layout layout, const PostFields& post, const QString& body)
{
    QString text = QStringLiteral("---\n");
    text += QStringLiteral("title: ") + quoted(post.title) + QLatin1Char('\n');
    text += QStringLiteral("date: ") + quoted(dateText(post.date)) + QLatin1Char('\n');
    text += QStringLiteral("draft: ") + (post.draft ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('\n');
    text += QStringLiteral("author: ") + quoted(post.author) + QLatin1Char('\n');
    text += QStringLiteral("slug: ") + quoted(post.slug) + QLatin1Char('\n');
    text += QStringLiteral("uuid: ") + quoted(post.uuid) + QLatin1Char('\n');
    // This blank line is the one readPost drops, so writing a body and reading it back leaves the
    // body unchanged.
    text += QStringLiteral("---\n\n");
    if (layout == Layout::Hugo) {
        return text + hugoEscaped(body);
    }
    // Jekyll runs every post through Liquid first: a body with its brackets is kept raw.
    if (!hasLiquid(body)) {
        return text + body;
    }
    QString escaped = body;
    // Each closing raw tag in the body is replaced before wrapping. "a {% endraw %} b" becomes "{%
    // raw %}a {% endraw %}{{ '{%' }} endraw %}{% raw %} b{% endraw %}", and Liquid prints that
    // back as the original text.
    escaped.replace(rawClose, rawCloseEscaped);
    return text + rawOpen + escaped + rawClose;
}

QString bodyFromGenerator(Layout layout, const QString& body)
{
    if (layout == Layout::Hugo) {
        QString plain = body;
        // The pair forms are undone before the lone ones, in the order of the tables.
        for (const auto& [bracket, escape] : hugoEscapes) {
            plain.replace(escape, bracket);
        }
        for (const auto& [bracket, escape] : hugoLoneEscapes) {
            plain.replace(escape, bracket);
        }
        return plain;
    }
    // Only a body that both starts with the raw tag and ends with the endraw tag is unwrapped.
    // Anything else, such as a body with several raw blocks, is returned unchanged.
    if (body.startsWith(rawOpen) && body.endsWith(rawClose)) {
        QString inner = body.mid(rawOpen.size(), body.size() - rawOpen.size() - rawClose.size());
        // One raw block: its closing tag appears inside only in its printed form.
        if (!QString(inner).remove(rawCloseEscaped).remove(rawCloseEscapedBefore).contains(rawClose)) {
            // Both the current printed form of the closing tag and the older form are turned back
            // into the closing tag.
            return inner.replace(rawCloseEscaped, rawClose).replace(rawCloseEscapedBefore, rawClose);
        }
    }
    return body;
}

QStringList generatorTags(Layout layout, const QString& body)
{
    static const QRegularExpression hugo(QStringLiteral(R"(\{\{<(?!/\*).*?>\}\}|\{\{%(?!/\*).*?%\}\})"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression jekyll(QStringLiteral(R"(\{%.*?%\}|\{\{.*?\}\})"),
                                           QRegularExpression::DotMatchesEverythingOption);
    QString text = body;
    // A Jekyll body that bodyFromGenerator can unwrap is one raw block, so Liquid runs none of it
    // and there are no live tags to report.
    if (layout == Layout::Jekyll && body.startsWith(rawOpen) && body.endsWith(rawClose)) {
        if (bodyFromGenerator(layout, body) != body) {
            return {};
        }
    }
    QStringList tags;
    auto matches = (layout == Layout::Hugo ? hugo : jekyll).globalMatch(text);
    while (matches.hasNext()) {
        // simplified collapses whitespace runs, including line breaks, to single spaces. A longer
        // result keeps 59 characters plus an ellipsis, 60 in all.
        QString tag = matches.next().captured(0).simplified();
        if (tag.size() > 60) {
            tag = tag.left(59) + QChar(0x2026);
        }
        tags.append(tag);
    }
    return tags;
}

QList<std::pair<QString, QString>> siteFiles(Layout layout, const SiteFields& site)
{
    // Jekyll reads its site settings from a YAML _config.yml. Every value is quoted, so an empty
    // address is written as an empty string.
    if (layout == Layout::Jekyll) {
        return {{QStringLiteral("_config.yml"),
                 QStringLiteral("title: ") + quoted(site.title) + QStringLiteral("\ndescription: ") +
                     quoted(site.subtitle) + QStringLiteral("\nauthor: ") + quoted(site.author) +
                     QStringLiteral("\nurl: ") + quoted(site.address) + QLatin1Char('\n')}};
    }
    // Without a theme Hugo has no page layouts: two one-line ones give a page per post and
    // the lists. The posts hold <img> elements, which Goldmark drops unless told otherwise.
    const QString config =
        QStringLiteral("baseURL = ") + quoted(site.address.isEmpty() ? QStringLiteral("/") : site.address) +
        QStringLiteral("\ntitle = ") + quoted(site.title) +
        QStringLiteral("\n\n[params]\nsubtitle = ") + quoted(site.subtitle) +
        QStringLiteral("\nauthor = ") + quoted(site.author) +
        QStringLiteral("\n\n[markup.goldmark.renderer]\nunsafe = true\n");
    // The layouts are Go templates. single.html prints the title and content. list.html links each
    // page by its RelPermalink.
    return {
        {QStringLiteral("config.toml"), config},
        {QStringLiteral("layouts/_default/single.html"),
         QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>{{ .Title }}</title></head>"
                        "<body><h1>{{ .Title }}</h1>{{ .Content }}</body></html>\n")},
        {QStringLiteral("layouts/_default/list.html"),
         QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>{{ .Title }}</title></head>"
                        "<body><ul>{{ range .Pages }}<li><a href=\"{{ .RelPermalink }}\">{{ .Title }}</a></li>"
                        "{{ end }}</ul></body></html>\n")},
    };
}

// A linear scan where the first pair with the key wins, so a repeated key reads as its first
// value. It returns nothing when the key is absent.
std::optional<QString> FrontMatter::value(const QString& key) const
{
    for (const auto& [name, text] : values) {
        if (name == key) {
            return text;
        }
    }
    return std::nullopt;
}

namespace {

// A double-quoted YAML or TOML string's text, escapes undone; nothing when it is not closed.
std::optional<QString> unquoteDouble(const QString& text, qsizetype& end)
{
    // Starts at index 1, skipping the opening quote. On success, end is set just past the closing
    // quote so that scalarOf can check what follows.
    QString out;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            end = i + 1;
            return out;
        }
        // A backslash as the last character is kept literally. The loop then ends with no closing
        // quote, which gives nothing.
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar e = text.at(++i);
        static const QHash<QChar, QString> simple{
            {u'n', QStringLiteral("\n")}, {u't', QStringLiteral("\t")}, {u'r', QStringLiteral("\r")},
            {u'"', QStringLiteral("\"")}, {u'\\', QStringLiteral("\\")}, {u'/', QStringLiteral("/")},
            {u'0', QString(QChar(0))},    {u'b', QStringLiteral("\b")}, {u'f', QStringLiteral("\f")},
            {u'e', QStringLiteral("\x1b")}, {u' ', QStringLiteral(" ")}};
        const int digits = e == u'x' ? 2 : e == u'u' ? 4 : e == u'U' ? 8 : 0;
        if (digits > 0) {
            bool ok = false;
            const char32_t code = text.mid(i + 1, digits).toUInt(&ok, 16);
            if (!ok) {
                return std::nullopt;
            }
            appendCode(out, code);
            i += digits;
        } else if (simple.contains(e)) {
            out += simple.value(e);
        } else {
            // An escape outside the table makes the whole value unreadable, and readFields then
            // names the key in unread.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// One scalar after "key:" or "key =": quoted, single-quoted or plain (a trailing comment
// dropped); nothing for a list, a table or a block that goes on below.
std::optional<QString> scalarOf(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.startsWith(QLatin1Char('"'))) {
        qsizetype end = 0;
        std::optional<QString> value = unquoteDouble(text, end);
        // After the closing quote only whitespace or a comment may follow: "a" # note gives a,
        // while "a" b gives nothing.
        if (value && !text.mid(end).trimmed().isEmpty() && !text.mid(end).trimmed().startsWith(QLatin1Char('#'))) {
            return std::nullopt;
        }
        return value;
    }
    if (text.startsWith(QLatin1Char('\''))) {
        QString out;
        for (qsizetype i = 1; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('\'')) {
                // Inside single quotes, two quotes stand for one, so 'it''s' gives it's.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\'')) {
                    out += QLatin1Char('\'');
                    ++i;
                    continue;
                }
                return out;
            }
            out += text.at(i);
        }
        return std::nullopt;
    }
    // An empty value is how YAML starts a nested block on the lines below. A value starting with
    // "[" or "{" is a flow list or table, and one starting with "|" or ">" is a block scalar. None
    // of these is a single scalar.
    if (text.isEmpty() || text.startsWith(QLatin1Char('[')) || text.startsWith(QLatin1Char('{')) ||
        text.startsWith(QLatin1Char('|')) || text.startsWith(QLatin1Char('>'))) {
        return std::nullopt;
    }
    // A comment needs a space before its "#", so "a#b" stays whole while "hello # x" gives hello.
    const qsizetype comment = text.indexOf(QLatin1String(" #"));
    return comment < 0 ? text : text.left(comment).trimmed();
}

FrontMatter readFields(const QStringList& lines, bool toml)
{
    // The colon must be followed by whitespace or end the line, so "a:b" does not match and is
    // recorded as unread.
    static const QRegularExpression yamlKey(QStringLiteral(R"(^([A-Za-z0-9_.-]+)\s*:(?:\s+(.*)|\s*)$)"));
    static const QRegularExpression tomlKey(QStringLiteral(R"(^([A-Za-z0-9_.-]+|"[^"]*")\s*=\s*(.*)$)"));
    // Accepts both [name] and [[name]]. The captured name, with a dot appended, prefixes every key
    // until the next header, so subtitle under [params] is read as params.subtitle.
    static const QRegularExpression tomlTable(QStringLiteral(R"(^\[\[?\s*([^\]]+?)\s*\]\]?\s*(#.*)?$)"));
    FrontMatter read;
    read.present = true;
    QString table;
    for (const QString& line : lines) {
        // Blank and comment lines are skipped.
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#'))) {
            continue;
        }
        // An indented line or a list item belongs to the key above it, already named.
        if (line.at(0).isSpace() || line.startsWith(QLatin1Char('-'))) {
            // In YAML, "params:" followed by indented lines makes params unread (its value is
            // empty) and skips the indented children, so none of them appears as a value.
            continue;
        }
        if (toml) {
            const QRegularExpressionMatch t = tomlTable.match(line);
            if (t.hasMatch()) {
                table = t.captured(1) + QLatin1Char('.');
                continue;
            }
        }
        const QRegularExpressionMatch m = (toml ? tomlKey : yamlKey).match(line);
        if (!m.hasMatch()) {
            // A line that fits neither key pattern is recorded trimmed and cut to 60 characters.
            read.unread.append(line.trimmed().left(60));
            continue;
        }
        QString key = m.captured(1);
        if (key.startsWith(QLatin1Char('"'))) {
            // A quoted TOML key loses its two quotes, so "a b" = 1 is read under the key a b.
            key = key.mid(1, key.size() - 2);
        }
        const std::optional<QString> value = scalarOf(m.captured(2));
        if (value) {
            read.values.append({table + key, *value});
        } else {
            read.unread.append(table + key);
        }
    }
    return read;
}

} // namespace

FrontMatter readPost(const QString& text)
{
    QString normal = text;
    // Line endings are normalised first so that the fence tests below need only look for "\n".
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // A leading byte-order mark would stop the text from starting with a fence, so it is dropped.
    if (normal.startsWith(QChar(0xFEFF))) {
        normal.remove(0, 1);
    }
    // Returned when there is no front matter: present stays false and the whole normalised text is
    // the body.
    FrontMatter none;
    none.body = normal;
    // The opening fence must be the entire first line. "---" means YAML and "+++" means TOML.
    for (const QString& fence : {QStringLiteral("---"), QStringLiteral("+++")}) {
        if (!normal.startsWith(fence + QLatin1Char('\n'))) {
            continue;
        }
        qsizetype close = normal.indexOf(QLatin1Char('\n') + fence, fence.size());
        while (close >= 0) {
            const qsizetype after = close + 1 + fence.size();
            // The closing fence must be a line of its own, followed by a newline or the end of the
            // text. A line such as "----" or "--- x" is passed over, and the search continues from
            // it.
            if (after == normal.size() || normal.at(after) == QLatin1Char('\n')) {
                break;
            }
            close = normal.indexOf(QLatin1Char('\n') + fence, after);
        }
        // With no closing fence, the text is treated as having no front matter at all.
        if (close < 0) {
            return none;
        }
        const QString block = normal.mid(fence.size() + 1, close - fence.size() - 1);
        FrontMatter read = readFields(block.split(QLatin1Char('\n')), fence == QLatin1String("+++"));
        // For "---\ntitle: x\n---\n\nBody", close is 12 and the block is "title: x". start moves
        // from 17 past the blank line to 18, so the body is "Body".
        qsizetype start = close + 1 + fence.size() + 1;
        if (start < normal.size() && normal.at(start) == QLatin1Char('\n')) {
            ++start;
        }
        // The min covers a closing fence that ends the text with no newline after it, which leaves
        // an empty body.
        read.body = normal.mid(std::min(start, normal.size()));
        return read;
    }
    return none;
}

FrontMatter readConfig(const QString& text, bool toml)
{
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // There are no fences here: every line of the file is a field, and present is set to true.
    return readFields(normal.split(QLatin1Char('\n')), toml);
}

std::optional<bool> flagOf(const QString& value)
{
    // Trimmed and lower-cased, so " Yes " and "ON" both count.
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("on")) {
        return true;
    }
    if (v == QLatin1String("false") || v == QLatin1String("no") || v == QLatin1String("off")) {
        return false;
    }
    return std::nullopt;
}

std::optional<QDate> dayOfFileName(const QString& fileName)
{
    // The day must be followed by a hyphen, so a name made only of a date does not match.
    static const QRegularExpression form(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})-)"));
    const QRegularExpressionMatch m = form.match(fileName);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // A matching but impossible day, such as month 13, gives nothing.
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

} // namespace MarkdownFolder
