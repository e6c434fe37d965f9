/*
 * Sends one HTTP/1.0 request over a fresh loopback connection and reads until the server closes it
 * or 20 seconds pass. parse() then splits the raw bytes into status, lower-cased headers and body.
 * A failed connection or a reply without a blank line after the head yields a default reply with
 * status 0.
 */
#include "support/HttpClient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

namespace {

HttpReply parse(const QByteArray& raw)
{
    HttpReply reply;
    // The first empty line ends the head. Everything after its four bytes is the body, kept byte
    // for byte.
    const int split = raw.indexOf("\r\n\r\n");
    if (split < 0) {
        return reply;
    }
    const QList<QByteArray> lines = raw.left(split).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    // The second space-separated token of the status line is the code: "HTTP/1.0 304 Not Modified"
    // gives 304. A missing or non-numeric token gives 0.
    reply.status = statusLine.value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        // Lines are split on the newline alone, and trimming removes the carriage return. A line
        // without a name before its colon is skipped. A header that occurs twice keeps only its
        // last value.
        if (colon > 0) {
            reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
    }
    reply.body = raw.mid(split + 4);
    return reply;
}

} // namespace

HttpReply httpRequest(quint16 port, const QByteArray& method, const QByteArray& target,
                      const HttpHeaders& headers)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) {
        return {};
    }
    // "Connection: close" with HTTP/1.0 makes the server close the connection after its answer,
    // and that closing is what ends the read loop below.
    QByteArray request = method + ' ' + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                         "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
    }
    socket.write(request + "\r\n");
    socket.waitForBytesWritten(5000);
    QByteArray raw;
    QElapsedTimer clock;
    clock.start();
    // Data that arrives keeps the loop going. Once nothing is pending and the socket has left the
    // connected state, the last bytes are taken and the loop ends.
    while (clock.elapsed() < 20000) {
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(200)) {
            raw += socket.readAll();
        } else if (socket.state() != QAbstractSocket::ConnectedState) {
            raw += socket.readAll();
            break;
        }
    }
    return parse(raw);
}
