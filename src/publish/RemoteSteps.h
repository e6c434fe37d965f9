#pragma once

#include "records/Records.h"

#include <QList>
#include <QString>

class SftpChannel;

// The steps the server operations are made of. Each works on a blog's site R (its
// remoteroot) through an open channel, writes its progress to the debug log, and throws the
// channel's error when an action fails. Remote paths are R plus "/" plus a name, never
// normalised.
namespace RemoteSteps {

// Whether a step removes the unfinished uploads it finds, or leaves that to its caller, who
// lists the folders anyway.
enum class Leftovers { Remove, Keep };
// Makes R, R/articles and R/images each where it is missing; one that is there already (a
// hosting provider often makes R) is fine, one that cannot be made is an error. In those that
// were there it removes the temporary files of uploads a cut connection left behind.
void createBlogFoldersOnSever(const Blog& blog, SftpChannel& channel, Leftovers leftovers = Leftovers::Remove);
// Removes those of `paths` (relative to R) that are unfinished uploads of this application;
// returns the ones removed. A removal that fails is logged and skipped.
QStringList removeUnfinishedUploads(const QString& remoteroot, const QStringList& paths, SftpChannel& channel);
// The folders, and each support file the server lacks or holds with another text (clearing
// the marks of all three).
void sendChangedSupportFiles(const Blog& blog, SftpChannel& channel);
// rss.xml, listing the blog's published articles.
void sendFeed(const Blog& blog, SftpChannel& channel);
// All three support files, whatever their marks.
void sendSupportFiles(const Blog& blog, SftpChannel& channel);
// The article's fragment at its remote path; marks it published.
void sendCurrentArticle(const Blog& blog, Article& article, SftpChannel& channel);
// The images to R/images/<name>.
void sendArticleImages(const Blog& blog, const QList<ImagePtr>& images, SftpChannel& channel);
// sendChangedSupportFiles, the fragment of every article of the blog, then the feed.
void sendAllArticles(const Blog& blog, SftpChannel& channel);

void removeByPath(const QString& path, SftpChannel& channel);
// Removes the article's fragment; the article is then not published.
void removeArticle(Article& article, SftpChannel& channel);
void removeImages(const Blog& blog, const QList<ImagePtr>& images, SftpChannel& channel);
void removeAllImages(const Blog& blog, SftpChannel& channel);
// Empties R/articles; every article of the blog is then not published.
void removeAllArticles(const Blog& blog, SftpChannel& channel);
// The support files and the two subfolders; R and R/rss.xml stay.
void removeBlogFolder(const Blog& blog, SftpChannel& channel);

} // namespace RemoteSteps
