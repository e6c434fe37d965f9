// The one spell checker of the editors, a small wrapper around Enchant-2.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

struct str_enchant_broker;
struct str_enchant_dict;

// Spelling through Enchant, which uses the system's Hunspell dictionaries: one dictionary at a
// time, a personal word list as Enchant keeps it, and words ignored for this run. Answers are
// remembered per word, since the editor asks again whenever a line is repainted. May be asked
// from any thread.
class SpellChecker final
{
public:
    SpellChecker();
    ~SpellChecker();

    // Tags of the installed dictionaries ("en_US", …), sorted.
    QStringList languages() const;
    // Opens the dictionary for `tag`; false (and no dictionary) when it is not installed.
    bool setLanguage(const QString& tag);
    QString language() const;
    bool hasDictionary() const;

    // True for a correct word, and for every word while there is no dictionary.
    bool isCorrect(const QString& word);
    // At most `limit` suggestions, best first.
    QStringList suggestions(const QString& word, int limit = 8);
    // Into the personal word list of the current language, kept across runs.
    void addToDictionary(const QString& word);
    // Accepted until the application quits.
    void ignore(const QString& word);

    // Characters besides letters that may be part of a word (the apostrophe of "don't").
    static bool isWordCharacter(QChar c);

private:
    Q_DISABLE_COPY_MOVE(SpellChecker)

    mutable QMutex m_mutex;
    str_enchant_broker* m_broker = nullptr;
    str_enchant_dict* m_dict = nullptr;
    QString m_language;
    QHash<QString, bool> m_known;
};
