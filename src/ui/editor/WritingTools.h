// The writing aids around the main window's three editors.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class CodeEditor;
class FindBar;
class LivePreview;
#include "ui/editor/MarkdownEditor.h"

class QAction;
class QActionGroup;
class QLabel;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class SpellChecker;

// The writing aids of the main window around its three editors: a find bar below each,
// the Find commands in the Edit menu, the View menu (Live Preview, spelling and its
// language, remembered across starts), and the counts in the status bar.
class WritingTools final : public QObject
{
    Q_OBJECT

public:
    WritingTools(QMainWindow* window, QMenu* editMenu, MarkdownEditor* markdown, CodeEditor* css,
                 CodeEditor* html, LivePreview* livePreview, QObject* parent);
    ~WritingTools() override;

    // Opens the spelling dictionaries and fills the language menu; until then the editor
    // checks no spelling. Once only: the window calls it after its first frame, since loading
    // a dictionary takes a while.
    void startSpelling();
    // Only once spelling has started.
    SpellChecker& spellChecker() { return *m_spell; }
    FindBar* findBarOf(QPlainTextEdit* editor) const;
    QLabel* countsLabel() const { return m_counts; }
    QAction* livePreviewAction() const { return m_livePreview; }
    QAction* spellCheckAction() const { return m_spellCheck; }
    QMenu* languageMenu() const { return m_languageMenu; }

    // Switches spelling to `tag` (remembered); false when that dictionary is not installed,
    // or spelling has not started.
    bool chooseLanguage(const QString& tag);

private:
    void addFindCommands(QMenu* editMenu);
    void addViewMenu(QMainWindow* window);
    void updateCounts();
    // The editor the Find commands act on: the focused one (or the one whose bar has the
    // focus), else the one on the visible tab.
    FindBar* targetBar() const;

    QPointer<MarkdownEditor> m_markdown;
    QList<FindBar*> m_bars;
    std::unique_ptr<SpellChecker> m_spell;
    LivePreview* m_preview;
    QMainWindow* m_window;
    QLabel* m_counts = nullptr;
    QAction* m_livePreview = nullptr;
    QAction* m_spellCheck = nullptr;
    QMenu* m_languageMenu = nullptr;
    QActionGroup* m_languages = nullptr;
};
