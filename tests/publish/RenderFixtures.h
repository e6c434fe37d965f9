#pragma once

#include "records/Article.h"
#include "records/Blog.h"
#include "records/DateTime.h"
#include "records/Uuid.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>
#include <ctime>

// Helpers of the rendering tests, kept in their own namespace so that no other test program
// file can clash with them.
namespace renderfixtures {

// Sets the process's time zone (TZ) for the life of the object and restores it afterwards.
class ScopedTimeZone final
{
public:
    explicit ScopedTimeZone(const char* zone)
        : m_hadValue(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", QByteArray(zone));
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_hadValue) {
            qputenv("TZ", m_previous);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    Q_DISABLE_COPY_MOVE(ScopedTimeZone)

private:
    bool m_hadValue;
    QByteArray m_previous;
};

// A UTC instant given by its parts, with an optional fraction of a second.
inline DateTime utcDate(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return DateTime::fromQDateTime(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc()));
}

inline BlogPtr makeBlog(const QString& address = QStringLiteral("https://example.org/blog"))
{
    auto blog = std::make_shared<Blog>();
    blog->title = QStringLiteral("Notes");
    blog->subtitle = QStringLiteral("Small things");
    blog->author = QStringLiteral("Ann");
    blog->address = address;
    blog->remoteroot = QStringLiteral("/var/www/blog");
    return blog;
}

// Appends an article to the blog (at the end of its list) and returns it.
inline ArticlePtr addArticle(const BlogPtr& blog, const QString& uuid, const QString& title,
                             const QString& markdown, const DateTime& date)
{
    auto article = std::make_shared<Article>(*Uuid::fromText(uuid), title, QStringLiteral("Ann"),
                                             blog->uuid, markdown, date, true);
    article->blog = blog;
    blog->articles.append(article);
    return article;
}

} // namespace renderfixtures
