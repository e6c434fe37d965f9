// Feeds the outline view from the model and keeps its selection and open blogs across reloads.
#include "ui/OutlineController.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"

#include <QItemSelectionModel>
#include <QTreeView>

OutlineController::OutlineController(Model& model, QTreeView* view, QObject* parent)
    : QObject(parent), m_model(model), m_view(view), m_outline(new OutlineModel(this))
{
    // The outline's two groups read their children from the model whenever the view asks.
    m_outline->setModel(&m_model);
    m_view->setModel(m_outline);
    // Selection changes made while reloading are the code's own, so only the user's reach
    // userSelectionChanged.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_reloading) {
            Q_EMIT userSelectionChanged();
        }
    });
    connect(m_view, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { rememberExpansion(index, true); });
    connect(m_view, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { rememberExpansion(index, false); });
}

// ---------------------------------------------------------------------------------------
// Open rows

void OutlineController::rememberExpansion(const QModelIndex& index, bool expanded)
{
    // During reload the code itself expands rows, and a model reset collapses them; neither is the
    // user's choice, so neither is remembered.
    if (m_reloading) {
        return;
    }
    switch (OutlineModel::kind(index)) {
    case OutlineModel::Kind::HelpGroup:
        m_helpExpanded = expanded;
        break;
    case OutlineModel::Kind::Blog: {
        // Blogs are remembered by pointer, not by row, so rows can shift between reloads.
        // removeAll followed by a conditional append keeps each blog in the list at most once.
        const int row = OutlineModel::blogRow(index);
        if (m_model.blogs && row < m_model.blogs->size()) {
            const Blog* blog = m_model.blogs->at(row).get();
            m_expandedBlogs.removeAll(blog);
            if (expanded) {
                m_expandedBlogs.append(blog);
            }
        }
        break;
    }
    default:
        break;
    }
}

// Ids come out in the model's blog order, whatever the order the blogs were opened in.
QStringList OutlineController::expandedBlogIds() const
{
    QStringList ids;
    if (m_model.blogs) {
        for (const BlogPtr& blog : std::as_const(*m_model.blogs)) {
            if (m_expandedBlogs.contains(blog.get())) {
                ids.append(blog->uuid.text());
            }
        }
    }
    return ids;
}

// Only fills the remembered state; the view opens these rows at the next reload, through
// expandRemembered.
void OutlineController::restoreExpansion(bool helpExpanded, const QStringList& blogIds)
{
    m_helpExpanded = helpExpanded;
    if (m_model.blogs) {
        for (const BlogPtr& blog : std::as_const(*m_model.blogs)) {
            if (blogIds.contains(blog->uuid.text())) {
                m_expandedBlogs.append(blog.get());
            }
        }
    }
}

void OutlineController::expandRemembered(bool reset, const Blog* expandBlog)
{
    // The blogs group is always opened. The help group is opened again only after a reset, which
    // collapses it; without a reset the view keeps its state.
    m_view->expand(m_outline->blogsGroupIndex());
    if (reset && m_helpExpanded) {
        m_view->expand(m_outline->helpGroupIndex());
    }
    // `expandBlog`, a blog that must show its articles, joins the remembered ones even if the user
    // never opened it.
    if (expandBlog && !m_expandedBlogs.contains(expandBlog)) {
        m_expandedBlogs.append(expandBlog);
    }
    if (!m_model.blogs) {
        return;
    }
    // Blogs that went are forgotten.
    QList<const Blog*> stillThere;
    // The list is rebuilt from the blogs still in the model, so pointers to removed blogs do not
    // stay in it.
    for (int b = 0; b < m_model.blogs->size(); ++b) {
        const Blog* blog = m_model.blogs->at(b).get();
        if (m_expandedBlogs.contains(blog)) {
            m_view->expand(m_outline->blogIndex(b));
            stillThere.append(blog);
        }
    }
    m_expandedBlogs = stillThere;
}

// ---------------------------------------------------------------------------------------
// Reload and highlight

void OutlineController::reload(const Blog* expandBlog)
{
    // The highlight is taken before the outline reloads, while the selection still points at rows
    // that match the records.
    const Highlight highlight = highlightToKeep();
    // The flag stays set through expanding and reselecting, so that the handlers neither record
    // expansions nor report a selection change to the user.
    m_reloading = true;
    const bool reset = m_outline->reload();
    expandRemembered(reset, expandBlog);
    showHighlight(indexOf(highlight));
    m_reloading = false;
    m_view->viewport()->update();
}

