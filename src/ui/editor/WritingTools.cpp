// Wires the main window's writing aids: find bars, Find and View commands, the counts.
#include "ui/editor/WritingTools.h"

#include "platform/DebugLog.h"
#include "ui/LivePreview.h"
#include "ui/editor/CodeEditor.h"
#include "ui/editor/CodeHighlighter.h"
#include "ui/editor/FindBar.h"
#include "ui/editor/MarkdownEditor.h"
#include "ui/editor/MarkdownHighlighter.h"
#include "ui/editor/SpellChecker.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>

namespace {

// Settings keys for the two View toggles and for the chosen spelling language.
const QString livePreviewKey = QStringLiteral("editor/livePreview");
const QString spellCheckKey = QStringLiteral("editor/spellCheck");
const QString languageKey = QStringLiteral("editor/spellLanguage");

QSettings settings()
{
    // The same organisation and application names as the data folder.
    return QSettings(QStringLiteral("Scrivlet"), QStringLiteral("Scrivlet"));
}

} // namespace

WritingTools::WritingTools(QMainWindow* window, QMenu* editMenu, MarkdownEditor* markdown,
                           CodeEditor* css, CodeEditor* html, LivePreview* livePreview,
                           QObject* parent)
    : QObject(parent), m_markdown(markdown), m_preview(livePreview), m_window(window)
{
    css->setLanguage(CodeHighlighter::Language::Css);
    html->setLanguage(CodeHighlighter::Language::Html);
    // Each of the three editors gets its own find bar. The bar joins the layout of the editor's
    // parent when there is one; otherwise it is only parented there. m_bars keeps the order
    // Markdown, CSS, HTML, which the fallbacks in targetBar rely on.
    for (QPlainTextEdit* editor : {static_cast<QPlainTextEdit*>(markdown),
                                   static_cast<QPlainTextEdit*>(css),
                                   static_cast<QPlainTextEdit*>(html)}) {
        QWidget* holder = editor->parentWidget();
        auto* bar = new FindBar(editor, holder);
        if (holder && holder->layout()) {
            holder->layout()->addWidget(bar);
        }
        m_bars.append(bar);
    }
    addFindCommands(editMenu);
    addViewMenu(window);

    // The counts label sits permanently in the status bar. It is refreshed both when the editor
    // reports new counts and when an analysis finishes.
    m_counts = new QLabel(window);
    m_counts->setObjectName(QStringLiteral("editorCounts"));
    window->statusBar()->addPermanentWidget(m_counts);
    connect(markdown, &MarkdownEditor::countsChanged, this, &WritingTools::updateCounts);
    connect(markdown, &MarkdownEditor::analysed, this, &WritingTools::updateCounts);

    if (m_preview) {
        // Only edits bring a refresh. A text loaded (an article selected) is shown by the
        // selection; lines restyled (scrolled into view, new colours) change how the text
        // looks, not the text, and a long article was converted again after each scroll.
        connect(markdown, &QPlainTextEdit::textChanged, m_preview, [this] {
            if (m_markdown && !m_markdown->isLoading() &&
                !m_markdown->highlighter()->isRestyling()) {
                m_preview->schedule();
            }
        });
        // The restyle test applies only when the CSS editor has a highlighter; without one, every
        // change schedules a refresh.
        connect(css, &QPlainTextEdit::textChanged, m_preview, [this, css] {
            if (!css->highlighter() || !css->highlighter()->isRestyling()) {
                m_preview->schedule();
            }
        });
    }
}

WritingTools::~WritingTools()
{
    // The editor may outlive this object until the window goes: it must not keep asking a
    // checker that is gone.
    if (m_markdown) {
        m_markdown->setSpellChecker(nullptr);
    }
}

// The bar made for `editor`, or null for an editor that has none.
FindBar* WritingTools::findBarOf(QPlainTextEdit* editor) const
{
    for (FindBar* bar : m_bars) {
        if (bar->editor() == editor) {
            return bar;
        }
    }
    return nullptr;
}

FindBar* WritingTools::targetBar() const
{
    // Walks up from the focused widget, so focus in a bar's own fields, or in a widget inside an
    // editor, still picks that bar.
    for (QWidget* focus = QApplication::focusWidget(); focus; focus = focus->parentWidget()) {
        for (FindBar* bar : m_bars) {
            if (focus == bar || focus == bar->editor()) {
                return bar;
            }
        }
    }
    // With focus elsewhere, the first bar whose editor is shown wins, then the first bar. value(0)
    // gives null only when there are no bars.
    for (FindBar* bar : m_bars) {
        if (bar->editor()->isVisible()) {
            return bar;
        }
    }
    return m_bars.value(0);
}

void WritingTools::addFindCommands(QMenu* editMenu)
{
    struct Command
    {
        const char* name;
        const char* text;
        QKeySequence shortcut;
        void (FindBar::*method)();
    };
    // Each command calls one FindBar member function, kept as a pointer to member, on whichever
    // bar targetBar picks when the command fires.
    const Command commands[] = {
        {"findAction", "Find…", QKeySequence(QStringLiteral("Ctrl+F")), &FindBar::showFind},
        {"findNextAction", "Find Next", QKeySequence(QStringLiteral("F3")), &FindBar::findNext},
        {"findPreviousAction", "Find Previous", QKeySequence(QStringLiteral("Shift+F3")),
         &FindBar::findPrevious},
        {"replaceAction", "Replace…", QKeySequence(QStringLiteral("Ctrl+H")),
         &FindBar::showReplace},
    };
    if (editMenu) {
        editMenu->addSeparator();
    }
    for (const Command& command : commands) {
        auto* action = new QAction(QString::fromUtf8(command.text), m_window);
        action->setObjectName(QString::fromLatin1(command.name));
        action->setShortcut(command.shortcut);
        // A window-wide context, together with adding the action to the window below, lets the
        // shortcut fire from any of the editors even when there is no Edit menu.
        action->setShortcutContext(Qt::WindowShortcut);
        // The member pointer is copied out so the lambda captures its value rather than a
        // reference into the table.
        const auto method = command.method;
        connect(action, &QAction::triggered, this, [this, method] {
            if (FindBar* bar = targetBar()) {
                (bar->*method)();
            }
        });
        m_window->addAction(action);
        if (editMenu) {
            editMenu->addAction(action);
        }
    }
}

