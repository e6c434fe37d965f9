#pragma once

// One plain HTTP/1.0 request to a server on loopback, as the tests' browser: the request
// target is sent byte for byte as given (nothing normalised or encoded on the way).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <utility>

struct HttpReply
{
    int status = 0;                       // 0 when no answer came
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

HttpReply httpRequest(quint16 port, const QByteArray& method, const QByteArray& target,
                      const HttpHeaders& headers = {});
