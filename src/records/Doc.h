#pragma once

#include <QString>
#include <optional>

// A help document listed in the outline: a text delivered with the application or a web page.
class Doc final
{
public:
    Doc(QString label, QString file) : name(std::move(label)), filename(std::move(file)) {}

    // The whole text of the resource named `filename`; nothing when there is no such resource
    // (silently) or it cannot be read (logged).
    std::optional<QString> loadText() const;

    QString name;
    QString filename;
};
