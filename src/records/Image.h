// One picture of an article: its name and identity in memory, its bytes in the store.
#pragma once

#include "records/Records.h"
#include "records/Uuid.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

class StoredImages;

// One image file used by an article; its name is the file name on the server. Its bytes live
// in the store: a record keeps its name and identity in memory and reads the bytes when a
// command needs them, so a blog of thousands of pictures costs no more memory than their
// names. A picture not yet stored holds its bytes until a store has committed them.
class Image final
{
    Q_DISABLE_COPY_MOVE(Image)

public:
    // A picture not in a store yet (inserted, imported, restored): it holds its bytes.
    Image(Uuid id, Uuid articleId, QString fileName, QByteArray bytes);
    // A picture read from a store: its bytes stay in the store's row.
    Image(Uuid id, Uuid articleId, QString fileName, std::shared_ptr<const StoredImages> store);
    ~Image();

    // The picture's bytes: the ones it holds, else its row's, read from its store now. Throws
    // StoreError naming the picture when its row is gone or its store has closed. Any thread.
    QByteArray bytes() const;
    // The bytes it holds until a store has them; nullopt once they live in a store.
    std::optional<QByteArray> heldBytes() const;
    // Called by the store once the held bytes are committed: they are let go and read from
    // `store` from then on. The picture stays the same, only where its bytes are kept
    // changes, so this is const (the store is handed records it does not own).
    void keptIn(std::shared_ptr<const StoredImages> store) const;

    Uuid uuid;
    Uuid articleuuid;
    QString name;

private:
    mutable QMutex m_mutex;
    mutable std::optional<QByteArray> m_held;
    mutable std::shared_ptr<const StoredImages> m_store;
};
