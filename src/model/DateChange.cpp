#include "model/DateChange.h"

#include "model/Model.h"
#include "model/PublishWorkflows.h"
#include "model/WindowOperations.h"
#include "platform/DebugLog.h"
#include "publish/SiteLayout.h"
#include "publish/Rendering.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "records/SqliteDB.h"

#include <QRegularExpression>
#include <cmath>

std::optional<DateTime> DateChange::parse(const QString& text)
{
    // Qt's ISO reader also takes dates without a zone, fractions and other shapes; the field
    // only accepts the one form it writes.
    static const QRegularExpression form(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch()) {
        return std::nullopt;
    }
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return DateTime::fromQDateTime(parsed);
}

QString DateChange::expectedForm()
{
    return QStringLiteral("Write the date as year-month-day, the letter T, hours:minutes:seconds "
                          "and the offset from UTC (or Z), for example ") +
           isoDateText(DateTime::now()) + QStringLiteral(".");
}

void DateChange::dateFieldEdited(WindowOperations& window, const QString& text,
                                 std::function<void()> republished)
{
    Model& model = window.model();
    const BlogPtr blog = model.currentBlog;
    const ArticlePtr article = model.currentArticle;
    if (!blog || !article) {
        return;
    }

    const std::optional<DateTime> newDate = parse(text);
    if (!newDate) {
        const QString message = QStringLiteral("Bad date");
        debugLog(message);
        window.showFailure(message, expectedForm());
        window.showArticleDate(article->publisheddate);
        return;
    }
    // Whole seconds, truncated toward zero: the field shows no fractions.
    if (std::trunc(newDate->unixSeconds()) == std::trunc(article->publisheddate.unixSeconds())) {
        return;
    }
    if (!article->published) {
        return;
    }
    if (!window.confirm(QStringLiteral("You have changed the article date. Do you want to keep "
                                       "new date and republish?"))) {
        window.showArticleDate(article->publisheddate);
        return;
    }

    // The remote file is named by the date: the one under the old date goes with the
    // republish, in the same run on the server, after any other task of the blog's server.
    const QString oldFile = SiteLayout::articlesFolder + QLatin1Char('/') + articleKey(*article);
    try {
        model.db->deleteArticleRecordByUUID(article->uuid);
    } catch (const std::exception&) {
        debugLog(QStringLiteral("Error deleting old dated article"));
    }
    debugLog(QStringLiteral("Deleting article because date changed"));
    article->changed.setBoth();
    window.updateWindowTitle();
    article->publisheddate = *newDate;
    window.showMovedArticleDate(article->publisheddate);
    PublishWorkflows::publishArticle(window, std::move(republished), {oldFile});
}
