/*
 * Tests the pure steps of publishing without a server. SitePlan::forBlog gathers every file the
 * site needs, each with its SHA-256, and converts each article's text at most once through the
 * shared RenderCache. articleIndexText orders the engine's index by the instant in each key.
 * SiteLayout::isOwnFileName decides which server names the application may treat as its own.
 * SiteManifest encodes and strictly decodes the record of what was sent. diffSite weighs a plan,
 * the last manifest and a server listing to decide what to send, keep, remove and report as drift.
 * pendingManifest and completedManifest record state before and after the uploads.
 */
#include "publish/RenderCache.h"
#include "publish/Rendering.h"
#include "publish/RssFeed.h"
#include "publish/SiteDiff.h"
#include "publish/SiteLayout.h"
#include "publish/SiteManifest.h"
#include "publish/SitePlan.h"
#include "records/File.h"
#include "records/Image.h"

#include "RenderFixtures.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

using namespace renderfixtures;

namespace {

// Each key is an article UUID followed by its publish instant: keyA in Z form, keyB with a +01:00
// offset.
const QString keyA = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301-2024-03-05T13:07:09Z");
const QString keyB = QStringLiteral("00000000-0000-4000-8000-000000000002-2024-03-06T09:00:00+01:00");
const QString imageName = QStringLiteral("Sunrise-over-hills-7A1E2C3D-4B5F-4A60-8B7C-9D0E1F2A3B4C");

// One record of the engine's index: the key padded to the common width.
QByteArray record(const QString& key)
{
    // Records are padded to 62 characters, the length of a key with an offset (36 + 1 + 25). A Z
    // key such as keyA is 57 characters and gets 5 spaces.
    return key.toLatin1().leftJustified(62, ' ') + '\n';
}

QByteArray withoutChannelDate(QByteArray feed)
{
    // Cuts the first pubDate element's content, taken as the channel's date, which differs between
    // two renders. The closing tag stays in place.
    const qsizetype start = feed.indexOf("<pubDate>");
    const qsizetype end = feed.indexOf("</pubDate>", start);
    feed.remove(start, end - start);
    return feed;
}

FilePtr preparedFile(const BlogPtr& blog, const QString& name, const QString& text)
{
    // filteredtext is set to the raw text as if the file had been prepared, which SitePlan
    // requires; compare the unprepared engine at 275.
    auto file = std::make_shared<File>(Uuid::create(), blog->uuid, name, text);
    file->filteredtext = text;
    return file;
}

TEST(SitePlanTest, HoldsEveryFileOfTheSiteAndConvertsEachTextOnce)
{
    // Fixing the zone keeps the rendered dates and keys the same on any machine.
    ScopedTimeZone zone("UTC");
    auto blog = makeBlog();
    blog->html = preparedFile(blog, File::htmlName, QStringLiteral("<html>page</html>"));
    blog->css = preparedFile(blog, File::cssName, QStringLiteral("body {}"));
    blog->engine = preparedFile(blog, File::engineName, QStringLiteral("<?php ?>"));
    // A text no other test converts, so the cache starts cold for it.
    const QString marker = QUuid::createUuid().toString();
    // keyA.left(36) is the bare UUID. The date equals keyA's instant, so the fragment's path is
    // exactly articles/ + keyA.
    auto first = addArticle(blog, keyA.left(36), QStringLiteral("First"),
                            QStringLiteral("Hello *") + marker + QStringLiteral("* IMAGEDIR/x"), utcDate(2024, 3, 5, 13, 7, 9));
    // The attached image makes the plan include images/ + imageName as its first file.
    first->images.append(std::make_shared<Image>(Uuid::create(), first->uuid, imageName, pngBytes("png")));
    // 08:00Z is the same instant as keyB's 09:00+01:00, but the plan writes the key in Z form, as
    // the expected path shows.
    auto second = addArticle(blog, keyB.left(36), QStringLiteral("Second"), QStringLiteral("It's ") + marker,
                             utcDate(2024, 3, 6, 8, 0, 0));

    // The cache is a process-wide singleton, so the test measures the change in its counter rather
    // than its absolute value.
    const quint64 before = RenderCache::instance().conversions();
    const SitePlan plan = SitePlan::forBlog(*blog);
    // The fragment and the feed both need each article's HTML, yet each markdown text is converted
    // only once.
    EXPECT_EQ(RenderCache::instance().conversions() - before, 2u) << "one conversion per article, not two";

    QStringList paths;
    for (const SitePlan::File& file : plan.files) {
        paths.append(file.path);
        EXPECT_EQ(file.sha256, sha256Hex(file.content())) << file.path.toStdString();
    }
    // The expected order is images first, then fragments in blog order, then styles, page, engine,
    // the index, and the feed last.
    EXPECT_EQ(paths, (QStringList{QStringLiteral("images/") + imageName, QStringLiteral("articles/") + keyA,
                                  QStringLiteral("articles/00000000-0000-4000-8000-000000000002-2024-03-06T08:00:00Z"),
                                  QStringLiteral("styles.css"), QStringLiteral("index.html"),
                                  QStringLiteral("blogengine.php"), SiteLayout::indexName,
                                  QStringLiteral("rss.xml")}));
    EXPECT_EQ(plan.files.at(0).content(), pngBytes("png"));
    EXPECT_EQ(plan.files.at(1).bytes, articleFragmentUtf8(*blog, *first));
    EXPECT_EQ(plan.files.at(1).article, first);
    EXPECT_EQ(plan.files.at(2).bytes, articleFragmentUtf8(*blog, *second));
    EXPECT_EQ(plan.files.at(5).bytes, QByteArray("<?php ?>"));
    // The feed is compared with its channel date removed, since it is rendered at a different
    // moment than rssUtf8.
    EXPECT_EQ(withoutChannelDate(plan.files.at(7).bytes), withoutChannelDate(rssUtf8(*blog)));
    // The second article (6 March) is newer, so it comes before the first. Each key is written in
    // Z form under a one-line header.
    EXPECT_EQ(plan.files.at(6).bytes,
              QByteArray("scrivlet-articles-index 1\n") +
                  record(QStringLiteral("00000000-0000-4000-8000-000000000002-2024-03-06T08:00:00Z")) + record(keyA));

    // The next run converts nothing that did not change.
    const quint64 again = RenderCache::instance().conversions();
    // Only the second article's markdown changes, so only it is converted again.
    second->markdowntext += QStringLiteral(" edited");
    SitePlan::forBlog(*blog);
    EXPECT_EQ(RenderCache::instance().conversions() - again, 1u);
}

TEST(SitePlanTest, AnUnpreparedSupportFileStopsThePlan)
{
    auto blog = makeBlog();
    blog->html = preparedFile(blog, File::htmlName, QStringLiteral("x"));
    blog->css = preparedFile(blog, File::cssName, QStringLiteral("x"));
    blog->engine = std::make_shared<File>(Uuid::create(), blog->uuid, File::engineName, QStringLiteral("x"));
    // The engine has no filteredtext, and building the plan throws instead of publishing it
    // unprepared.
    EXPECT_THROW(SitePlan::forBlog(*blog), std::exception);
}

TEST(SitePlanTest, IndexIsNewestFirstByTheInstantInTheKey)
{
    // The UUID lacks its last digit; each key below appends 1, 2 or 3 to complete it.
    const QString uuid = QStringLiteral("00000000-0000-4000-8000-00000000000");
    // 10:00+02:00 is 08:00Z: older than 09:00Z although it sorts later as text.
    const QByteArray text = articleIndexText({uuid + QStringLiteral("1-2024-01-01T10:00:00+02:00"),
                                              uuid + QStringLiteral("2-2024-01-01T09:00:00Z"),
                                              uuid + QStringLiteral("3-2024-01-01T09:00:00Z")});
    // Keys 2 and 3 share an instant and come out as 3 then 2. Key 1 is oldest despite its later
    // clock time.
    EXPECT_EQ(text, QByteArray("scrivlet-articles-index 1\n") + record(uuid + QStringLiteral("3-2024-01-01T09:00:00Z")) +
                        record(uuid + QStringLiteral("2-2024-01-01T09:00:00Z")) +
                        record(uuid + QStringLiteral("1-2024-01-01T10:00:00+02:00")));
}

TEST(SiteLayoutTest, OnlyTheApplicationsOwnNameShapesCount)
{
    const struct
    {
        const char* path;
        bool own;
    } cases[] = {
        {"articles/3F2504E0-4F89-41D3-9A0C-0305E82C3301-2024-03-05T13:07:09Z", true},
        {"articles/3F2504E0-4F89-41D3-9A0C-0305E82C3301-2024-03-05T13:07:09-05:30", true},
        {"articles/3f2504e0-4f89-41d3-9a0c-0305e82c3301-2024-03-05T13:07:09Z", false},
        {"articles/.3F2504E0-4F89-41D3-9A0C-0305E82C3301-2024-03-05T13:07:09Z.upload-0a1b2c3d", false},
        {"articles/3F2504E0-4F89-41D3-9A0C-0305E82C3301-2024-03-05T13:07:09Z.bak", false},
        {"articles/notes.txt", false},
        {"articles/sub/3F2504E0-4F89-41D3-9A0C-0305E82C3301-2024-03-05T13:07:09Z", false},
        {"images/Sunrise-over-hills-7A1E2C3D-4B5F-4A60-8B7C-9D0E1F2A3B4C", true},
        {"images/-7A1E2C3D-4B5F-4A60-8B7C-9D0E1F2A3B4C", true},
        {"images/logo.png", false},
        {"images/.Sunrise-7A1E2C3D-4B5F-4A60-8B7C-9D0E1F2A3B4C.upload-00000001", false},
        {"images/shared/Sunrise-7A1E2C3D-4B5F-4A60-8B7C-9D0E1F2A3B4C", false},
        {"index.html", false},
        {"other/Sunrise-7A1E2C3D-4B5F-4A60-8B7C-9D0E1F2A3B4C", false},
    };
    // The cases show the rule. An article counts only with an uppercase UUID and a Z or offset
    // date directly under articles/. An image counts with any prefix, even an empty one, before
    // -UUID directly under images/. Lowercase UUIDs, hidden .upload temporaries, extra suffixes,
    // subfolders and other folders do not count.
    for (const auto& c : cases) {
        EXPECT_EQ(SiteLayout::isOwnFileName(QString::fromLatin1(c.path)), c.own) << c.path;
    }
}

TEST(SiteManifestTest, RoundTripsAndRejectsAnythingElse)
{
    SiteManifest manifest;
    manifest.entries.insert(QStringLiteral("articles/") + keyA,
                            {sha256Hex("a"), 1, 1, 1700000000, QStringLiteral("6B1C3F2A-0000-4000-8000-00000000A11C")});
    // A server size and time of -1 mark the entry as pending, as isPending confirms below.
    manifest.entries.insert(QStringLiteral("rss.xml"), {sha256Hex("feed"), 4, -1, -1, {}});
    // Names that need escaping in the file.
    manifest.entries.insert(QStringLiteral("images/a \"quoted\" back\\slash\ttab \u00e9t\u00e9 \U0001F426"),
                            {sha256Hex("img"), 3, 3, 1700000001, {}});
    // The round trip must keep every field, including names with quotes, backslashes, tabs and
    // non-ASCII characters.
    const std::optional<SiteManifest> back = SiteManifest::decode(manifest.encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->entries, manifest.entries);
    EXPECT_TRUE(back->entries.value(QStringLiteral("rss.xml")).isPending());
    // A manifest with no entries also round-trips.
    EXPECT_TRUE(SiteManifest::decode(SiteManifest().encode()).has_value());

    const QByteArray hash = sha256Hex("a");
    auto one = [&](const QByteArray& entry) -> QByteArray {
        return "{\"format\":\"scrivlet-site-manifest\",\"version\":1,\"files\":[" + entry + "]}";
    };
    // Each input must be rejected. The list covers non-JSON, a wrong format or version, a missing
    // files array, absolute or escaping paths, a short hash, negative or fractional sizes, a
    // wrongly typed extra field, a missing serverMtime, a duplicate path and a bare number.
    const QByteArray garbage[] = {
        "",
        "{",
        "\x00\xff\xfe garbage",
        "[]",
        "{\"format\":\"other\",\"version\":1,\"files\":[]}",
        "{\"format\":\"scrivlet-site-manifest\",\"version\":2,\"files\":[]}",
        "{\"format\":\"scrivlet-site-manifest\",\"version\":1}",
        one("{\"path\":\"../etc/passwd\",\"sha256\":\"" + hash + "\",\"size\":1,\"serverSize\":1,\"serverMtime\":1}"),
        one("{\"path\":\"/abs\",\"sha256\":\"" + hash + "\",\"size\":1,\"serverSize\":1,\"serverMtime\":1}"),
        one("{\"path\":\"rss.xml\",\"sha256\":\"abc\",\"size\":1,\"serverSize\":1,\"serverMtime\":1}"),
        one("{\"path\":\"rss.xml\",\"sha256\":\"" + hash + "\",\"size\":-4,\"serverSize\":1,\"serverMtime\":1}"),
        one("{\"path\":\"rss.xml\",\"sha256\":\"" + hash + "\",\"size\":1.5,\"serverSize\":1,\"serverMtime\":1}"),
        one("{\"path\":\"rss.xml\",\"sha256\":\"" + hash + "\",\"size\":1,\"serverSize\":1,\"serverMtime\":1,\"store\":5}"),
        one("{\"path\":\"rss.xml\",\"sha256\":\"" + hash + "\",\"size\":1,\"serverSize\":1}"),
        one("{\"path\":\"rss.xml\",\"sha256\":\"" + hash + "\",\"size\":1,\"serverSize\":1,\"serverMtime\":1}," +
            "{\"path\":\"rss.xml\",\"sha256\":\"" + hash + "\",\"size\":1,\"serverSize\":1,\"serverMtime\":1}"),
        "7",
    };
    for (const QByteArray& bytes : garbage) {
        EXPECT_FALSE(SiteManifest::decode(bytes).has_value()) << bytes.constData();
    }
    // A manifest cut off half-way is garbage too.
    const QByteArray whole = manifest.encode();
    // A manifest cut off half-way must not be accepted as valid.
    EXPECT_FALSE(SiteManifest::decode(whole.left(whole.size() / 2)).has_value());
}

// A small site by hand: an image, two fragments, the index and the feed.
struct DiffCase
{
    // The files to be published, in order; the diff reports them by index.
    SitePlan plan;
    // What the last run recorded, seeded to match the listing exactly.
    SiteManifest manifest;
    // What the server holds now, keyed by path relative to the root.
    SiteListing listing;

