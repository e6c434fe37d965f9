// The outline's items (blogs with their articles, help documents), read from the model on demand.
#include "ui/OutlineModel.h"

#include "model/Model.h"
#include "records/Article.h"
#include "records/Blog.h"
#include "ui/PaletteColours.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QPalette>
#include <QStyle>

namespace {

// internalId layout: bits 0-2 the kind, bits 3-26 the blog (or document) row, bits 27-63
// the article row.
constexpr quintptr kindBits = 3;
// With 24 row bits and 3 kind bits, the article row starts at bit 27. kindMask is 7 and rowMask is
// 0xFFFFFF. Kind's largest value, Doc, is 5, so three bits hold every kind.
constexpr quintptr rowBits = 24;
constexpr quintptr kindMask = (quintptr(1) << kindBits) - 1;
constexpr quintptr rowMask = (quintptr(1) << rowBits) - 1;

quintptr makeId(OutlineModel::Kind kind, int row = 0, int child = 0)
{
    // Worked example: makeId(Kind::Article, 2, 5) is 4 | (2 << 3) | (5 << 27) = 671088660. From
    // it, kind() masks back 4 (Article), blogRow() shifts and masks back 2, and childRow() shifts
    // back 5. Group ids carry only the kind, because row and child default to 0.
    return quintptr(kind) | (quintptr(row) << kindBits) | (quintptr(child) << (kindBits + rowBits));
}

} // namespace

OutlineModel::OutlineModel(QObject* parent) : QAbstractItemModel(parent)
{
    // The icons are taken from the application style once, here, and data() hands out these copies
    // for every row.
    QStyle* style = QApplication::style();
    m_blogIcon = style->standardIcon(QStyle::SP_DirIcon);
    m_articleIcon = style->standardIcon(QStyle::SP_FileIcon);
    m_docIcon = style->standardIcon(QStyle::SP_FileDialogInfoView);
}

std::vector<const void*> OutlineModel::shape() const
{
    // Flattens the lists into one vector: each blog's pointer, its articles' pointers, a null
    // closing that blog, one more null, then one entry per help document. The closing nulls make
    // an article moved between neighbouring blogs change the shape. Example: blogs with one and
    // zero articles plus three documents give [b1, a1, null, b2, null, null, d, d, d], nine
    // entries, with a reserve of 1 + 3 + 2 + 5 = 11.
    std::vector<const void*> records;
    if (!m_model) {
        // Without an application model the shape is empty. reload() never counts an empty shape as
        // unchanged, so every reload then resets.
        return records;
    }
    if (m_model->blogs) {
        std::size_t count = 1;
        for (const BlogPtr& blog : *m_model->blogs) {
            count += 2 + std::size_t(blog->articles.size());
        }
        records.reserve(count + 5);
        for (const BlogPtr& blog : *m_model->blogs) {
            records.push_back(blog.get());
            for (const ArticlePtr& article : blog->articles) {
                records.push_back(article.get());
            }
            records.push_back(nullptr); // end of the blog's articles
        }
    }
    records.push_back(nullptr);
    if (m_model->docs) {
        // Every document entry is the same address, that of the documents list. So only the number
        // of documents decides whether the shape changed, not which documents they are.
        records.resize(records.size() + std::size_t(m_model->docs->size()), &m_model->docs);
    }
    return records;
}

bool OutlineModel::reload()
{
    std::vector<const void*> current = shape();
    if (current == m_shape && !current.empty()) {
        // Same rows: only labels and colours may have changed. The view walks every row of a
        // changed range, so the articles are left to the repaint that follows a reload rather
        // than announced blog by blog.
        const int blogs = rowCount(blogsGroupIndex());
        if (blogs > 0) {
            // Announces blog rows 0 to blogs - 1 under the Blogs group. With no blogs there is no
            // range to announce.
            Q_EMIT dataChanged(blogIndex(0), blogIndex(blogs - 1));
        }
        return false;
    }
    // A reset invalidates every index the view holds, so expansion and selection are lost and must
    // be put back by the caller. The new shape is stored between begin and end so that the next
    // comparison sees it.
    beginResetModel();
    m_shape = std::move(current);
    endResetModel();
    return true;
}

OutlineModel::Kind OutlineModel::kind(const QModelIndex& index)
{
    // An invalid index is the invisible root, which index() and rowCount() treat as Kind::None.
    if (!index.isValid()) {
        return Kind::None;
    }
    return static_cast<Kind>(index.internalId() & kindMask);
}

int OutlineModel::blogRow(const QModelIndex& index)
{
    const Kind k = kind(index);
    if (k != Kind::Blog && k != Kind::Article && k != Kind::Doc) {
        return -1;
    }
    // For a Doc index these bits hold the document row, as set by docIndex().
    return int((index.internalId() >> kindBits) & rowMask);
}

int OutlineModel::childRow(const QModelIndex& index)
{
    if (kind(index) != Kind::Article) {
        return -1;
    }
    // The article row takes every bit above the blog row, with no mask.
    return int(index.internalId() >> (kindBits + rowBits));
}

QModelIndex OutlineModel::blogsGroupIndex() const
{
    // The groups sit at fixed root rows, Blogs at 0 and Help at 1, matching what index() returns
    // for a root parent.
    return createIndex(0, 0, makeId(Kind::BlogsGroup));
}

QModelIndex OutlineModel::helpGroupIndex() const
{
    return createIndex(1, 0, makeId(Kind::HelpGroup));
}

