// Export then import of a large blog (1,000 articles, 200 MB of images), measured against the
// coreutils base64 encoding and decoding the same image bytes in the same run. Reports the
// time ratio and the archive round trip's peak memory relative to the archive's size.
//
// Also the peak memory of importing, each in a fresh process (VmHWM against the RSS before
// the import): the ~268 MB archive of that blog, against its size, and a 1 GB file that is no
// archive (a binary head, as a video or disk image has), which must be refused without being
// read whole.
#include "ProcessMemory.h"

#include "records/Article.h"
#include "records/Blog.h"
#include "records/BlogArchive.h"
#include "records/Image.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int articleCount = 1000;
constexpr int imageCount = 200;
constexpr qsizetype imageSize = 1000 * 1000; // 200 MB in all

BlogPtr largeBlog()
{
    auto blog = std::make_shared<Blog>();
    blog->nickname = QStringLiteral("bench");
    QRandomGenerator random(42);
    const QString text = QStringLiteral("Some *Markdown* text with a [link](https://example.org).\n")
                             .repeated(20);
    for (int i = 0; i < articleCount; ++i) {
        auto article = std::make_shared<Article>(blog, QStringLiteral("Article %1").arg(i),
                                                 QStringLiteral("Author"), blog->uuid, text);
        blog->articles.append(article);
    }
    for (int i = 0; i < imageCount; ++i) {
        QByteArray bytes(imageSize, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), imageSize / 4);
        bytes.replace(0, 4, QByteArray("\xFF\xD8\xFF\xE0", 4)); // a JPEG, as import requires
        const ArticlePtr& article = blog->articles[i * (articleCount / imageCount)];
        article->images.append(std::make_shared<Image>(
            Uuid::create(), article->uuid, QStringLiteral("image%1.jpg").arg(i), bytes));
    }
    return blog;
}

// Runs coreutils base64 and gives its wall time; `peakKb` receives the largest VmHWM seen
// while it ran (the children's rusage would count this process's pages copied at fork).
double runBase64(const QStringList& arguments, const QString& in, const QString& out, qint64& peakKb)
{
    QProcess process;
    process.setStandardInputFile(in);
    process.setStandardOutputFile(out);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("base64"), arguments);
    process.waitForStarted(-1);
    const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
    while (!process.waitForFinished(5)) {
        QFile file(status);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.startsWith("VmHWM:")) {
                    peakKb = qMax(peakKb, line.mid(6).trimmed().split(' ').value(0).toLongLong());
                }
            }
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

void BM_ArchiveRoundTripAgainstBase64(benchmark::State& state)
{
    QTemporaryDir dir;
    const BlogPtr blog = largeBlog();
    const QString archivePath = dir.filePath(QStringLiteral("blog.json"));

    // The peer: coreutils base64 over the same image bytes.
    const QString raw = dir.filePath(QStringLiteral("images.bin"));
    {
        QFile file(raw);
        file.open(QIODevice::WriteOnly);
        for (const ArticlePtr& article : std::as_const(blog->articles)) {
            for (const ImagePtr& image : std::as_const(article->images)) {
                file.write(image->bytes());
            }
        }
    }
    const QString encoded = dir.filePath(QStringLiteral("images.b64"));
    const QString decoded = dir.filePath(QStringLiteral("images.out"));

    double archiveSeconds = 0;
    double peerSeconds = 0;
    qint64 peakExtraKb = 0;
    qint64 peerPeakKb = 0;
    for (auto _ : state) {
        peerSeconds = runBase64({QStringLiteral("-w0")}, raw, encoded, peerPeakKb) +
                      runBase64({QStringLiteral("-d")}, encoded, decoded, peerPeakKb);

        resetPeakMemory();
        const qint64 baselineKb = statusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        BlogArchive::exportToFile(*blog, archivePath);
        BlogPtr back = BlogArchive::importFromFile(archivePath);
        archiveSeconds = timer.nsecsElapsed() / 1e9;
        peakExtraKb = statusKb("VmHWM:") - baselineKb;
        benchmark::DoNotOptimize(back);
        state.SetIterationTime(archiveSeconds);
    }

    const double archiveMb = QFileInfo(archivePath).size() / 1e6;
    state.counters["archive_MB"] = archiveMb;
    state.counters["archive_s"] = archiveSeconds;
    state.counters["base64_s"] = peerSeconds;
    state.counters["time_ratio"] = archiveSeconds / peerSeconds;
    state.counters["peak_extra_MB"] = peakExtraKb / 1e3;
    state.counters["memory_ratio"] = (peakExtraKb / 1e3) / archiveMb;
    state.counters["base64_peak_MB"] = peerPeakKb / 1e3;
}
BENCHMARK(BM_ArchiveRoundTripAgainstBase64)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The child: imports one file and prints "<RSS before kB> <VmHWM after kB> <outcome>".
int importChild(const QString& path)
{
    const qint64 before = statusKb("VmRSS:");
    QString outcome = QStringLiteral("imported");
    try {
        const BlogPtr blog = BlogArchive::importFromFile(path);
        benchmark::DoNotOptimize(blog);
    } catch (const std::exception& e) {
        outcome = QStringLiteral("refused: ") + QString::fromUtf8(e.what());
    }
    std::printf("%lld %lld %s\n", static_cast<long long>(before), static_cast<long long>(statusKb("VmHWM:")),
                qPrintable(outcome.left(120)));
    return 0;
}

// Peak memory above the starting RSS of a fresh process importing `path`, in MB.
double importPeakMb(const QString& path, QString& outcome)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import-child"), path});
    child.waitForFinished(-1);
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    outcome = QString::fromUtf8(parts.mid(2).join(' '));
    return (parts.value(1).toLongLong() - parts.value(0).toLongLong()) / 1e3;
}

void BM_ImportPeakMemory(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString archivePath = dir.filePath(QStringLiteral("blog.json"));
    BlogArchive::exportToFile(*largeBlog(), archivePath);
    // 1 GB: a random 1 MB head, the rest a hole in the file (no disk needed).
    const QString otherPath = dir.filePath(QStringLiteral("movie.json"));
    {
        QFile file(otherPath);
        file.open(QIODevice::WriteOnly);
        QByteArray head(1 << 20, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(head.data()), head.size() / 4);
        file.write(head);
        file.resize(qint64(1000) * 1000 * 1000);
    }
    double archivePeak = 0;
    double otherPeak = 0;
    QString archiveOutcome;
    QString otherOutcome;
    for (auto _ : state) {
        archivePeak = importPeakMb(archivePath, archiveOutcome);
        otherPeak = importPeakMb(otherPath, otherOutcome);
    }
    const double archiveMb = QFileInfo(archivePath).size() / 1e6;
    state.counters["archive_MB"] = archiveMb;
    state.counters["archive_peak_MB"] = archivePeak;
    state.counters["archive_peak_ratio"] = archivePeak / archiveMb;
    state.counters["non_archive_MB"] = 1000;
    state.counters["non_archive_peak_MB"] = otherPeak;
    const QString label = QStringLiteral("archive ") + archiveOutcome + QStringLiteral("; 1 GB non-archive ") + otherOutcome;
    state.SetLabel(label.toStdString());
}
BENCHMARK(BM_ImportPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--import-child") == 0) {
        return importChild(QString::fromLocal8Bit(argv[2]));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
