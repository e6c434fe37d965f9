#pragma once

// Records as the tests build them: a blog with every setting filled, its articles and its
// support files, so that no test file carries its own copy of the same builders.

#include "records/Article.h"
#include "records/Blog.h"
#include "records/File.h"

#include <QString>

namespace sample {

// A blog with every setting filled from its nickname: the address
// https://example.org/<nickname>/, the host example.org, the remote folder /www/<nickname>,
// the login ann and the key pair /home/ann/.ssh/<nickname>(.pub). No articles, no files.
BlogPtr blog(const QString& nickname = QStringLiteral("travel"));

// A support file as a new blog's are: its text filtered as written, both uploads pending.
FilePtr supportFile(const BlogPtr& blog, const QString& name, const QString& text);

// Gives `blog` three small support files of its own ("<html>page</html>", a one-rule style
// sheet and a one-line engine), each as supportFile() makes it.
void giveSmallSupportFiles(const BlogPtr& blog);

} // namespace sample
