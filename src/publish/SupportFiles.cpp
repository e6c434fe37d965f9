#include "publish/SupportFiles.h"

#include "platform/Resources.h"
#include "records/Blog.h"
#include "records/File.h"
#include "records/ModelError.h"

QString fillTemplate(const Blog& blog, const QString& text)
{
    // Each replacement works on the result of the one before, so a title holding
    // AUTHOR_HERE ends up holding the author.
    QString result = text;
    result.replace(QStringLiteral("BLOG_TITLE_HERE"), blog.title);
    result.replace(QStringLiteral("SUBTITLE_HERE"), blog.subtitle);
    result.replace(QStringLiteral("AUTHOR_HERE"), blog.author);
    result.replace(QStringLiteral("BLOGPATH_HERE"), blog.address);
    return result;
}

void prepareSupportFiles(const Blog& blog)
{
    if (blog.html) {
        blog.html->filteredtext = fillTemplate(blog, blog.html->filetext);
    }
    if (blog.css) {
        blog.css->filteredtext = blog.css->filetext;
    }

    // The engine is always published from the application's own copy, never from the record.
    const Resources::Text engine = Resources::read(File::engineName);
    switch (engine.status) {
    case Resources::Status::Unreadable:
        throw ModelError(QStringLiteral("Error getting sampelefile ") + File::engineName +
                         QStringLiteral(": ") + engine.error);
    case Resources::Status::Missing:
        if (blog.engine) {
            blog.engine->filteredtext.reset();
        }
        // Without it the server could not show a single article; stop before connecting.
        throw ModelError(QStringLiteral("Error getting sampelefile ") + File::engineName +
                         QStringLiteral(": the file is missing from the application's resources"));
    case Resources::Status::Found:
        if (blog.engine) {
            blog.engine->filteredtext = fillTemplate(blog, engine.text);
        }
        break;
    }
}
