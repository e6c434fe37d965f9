/*
 * Checks the article preview end to end: the page text the delegate builds, the files written into
 * the preview folder under app support, the URL scheme that maps preview URLs to files, what the
 * web view may load, and where clicked links and the blog address go. Each test seeds a store,
 * calls start(), and then selects an item with click(indexOf(...)); in these tests, selecting an
 * article is what writes its preview. UrlCatcher takes over the http and https handlers of
 * QDesktopServices while it exists, so opened URLs are recorded instead of reaching a real
 * browser. previewFolder builds the folder path, and entries lists a folder.
 */
#include "UiFixture.h"

#include "model/Model.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/Image.h"
#include "ui/AppDelegate.h"
#include "ui/PreviewScheme.h"

#include <QBuffer>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Stands in for the desktop's default browser.
class UrlCatcher final : public QObject
{
    Q_OBJECT
public:
    // Registering this object for both schemes routes QDesktopServices::openUrl calls to the slot
    // named open. That slot is found by name at run time, so it must stay under Q_SLOTS and the
    // moc include below must stay.
    UrlCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    // Unsetting both handlers here keeps a later openUrl call from reaching a destroyed catcher.
    ~UrlCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    // Every URL the handler received, in arrival order; the tests read its first entry and its
    // size.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

QString previewFolder(const QString& appSupport)
{
    return appSupport + QStringLiteral("/webpreview");
}

// Sorted by name, without . and .., but with hidden entries, so a leftover dot file still makes an
// emptiness check fail.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

} // namespace

// The expected page wraps the same markdownToHTML output the app uses, so this test pins the head,
// the title block and the image folder substitution, not the markdown renderer.
TEST_F(UiTest, PreviewPageIsTheArticleAsACompleteDocument)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"), QString());
    const ArticlePtr stored =
        seedArticle(seeded, QStringLiteral("A <em>marked</em> title"),
                    QStringLiteral("Hello *you*.\n\n<img src=\"IMAGEDIR/pic-1\" width=\"10.0\" "
                                   "height=\"5.0\">\n\n    IMAGEDIR in code\n"),
                    true, 123456789.0);
    seedImage(stored, QStringLiteral("pic-1"), QByteArrayLiteral("PNGBYTES"));
    start();
    const ArticlePtr article = blogNamed(QStringLiteral("blog"))->articles.first();
    click(indexOf(article));
    // Clearing the tab index first means the check below shows that previewPage() itself brings
    // tab 0 forward.
    delegate->previewTabView()->setCurrentIndex(-1);

    QString html = markdownToHTML(article->markdowntext);
    html.replace(QStringLiteral("IMAGEDIR"), QStringLiteral("images"));
    const QString expected =
        QStringLiteral(
            "<html>\n"
            "    <head>\n"
            "        <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
            "        <meta name=\"generator\" content=\"Scrivlet\"/>\n"
            "        <meta name=\"author\" content=\"Velmorn\" />\n"
            "        <meta name=\"copyright\" content=\"Copyright ") +
        QString::number(QDate::currentDate().year()) +
        QStringLiteral(
            " Ann Author\" />\n"
            "        <style type='text/css'>\n"
            "        \n"
            "        </style>\n"
            "    </head>\n"
            "    <body>\n"
            "    <div id=\"article\">\n"
            "<span class=\"articletitle\">A <em>marked</em> title</span><br />\n"
            "<span class=\"articleauthor\">Ann Author</span> - <span class=\"articledate\">") +
        isoDateText(DateTime(123456789.0)) + QStringLiteral("</span><br />\n") + html +
        QStringLiteral("</div></body>\n</html>\n");

    EXPECT_EQ(delegate->previewPage(), expected);
    EXPECT_EQ(delegate->previewTabView()->currentIndex(), 0);
    // The seeded image tag now points into the relative images folder.
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"images/pic-1\"")));
    // The substitution is a plain text replace on the HTML, so it also reaches the indented code
    // block.
    EXPECT_TRUE(html.contains(QStringLiteral("images in code")));

    // The style sheet comes from the editor as it is now, and the title from its field.
    delegate->cssTextView()->setPlainText(QStringLiteral("p { margin: 0; }\nh1 { }"));
    // The page takes its title from the field as it is now, and the typed title is also copied
    // into the article record.
    delegate->articleTitle()->setText(QStringLiteral("Typed"));
    const QString page = delegate->previewPage();
    EXPECT_TRUE(page.contains(QStringLiteral(
        "        <style type='text/css'>\n        p { margin: 0; }\nh1 { }\n        </style>\n")));
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"articletitle\">Typed</span>")));
    EXPECT_EQ(article->title, QStringLiteral("Typed"));
}

