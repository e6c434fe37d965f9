#pragma once

class Blog;
class SftpChannel;

// Which support files the server needs is read from the server itself: a file is sent when
// the blog's folder lacks it or holds another text than the prepared one. Nothing about the
// server is remembered locally, so this stays true after a restart, for an imported or copied
// blog, and for a folder that someone else changed.
namespace SupportFileCheck {

// Sends each of the blog's three prepared support files that is missing from its remote
// folder or differs from it, and clears needsPublishing of every file the server now holds.
// Throws the channel's error when a read or an upload fails.
void sendMissingOrOutdated(const Blog& blog, SftpChannel& channel);

} // namespace SupportFileCheck
