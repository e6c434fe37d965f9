#include "publish/SupportFileCheck.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"
#include "publish/SftpChannel.h"
#include "records/Blog.h"
#include "records/File.h"

namespace SupportFileCheck {

void sendMissingOrOutdated(const Blog& blog, SftpChannel& channel)
{
    // In the order they are sent; the page template last but one, so the page never links a
    // style sheet the server does not have yet.
    for (const FilePtr& file : {blog.css, blog.html, blog.engine}) {
        if (!file || !file->filteredtext) {
            throw Error(QStringLiteral("The support file ") +
                        (file ? file->filename : QStringLiteral("of ") + blog.nickname) +
                        QStringLiteral(" has not been prepared for publishing"));
        }
        const QByteArray wanted = file->filteredtext->toUtf8();
        const QString path = blog.remoteroot + QLatin1Char('/') + file->filename;
        // One byte more than wanted tells a longer file from an equal one.
        const std::optional<QByteArray> held = channel.readFileIfPresent(path, wanted.size() + 1);
        if (held && *held == wanted) {
            debugLog(QStringLiteral("support file up to date: ") + path);
        } else {
            channel.uploadData(wanted, path, 0644);
            debugLog(QStringLiteral("sendFile done: ") + path);
        }
        file->changed.needsPublishing = false;
    }
}

} // namespace SupportFileCheck