// The Pictures article has two images but its text refers only to one; both images are still
// written. The Plain article has none.
TEST_F(UiTest, UpdatePreviewWritesThePageAndEachImageOnce)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    const ArticlePtr stored = seedArticle(seeded, QStringLiteral("Pictures"),
                                          QStringLiteral("<img src=\"IMAGEDIR/one\">"));
    seedImage(stored, QStringLiteral("one"), QByteArrayLiteral("first image"));
    seedImage(stored, QStringLiteral("two"), QByteArrayLiteral("second image"));
    seedArticle(seeded, QStringLiteral("Plain"), QStringLiteral("no pictures"), false, 1.0);
    start();
    const QString folder = previewFolder(appSupport());
    const BlogPtr blog = blogNamed(QStringLiteral("blog"));

    click(indexOf(articleTitled(blog, QStringLiteral("Plain"))));
    // Previewing an article without images leaves the images subfolder empty.
    EXPECT_TRUE(entries(folder + QStringLiteral("/images")).isEmpty());

    click(indexOf(articleTitled(blog, QStringLiteral("Pictures"))));
    EXPECT_EQ(readFile(folder + QStringLiteral("/images/one")), QByteArrayLiteral("first image"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/images/two")), QByteArrayLiteral("second image"));
    // The page file takes the article title plus .html.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Pictures.html")));

    // A second preview rewrites the page but leaves images already there alone.
    writeFile(folder + QStringLiteral("/images/one"), QByteArrayLiteral("left alone"));
    delegate->markdownTextView()->setPlainText(QStringLiteral("changed text"));
    // This action writes the editor text to the store before it writes the page, as the store
    // query below checks.
    delegate->toHTMLButtonAction();
    EXPECT_EQ(readFile(folder + QStringLiteral("/images/one")), QByteArrayLiteral("left alone"));
    EXPECT_TRUE(readFile(folder + QStringLiteral("/Pictures.html")).contains("changed text"));
    EXPECT_EQ(storeRows(QStringLiteral(
                  "SELECT CAST(markdowntext AS TEXT) FROM article WHERE title = 'Pictures'")),
              QStringList{QStringLiteral("changed text")})
        << "the preview button saves first";

    // The web view shows the page from disk.
    QWebEngineView* view = delegate->webView();
    // The view loads the page through the preview scheme, not as a file URL. Loading is
    // asynchronous, so the URL is polled.
    EXPECT_TRUE(waitUntil(
        [&] { return view->url() == PreviewScheme::urlOf(QStringLiteral("Pictures.html")); }));
}

// An old page, an old image and a nested stray folder are all removed at start, leaving only an
// empty images folder.
TEST_F(UiTest, PreviewFolderIsEmptiedAtStart)
{
    const QString folder = previewFolder(appSupport());
    writeFile(folder + QStringLiteral("/Old page.html"), "old");
    writeFile(folder + QStringLiteral("/images/old-image"), "old");
    writeFile(folder + QStringLiteral("/stray/deeper/file"), "old");
    start();
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("images")});
    EXPECT_TRUE(entries(folder + QStringLiteral("/images")).isEmpty());
}

