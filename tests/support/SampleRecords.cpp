/*
 * Builds sample blog and support-file records with fixed values derived from a nickname. Support
 * files get a fresh identifier and belong to the blog they are made for.
 */
#include "support/SampleRecords.h"

namespace sample {

BlogPtr blog(const QString& nickname)
{
    auto blog = std::make_shared<Blog>();
    blog->nickname = nickname;
    blog->title = QStringLiteral("Notes of ") + nickname;
    blog->subtitle = QStringLiteral("Written down on the way");
    blog->author = QStringLiteral("Ann");
    blog->address = QStringLiteral("https://example.org/") + nickname + QLatin1Char('/');
    blog->hostname = QStringLiteral("example.org");
    blog->remoteroot = QStringLiteral("/www/") + nickname;
    blog->loginname = QStringLiteral("ann");
    blog->publickeypath = QStringLiteral("/home/ann/.ssh/") + nickname + QStringLiteral(".pub");
    blog->privatekeypath = QStringLiteral("/home/ann/.ssh/") + nickname;
    return blog;
}

FilePtr supportFile(const BlogPtr& blog, const QString& name, const QString& text)
{
    // Each call makes a new random identifier, so two files built from the same name and text are
    // still distinct records.
    auto file = std::make_shared<File>(Uuid::create(), blog->uuid, name, text);
    file->filteredtext = text;
    file->changed.setBoth();
    return file;
}

void giveSmallSupportFiles(const BlogPtr& blog)
{
    // Any support files the blog already had are replaced by these three.
    blog->html = supportFile(blog, File::htmlName, QStringLiteral("<html>page</html>"));
    blog->css = supportFile(blog, File::cssName, QStringLiteral("body { color: black; }"));
    blog->engine = supportFile(blog, File::engineName, QStringLiteral("<?php echo 'engine'; ?>"));
}

} // namespace sample
