#pragma once

#include "records/Base64.h"
#include "records/BlogArchive.h"
#include "records/JsonStream.h"
#include "records/Records.h"
#include "records/Uuid.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>
#include <vector>

// Reads an archive's text as it arrives, in pieces, and hands over its records one at a time,
// each checked as a whole archive's would be: every image of an article, then the article,
// and at the end the blog with its settings and support files. Only the record being read is
// held, so neither the text nor all the pictures need to be in memory at once. Members may
// come in any order within their object; unknown ones are passed over.
class ArchiveReader final : private JsonStream::Handler
{
public:
    // Where the records go, in the order the archive holds them.
    class Records
    {
    public:
        virtual ~Records() = default;
        virtual void image(ImagePtr image) = 0; // of the article handed over next
        virtual void article(ArticlePtr article) = 0;
        // Last: the blog's settings and support files (its articles are not added to it).
        virtual void blog(const BlogPtr& blog) = 0;
    };

    ArchiveReader(Records& records, BlogArchive::Identities identities);

    // Both throw ArchiveError when the text is no valid archive, or what `records` throws.
    void feed(const char* data, qsizetype size);
    void finish();

private:
    enum class Role : quint8 { Root, Articles, Article, Images, Image, Plain };
    struct Frame
    {
        Role role = Role::Plain;
        bool array = false;
        QJsonObject object;
        QJsonArray elements;
        QString key; // of the member being read
    };

    void beginObject() override;
    void beginArray() override;
    void end() override;
    void key(const QString& name) override;
    void value(const QJsonValue& scalar) override;
    bool streamsString() override;
    void stringPiece(const char* utf8, qsizetype size) override;
    void stringEnd() override;

    void begin(bool object);
    Role roleOfNext(bool object) const;
    static void refuseOtherThanObjectsIn(Role list);
    static void insert(Frame& frame, const QJsonValue& value);
    ImagePtr readImage(const QJsonObject& object);
    ArticlePtr readArticle(const QJsonObject& object);
    void readBlog(const QJsonObject& object);

    Records& m_records;
    BlogArchive::Identities m_identities;
    JsonStream m_json;
    std::vector<Frame> m_frames;
    BlogPtr m_blog;
    Uuid m_articleId; // the fresh identity of the article being read
    Base64::Decoder m_decoder;
    std::optional<QByteArray> m_imageData; // of the image being read; nothing when not Base64
};