QModelIndex OutlineModel::blogIndex(int blogRowNumber) const
{
    // The blog row is both the index's row and part of its id. That lets parent() of an article
    // rebuild this index from the article's id alone.
    return createIndex(blogRowNumber, 0, makeId(Kind::Blog, blogRowNumber));
}

QModelIndex OutlineModel::articleIndex(int blogRowNumber, int articleRow) const
{
    return createIndex(articleRow, 0, makeId(Kind::Article, blogRowNumber, articleRow));
}

QModelIndex OutlineModel::docIndex(int docRow) const
{
    return createIndex(docRow, 0, makeId(Kind::Doc, docRow));
}

QModelIndex OutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    // Rows are checked against rowCount() first, so an out-of-range row or any column but 0 yields
    // an invalid index. The Kind::Article and Kind::Doc cases are then never reached, because
    // their rowCount is 0.
    if (column != 0 || row < 0 || row >= rowCount(parent)) {
        return {};
    }
    switch (kind(parent)) {
    case Kind::None:
        return row == 0 ? blogsGroupIndex() : helpGroupIndex();
    case Kind::BlogsGroup:
        return blogIndex(row);
    case Kind::HelpGroup:
        return docIndex(row);
    case Kind::Blog:
        return articleIndex(blogRow(parent), row);
    case Kind::Article:
    case Kind::Doc:
        break;
    }
    return {};
}

QModelIndex OutlineModel::parent(const QModelIndex& child) const
{
    switch (kind(child)) {
    case Kind::Blog:
        // Groups and invalid indexes fall to the default and get the root.
        return blogsGroupIndex();
    case Kind::Doc:
        return helpGroupIndex();
    case Kind::Article:
        return blogIndex(blogRow(child));
    default:
        return {};
    }
}

int OutlineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0) {
        return 0;
    }
    switch (kind(parent)) {
    case Kind::None:
        return 2;
    case Kind::BlogsGroup:
        return (m_model && m_model->blogs) ? int(m_model->blogs->size()) : 0;
    case Kind::HelpGroup:
        return (m_model && m_model->docs) ? int(m_model->docs->size()) : 0;
    case Kind::Blog: {
        const int row = blogRow(parent);
        // The row is checked against the current list, which may have shrunk since the index was
        // made.
        if (m_model && m_model->blogs && row < m_model->blogs->size()) {
            return int(m_model->blogs->at(row)->articles.size());
        }
        return 0;
    }
    case Kind::Article:
    case Kind::Doc:
        break;
    }
    return 0;
}

int OutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool OutlineModel::hasChildren(const QModelIndex& parent) const
{
    // Groups and blogs are expandable even while empty.
    const Kind k = kind(parent);
    return k == Kind::None || k == Kind::BlogsGroup || k == Kind::HelpGroup || k == Kind::Blog;
}

QString OutlineModel::label(const QModelIndex& index) const
{
    // Each bounds check below catches a position that no longer exists in the lists. This can
    // happen between a list change and the next reload, and such a row shows "err".
    const int row = blogRow(index);
    switch (kind(index)) {
    case Kind::BlogsGroup:
        return QStringLiteral("Blogs");
    case Kind::HelpGroup:
        return QStringLiteral("Help");
    case Kind::Blog:
        if (m_model && m_model->blogs && row < m_model->blogs->size()) {
            return m_model->blogs->at(row)->nickname;
        }
        break;
    case Kind::Article:
        if (m_model && m_model->blogs && row < m_model->blogs->size()) {
            const auto& articles = m_model->blogs->at(row)->articles;
            const int child = childRow(index);
            if (child < articles.size()) {
                return articles.at(child)->title;
            }
        }
        break;
    case Kind::Doc:
        if (m_model && m_model->docs && row < m_model->docs->size()) {
            return m_model->docs->at(row).name;
        }
        break;
    case Kind::None:
        break;
    }
    return QStringLiteral("err");
}

bool OutlineModel::isCurrent(const QModelIndex& index) const
{
    if (!m_model || !m_model->blogs) {
        return false;
    }
    const Kind k = kind(index);
    const int row = blogRow(index);
    // Only blogs and articles can be current, and a row past the end of the list is not current.
    if ((k != Kind::Blog && k != Kind::Article) || row >= m_model->blogs->size()) {
        return false;
    }
    const BlogPtr& blog = m_model->blogs->at(row);
    if (k == Kind::Blog) {
        // By nickname: two blogs sharing one are both drawn as current.
        return m_model->currentBlog && blog->nickname == m_model->currentBlog->nickname;
    }
    if (k == Kind::Article) {
        // Articles match by uuid rather than by object, so a current article held as another
        // object with the same uuid still marks its row.
        const int child = childRow(index);
        return m_model->currentArticle && child < blog->articles.size() &&
               blog->articles.at(child)->uuid == m_model->currentArticle->uuid;
    }
    return false;
}

QVariant OutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return label(index);
    case Qt::ForegroundRole:
        if (isCurrent(index)) {
            // The accent colour, shaded where it would not read on the outline's background.
            return QBrush(PaletteColours(QApplication::palette()).accentText());
        }
        return {};
    case Qt::FontRole:
        // Group rows take the application font in bold. Other rows return nothing and keep the
        // view's font.
        if (kind(index) == Kind::BlogsGroup || kind(index) == Kind::HelpGroup) {
            QFont font = QApplication::font();
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::DecorationRole:
        switch (kind(index)) {
        case Kind::Blog:
            return m_blogIcon;
        case Kind::Article:
            return m_articleIcon;
        case Kind::Doc:
            return m_docIcon;
        default:
            return {};
        }
    default:
        return {};
    }
}

Qt::ItemFlags OutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Every valid row, groups included, can be selected.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
