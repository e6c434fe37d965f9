// Paints a found article's title and passage with the matched words marked.
#pragma once

// Paints a found article in a list: its title on the first line and the passage that matched
// on the second, the matched words (between SearchIndex's marks) in bold on a tint of the
// palette's accent, readable in light and dark themes alike.

#include <QStyledItemDelegate>

class MarkedTextDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum Role { TitleRole = Qt::UserRole + 1, PassageRole };

    using QStyledItemDelegate::QStyledItemDelegate;

    // The text without its marks.
    static QString plain(QString marked);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
