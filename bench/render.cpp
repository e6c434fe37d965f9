// Publishing output of a large blog: the fragment of every article plus the blog's RSS feed,
// as the UTF-8 bytes that are uploaded,
// measured against bare cmark-gfm converting the same Markdown in the same run. Fragments and
// feed each convert every article's text, so the peer converts each text twice as well:
// the ratio is the cost of everything around the conversion (keys, dates, text handling,
// escaping, locking). Runs alternate between the two to share the machine's state.
// Then the same work at 1k, 10k and 100k articles, whose time per article must stay flat.
#include "publish/RenderCache.h"
#include "publish/Rendering.h"
#include "publish/SitePlan.h"
#include "records/File.h"
#include "publish/RssFeed.h"
#include "records/Article.h"
#include "records/Blog.h"

#include "Median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int comparedArticles = 10000;
constexpr int rounds = 9;

QString articleText(int i)
{
    return QStringLiteral(
               "A walk along the river, day %1. The *heron* was back at the weir and the "
               "**kingfisher** flew past twice; see [the map](https://example.org/map/%1).\n"
               "\n"
               "<img src=\"IMAGEDIR/river-%1\" width=\"640.0\" height=\"480.0\">\n"
               "\n"
               "| Bird | Count |\n"
               "|:-----|------:|\n"
               "| Heron | %2 |\n"
               "| Robin | %3 |\n"
               "\n"
               "1. Left the house at seven\n"
               "2. Walked ~~five~~ six miles\n"
               "   - mud everywhere\n"
               "\n"
               "```python\n"
               "print(\"birds seen: %2\")\n"
               "```\n"
               "\n"
               "> It's the quiet that stays with you.\n")
        .arg(i)
        .arg(i % 7)
        .arg(i % 11);
}

BlogPtr blogOf(int articles)
{
    auto blog = std::make_shared<Blog>();
    blog->title = QStringLiteral("River Notes");
    blog->subtitle = QStringLiteral("Walks & birds");
    blog->author = QStringLiteral("Ann");
    blog->address = QStringLiteral("https://example.org/river");
    blog->remoteroot = QStringLiteral("/var/www/river");
    for (int i = 0; i < articles; ++i) {
        auto article = std::make_shared<Article>(
            Uuid::create(), QStringLiteral("Day %1 by the river").arg(i), QStringLiteral("Ann"),
            blog->uuid, articleText(i), DateTime(7.0e8 + i * 86400.0 + 0.25), true);
        article->blog = blog;
        blog->articles.append(article);
    }
    for (const QString& name : {File::htmlName, File::cssName, File::engineName}) {
        auto file = std::make_shared<File>(Uuid::create(), blog->uuid, name, QStringLiteral("x"));
        file->filteredtext = QStringLiteral("x");
        (name == File::htmlName ? blog->html : name == File::cssName ? blog->css : blog->engine) = file;
    }
    return blog;
}

qint64 renderFragments(const Blog& blog)
{
    qint64 size = 0;
    for (const ArticlePtr& article : blog.articles) {
        size += articleFragmentUtf8(blog, *article).size();
    }
    return size;
}

qint64 renderFeed(const Blog& blog)
{
    return rssUtf8(blog).size();
}

// What publishing every article of the blog produces. Returns a size so nothing is optimised away.
qint64 renderAll(const Blog& blog)
{
    return renderFragments(blog) + renderFeed(blog);
}

class BareConverter
{
public:
    BareConverter()
    {
        cmark_gfm_core_extensions_ensure_registered();
        m_extensions = {cmark_find_syntax_extension("table"),
                        cmark_find_syntax_extension("strikethrough"),
                        cmark_find_syntax_extension("autolink")};
    }

    size_t convert(const std::string& markdown) const
    {
        cmark_parser* parser = cmark_parser_new(CMARK_OPT_UNSAFE);
        for (cmark_syntax_extension* extension : m_extensions) {
            cmark_parser_attach_syntax_extension(parser, extension);
        }
        cmark_parser_feed(parser, markdown.data(), markdown.size());
        cmark_node* document = cmark_parser_finish(parser);
        char* html = cmark_render_html(document, CMARK_OPT_UNSAFE,
                                       cmark_parser_get_syntax_extensions(parser));
        const size_t size = std::char_traits<char>::length(html);
        std::free(html);
        cmark_node_free(document);
        cmark_parser_free(parser);
        return size;
    }

private:
    std::vector<cmark_syntax_extension*> m_extensions;
};

qint64 bareOnce(const BareConverter& converter, const std::vector<std::string>& texts)
{
    qint64 size = 0;
    for (const std::string& text : texts) {
        size += static_cast<qint64>(converter.convert(text));
    }
    return size;
}

