// Remembers the main window's geometry, splitters and open outline entries between runs.
#include "ui/WindowSettings.h"

#include <QMainWindow>
#include <QSettings>
#include <QSplitter>

namespace {

// Each call builds a fresh QSettings under the same organisation and application names, so load
// and save always read and write the same store without keeping one open between them.
QSettings settings()
{
    // The organisation and application names of the data folder.
    return QSettings(QStringLiteral("Scrivlet"), QStringLiteral("Scrivlet"));
}

// The part before the slash is the QSettings group, so these land under "mainWindow" and
// "outline"; renaming a key leaves the value stored under the old one unread.
const QString geometryKey = QStringLiteral("mainWindow/geometry");
const QString mainSplitKey = QStringLiteral("mainWindow/mainSplitView");
const QString editSplitKey = QStringLiteral("mainWindow/editSplitView");
const QString expandedBlogsKey = QStringLiteral("outline/expandedBlogs");
const QString helpExpandedKey = QStringLiteral("outline/helpExpanded");

} // namespace

WindowSettings WindowSettings::load()
{
    const QSettings stored = settings();
    WindowSettings loaded;
    // A key never written reads as an invalid QVariant, which becomes an empty byte array here,
    // and applyTo treats empty as "leave the widget as it is".
    loaded.m_geometry = stored.value(geometryKey).toByteArray();
    loaded.m_mainSplit = stored.value(mainSplitKey).toByteArray();
    loaded.m_editSplit = stored.value(editSplitKey).toByteArray();
    loaded.expandedBlogs = stored.value(expandedBlogsKey).toStringList();
    loaded.helpExpanded = stored.value(helpExpandedKey, false).toBool();
    return loaded;
}

void WindowSettings::save() const
{
    QSettings stored = settings();
    stored.setValue(geometryKey, m_geometry);
    stored.setValue(mainSplitKey, m_mainSplit);
    stored.setValue(editSplitKey, m_editSplit);
    stored.setValue(expandedBlogsKey, expandedBlogs);
    stored.setValue(helpExpandedKey, helpExpanded);
    // Writes to permanent storage now rather than when the QSettings object is destroyed.
    stored.sync();
}

void WindowSettings::takeFrom(const QMainWindow* window, const QSplitter* mainSplit,
                              const QSplitter* editSplit)
{
    // A null widget keeps the value already held (for example from load), so a missing splitter
    // does not wipe its saved sizes.
    if (window) {
        m_geometry = window->saveGeometry();
    }
    if (mainSplit) {
        m_mainSplit = mainSplit->saveState();
    }
    if (editSplit) {
        m_editSplit = editSplit->saveState();
    }
}

void WindowSettings::applyTo(QMainWindow* window, QSplitter* mainSplit, QSplitter* editSplit) const
{
    if (window && !m_geometry.isEmpty()) {
        window->restoreGeometry(m_geometry);
    }
    if (mainSplit && !m_mainSplit.isEmpty()) {
        mainSplit->restoreState(m_mainSplit);
    }
    if (editSplit && !m_editSplit.isEmpty()) {
        editSplit->restoreState(m_editSplit);
    }
}
