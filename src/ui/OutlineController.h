// Feeds the outline view from the model and keeps its selection and open blogs across reloads.
#pragma once

#include "records/Records.h"
#include "ui/OutlineModel.h"

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QStringList>

class Model;
class QTreeView;

// The outline's side of the main window: the item model behind the tree view, which rows the
// user opened (remembered by record, so they stay open when rows move), and the highlight,
// which always shows the model's current article, else its current blog. A reload never
// reports a selection change; a click does, through userSelectionChanged.
class OutlineController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutlineController)

public:
    // What a selected row stands for; only the member of its kind is set.
    struct Item
    {
        OutlineModel::Kind kind = OutlineModel::Kind::None;
        BlogPtr blog;
        ArticlePtr article;
        const Doc* doc = nullptr;
    };

    // Puts a new item model into `view`; both `model` and `view` outlive the controller.
    OutlineController(Model& model, QTreeView* view, QObject* parent = nullptr);

    OutlineModel* outlineModel() const { return m_outline; }

    // Re-reads the model, opens the remembered blogs (and `expandBlog`, from now on) and puts
    // the highlight back on the model's selection.
    void reload(const Blog* expandBlog = nullptr);

    // The record under the view's selected row (kind None when nothing valid is selected).
    Item selectedItem() const;

    // The rows of records and groups (invalid when the record is not in the outline).
    QModelIndex indexOfBlog(const Blog* blog) const;
    QModelIndex indexOfArticle(const Article* article) const;
    QModelIndex indexOfHelpGroup() const { return m_outline->helpGroupIndex(); }
    QModelIndex indexOfBlogsGroup() const { return m_outline->blogsGroupIndex(); }
    QModelIndex indexOfDoc(int docRow) const { return m_outline->docIndex(docRow); }

    // The open rows as the window settings keep them: whether Help is open, and the text
    // identifiers of the open blogs. Restored before the first reload.
    bool helpExpanded() const { return m_helpExpanded; }
    QStringList expandedBlogIds() const;
    void restoreExpansion(bool helpExpanded, const QStringList& blogIds);

Q_SIGNALS:
    // The user moved the selection (a reload moving it says nothing).
    void userSelectionChanged();

private:
    // What is to be highlighted after a reload, taken before the rows change.
    struct Highlight
    {
        const Article* article = nullptr;
        const Blog* blog = nullptr;
        OutlineModel::Kind helpKind = OutlineModel::Kind::None;
        int docRow = -1;
    };

    void rememberExpansion(const QModelIndex& index, bool expanded);
    Highlight highlightToKeep() const;
    QModelIndex indexOf(const Highlight& highlight) const;
    void expandRemembered(bool reset, const Blog* expandBlog);
    void showHighlight(const QModelIndex& index);

    Model& m_model;
    QTreeView* m_view;
    OutlineModel* m_outline;
    bool m_reloading = false;
    bool m_helpExpanded = false;
    QList<const Blog*> m_expandedBlogs;
};
