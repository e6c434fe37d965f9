// SFTP uploads against a real OpenSSH server: one file at a time or several, either rename.
#include "publish/PublishTask.h"
#include "publish/SftpChannel.h"
#include "publish/SftpUploader.h"
#include "publish/SshError.h"
#include "support/SshServer.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace {

struct Mode
{
    const char* name;
    qsizetype window;
    bool plainRenames;
};
const Mode modes[] = {
    {"one at a time", 1, false},
    {"several at once", SftpUploader::defaultWindow, false},
    {"one at a time, plain renames", 1, true},
    {"several at once, plain renames", SftpUploader::defaultWindow, true},
};

class SftpUploaderTest : public SshServerTest
{
protected:
    struct Outcome
    {
        QList<qsizetype> placed;
        QString error; // empty when the upload went through
    };

    // Uploads `files` (name → bytes, in this order) into `folder` on the server. `bytesOf`
    // may stand in for the files' own bytes.
    Outcome upload(const Mode& mode, const QString& folder, const QList<std::pair<QString, QByteArray>>& files,
                   const std::function<QByteArray(qsizetype)>& bytesOf = {})
    {
        Outcome outcome;
        publishTask(blog, [&](const BlogPtr&, SftpChannel& channel) {
            SftpUploader uploader(channel, mode.window);
            uploader.setPlainRenames(mode.plainRenames);
            try {
                uploader.upload(
                    files.size(), [&](qsizetype i) -> QString { return folder + QLatin1Char('/') + files.at(i).first; },
                    [&](qsizetype i) { return bytesOf ? bytesOf(i) : files.at(i).second; },
                    [&](qsizetype i) { outcome.placed.append(i); });
            } catch (const Error& e) {
                outcome.error = e.description();
            }
        });
        return outcome;
    }

    static QStringList names(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

QList<qsizetype> upTo(qsizetype count)
{
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < count; ++i) {
        indexes.append(i);
    }
    return indexes;
}

TEST_F(SftpUploaderTest, FilesTakeTheirPlacesWholeAndInOrder)
{
    // Larger than the writes one file keeps on their way, with a part write at the end.
    QByteArray large(16 * 64 * 1024 * 2 + 12345, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((i * 7919) >> 8);
    }
    const QList<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("new.txt"), "new"},
        {QStringLiteral("empty.txt"), QByteArray()},
        {QStringLiteral("replaced.txt"), "short"},
        {QStringLiteral("large.bin"), large},
        {QStringLiteral("last.txt"), "last"},
    };
    for (const Mode& mode : modes) {
        const QString folder = remoteRoot() + QLatin1Char('/') + QString::fromUtf8(mode.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        writeFile(folder + QStringLiteral("/replaced.txt"), QByteArray(100000, 'o'));
        writeFile(folder + QStringLiteral("/large.bin"), "old");

        const Outcome outcome = upload(mode, folder, files);
        EXPECT_EQ(outcome.error, QString()) << mode.name;
        EXPECT_EQ(outcome.placed, upTo(files.size())) << mode.name;
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(readFile(folder + QLatin1Char('/') + name), bytes) << mode.name << " " << name.toStdString();
        }
        EXPECT_EQ(names(folder).size(), files.size()) << mode.name << ": no temporary file is left";
    }
}

// After a failure no further file begins; files placed before stay, every temporary file goes,
// and the first error is the one thrown.
TEST_F(SftpUploaderTest, AFailureEndsTheSeriesWithNothingHalfDone)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& folder)> prepare;
        const char* error; // how the error begins, after "Upload to <folder>/c.txt failed: "
        bool earlierMayStop; // several at once, the failure may come before the files ahead are renamed
        bool failingBytes = false;
    };
    const Case cases[] = {
        {"a folder in the file's place", [](const QString& folder) { QDir().mkpath(folder + QStringLiteral("/c.txt/x")); },
         "SFTP server: ", false},
        {"the file's folder is a file", [](const QString& folder) { writeFile(folder + QStringLiteral("/c.txt"), "x"); },
         "SFTP server: ", true},
        {"the caller cannot give the bytes", [](const QString&) {}, nullptr, true, true},
    };
    const QList<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}, {QStringLiteral("c.txt"), "c"},
        {QStringLiteral("d.txt"), "d"}, {QStringLiteral("e.txt"), "e"},
    };
    int round = 0;
    for (const Case& c : cases) {
        for (const Mode& mode : modes) {
            const std::string what = std::string(c.name) + ", " + mode.name;
            const QString folder = remoteRoot() + QStringLiteral("/%1").arg(++round);
            QDir().mkpath(folder);
            c.prepare(folder);
            QList<std::pair<QString, QByteArray>> attempted = files;
            if (QFileInfo(folder + QStringLiteral("/c.txt")).isFile()) {
                attempted[2].first = QStringLiteral("c.txt/inside.txt"); // a folder that is a file
            }
            const auto bytesOf = [&](qsizetype i) -> QByteArray {
                if (c.failingBytes && i == 2) {
                    throw Error(QStringLiteral("no bytes for c"));
                }
                return attempted.at(i).second;
            };

            const QStringList before = names(folder);
            const Outcome outcome = upload(mode, folder, attempted, bytesOf);
            if (c.error) {
                const QString failing = folder + QLatin1Char('/') + attempted.at(2).first;
                EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("Upload to ") + failing + QStringLiteral(" failed: ") +
                                                     QString::fromUtf8(c.error)))
                    << what << ": " << outcome.error.toStdString();
            } else {
                EXPECT_EQ(outcome.error, QStringLiteral("no bytes for c")) << what;
            }
            // One file at a time, every file before the failing one is placed.
            const qsizetype placed = outcome.placed.size();
            EXPECT_EQ(outcome.placed, upTo(placed)) << what;
            EXPECT_TRUE(placed == 2 || (placed < 2 && c.earlierMayStop && mode.window > 1)) << what << ": " << placed;
            QStringList expected = before;
            for (qsizetype i = 0; i < placed; ++i) {
                EXPECT_EQ(readFile(folder + QLatin1Char('/') + attempted.at(i).first), attempted.at(i).second) << what;
                expected.append(attempted.at(i).first);
            }
            expected.sort();
            EXPECT_EQ(names(folder), expected) << what << ": nothing else is left";
        }
    }
}

} // namespace
