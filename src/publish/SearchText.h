#pragma once

// What the search index holds of an article: its text as a reader sees it (the Markdown's
// words without its syntax, raw HTML left out) and a fingerprint of what that is made from.

#include "records/SearchIndex.h"

#include <QByteArray>
#include <QString>

class Article;

// The readable text of a Markdown text: the words of every block, one block per line; code
// kept, pictures by their description, tags and Markdown punctuation left out.
QString readableText(const QString& markdown);

// The index entry of an article (its readable text made here), with its fingerprint when the
// caller has already made it.
SearchIndex::Entry searchEntryFor(const Article& article, QByteArray fingerprint = QByteArray());

// Changes whenever the title, text, date or blog of the article do, or the way entries are
// made.
QByteArray searchFingerprintOf(const Article& article);
