/*
 * Runs nginx as a caching reverse proxy on a free loopback port in front of an upstream loopback
 * port. The constructor tries start() up to five times. Each attempt probes a port, writes a
 * configuration that keeps every file nginx uses inside the temporary folder, launches nginx on it
 * and waits until the port accepts connections. request() and get() then go through the proxy with
 * the plain HTTP client, output() gathers nginx's console output and error log for messages, and
 * the destructor stops the process.
 */
#include "support/CachingProxy.h"

#include "support/FreePort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <unistd.h>

namespace {

// Everything under `folder`, the cache included; workers run as the user running the tests
// (as root they must be told so, or they could not read the folder).
QByteArray configuration(const QString& folder, quint16 port, quint16 upstreamPort)
{
    // The folder is encoded with the file-name encoding so that nginx reads the same path that
    // QFile uses.
    const QByteArray d = QFile::encodeName(folder);
    QByteArray text;
    text += "daemon off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d + "/error.log;\n";
    // nginx run by root drops its workers to an unprivileged user by default, and that user could
    // not read the test folder. "user root" keeps the workers as the user running the tests.
    if (::getuid() == 0) {
        text += "user root;\n";
    }
    // Each temp path points into the folder so that nginx never writes to its system-wide default
    // locations. proxy_cache_revalidate makes it revalidate expired entries with the stored
    // validators. "always" adds X-Cache-Status to error answers too.
    text += "events { worker_connections 64; }\n"
            "http {\n"
            "  access_log off;\n"
            "  client_body_temp_path " + d + "/body;\n"
            "  proxy_temp_path " + d + "/proxy;\n"
            "  fastcgi_temp_path " + d + "/fastcgi;\n"
            "  uwsgi_temp_path " + d + "/uwsgi;\n"
            "  scgi_temp_path " + d + "/scgi;\n"
            "  proxy_cache_path " + d + "/cache keys_zone=blog:1m;\n"
            "  server {\n"
            "    listen 127.0.0.1:" + QByteArray::number(port) + ";\n"
            "    location / {\n"
            "      proxy_pass http://127.0.0.1:" + QByteArray::number(upstreamPort) + ";\n"
            "      proxy_cache blog;\n"
            "      proxy_cache_revalidate on;\n"
            "      add_header X-Cache-Status $upstream_cache_status always;\n"
            "    }\n"
            "  }\n"
            "}\n";
    return text;
}

} // namespace

CachingProxy::CachingProxy(quint16 upstreamPort)
{
    // Another program may take the port between the probe and nginx's bind; try a few.
    for (int attempt = 0; attempt < 5 && !start(upstreamPort); ++attempt) {
    }
}

CachingProxy::~CachingProxy()
{
    // terminate() lets nginx shut down cleanly. After five seconds kill() forces it, so the
    // destructor waits at most about ten seconds.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool CachingProxy::start(quint16 upstreamPort)
{
    // A port of 0 means no free port could be probed, and the attempt fails before any file is
    // written.
    m_port = freeLoopbackPort();
    QFile config(m_folder.filePath(QStringLiteral("nginx.conf")));
    if (m_port == 0 || !config.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        config.write(configuration(m_folder.path(), m_port, upstreamPort)) < 0) {
        return false;
    }
    config.close();
    // Merged channels let output() return nginx's standard output and standard error as one
    // stream.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("/usr/sbin/nginx"),
                    {QStringLiteral("-p"), m_folder.path(), QStringLiteral("-c"), config.fileName()});
    if (!m_process.waitForStarted(10000)) {
        return false;
    }
    return waitUntilListening(m_process, m_port);
}

bool CachingProxy::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QString CachingProxy::output() const
{
    QFile log(m_folder.filePath(QStringLiteral("error.log")));
    log.open(QIODevice::ReadOnly);
    // Unread process output comes first and the error log second. An error log that does not exist
    // yet adds nothing.
    return QString::fromUtf8(m_process.readAll() + log.readAll());
}

HttpReply CachingProxy::request(const QByteArray& method, const QByteArray& target, const HttpHeaders& headers) const
{
    return httpRequest(m_port, method, target, headers);
}
