// Spelling through Enchant-2's C interface, answers remembered per word.
#include "ui/editor/SpellChecker.h"

#include <QMutexLocker>

#include <enchant.h>

#include <algorithm>

// The broker lives as long as the checker, and only setLanguage requests a dictionary from it. The
// destructor frees the dictionary before the broker.
SpellChecker::SpellChecker() : m_broker(enchant_broker_init()) {}

SpellChecker::~SpellChecker()
{
    if (m_dict) {
        enchant_broker_free_dict(m_broker, m_dict);
    }
    enchant_broker_free(m_broker);
}

QStringList SpellChecker::languages() const
{
    QMutexLocker lock(&m_mutex);
    QStringList tags;
    // Enchant reports each dictionary through a callback. The capture-free lambda converts to a
    // plain function pointer and appends each tag to the list passed as its user data.
    enchant_broker_list_dicts(
        m_broker,
        [](const char* const tag, const char* const, const char* const, const char* const,
           void* data) { static_cast<QStringList*>(data)->append(QString::fromUtf8(tag)); },
        &tags);
    // The same tag can be reported more than once, so duplicates are dropped before sorting.
    tags.removeDuplicates();
    tags.sort();
    return tags;
}

bool SpellChecker::setLanguage(const QString& tag)
{
    QMutexLocker lock(&m_mutex);
    // Asking again for the open language keeps the dictionary and the answers remembered for it.
    if (m_dict && tag == m_language) {
        return true;
    }
    if (m_dict) {
        enchant_broker_free_dict(m_broker, m_dict);
        m_dict = nullptr;
    }
    // Remembered answers belong to the old dictionary. After a failed request the checker has no
    // dictionary and no language, so every word reads as correct.
    m_known.clear();
    m_language.clear();
    if (tag.isEmpty() || !enchant_broker_dict_exists(m_broker, tag.toUtf8().constData())) {
        return false;
    }
    m_dict = enchant_broker_request_dict(m_broker, tag.toUtf8().constData());
    if (m_dict) {
        m_language = tag;
    }
    return m_dict != nullptr;
}

QString SpellChecker::language() const
{
    QMutexLocker lock(&m_mutex);
    return m_language;
}

bool SpellChecker::hasDictionary() const
{
    QMutexLocker lock(&m_mutex);
    return m_dict != nullptr;
}

bool SpellChecker::isCorrect(const QString& word)
{
    QMutexLocker lock(&m_mutex);
    if (!m_dict || word.isEmpty()) {
        return true;
    }
    const auto known = m_known.constFind(word);
    if (known != m_known.cend()) {
        return *known;
    }
    const QByteArray utf8 = word.toUtf8();
    // Enchant returns 0 for a word it accepts. The answer is remembered either way, so repainting
    // the same lines asks Enchant only once per word.
    const bool correct = enchant_dict_check(m_dict, utf8.constData(), utf8.size()) == 0;
    m_known.insert(word, correct);
    return correct;
}

QStringList SpellChecker::suggestions(const QString& word, int limit)
{
    QMutexLocker lock(&m_mutex);
    QStringList result;
    if (!m_dict || word.isEmpty()) {
        return result;
    }
    const QByteArray utf8 = word.toUtf8();
    size_t count = 0;
    char** list = enchant_dict_suggest(m_dict, utf8.constData(), utf8.size(), &count);
    // Stops at limit suggestions even when Enchant offers more, and a limit of 0 or less gives
    // none. The whole list is still freed through the dictionary.
    for (size_t i = 0; list && i < count && result.size() < limit; ++i) {
        result.append(QString::fromUtf8(list[i]));
    }
    if (list) {
        enchant_dict_free_string_list(m_dict, list);
    }
    return result;
}

void SpellChecker::addToDictionary(const QString& word)
{
    QMutexLocker lock(&m_mutex);
    if (!m_dict || word.isEmpty()) {
        return;
    }
    const QByteArray utf8 = word.toUtf8();
    enchant_dict_add(m_dict, utf8.constData(), utf8.size());
    // The word is remembered as correct at once, since the cache would otherwise keep an earlier
    // false answer for it.
    m_known.insert(word, true);
}

void SpellChecker::ignore(const QString& word)
{
    QMutexLocker lock(&m_mutex);
    if (!m_dict || word.isEmpty()) {
        return;
    }
    const QByteArray utf8 = word.toUtf8();
    enchant_dict_add_to_session(m_dict, utf8.constData(), utf8.size());
    m_known.insert(word, true);
}

bool SpellChecker::isWordCharacter(QChar c)
{
    // Marks count so that combining accents stay inside a word; U+2019 is the typographic
    // apostrophe.
    return c.isLetter() || c.isMark() || c == u'\'' || c == u'\u2019';
}
