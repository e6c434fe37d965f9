/*
 * Checks images before they go into a blog's images folder. A name is tested for emptiness, a
 * leading dot, path separators, control characters, byte length and extensions a server executes.
 * The bytes are tested for a PNG, JPEG or GIF signature. problem runs the name test first and the
 * bytes test only when the name passes, and require turns any answer into an Error. Apart from
 * these, sizeProblem bounds the pixel count and isPlainJpeg walks a JPEG's segments to see that
 * only picture data is there.
 */
#include "records/ImageCheck.h"

#include "platform/Error.h"
#include "records/Image.h"

#include <QStringList>

namespace ImageCheck {

namespace {

// Extensions a web server may hand to an interpreter instead of serving the file.
const QStringList& executedExtensions()
{
    static const QStringList extensions = {
        QStringLiteral("php"), QStringLiteral("phtml"), QStringLiteral("phar"),
        QStringLiteral("cgi"), QStringLiteral("pl"),    QStringLiteral("py"),
        QStringLiteral("sh"),  QStringLiteral("asp"),   QStringLiteral("jsp")};
    return extensions;
}

} // namespace

QString shownName(const QString& name)
{
    QString shown;
    // Only the first 64 characters are copied. A 70-character name comes out as 64 characters
    // followed by "…".
    for (const QChar c : name.left(64)) {
        shown.append(c.category() == QChar::Other_Control ? QChar(u'?') : c);
    }
    return name.size() > 64 ? shown + QStringLiteral("…") : shown;
}

QString sizeProblem(qint64 width, qint64 height)
{
    // The product is taken in qint64. For example, 8000 × 6000 = 48,000,000 exceeds the limit and
    // reports "48.0 megapixels; at most 40 megapixels".
    if (width * height <= maxPixels) {
        return QString();
    }
    return QStringLiteral("The picture is %1 × %2 pixels (%3 megapixels); at most %4 megapixels "
                          "can be inserted.")
        .arg(width)
        .arg(height)
        .arg(QString::number(double(width) * double(height) / 1e6, 'f', 1))
        .arg(maxPixels / 1000000);
}

QString nameProblem(const QString& name)
{
    if (name.isEmpty()) {
        return QStringLiteral("the name is empty");
    }
    if (name.startsWith(QLatin1Char('.'))) {
        // Also "." and "..": hidden files (".htaccess") configure the web server.
        return QStringLiteral("the name begins with \".\"");
    }
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        return QStringLiteral("the name holds a path separator");
    }
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control) {
            return QStringLiteral("the name holds a control character");
        }
    }
    // The limit is on UTF-8 bytes, not characters. 100 characters of three bytes each make 300
    // bytes and fail.
    const qsizetype bytes = name.toUtf8().size();
    if (bytes > maxNameBytes) {
        return QStringLiteral("the name is %1 bytes long (at most %2)").arg(bytes).arg(maxNameBytes);
    }
    // Trailing dots and spaces are dropped by some servers before the extension is looked at.
    QString trimmed = name;
    // For example, "shell.php. " trims to "shell.php", whose extension is then refused.
    while (trimmed.endsWith(QLatin1Char('.')) || trimmed.endsWith(QLatin1Char(' '))) {
        trimmed.chop(1);
    }
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // The extension is compared in lower case, so "PHP" is caught too. A name without a dot
        // has no extension to check.
        const QString extension = trimmed.mid(dot + 1).toLower();
        if (executedExtensions().contains(extension)) {
            return QStringLiteral("the name ends in \".") + extension +
                   QStringLiteral("\", which a web server executes");
        }
    }
    return QString();
}

QString bytesProblem(const QByteArray& bytes)
{
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray jpeg("\xFF\xD8\xFF", 3);
    // Only the opening signature is compared; the rest of the data is not examined here.
    if (bytes.startsWith(png) || bytes.startsWith(jpeg) || bytes.startsWith("GIF87a") ||
        bytes.startsWith("GIF89a")) {
        return QString();
    }
    return QStringLiteral("the data is not a PNG, JPEG or GIF image");
}

namespace {

// The JPEG segments a plain picture is made of: its JFIF header, quantisation and Huffman
// tables, restart interval, frame headers (not the reserved or arithmetic-coding ones) and scans.
bool isPictureSegment(uchar marker)
{
    return marker == 0xE0 || marker == 0xDB || marker == 0xC4 || marker == 0xDD || marker == 0xDA ||
           (marker >= 0xC0 && marker <= 0xCF && marker != 0xC8 && marker != 0xCC);
}

} // namespace

bool isPlainJpeg(const QByteArray& bytes)
{
    // The file must begin with the start-of-image marker and end with the end-of-image marker
    // before its segments are walked.
    if (!bytes.startsWith("\xFF\xD8") || !bytes.endsWith("\xFF\xD9")) {
        return false;
    }
    const auto byteAt = [&bytes](qsizetype at) { return uchar(bytes.at(at)); };
    bool inScan = false;
    // `at` stays on a 0xFF byte or a data byte, and the byte after it is read as the marker. The
    // loop stops one byte short of the end, so `at + 1` is always in range.
    for (qsizetype at = 2; at + 1 < bytes.size();) {
        const uchar marker = byteAt(at + 1);
        // A byte other than 0xFF is allowed only as coded data after a scan header.
        if (byteAt(at) != 0xFF) {
            if (!inScan) {
                return false;
            }
            ++at; // coded picture data
        } else if (marker == 0xFF || (inScan && (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)))) {
            at += marker == 0xFF ? 1 : 2; // a fill byte, a stuffed 0xFF or a restart marker
        } else if (marker == 0xD9) {
            // The end marker must be the file's last two bytes; anything after it makes the file
            // not plain.
            return at + 2 == bytes.size();
        } else {
            if (!isPictureSegment(marker) || at + 3 >= bytes.size()) {
                return false;
            }
            // The big-endian length counts its own two bytes but not the marker, so the next
            // marker is 2 + length bytes on. A length of 16 at offset 2 moves `at` to 20.
            const qsizetype length = (qsizetype(byteAt(at + 2)) << 8) | byteAt(at + 3);
            // APP0 must carry the JFIF identifier. Other application segments and comments already
            // failed isPictureSegment.
            if (length < 2 || (marker == 0xE0 && bytes.mid(at + 4, 5) != QByteArray("JFIF\0", 5))) {
                return false;
            }
            at += 2 + length;
            // Only a scan header turns scan mode on, allowing data bytes, stuffed zeros and
            // restart markers; any other segment turns it off.
            inScan = marker == 0xDA;
        }
    }
    // The bytes ran out without the end marker being met in its place.
    return false;
}

QString problem(const QString& name, const QByteArray& bytes)
{
    const QString aboutName = nameProblem(name);
    return aboutName.isEmpty() ? bytesProblem(bytes) : aboutName;
}

void require(const Image& image, const QByteArray& bytes)
{
    const QString why = problem(image.name, bytes);
    if (!why.isEmpty()) {
        // shownName keeps the message to at most 64 characters with no control characters,
        // whatever the name holds.
        throw Error(QStringLiteral("Image \"") + shownName(image.name) + QStringLiteral("\" refused: ") + why);
    }
}

} // namespace ImageCheck
