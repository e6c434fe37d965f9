#pragma once

#include "records/Records.h"

#include <QString>

// Whether a blog read back from an archive is exactly the blog that was written: every field
// of the blog, its articles with their images (every byte) and its support files.
namespace ArchiveComparison {

// The first difference in words ("article 3 (Title): text differs"), or an empty text when
// the two are the same.
QString firstDifference(const Blog& written, const Blog& readBack);

} // namespace ArchiveComparison
