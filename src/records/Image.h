#pragma once

#include "records/Records.h"
#include "records/Uuid.h"

#include <QByteArray>
#include <QString>

// One image file used by an article; its name is the file name on the server.
class Image final
{
public:
    Image(Uuid id, Uuid articleId, QString fileName, QByteArray bytes)
        : uuid(id), articleuuid(articleId), name(std::move(fileName)), imagedata(std::move(bytes))
    {
    }

    Uuid uuid;
    Uuid articleuuid;
    QString name;
    QByteArray imagedata;
};
