#pragma once

#include "records/HistoryStore.h"
#include "records/Records.h"

class WindowOperations;

// Article › History…: going back to an earlier version of an article. Main thread only.
namespace HistoryCommands {

// Makes the version the article's text, title and author as a new edit, saved at once and
// kept in the history itself. The text it replaces is kept first, so nothing is lost. The
// date stays: it is the article's key on the server. Reports its failures itself; true when
// the version is now the article's.
bool restoreVersion(WindowOperations& window, const ArticlePtr& article,
                    const HistoryStore::Version& version);

} // namespace HistoryCommands
