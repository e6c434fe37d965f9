// An image record: its name and identity in memory, its bytes read from the store when needed.
#include "records/Image.h"

#include "records/StoreError.h"
#include "records/StoredImages.h"

#include <QMutexLocker>

Image::Image(Uuid id, Uuid articleId, QString fileName, QByteArray bytes)
    : uuid(id), articleuuid(articleId), name(std::move(fileName)), m_held(std::move(bytes))
{
}

Image::Image(Uuid id, Uuid articleId, QString fileName, std::shared_ptr<const StoredImages> store)
    : uuid(id), articleuuid(articleId), name(std::move(fileName)), m_store(std::move(store))
{
}

Image::~Image() = default;

QByteArray Image::bytes() const
{
    // The store pointer is copied under the mutex, and the read runs after the lock is released. A
    // slow read therefore does not hold up keptIn or heldBytes, and the copy keeps the store alive
    // for the whole read.
    std::shared_ptr<const StoredImages> store;
    {
        const QMutexLocker lock(&m_mutex);
        if (m_held) {
            return *m_held;
        }
        store = m_store;
    }
    const QString named = QStringLiteral("The image \"") + name + QStringLiteral("\" ");
    if (!store) {
        throw StoreError(named + QStringLiteral("has no bytes"));
    }
    // A StoreError from the store is thrown again with the picture's name in front. An empty
    // result means the row is gone.
    std::optional<QByteArray> read;
    try {
        read = store->read(uuid);
    } catch (const StoreError& e) {
        throw StoreError(named + QStringLiteral("could not be read: ") + e.description());
    }
    if (!read) {
        throw StoreError(named + QStringLiteral("is no longer in the store"));
    }
    return *read;
}

std::optional<QByteArray> Image::heldBytes() const
{
    const QMutexLocker lock(&m_mutex);
    return m_held;
}

void Image::keptIn(std::shared_ptr<const StoredImages> store) const
{
    const QMutexLocker lock(&m_mutex);
    // Both changes are made under one lock, so bytes() sees either the held bytes or the store,
    // never neither.
    m_held.reset();
    m_store = std::move(store);
}
