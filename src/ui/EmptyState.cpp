// The welcome shown over the editing area while there is no blog yet.
#include "ui/EmptyState.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// `area` is the widget being covered. Its position is mapped into this widget's parent, so the
// area must be the parent or lie inside it.
EmptyState::EmptyState(QWidget* area, QWidget* parent) : QWidget(parent), m_area(area)
{
    setObjectName(QStringLiteral("emptyState"));
    setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("Getting started"));

    auto* heading = new QLabel(QStringLiteral("Welcome to Scrivlet"), this);
    heading->setObjectName(QStringLiteral("emptyStateHeading"));
    QFont headingFont = heading->font();
    // The heading is 1.6 times the label's own size: a 10-point default becomes 16 points.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignCenter);

    // Lines broken by hand: a word-wrapped label in a centred layout gets too little height.
    auto* explanation = new QLabel(
        QStringLiteral("You have no blog yet. A blog holds your articles, its page template\n"
                       "and style sheet, and the server it is published to.\n\n"
                       "Start by creating one: give it a nickname,\n"
                       "and fill in the server later if you like."),
        this);
    explanation->setObjectName(QStringLiteral("emptyStateText"));
    explanation->setAlignment(Qt::AlignCenter);

    m_create = new QPushButton(QStringLiteral("Create a Blog"), this);
    m_create->setObjectName(QStringLiteral("createBlogButton"));
    m_create->setDefault(true);
    m_create->setAccessibleName(QStringLiteral("Create a Blog"));
    m_create->setToolTip(QStringLiteral("Create a new blog and fill in its settings"));
    m_import = new QPushButton(QStringLiteral("Import a Blog…"), this);
    m_import->setObjectName(QStringLiteral("importBlogButton"));
    m_import->setAccessibleName(QStringLiteral("Import a Blog"));
    m_import->setToolTip(QStringLiteral("Open a blog archive (.json) exported earlier"));
    // The buttons only emit this widget's signals. Creating or importing the blog is left to
    // whoever connects to them.
    connect(m_create, &QPushButton::clicked, this, &EmptyState::createBlogRequested);
    connect(m_import, &QPushButton::clicked, this, &EmptyState::importBlogRequested);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(2);
    layout->addWidget(heading);
    layout->addSpacing(12);
    layout->addWidget(explanation, 0, Qt::AlignHCenter);
    layout->addSpacing(18);
    layout->addWidget(m_create, 0, Qt::AlignHCenter);
    layout->addWidget(m_import, 0, Qt::AlignHCenter);
    layout->addStretch(3);

    // Watching the area lets the cover follow its resizes, moves and shows without the area
    // knowing about the cover.
    if (m_area) {
        m_area->installEventFilter(this);
    }
    // The cover starts hidden. It appears only after setNoBlogs(true).
    hide();
}

void EmptyState::setNoBlogs(bool noBlogs)
{
    if (m_area) {
        // Nothing under the cover can be reached with Tab.
        m_area->setEnabled(!noBlogs);
    }
    // Showing, aligning and raising come in this order so that the visible cover sits exactly over
    // the area and above its siblings. Hiding it does not touch its geometry.
    setVisible(noBlogs);
    if (noBlogs) {
        followArea();
        raise();
    }
}

bool EmptyState::eventFilter(QObject* watched, QEvent* event)
{
    // Only resize, move and show events change where the area sits. All other events pass through
    // untouched.
    if (watched == m_area && (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
                              event->type() == QEvent::Show)) {
        followArea();
    }
    // The base result is returned, so the filter never consumes an event and the area still
    // receives each one.
    return QWidget::eventFilter(watched, event);
}

void EmptyState::followArea()
{
    // Without an area or a parent there is no position to follow, so the geometry stays as it was.
    if (!m_area || !parentWidget()) {
        return;
    }
    // The area's top-left corner, mapped into parent coordinates, plus the area's size gives the
    // cover's rectangle. For example, an area at (10, 40) inside the parent with size 800×600
    // gives the cover geometry (10, 40, 800×600).
    setGeometry(QRect(m_area->mapTo(parentWidget(), QPoint(0, 0)), m_area->size()));
}
