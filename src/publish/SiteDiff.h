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
    QMap<QString, qint64> remove; // orphans: path → size on the server
    QList<qsizetype> same;       // on the server as the plan has them
    QList<Drift> drift;          // changed on the server since this application placed them
    bool manifestTrusted = false;

    qint64 sendBytes(const SitePlan& plan) const;
    bool isEmpty() const { return send.isEmpty() && remove.isEmpty(); }
};

// The plan against what the server holds. A file is sent unless the manifest says it placed
// those very bytes there and the server still reports the size and time it recorded. Orphans
// are regular files in articles/ and images/ (both real folders, not links) with a name of the
// shape this application gives, that the plan does not hold; nothing else is ever removed.
// The index is sent whenever anything in articles/ changes, so that it stays newer than the
// folder. Without a manifest every file is sent and nothing counts as drift.
SiteChanges diffSite(const SitePlan& plan, const std::optional<SiteManifest>& manifest,
                     const SiteListing& listing);

// The manifest written before the uploads start: the files already in place as they are, the
// files about to be sent as pending (hash known, server state not yet).
SiteManifest pendingManifest(const SitePlan& plan, const SiteChanges& changes,
                             const std::optional<SiteManifest>& manifest);

// The manifest once every file of the plan is in place: hashes from the plan, server state
// from a listing made afterwards. A file the listing does not show stays pending.
SiteManifest completedManifest(const SitePlan& plan, const SiteListing& after);
