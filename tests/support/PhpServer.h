#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <memory>

// php-cli's built-in web server (`php -S 127.0.0.1:<free port> -t <folder>`) serving a folder
// laid out like a blog's server; stopped when the object goes away.
class PhpServer final
{
public:
    struct Reply
    {
        int status = 0;                       // 0 when no answer came
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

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
    Reply get(const QByteArray& target) const;

private:
    bool start(const QString& documentRoot);

    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};
