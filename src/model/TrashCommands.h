#pragma once

#include "records/HistoryStore.h"

#include <functional>

class WindowOperations;

// Blog › Trash…: putting deleted articles and blogs back, and emptying the trash. Main
// thread only; failures are reported to the user here.
namespace TrashCommands {

// Puts the item's records back into the store and the outline with their own identities and
// dates, and selects the restored article or blog. Every article comes back unpublished and
// marked as needing publishing: its server copy was removed with the delete. An article needs
// its blog to be there. The records are read and stored in a background task; `done` runs on
// the main thread at the end, with true when the item was restored.
void restore(WindowOperations& window, const HistoryStore::TrashItem& item, std::function<void(bool)> done = {});

// Asks, then erases every item of the trash for good. True when it was emptied.
bool emptyTrash(WindowOperations& window);

} // namespace TrashCommands
