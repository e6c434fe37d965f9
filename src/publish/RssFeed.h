#pragma once

#include "records/DateTime.h"
#include "records/Records.h"

#include <QByteArray>
#include <QString>

#include <functional>

class Article;
class Blog;

// The blog's RSS 2.0 feed (rss.xml) with an item for every article of the blog.
QString rssText(const Blog& blog);
// The same as UTF-8 bytes.
QByteArray rssUtf8(const Blog& blog);
// The feed with an item for each of `items` only, in their order (what is uploaded lists
// only the articles that are on the server).
QByteArray rssUtf8(const Blog& blog, const QList<ArticlePtr>& items);
// The same with each article's body taken from `htmlOf` (the converter's HTML of its Markdown).
QByteArray rssUtf8(const Blog& blog, const QList<ArticlePtr>& items,
                   const std::function<QByteArray(const Article&)>& htmlOf);
// "EEE, d MMM yyyy HH:mm:ss zzz" in English in the current time zone.
QString rssDateText(const DateTime& date);
