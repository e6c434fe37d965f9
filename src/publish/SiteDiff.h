#pragma once

#include "publish/SiteManifest.h"
#include "publish/SitePlan.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// One listing of a blog's site on the server: the remoteroot, articles/ and images/, each
// entry as the server reports it without following symbolic links. Paths relative to the
// remoteroot ("index.html", "articles", "articles/<key>").
struct SiteListing
{
    enum class Kind { File, Folder, Link, Other };
    struct Entry
    {
        Kind kind = Kind::File;
        qint64 size = 0;
        qint64 mtime = 0;
    };
    QMap<QString, Entry> entries;

    const Entry* find(const QString& path) const
    {
        const auto it = entries.constFind(path);
        return it == entries.cend() ? nullptr : &*it;
    }
};

// What publishing the plan would change on the server.
struct SiteChanges
{
    struct Drift
    {
        enum class What { Edited, Removed };
        QString path;
        What what = What::Edited;
        bool removing = false; // an orphan: it would be removed, not overwritten
    };

    QList<qsizetype> send;       // indexes into the plan's files, in its order
    QMap<QString, qint64> remove; // orphans and removals: path → size on the server
    QList<qsizetype> same;       // on the server as the plan has them
    QList<Drift> drift;          // changed on the server since this application placed them
    // Files another store's application placed that would be replaced or removed (the
    // derived feed and index aside): another machine may hold newer writing.
    QList<Drift> foreign;
    // What the plan needs changed where nothing may be changed: a folder that is a link or
    // not a folder at all. A sync with any refuses to start.
    QStringList refused;
    bool manifestTrusted = false;

    qint64 sendBytes(const SitePlan& plan) const;
    bool isEmpty() const { return send.isEmpty() && remove.isEmpty(); }
};

// The one rule for taking a file off a site: a regular file (not a link, not a folder) with a
// name of the shape this application gives, in articles/ or images/ while that is a real
// folder; or, when `supportToo`, one of the files this application keeps in the remoteroot.
bool mayRemove(const SiteListing& listing, const QString& path, bool supportToo = false);

// The plan against what the server holds. A file is sent unless the manifest says it placed
// those very bytes there and the server still reports the size and time it recorded (or the
// plan sends it always). A whole plan's orphans are the files of articles/ and images/ that
// mayRemove allows and the plan does not hold; a part plan removes only what it names (and,
// asked to, every fragment). The index is sent whenever anything in articles/ changes, so
// that it stays newer than the folder. Without a manifest every file is sent and nothing
// counts as drift.
SiteChanges diffSite(const SitePlan& plan, const std::optional<SiteManifest>& manifest,
                     const SiteListing& listing);

// The index of articles the site holds once a part plan is carried out: the fragments in
// articles/ now, without those it removes, with those it sends.
QByteArray indexAfter(const SitePlan& plan, const SiteListing& listing);

// The manifest written before the uploads start: the files already in place as they are, the
// files about to be sent as pending (hash known, server state not yet), the ones about to be
// removed gone. A part plan keeps every other entry.
SiteManifest pendingManifest(const SitePlan& plan, const SiteChanges& changes,
                             const std::optional<SiteManifest>& manifest);

// The manifest once every file of the plan is in place: hashes from the plan, server state
// from a listing made afterwards, the placing store kept for files left as they were. A file
// the listing does not show stays pending. A part plan keeps every other entry.
SiteManifest completedManifest(const SitePlan& plan, const SiteChanges& changes,
                               const std::optional<SiteManifest>& manifest, const SiteListing& after);
