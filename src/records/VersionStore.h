// Earlier versions of articles in the history file: keeping, reading and thinning them.
#pragma once

#include "records/DateTime.h"
#include "records/Uuid.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class HistoryFile;

// Earlier versions of articles in the history file: keeping, reading and thinning them.
class VersionStore final
{
    Q_DISABLE_COPY_MOVE(VersionStore)

public:
    struct Version
    {
        qint64 id = 0;
        DateTime savedAt;
        QString title;
        QString author;
        DateTime publisheddate;
        int words = 0;
        int added = 0;   // characters added since the version before
        int removed = 0; // characters removed since the version before
    };

    // What a version keeps of an article, and when it was saved.
    struct Pending
    {
        Uuid uuid;
        QString title;
        QString author;
        QString markdowntext;
        DateTime publisheddate;
        DateTime at;
    };

    // A snapshot every so many versions bounds the work of reading any one version.
    static constexpr int snapshotInterval = 32;

    explicit VersionStore(HistoryFile& file) : m_file(file) {}

    // Keeps the article as its newest version unless it equals the newest one already kept.
    // Never throws: a failure is logged.
    void keep(const Pending& article);
    // The article's versions, newest first (metadata only). Throws StoreError.
    QList<Version> versions(const Uuid& article);
    // The Markdown text of one version. Throws StoreError.
    QString versionText(qint64 versionId);
    // Applies the thinning schedule to every article's versions at the instant `now`.
    void thin(DateTime now);

private:
    struct Latest
    {
        bool known = false;
        qint64 contentId = 0;
        int depth = 0;
        QByteArray hash;
        QString text;
        QString title;
        QString author;
        double publisheddate = 0;
    };

    Latest& latestOf(const Uuid& article);
    QByteArray contentText(qint64 contentId);
    // Inside a transaction: the stored text `next` refers to, shared or written anew.
    void storeContent(const Pending& article, const QByteArray& text, const Latest& latest, Latest& next);
    void insertVersion(const Pending& article, const Latest& latest, const Latest& next);
    void thinArticle(const Uuid& article, double now);

    HistoryFile& m_file;
    // The newest version of each article, as far as known; guarded by the file's mutex.
    QHash<Uuid, Latest> m_latest;
    quint64 m_generation = 0;
};