// Each slash in the title becomes an underscore, so "../../escape/attempt" gives the single name
// ".._.._escape_attempt.html". The dots remain but no longer form path steps, and no escape folder
// appears in app support or in the data folder.
TEST_F(UiTest, TitlesWithSlashesStayInsideThePreviewFolder)
{
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("../../escape/attempt"), QStringLiteral("text"));
    start();
    click(indexOf(blogNamed(QStringLiteral("blog"))->articles.first()));
    const QString folder = previewFolder(appSupport());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/.._.._escape_attempt.html")));
    EXPECT_FALSE(QDir(appSupport() + QStringLiteral("/escape")).exists());
    EXPECT_FALSE(QDir(root() + QStringLiteral("/data/escape")).exists());
}

// fileOf maps a URL to a path in the folder, or gives nullopt. A missing file still maps, so
// existence is not required. Dot-dot steps, in plain or percent-encoded form, a link that points
// outside, a file URL to a real page and a URL of another scheme all give nullopt.
TEST_F(UiTest, PreviewSchemeNamesOnlyFilesOfThePreviewFolder)
{
    const QString folder = root() + QStringLiteral("/preview");
    writeFile(folder + QStringLiteral("/page one.html"), "x");
    writeFile(root() + QStringLiteral("/secret.txt"), "secret");
    // The link lies inside the folder but names a file outside it, and the case list expects
    // fileOf to refuse it.
    QFile::link(root() + QStringLiteral("/secret.txt"), folder + QStringLiteral("/link"));
    const PreviewScheme scheme(folder, nullptr);
    const struct
    {
        QUrl url;
        std::optional<QString> file;
    } cases[] = {
        {PreviewScheme::urlOf(QStringLiteral("page one.html")),
         folder + QStringLiteral("/page one.html")},
        {PreviewScheme::urlOf(QStringLiteral("images/missing")),
         folder + QStringLiteral("/images/missing")},
        {QUrl(QStringLiteral("scrivlet-preview:/images/../../secret.txt")), std::nullopt},
        {QUrl(QStringLiteral("scrivlet-preview:/%2E%2E/secret.txt")), std::nullopt},
        {PreviewScheme::urlOf(QStringLiteral("link")), std::nullopt},
        {QUrl::fromLocalFile(folder + QStringLiteral("/page one.html")), std::nullopt},
        {QUrl(QStringLiteral("https://example.com/picture.png")), std::nullopt},
    };
    for (const auto& c : cases) {
        // Streaming the URL into the failure message makes a failing case name itself.
        EXPECT_EQ(scheme.fileOf(c.url), c.file) << c.url.toString().toStdString();
    }
}

// A real PNG is needed because each probe judges by the image's onload and onerror events; bytes
// that do not decode would fail for every source alike.
TEST_F(UiTest, PreviewPageCannotLoadFilesOutsideItsFolder)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(4, 4, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    const QString outside = root() + QStringLiteral("/outside.png");
    writeFile(outside, png);
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    const ArticlePtr stored = seedArticle(seeded, QStringLiteral("Probe"), QStringLiteral("probe"));
    seedImage(stored, QStringLiteral("inside"), png);
    start();
    click(indexOf(blogNamed(QStringLiteral("blog"))->articles.first()));
    QWebEngineView* view = delegate->webView();
    bool loaded = false;
    QObject listening; // ends the connection before `loaded` goes out of scope
    QObject::connect(view, &QWebEngineView::loadFinished, &listening, [&](bool ok) { loaded = ok; });
    // Probing starts only after the page has loaded, so a relative source resolves against the
    // preview page's own URL.
    ASSERT_TRUE(waitUntil([&] { return loaded; }));

    int probes = 0;
    // Each probe creates an Image in the page and reports through document.title as "loaded N" or
    // "blocked N"; the probe returns the first word.
    const auto probe = [&](const QString& source) {
        // Each probe answers under its own number, so an earlier answer is never read again.
        const QString number = QString::number(++probes);
        view->page()->runJavaScript(
            QStringLiteral("const i%1 = new Image();"
                           "i%1.onload = () => { document.title = 'loaded %1'; };"
                           "i%1.onerror = () => { document.title = 'blocked %1'; };"
                           "i%1.src = '%2';")
                .arg(number, source));
        // The result of waitUntil is ignored here, so a timeout shows up as a stale or wrong first
        // word in the check that follows.
        waitUntil([&] { return view->title().endsWith(QLatin1Char(' ') + number); });
        return view->title().section(QLatin1Char(' '), 0, 0);
    };
    EXPECT_EQ(probe(QStringLiteral("images/inside")), QStringLiteral("loaded"));
    // A file URL to a readable PNG outside the folder must not load.
    EXPECT_EQ(probe(QUrl::fromLocalFile(outside).toString()), QStringLiteral("blocked"));
    // A relative path that climbs out of the preview folder must not load either.
    EXPECT_EQ(probe(QStringLiteral("../../../outside.png")), QStringLiteral("blocked"));
}

