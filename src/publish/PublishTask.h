#pragma once

#include "records/Records.h"

#include <functional>

class SftpChannel;

// A step of a server operation: works on the blog's site through the open channel and throws
// on failure.
using PublishStep = std::function<void(const BlogPtr& blog, SftpChannel& channel)>;

// The frame of every server operation: connects to the blog's server, reads the key
// passphrase from the keychain, logs in, opens SFTP, runs the step and lets everything go
// again. Blocks the calling thread; any failure becomes PublishError.
void publishTask(const BlogPtr& blog, const PublishStep& step);
