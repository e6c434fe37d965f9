#pragma once

// A caching reverse proxy on loopback (nginx, as a CDN edge or a site's own front would be)
// in front of a server on another loopback port: it keeps what the answers allow it to keep
// and revalidates with their validators. Stopped when the object goes away.

#include "support/HttpClient.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class CachingProxy final
{
public:
    explicit CachingProxy(quint16 upstreamPort);
    ~CachingProxy();
    Q_DISABLE_COPY_MOVE(CachingProxy)

    bool isRunning() const;
    // What nginx printed and logged (for failure messages).
    QString output() const;

    // One request through the proxy; the answer's X-Cache-Status header says what the cache
    // did (MISS, HIT, REVALIDATED, …).
    HttpReply request(const QByteArray& method, const QByteArray& target, const HttpHeaders& headers = {}) const;
    HttpReply get(const QByteArray& target, const HttpHeaders& headers = {}) const
    {
        return request("GET", target, headers);
    }

private:
    bool start(quint16 upstreamPort);

    QTemporaryDir m_folder;
    mutable QProcess m_process;
    quint16 m_port = 0;
};