OutlineController::Highlight OutlineController::highlightToKeep() const
{
    // The highlight shows the model's selection: the current article, else the current blog.
    // Only without either does a selected help row or group stay selected (by its row, since
    // documents never move).
    Highlight highlight;
    if (m_model.currentArticle) {
        highlight.article = m_model.currentArticle.get();
    } else if (m_model.currentBlog) {
        highlight.blog = m_model.currentBlog.get();
    } else {
        // value(0) yields an invalid index when nothing is selected.
        const QModelIndex selected = m_view->selectionModel()->selectedIndexes().value(0);
        const OutlineModel::Kind kind = OutlineModel::kind(selected);
        if (kind == OutlineModel::Kind::Doc) {
            highlight.helpKind = kind;
            highlight.docRow = OutlineModel::blogRow(selected);
        } else if (kind == OutlineModel::Kind::BlogsGroup || kind == OutlineModel::Kind::HelpGroup) {
            highlight.helpKind = kind;
        }
    }
    return highlight;
}

QModelIndex OutlineController::indexOf(const Highlight& highlight) const
{
    // Article first, then blog, then help rows, in the same order as highlightToKeep chose them.
    if (highlight.article) {
        return indexOfArticle(highlight.article);
    }
    if (highlight.blog) {
        return indexOfBlog(highlight.blog);
    }
    switch (highlight.helpKind) {
    case OutlineModel::Kind::BlogsGroup:
        return indexOfBlogsGroup();
    case OutlineModel::Kind::HelpGroup:
        return indexOfHelpGroup();
    case OutlineModel::Kind::Doc:
        return indexOfDoc(highlight.docRow);
    default:
        return {};
    }
}

void OutlineController::showHighlight(const QModelIndex& index)
{
    QItemSelectionModel* selection = m_view->selectionModel();
    if (index.isValid()) {
        // The selection is set only when it differs, so a reload that keeps the same row selected
        // causes no selection change.
        if (selection->selectedIndexes() != QModelIndexList{index}) {
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
    } else if (selection->hasSelection()) {
        selection->clearSelection();
        // NoUpdate clears the current index without selecting anything again.
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

// ---------------------------------------------------------------------------------------
// Rows and records

QModelIndex OutlineController::indexOfBlog(const Blog* blog) const
{
    // Linear search by pointer; a blog that is no longer in the model gives an invalid index.
    if (!blog || !m_model.blogs) {
        return {};
    }
    for (int b = 0; b < m_model.blogs->size(); ++b) {
        if (m_model.blogs->at(b).get() == blog) {
            return m_outline->blogIndex(b);
        }
    }
    return {};
}

QModelIndex OutlineController::indexOfArticle(const Article* article) const
{
    if (!article || !m_model.blogs) {
        return {};
    }
    // The article's row is looked up inside its owner's blog row; an owner that is gone or missing
    // from the model gives an invalid index.
    const BlogPtr owner = article->owner();
    const int b = owner ? int(m_model.blogs->indexOf(owner)) : -1;
    if (b < 0) {
        return {};
    }
    for (int a = 0; a < owner->articles.size(); ++a) {
        if (owner->articles.at(a).get() == article) {
            return m_outline->articleIndex(b, a);
        }
    }
    return {};
}

OutlineController::Item OutlineController::selectedItem() const
{
    // Rows taken from the view are checked against the model's lists; when a row lies out of
    // range, the item keeps its default kind and holds no record.
    const QModelIndex selected = m_view->selectionModel()->selectedIndexes().value(0);
    const int row = OutlineModel::blogRow(selected);
    Item item;
    switch (OutlineModel::kind(selected)) {
    case OutlineModel::Kind::Blog:
        if (m_model.blogs && row < m_model.blogs->size()) {
            item.kind = OutlineModel::Kind::Blog;
            item.blog = m_model.blogs->at(row);
        }
        break;
    case OutlineModel::Kind::Article:
        if (m_model.blogs && row < m_model.blogs->size()) {
            const auto& articles = m_model.blogs->at(row)->articles;
            const int child = OutlineModel::childRow(selected);
            if (child < articles.size()) {
                item.kind = OutlineModel::Kind::Article;
                item.article = articles.at(child);
            }
        }
        break;
    case OutlineModel::Kind::Doc:
        if (m_model.docs && row < m_model.docs->size()) {
            item.kind = OutlineModel::Kind::Doc;
            // Points into the model's document list, so it is valid only while that list is
            // unchanged.
            item.doc = &m_model.docs->at(row);
        }
        break;
    default:
        break;
    }
    return item;
}
