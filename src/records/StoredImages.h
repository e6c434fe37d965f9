// The way from image records to the bytes their store keeps, for as long as the store is open.
#pragma once

#include "records/Uuid.h"

#include <QByteArray>
#include <QReadWriteLock>

#include <optional>

class SqliteDB;

// What an image record read from a store uses to read its bytes when a command needs them.
// The store makes one when it opens and closes it when it goes away, so a record that outlives
// its store gets an error instead of reaching a store that is gone. Any thread.
class StoredImages final
{
    Q_DISABLE_COPY_MOVE(StoredImages)

public:
    explicit StoredImages(SqliteDB& store) : m_store(&store) {}

    // The bytes of the image's row; nullopt when the store holds no such row. Throws
    // StoreError when the store has closed or the read fails.
    std::optional<QByteArray> read(const Uuid& image) const;
    // The store goes away: waits for a read under way; every read from now on fails.
    void close();

private:
    mutable QReadWriteLock m_lock;
    SqliteDB* m_store;
};