void WritingTools::addViewMenu(QMainWindow* window)
{
    auto* view = new QMenu(QStringLiteral("&View"), window);
    view->setObjectName(QStringLiteral("menuView"));
    // The View menu goes just before Help when the window has a menu named menuHelp, and at the
    // end of the menu bar otherwise.
    QMenu* help = window->findChild<QMenu*>(QStringLiteral("menuHelp"));
    if (help) {
        window->menuBar()->insertMenu(help->menuAction(), view);
    } else {
        window->menuBar()->addMenu(view);
    }

    m_livePreview = view->addAction(QStringLiteral("Live Preview"));
    m_livePreview->setObjectName(QStringLiteral("livePreviewAction"));
    m_livePreview->setCheckable(true);
    m_livePreview->setStatusTip(QStringLiteral("Show the preview again whenever you pause typing"));
    m_livePreview->setChecked(settings().value(livePreviewKey, true).toBool());
    if (m_preview) {
        m_preview->setEnabled(m_livePreview->isChecked());
    }
    connect(m_livePreview, &QAction::toggled, this, [this](bool on) {
        settings().setValue(livePreviewKey, on);
        if (m_preview) {
            m_preview->setEnabled(on);
            if (on) {
                // Turning the preview back on asks for a refresh at once rather than waiting for
                // the next edit.
                m_preview->refreshNow();
            }
        }
    });

    view->addSeparator();
    m_spellCheck = view->addAction(QStringLiteral("Check Spelling"));
    m_spellCheck->setObjectName(QStringLiteral("spellCheckAction"));
    m_spellCheck->setCheckable(true);
    m_spellCheck->setStatusTip(QStringLiteral("Underline misspelled words in the article"));
    m_spellCheck->setChecked(settings().value(spellCheckKey, true).toBool());
    connect(m_spellCheck, &QAction::toggled, this, [this](bool on) {
        settings().setValue(spellCheckKey, on);
        // Until startSpelling has made a checker, m_spell.get() is null, so turning spelling on
        // hands the editor no checker yet.
        m_markdown->setSpellChecker(on ? m_spell.get() : nullptr);
    });
    // The language menu and its exclusive group start empty; startSpelling fills them once a
    // checker exists.
    m_languageMenu = view->addMenu(QStringLiteral("Spelling Language"));
    m_languageMenu->setObjectName(QStringLiteral("spellingLanguageMenu"));
    m_languages = new QActionGroup(this);
    m_languages->setExclusive(true);
}

void WritingTools::startSpelling()
{
    // Runs once: later calls find the checker already made and return.
    if (m_spell) {
        return;
    }
    m_spell = std::make_unique<SpellChecker>();
    const QStringList languages = m_spell->languages();
    for (const QString& tag : languages) {
        // One checkable action per installed tag, with the tag as its data so that chooseLanguage
        // can tick the matching entry.
        QAction* action = m_languageMenu->addAction(tag);
        action->setCheckable(true);
        action->setData(tag);
        m_languages->addAction(action);
        connect(action, &QAction::triggered, this, [this, tag] { chooseLanguage(tag); });
    }
    if (languages.isEmpty()) {
        QAction* none = m_languageMenu->addAction(QStringLiteral("No Dictionaries Installed"));
        none->setEnabled(false);
        // With no dictionaries, the Check Spelling toggle is disabled and the menu holds only a
        // disabled notice. m_spell stays set, so a later call does not try again.
        m_spellCheck->setEnabled(false);
        // Said once, quietly: the editor works as before without spelling.
        debugLog(QStringLiteral("Spell-check is off: no dictionary is installed."));
        m_window->statusBar()->showMessage(
            QStringLiteral("Spell-check is off: no dictionary is installed."), 8000);
        return;
    }
    // Uses the saved language while it is still installed. Otherwise it takes the system locale's
    // name (such as "de_DE") if installed, then en_US, then the first tag in sorted order.
    QString wanted = settings().value(languageKey).toString();
    if (!languages.contains(wanted)) {
        const QString system = QLocale().name();
        wanted = languages.contains(system)                        ? system
                 : languages.contains(QStringLiteral("en_US")) ? QStringLiteral("en_US")
                                                                    : languages.first();
    }
    chooseLanguage(wanted);
}

bool WritingTools::chooseLanguage(const QString& tag)
{
    // When setLanguage fails, the checker is left with no dictionary. The ticked menu entry, the
    // saved setting and the editor's checker stay as they were.
    if (!m_spell || !m_spell->setLanguage(tag)) {
        return false;
    }
    settings().setValue(languageKey, tag);
    // Ticks are set here as well as by the exclusive group, because startSpelling calls this
    // without any click.
    for (QAction* action : m_languages->actions()) {
        action->setChecked(action->data().toString() == tag);
    }
    // The editor gets the checker only while Check Spelling is ticked.
    m_markdown->setSpellChecker(m_spellCheck->isChecked() ? m_spell.get() : nullptr);
    return true;
}

void WritingTools::updateCounts()
{
    // A read-only editor shows no counts.
    if (m_markdown->isReadOnly()) {
        m_counts->clear();
        return;
    }
    m_counts->setText(countsText(m_markdown->counts()));
}
