#pragma once

#include "records/Uuid.h"

#include <QByteArray>
#include <functional>

// Server tasks of one blog run one at a time: two syncs of one site at once would trip over
// each other's files. Held by a background task for as long as it works on the blog's
// server; a second task for the same blog waits in the constructor (after calling `waiting`
// once, so its window can say so). Never take it on the main thread: the first task needs
// the main thread to finish. A task whose cancel token (CancelToken::current) is set while it
// waits gets Error "Cancelled" instead.
class BlogServerLock final
{
public:
    BlogServerLock(const Uuid& blog, const std::function<void()>& waiting = {});
    ~BlogServerLock();
    Q_DISABLE_COPY_MOVE(BlogServerLock)

private:
    QByteArray m_key;
};
