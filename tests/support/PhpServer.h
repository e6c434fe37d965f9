#pragma once

#include "support/HttpClient.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// php-cli's built-in web server (`php -S 127.0.0.1:<free port> -t <folder>`) serving a folder
// laid out like a blog's server; stopped when the object goes away.
class PhpServer final
{
public:
    using Reply = HttpReply;

    explicit PhpServer(const QString& documentRoot);
    ~PhpServer();
    Q_DISABLE_COPY_MOVE(PhpServer)

    bool isRunning() const;
    quint16 port() const { return m_port; }
    // http://127.0.0.1:<port>
    QString origin() const;
    // What php printed (for failure messages).
    QString output() const;

    // One HTTP/1.0 GET with the request target sent byte for byte as given (nothing is
    // normalised or encoded on the way).
    Reply get(const QByteArray& target, const HttpHeaders& headers = {}) const;
    Reply request(const QByteArray& method, const QByteArray& target, const HttpHeaders& headers = {}) const;
    // How many requests php has begun to run a script for so far.
    int scriptRuns() const;

private:
    bool start(const QString& documentRoot);

    QTemporaryDir m_counter; // a script php runs before every request, and what it counts
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};
