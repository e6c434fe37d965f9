#pragma once

#include "records/DateTime.h"
#include "records/Records.h"

#include <QByteArray>
#include <QString>

class Blog;

// The blog's RSS 2.0 feed (rss.xml) with an item for every article of the blog.
QString rssText(const Blog& blog);
// The same as UTF-8 bytes.
QByteArray rssUtf8(const Blog& blog);
// The feed with an item for each of `items` only, in their order (what is uploaded lists
// only the articles that are on the server).
QByteArray rssUtf8(const Blog& blog, const QList<ArticlePtr>& items);
// "EEE, d MMM yyyy HH:mm:ss zzz" in English in the current time zone.
QString rssDateText(const DateTime& date);
