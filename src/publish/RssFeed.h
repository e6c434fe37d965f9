#pragma once

#include "records/DateTime.h"

#include <QByteArray>
#include <QString>

class Blog;

// The blog's RSS 2.0 feed (rss.xml).
QString rssText(const Blog& blog);
// The same as the UTF-8 bytes that are uploaded.
QByteArray rssUtf8(const Blog& blog);
// "EEE, d MMM yyyy HH:mm:ss zzz" in English in the current time zone.
QString rssDateText(const DateTime& date);