    DiffCase()
    {
        const std::tuple<QString, SitePlan::Kind, QByteArray> files[] = {
            {QStringLiteral("images/") + imageName, SitePlan::Kind::Image, QByteArray("img")},
            {QStringLiteral("articles/") + keyA, SitePlan::Kind::Article, QByteArray("fragment a")},
            {QStringLiteral("articles/") + keyB, SitePlan::Kind::Article, QByteArray("fragment b")},
            {SiteLayout::indexName, SitePlan::Kind::Index, QByteArray("index")},
            {SiteLayout::feedName, SitePlan::Kind::Feed, QByteArray("feed")}};
        for (const auto& [path, kind, bytes] : files) {
            SitePlan::File file;
            file.path = path;
            file.kind = kind;
            file.bytes = bytes;
            // The manifest below takes each sha256 from plan.files, so that hash comes from the
            // plan.
            plan.add(file);
        }
        // Everything in place as the manifest recorded it.
        listing.entries.insert(QStringLiteral("articles"), {SiteListing::Kind::Folder, 4096, 1});
        listing.entries.insert(QStringLiteral("images"), {SiteListing::Kind::Folder, 4096, 1});
        // Each file gets its own time, 1700000001 and up. The manifest's serverMtime equals the
        // listing's mtime, so the untouched site shows no drift.
        qint64 time = 1700000000;
        for (const SitePlan::File& file : plan.files) {
            manifest.entries.insert(file.path, {file.sha256, file.bytes.size(), file.bytes.size(), ++time, {}});
            listing.entries.insert(file.path, {SiteListing::Kind::File, file.bytes.size(), time});
        }
    }

