// The outline's items (blogs with their articles, help documents), read from the model on demand.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include <vector>

class Model;

// The outline's items, read from the application model whenever the view asks: the "Blogs"
// and "Help" groups at the root, blogs with their articles under the first, help documents
// under the second. An index carries only positions, never a record pointer, so a list that
// changed before the next reload can give a wrong row for a moment but never a dangling one.
class OutlineModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum class Kind { None, BlogsGroup, HelpGroup, Blog, Article, Doc };

    explicit OutlineModel(QObject* parent = nullptr);

    // The application model to read; may be null (the groups are then empty).
    void setModel(const Model* model) { m_model = model; }

    // Everything below is re-read from the application model. When no blog, article or
    // document came or went since the last reload, the rows stay and only their contents are
    // refreshed (the view keeps its expansion and selection); otherwise the model is reset.
    // Returns true for a reset.
    bool reload();

    static Kind kind(const QModelIndex& index);
    QModelIndex blogsGroupIndex() const;
    QModelIndex helpGroupIndex() const;
    QModelIndex blogIndex(int blogRow) const;
    QModelIndex articleIndex(int blogRow, int articleRow) const;
    QModelIndex docIndex(int docRow) const;
    // The row of the blog (the article) under the index; -1 for other kinds.
    static int blogRow(const QModelIndex& index);
    static int childRow(const QModelIndex& index);

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString label(const QModelIndex& index) const;
    bool isCurrent(const QModelIndex& index) const;

    // The records in outline order, as last shown: tells a content refresh from a new shape.
    std::vector<const void*> shape() const;

    const Model* m_model = nullptr;
    std::vector<const void*> m_shape;
    QIcon m_blogIcon;
    QIcon m_articleIcon;
    QIcon m_docIcon;
};