// Clicking a link in the page hands its URL to the desktop handler, which the catcher records, and
// the view keeps showing its page.
TEST_F(UiTest, LinksInThePreviewOpenInTheDefaultBrowser)
{
    UrlCatcher browser;
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    seedArticle(seeded, QStringLiteral("Links"),
                QStringLiteral("<a id=\"away\" href=\"https://example.com/elsewhere\">away</a>"));
    start();
    click(indexOf(blogNamed(QStringLiteral("blog"))->articles.first()));
    QWebEngineView* view = delegate->webView();
    bool loaded = false;
    QObject listening; // ends the connection before `loaded` goes out of scope
    QObject::connect(view, &QWebEngineView::loadFinished, &listening, [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    const QUrl page = view->url();

    view->page()->runJavaScript(QStringLiteral("document.getElementById('away').click();"));
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }));
    EXPECT_EQ(browser.opened.first(), QUrl(QStringLiteral("https://example.com/elsewhere")));
    // Lets events run after the handler is called, so a navigation by the view, had there been
    // one, would show in its URL.
    processEvents(200);
    EXPECT_EQ(view->url(), page) << "the preview keeps its page";
}

// With no blog selected, an alert appears and nothing opens. With the blog selected, its address
// opens once. With the address emptied, no second URL is opened.
TEST_F(UiTest, ViewInBrowserOpensTheBlogAddress)
{
    UrlCatcher browser;
    seedBlog(QStringLiteral("blog"));
    start();
    delegate->viewInBrowserAction();
    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("Select a blog first.")});
    EXPECT_TRUE(browser.opened.isEmpty());

    const BlogPtr blog = blogNamed(QStringLiteral("blog"));
    click(indexOf(blog));
    delegate->viewInBrowserAction();
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first(), QUrl(QStringLiteral("https://example.com/blog")));

    blog->address = QString();
    delegate->viewInBrowserAction();
    EXPECT_EQ(browser.opened.size(), 1) << "no address, nothing opened";
}

#include "PreviewTest.moc"

// The environment variable is set before anything is seeded, so the store and the preview folder
// paths are both built from the data folder with the trailing slash.
TEST_F(UiTest, ImagesReachThePreviewWhenTheDataFolderIsGivenWithATrailingSlash)
{
    // An XDG_DATA_HOME with a trailing slash gives folder paths with a doubled separator.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root() + QStringLiteral("/data/")));
    const BlogPtr seeded = seedBlog(QStringLiteral("blog"));
    const ArticlePtr stored = seedArticle(seeded, QStringLiteral("Pictures"),
                                          QStringLiteral("<img src=\"IMAGEDIR/one\">"));
    seedImage(stored, QStringLiteral("one"), QByteArrayLiteral("first image"));
    start();
    click(indexOf(blogNamed(QStringLiteral("blog"))->articles.first()));

    const QString folder = previewFolder(appSupport());
    EXPECT_EQ(readFile(folder + QStringLiteral("/images/one")), QByteArrayLiteral("first image"));
    // The page still loads through the preview scheme when the folder path holds a doubled
    // separator.
    EXPECT_TRUE(waitUntil([&] {
        return delegate->webView()->url() == PreviewScheme::urlOf(QStringLiteral("Pictures.html"));
    }));
}