template <typename F> double secondsOf(F&& work, qint64& sink)
{
    QElapsedTimer clock;
    clock.start();
    sink += work();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 sink = 0;

    const BlogPtr blog = blogOf(comparedArticles);
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(comparedArticles));
    for (const ArticlePtr& article : blog->articles) {
        texts.push_back(article->markdowntext.toStdString());
    }
    const BareConverter bare;

    // One untimed pass of each warms caches and the allocator.
    sink += renderAll(*blog) + bareOnce(bare, texts);
    // The machine may be shared: each round compares runs made back to back, and the figure
    // is the median of the rounds' ratios.
    std::vector<double> fragments;
    std::vector<double> feed;
    std::vector<double> peer;
    std::vector<double> ratios;
    std::vector<double> fragmentRatios;
    std::vector<double> feedRatios;
    for (int round = 0; round < rounds; ++round) {
        const double fragmentSeconds = secondsOf([&] { return renderFragments(*blog); }, sink);
        const double peerFirst = secondsOf([&] { return bareOnce(bare, texts); }, sink);
        const double feedSeconds = secondsOf([&] { return renderFeed(*blog); }, sink);
        const double peerSecond = secondsOf([&] { return bareOnce(bare, texts); }, sink);
        fragments.push_back(fragmentSeconds);
        feed.push_back(feedSeconds);
        peer.push_back(peerFirst + peerSecond);
        // Fragments and feed each convert every text once, as does each peer run.
        ratios.push_back((fragmentSeconds + feedSeconds) / (peerFirst + peerSecond));
        fragmentRatios.push_back(fragmentSeconds / peerFirst);
        feedRatios.push_back(feedSeconds / peerSecond);
    }
    std::printf(
        "render: %d fragments %.3f s + feed %.3f s; bare cmark-gfm, same Markdown twice: %.3f s\n",
        comparedArticles, median(fragments), median(feed), median(peer));
    std::printf("render: ratio %.2f (target <= 1.20): fragments %.2f, feed %.2f; median of %d "
                "alternating rounds\n",
                median(ratios), median(fragmentRatios), median(feedRatios), rounds);
    // The quickest run of each side is the one the rest of the machine disturbed least.
    const double fastestPeer = *std::min_element(peer.begin(), peer.end());
    std::printf("render: ratio of the fastest runs %.2f: fragments %.2f, feed %.2f\n",
                (*std::min_element(fragments.begin(), fragments.end()) +
                 *std::min_element(feed.begin(), feed.end())) /
                    fastestPeer,
                2 * *std::min_element(fragments.begin(), fragments.end()) / fastestPeer,
                2 * *std::min_element(feed.begin(), feed.end()) / fastestPeer);

    // What a publishing run renders: the site plan (every fragment, the feed, the index, and a
    // hash of each), each text converted once; and the next run with nothing changed.
    std::vector<double> planRatios;
    std::vector<double> warmRatios;
    std::vector<double> planSeconds;
    std::vector<double> warmSeconds;
    for (int round = 0; round < rounds; ++round) {
        RenderCache::instance().clear();
        const double cold = secondsOf([&] { return qint64(SitePlan::forBlog(*blog).files.size()); }, sink);
        const double peerRun = secondsOf([&] { return bareOnce(bare, texts) + bareOnce(bare, texts); }, sink);
        const double warm = secondsOf([&] { return qint64(SitePlan::forBlog(*blog).files.size()); }, sink);
        planSeconds.push_back(cold);
        warmSeconds.push_back(warm);
        planRatios.push_back(cold / peerRun);
        warmRatios.push_back(warm / peerRun);
    }
    std::printf("render: publishing plan of %d articles %.3f s, ratio %.2f x bare cmark-gfm twice (target <= "
                "0.6); next run, nothing changed, %.3f s, ratio %.2f\n",
                comparedArticles, median(planSeconds), median(planRatios), median(warmSeconds), median(warmRatios));

    std::printf("render: scaling (fragments + feed)\n");
    double firstPerArticle = 0.0;
    for (const int count : {1000, 10000, 100000}) {
        const BlogPtr sized = blogOf(count);
        const double seconds = secondsOf([&] { return renderAll(*sized); }, sink);
        const double perArticle = seconds / count * 1e6;
        if (firstPerArticle == 0.0) {
            firstPerArticle = perArticle;
        }
        std::printf("render: %6d articles: %7.3f s, %6.1f us per article (x%.2f of 1k)\n", count,
                    seconds, perArticle, perArticle / firstPerArticle);
    }
    return sink == 0 ? 1 : 0;
}
