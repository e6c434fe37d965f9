#pragma once

#include "records/Records.h"

#include <QString>
#include <QStringList>

class SftpChannel;

// The steps a sync is made of besides its uploads and removals. Each works on a blog's site R
// (its remoteroot) through an open channel, writes its progress to the debug log, and throws
// the channel's error when an action fails. Remote paths are R plus "/" plus a name, never
// normalised.
namespace RemoteSteps {

// Makes R, R/articles and R/images each where it is missing; one that is there already (a
// hosting provider often makes R, and a link is read through) is fine, one that cannot be
// made is an error.
void createBlogFoldersOnSever(const Blog& blog, SftpChannel& channel);
// Removes those of `paths` (relative to R) that are unfinished uploads of this application;
// returns the ones removed. A removal that fails is logged and skipped.
QStringList removeUnfinishedUploads(const QString& remoteroot, const QStringList& paths, SftpChannel& channel);

} // namespace RemoteSteps
