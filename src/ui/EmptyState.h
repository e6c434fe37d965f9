// The welcome shown over the editing area while there is no blog yet.
#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;

// What the main window shows while there is no blog yet: a short welcome and the first step,
// "Create a Blog" (or importing one). It lies over the editing area, which stays out of reach
// of the keyboard until a blog exists.
class EmptyState final : public QWidget
{
    Q_OBJECT

public:
    // Covers `area`; `parent` must be an ancestor of it (the window's central widget).
    EmptyState(QWidget* area, QWidget* parent);

    // Shown while `noBlogs` holds.
    void setNoBlogs(bool noBlogs);

    QPushButton* createButton() const { return m_create; }
    QPushButton* importButton() const { return m_import; }

Q_SIGNALS:
    void createBlogRequested();
    void importBlogRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followArea();

    QPointer<QWidget> m_area;
    QPushButton* m_create = nullptr;
    QPushButton* m_import = nullptr;
};
