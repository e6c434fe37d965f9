// Remembers the main window's geometry, splitters and open outline entries between runs.
#pragma once

#include <QString>
#include <QStringList>

class QMainWindow;
class QSplitter;

// What the main window looked like when Scrivlet last ended: its geometry, the sizes of its
// two splitters and which outline entries were open. Kept with QSettings (in
// ~/.config/Scrivlet/Scrivlet.conf), beside the data rather than in the store.
class WindowSettings final
{
public:
    WindowSettings() = default;

    // Reads the settings written last time (nothing when there are none).
    static WindowSettings load();
    void save() const;

    // From the live window, and back onto it. Geometry and splitter sizes that were never
    // saved leave the window as it is.
    void takeFrom(const QMainWindow* window, const QSplitter* mainSplit, const QSplitter* editSplit);
    void applyTo(QMainWindow* window, QSplitter* mainSplit, QSplitter* editSplit) const;

    // The text identifiers of the blogs whose articles were shown in the outline.
    QStringList expandedBlogs;
    bool helpExpanded = false;

private:
    QByteArray m_geometry;
    QByteArray m_mainSplit;
    QByteArray m_editSplit;
};
