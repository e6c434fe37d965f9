#pragma once

#include "records/Changed.h"
#include "records/Records.h"
#include "records/Uuid.h"

#include <QString>
#include <optional>

// A support file of a blog: the page template, the style sheet or the server engine.
class File final
{
public:
    static inline const QString htmlName = QStringLiteral("index.html");
    static inline const QString cssName = QStringLiteral("styles.css");
    static inline const QString engineName = QStringLiteral("blogengine.php");

    File(Uuid id, Uuid blogId, QString name, QString text)
        : uuid(id), bloguuid(blogId), filename(std::move(name)), filetext(std::move(text))
    {
    }

    Uuid uuid;
    Uuid bloguuid;
    QString filename;
    QString filetext;                    // the template text as the user edits it
    std::optional<QString> filteredtext; // the text to upload, made before publishing
    Changed changed;
};
