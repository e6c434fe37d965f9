#pragma once

#include <QByteArray>
#include <QString>

class Image;

// What may be placed in a blog's images/ folder, on the server and in the preview. The folder
// is served by the user's web server, so a name that the server would hide, execute or
// refuse, and bytes that are no image, never get there: archive import refuses them and every
// upload into images/ checks them again. Names the application forms ("<title>-<UUID>") and
// the images it encodes always pass.
namespace ImageCheck {

// Longest name, in UTF-8 bytes, that a server file system takes.
constexpr int maxNameBytes = 255;

// The most pixels a picture taken into an article may have (a 40-megapixel camera's frame);
// a bigger one would take several hundred megabytes to decode and encode.
constexpr qint64 maxPixels = 40000000;

// Why a picture of `width` × `height` pixels is too big to take in; empty when it is not.
QString sizeProblem(qint64 width, qint64 height);

// Why the name may not be an image file name; empty when it may.
QString nameProblem(const QString& name);
// Why the bytes are not a PNG, JPEG or GIF file; empty when they are.
QString bytesProblem(const QByteArray& bytes);
// Whether a JPEG file holds its picture and nothing else: a JFIF header, its tables, frames
// and scans, no EXIF, XMP, colour profile or comment, and nothing after its end. Encoding its
// picture again would give such a file too, only one more generation of loss away.
bool isPlainJpeg(const QByteArray& bytes);
// Both checks for one image, the name's problem first; empty when it may be placed.
QString problem(const QString& name, const QByteArray& bytes);

// The name as it may appear in a message: control characters as "?", at most 64 characters.
QString shownName(const QString& name);

// Throws Error naming the image and the problem unless the image, of these bytes, may be
// placed in images/.
void require(const Image& image, const QByteArray& bytes);

} // namespace ImageCheck
