/*
 * Loads a help document's bundled text: it logs only an unreadable resource and returns nothing
 * for a missing one.
 */
#include "records/Doc.h"

#include "platform/DebugLog.h"
#include "platform/Resources.h"

std::optional<QString> Doc::loadText() const
{
    const Resources::Text resource = Resources::read(filename);
    switch (resource.status) {
    case Resources::Status::Found:
        return resource.text;
    case Resources::Status::Unreadable:
        debugLog(QStringLiteral("Error getting file ") + filename + QStringLiteral(": ") +
                 resource.error);
        return std::nullopt;
    // A missing resource falls through to the shared empty return without logging.
    case Resources::Status::Missing:
        break;
    }
    return std::nullopt;
}
