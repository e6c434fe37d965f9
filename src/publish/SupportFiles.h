#pragma once

#include <QString>

class Blog;

// Replaces BLOG_TITLE_HERE, SUBTITLE_HERE, AUTHOR_HERE and BLOGPATH_HERE, in that order.
QString fillTemplate(const Blog& blog, const QString& text);
// Sets filteredtext of the blog's three support files (the engine from the resource, read
// afresh). Throws ModelError when the engine resource cannot be read or is missing.
void prepareSupportFiles(const Blog& blog);
