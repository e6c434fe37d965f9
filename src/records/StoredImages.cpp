// The way from image records to the bytes their store keeps, for as long as the store is open.
#include "records/StoredImages.h"

#include "records/SqliteDB.h"
#include "records/StoreError.h"

std::optional<QByteArray> StoredImages::read(const Uuid& image) const
{
    const QReadLocker lock(&m_lock);
    if (m_store == nullptr) {
        throw StoreError(QStringLiteral("the store is closed"));
    }
    return m_store->readImageBytes(image);
}

void StoredImages::close()
{
    const QWriteLocker lock(&m_lock);
    m_store = nullptr;
}
