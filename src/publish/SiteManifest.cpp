/*
 * Writes a site manifest as JSON and reads it back. encode builds the text by hand, entries in
 * path order and keys alphabetical, leaving out an empty store. decode parses with QJsonDocument
 * and rejects the whole manifest on a wrong format name or version or on the first bad entry, so
 * callers get every entry or nothing.
 */
#include "publish/SiteManifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

const QString formatName = QStringLiteral("scrivlet-site-manifest");

// Lower-case only, as QByteArray::toHex produces. Empty text passes; decode checks the length of
// 64 separately.
bool isHex(const QByteArray& text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// A relative path inside the site: no empty, "." or ".." part, no leading slash.
bool isSitePath(const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    // "a//b", "a/" and "/a" each split into an empty part, so all three are refused.
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

// A whole number that JSON carried exactly.
std::optional<qint64> wholeNumber(const QJsonValue& value, qint64 smallest)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // The round trip through qint64 rejects fractions (2.5 becomes 2, which differs). The cap
    // stays below 2^53, so every accepted value is an integer a double holds exactly and the cast
    // cannot overflow.
    if (number != static_cast<double>(static_cast<qint64>(number)) || number < smallest || number > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

} // namespace

namespace {

void appendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static const char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

} // namespace

// Written out directly, in the layout QJsonDocument gives it: the manifest is written twice
// in every publishing run, and building a JSON tree of every file cost more than the rest
// of a run that sends one article.
QByteArray SiteManifest::encode() const
{
    QByteArray out;
    // A rough guess at an entry's text size, to spare reallocations on large sites.
    out.reserve(64 + entries.size() * 200);
    out += "{\n    \"files\": [";
    bool first = true;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "        {\n            \"path\": ";
        appendJsonString(out, it.key());
        out += ",\n            \"serverMtime\": ";
        out += QByteArray::number(it->serverMtime);
        out += ",\n            \"serverSize\": ";
        out += QByteArray::number(it->serverSize);
        out += ",\n            \"sha256\": ";
        appendJsonString(out, QString::fromLatin1(it->sha256));
        out += ",\n            \"size\": ";
        out += QByteArray::number(it->size);
        if (!it->store.isEmpty()) {
            out += ",\n            \"store\": ";
            appendJsonString(out, it->store);
        }
        out += "\n        }";
    }
    // An empty manifest gives "files": [] on one line.
    out += first ? "]" : "\n    ]";
    out += ",\n    \"format\": ";
    appendJsonString(out, formatName);
    out += ",\n    \"version\": ";
    out += QByteArray::number(version);
    out += "\n}\n";
    return out;
}

std::optional<SiteManifest> SiteManifest::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != formatName ||
        wholeNumber(root.value(QStringLiteral("version")), 0) != std::optional<qint64>(version) ||
        !root.value(QStringLiteral("files")).isArray()) {
        return std::nullopt;
    }
    SiteManifest manifest;
    for (const QJsonValue& value : root.value(QStringLiteral("files")).toArray()) {
        // toObject gives an empty object for a non-object, whose fields read as missing; the
        // isObject test below refuses it anyway.
        const QJsonObject file = value.toObject();
        const QString path = file.value(QStringLiteral("path")).toString();
        const QByteArray hash = file.value(QStringLiteral("sha256")).toString().toLatin1();
        const std::optional<qint64> size = wholeNumber(file.value(QStringLiteral("size")), 0);
        // The smallest allowed value is -1 for server state, so pending entries written by
        // pendingManifest read back as pending.
        const std::optional<qint64> serverSize = wholeNumber(file.value(QStringLiteral("serverSize")), -1);
        const std::optional<qint64> serverMtime = wholeNumber(file.value(QStringLiteral("serverMtime")), -1);
        if (!value.isObject() || !isSitePath(path) || hash.size() != 64 || !isHex(hash) || !size ||
            !serverSize || !serverMtime || manifest.entries.contains(path)) {
            return std::nullopt;
        }
        const QJsonValue store = file.value(QStringLiteral("store"));
        // A missing store reads as empty; any non-string value, null included, is refused.
        if (!store.isUndefined() && !store.isString()) {
            return std::nullopt;
        }
        manifest.entries.insert(path, Entry{hash, *size, *serverSize, *serverMtime, store.toString()});
    }
    return manifest;
}
