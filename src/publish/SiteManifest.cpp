#include "publish/SiteManifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

const QString formatName = QStringLiteral("scrivlet-site-manifest");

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
    if (number != static_cast<double>(static_cast<qint64>(number)) || number < smallest || number > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

} // namespace

QByteArray SiteManifest::encode() const
{
    QJsonArray files;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        QJsonObject file;
        file.insert(QStringLiteral("path"), it.key());
        file.insert(QStringLiteral("sha256"), QString::fromLatin1(it->sha256));
        file.insert(QStringLiteral("size"), static_cast<double>(it->size));
        file.insert(QStringLiteral("serverSize"), static_cast<double>(it->serverSize));
        file.insert(QStringLiteral("serverMtime"), static_cast<double>(it->serverMtime));
        files.append(file);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), formatName);
    root.insert(QStringLiteral("version"), version);
    root.insert(QStringLiteral("files"), files);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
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
        const QJsonObject file = value.toObject();
        const QString path = file.value(QStringLiteral("path")).toString();
        const QByteArray hash = file.value(QStringLiteral("sha256")).toString().toLatin1();
        const std::optional<qint64> size = wholeNumber(file.value(QStringLiteral("size")), 0);
        const std::optional<qint64> serverSize = wholeNumber(file.value(QStringLiteral("serverSize")), -1);
        const std::optional<qint64> serverMtime = wholeNumber(file.value(QStringLiteral("serverMtime")), -1);
        if (!value.isObject() || !isSitePath(path) || hash.size() != 64 || !isHex(hash) || !size ||
            !serverSize || !serverMtime || manifest.entries.contains(path)) {
            return std::nullopt;
        }
        manifest.entries.insert(path, Entry{hash, *size, *serverSize, *serverMtime});
    }
    return manifest;
}
