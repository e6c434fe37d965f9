#pragma once

#include <QString>
#include <optional>

// The texts delivered with the application (templates and help files), looked up by their
// full file name. Tests can point the lookup at a folder instead of the compiled-in set.
namespace Resources {

enum class Status { Found, Missing, Unreadable };

struct Text
{
    Status status = Status::Missing;
    QString text;  // when Found
    QString error; // the read error's description when Unreadable
};

// Reads the resource `name` as UTF-8 text.
Text read(const QString& name);

// Where the resource `name` is, or nothing when it does not exist.
std::optional<QString> locate(const QString& name);

// Redirects every lookup to `folder` (an empty string restores the compiled-in resources).
void setFolder(const QString& folder);

} // namespace Resources