    QStringList sent(const SiteChanges& changes) const
    {
        QStringList paths;
        // send holds indexes into plan.files rather than paths.
        for (const qsizetype i : changes.send) {
            paths.append(plan.files.at(i).path);
        }
        return paths;
    }
};

QString drift(const SiteChanges& changes)
{
    QStringList out;
    for (const SiteChanges::Drift& d : changes.drift) {
        // Renders each drift entry as "path edited" or "path removed", adding " (orphan)" when
        // that path is being removed.
        out.append(d.path + (d.what == SiteChanges::Drift::What::Edited ? QStringLiteral(" edited")
                                                                         : QStringLiteral(" removed")) +
                   (d.removing ? QStringLiteral(" (orphan)") : QString()));
    }
    return out.join(QStringLiteral(", "));
}

TEST(SiteDiffTest, SendsOnlyWhatDiffersAndReportsChangesMadeOnTheServer)
{
    const QString a = QStringLiteral("articles/") + keyA;
    const QString b = QStringLiteral("articles/") + keyB;
    const QString image = QStringLiteral("images/") + imageName;
    const QString orphan = QStringLiteral("articles/11111111-2222-4333-8444-555555555555-2023-01-01T00:00:00Z");
    const QString orphanImage = QStringLiteral("images/old-11111111-2222-4333-8444-555555555555");
    const QString index = SiteLayout::indexName;
    const QString feed = SiteLayout::feedName;

    const struct
    {
        const char* name;
        std::function<void(DiffCase&)> change;
        QStringList send;
        QStringList remove;
        QString drift;
        // Cases that set this to false pass no manifest at all.
        bool useManifest = true;
    } cases[] = {
        {"unchanged site", [](DiffCase&) {}, {}, {}, {}},
        {"one fragment edited locally: it and the index",
         [&](DiffCase& c) {
             // Only the fragment's hash changes, yet the index is sent too. Any fragment sent
             // brings the index with it, which the feed-only case does not.
             c.plan.files[1].sha256 = sha256Hex("new a");
         },
         {a, index}, {}, {}},
        {"feed changed: only the feed", [&](DiffCase& c) { c.plan.files[4].sha256 = sha256Hex("new feed"); },
         {feed}, {}, {}},
        {"image lost on the server comes back",
         [&](DiffCase& c) { c.listing.entries.remove(image); }, {image}, {}, image + QStringLiteral(" removed")},
        {"fragment edited on the server: sent again and reported",
         [&](DiffCase& c) { c.listing.entries[b].mtime += 60; }, {b, index}, {},
         b + QStringLiteral(" edited")},
        {"same size, other time also counts as edited", [&](DiffCase& c) { c.listing.entries[feed].mtime -= 1; },
         {feed}, {}, feed + QStringLiteral(" edited")},
        {"a folder where a fragment was: sent, reported removed",
         [&](DiffCase& c) { c.listing.entries[a].kind = SiteListing::Kind::Folder; }, {a, index}, {},
         a + QStringLiteral(" removed")},
        {"pending entry from an interrupted run: sent, no drift",
         [&](DiffCase& c) { c.manifest.entries[a].serverMtime = -1; }, {a, index}, {}, {}},
        {"no manifest: everything is sent, nothing is drift",
         [&](DiffCase& c) { c.listing.entries[b].mtime += 60; }, {image, a, b, index, feed}, {}, {}, false},
        {"orphan fragment and image of our shape are removed, the index follows",
         [&](DiffCase& c) {
             // Names of the application's shape that are missing from the plan are orphans: they
             // are removed, and the index is resent.
             c.listing.entries.insert(orphan, {SiteListing::Kind::File, 10, 5});
             c.listing.entries.insert(orphanImage, {SiteListing::Kind::File, 10, 5});
         },
         {index}, {orphan, orphanImage}, {}},
        {"an orphan edited since it was sent is reported before it goes",
         [&](DiffCase& c) {
             // The manifest recorded time 5 but the server now shows 6, so the orphan is reported
             // as edited before removal.
             c.listing.entries.insert(orphan, {SiteListing::Kind::File, 10, 6});
             c.manifest.entries.insert(orphan, {sha256Hex("o"), 10, 10, 5, {}});
         },
         {index}, {orphan}, orphan + QStringLiteral(" edited (orphan)")},
        {"foreign files, subfolders, links and temporary files stay",
         [&](DiffCase& c) {
             // Foreign names, folders or links in an orphan's place, and upload temporaries are
             // all left alone.
             c.listing.entries.insert(QStringLiteral("articles/README"), {SiteListing::Kind::File, 10, 5});
             c.listing.entries.insert(QStringLiteral("articles/drafts"), {SiteListing::Kind::Folder, 10, 5});
             c.listing.entries.insert(orphan, {SiteListing::Kind::Folder, 10, 5});
             c.listing.entries.insert(orphanImage, {SiteListing::Kind::Link, 10, 5});
             c.listing.entries.insert(QStringLiteral("articles/.") + keyA + QStringLiteral(".upload-0000abcd"),
                                      {SiteListing::Kind::File, 10, 5});
             c.listing.entries.insert(QStringLiteral("images/logo.png"), {SiteListing::Kind::File, 10, 5});
         },
         {}, {}, {}},
        {"nothing is removed through a linked images folder",
         [&](DiffCase& c) {
             // With images/ listed as a link, nothing beneath it is removed, even a name of the
             // application's shape.
             c.listing.entries[QStringLiteral("images")].kind = SiteListing::Kind::Link;
             c.listing.entries.insert(orphanImage, {SiteListing::Kind::File, 10, 5});
         },
         {}, {}, {}},
    };
    // Each case starts from a fresh, fully consistent site and changes one thing.
    for (const auto& c : cases) {
        DiffCase site;
        c.change(site);
        const std::optional<SiteManifest> manifest =
            c.useManifest ? std::optional<SiteManifest>(site.manifest) : std::nullopt;
        const SiteChanges changes = diffSite(site.plan, manifest, site.listing);
        EXPECT_EQ(site.sent(changes), c.send) << c.name;
        EXPECT_EQ(changes.remove.keys(), c.remove) << c.name;
        EXPECT_EQ(drift(changes), c.drift) << c.name;
        // Between them, send and same account for every planned file.
        EXPECT_EQ(changes.send.size() + changes.same.size(), site.plan.files.size()) << c.name;
    }
}

TEST(SiteDiffTest, ManifestsBeforeAndAfterTheUploads)
{
    DiffCase site;
    site.plan.files[1].sha256 = sha256Hex("new a");
    const SiteChanges changes = diffSite(site.plan, site.manifest, site.listing);
    // The pending manifest holds a's new hash marked pending and copies untouched entries such as
    // the feed unchanged.
    const SiteManifest pending = pendingManifest(site.plan, changes, site.manifest);
    const QString a = QStringLiteral("articles/") + keyA;
    EXPECT_TRUE(pending.entries.value(a).isPending());
    EXPECT_EQ(pending.entries.value(a).sha256, sha256Hex("new a"));
    EXPECT_EQ(pending.entries.value(SiteLayout::feedName), site.manifest.entries.value(SiteLayout::feedName));

    // Interrupted after the pending manifest: the next run sends the fragment again and
    // reports nothing, whatever the server holds now.
    site.listing.entries[a].mtime += 30;
    // A pending entry forces a's resend without drift, even though its server time has moved by
    // 30.
    const SiteChanges next = diffSite(site.plan, pending, site.listing);
    EXPECT_EQ(site.sent(next), (QStringList{a, SiteLayout::indexName}));
    EXPECT_TRUE(next.drift.isEmpty());

    // The completed manifest takes a's serverMtime from the listing, after which the same plan and
    // listing need nothing.
    const SiteManifest done = completedManifest(site.plan, diffSite(site.plan, pending, site.listing), pending, site.listing);
    EXPECT_FALSE(done.entries.value(a).isPending());
    EXPECT_EQ(done.entries.value(a).serverMtime, site.listing.entries.value(a).mtime);
    EXPECT_TRUE(diffSite(site.plan, done, site.listing).isEmpty());
}

} // namespace
