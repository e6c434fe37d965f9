#pragma once

#include "records/Records.h"

#include <QString>
#include <functional>
#include <optional>

class WindowOperations;

// How a blog enters the application: a new empty blog, a copy of the current one, or an
// imported archive. All end in the same steps: support files, the settings sheet, and only
// when the user saves the sheet is the blog stored and added. Main thread only.
namespace NewBlog {

// Shows the blog settings sheet for the blog, with the passphrase to show instead of the
// keychain's (if any), and runs the completion after the sheet has been saved and the blog
// stored. Cancelling runs nothing. The window controller's openBlogSettings.
using SettingsOpener = std::function<void(const BlogPtr& blog, const std::optional<QString>& passphraseOverride,
                                          std::function<void()> completion)>;

// The copy's address: the source address without its last path component, followed by
// "NEWBLOG". An address that is not a URL with a path gets the same rule on its text.
QString copiedAddress(const QString& address);
// The copy's remote folder: the source folder without its last component, then "/NEWBLOG".
QString copiedRemoteRoot(const QString& remoteroot);

// A copy of the source blog as the copy command makes it: new identity, nickname
// "NEWBLOG_NICKNAME", no articles, address and remote folder ending in NEWBLOG, everything
// else the source's. Its support files are its own duplicates (new identities, the copy's
// identity as owner), to be stored with the copy.
BlogPtr copyOf(const Blog& source);

// The new-blog command: a blank blog through the new-blog steps.
void newBlog(WindowOperations& window, const SettingsOpener& openSettings);
// The copy command: a copy of the current blog, its sheet showing the source's passphrase.
void newBlogFromCopy(WindowOperations& window, const SettingsOpener& openSettings);
// The new-blog steps shared by the three ways in.
void run(WindowOperations& window, const BlogPtr& blog,
         const std::optional<QString>& passphraseOverride, const SettingsOpener& openSettings);

// The second half of the steps: opens the settings sheet, and once it is saved adds the blog,
// selects it and stores it.
void openSheet(WindowOperations& window, const BlogPtr& blog,
               const std::optional<QString>& passphraseOverride, const SettingsOpener& openSettings);

// What the window controller does once a settings sheet has been saved: select the blog, store
// it, run the opener's completion, reload the outline and, when the title, subtitle or author
// changed, mark the page template of `openedBlog` for publishing and say so.
void settingsSaved(WindowOperations& window, const BlogPtr& editedBlog, const BlogPtr& openedBlog,
                   bool htmlNeedsRepublish, const std::function<void()>& completion);

} // namespace NewBlog
