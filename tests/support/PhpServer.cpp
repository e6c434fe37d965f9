/*
 * Runs php's built-in web server on a free loopback port over a given document root, trying up to
 * five times. A prepended script appends one byte to a counter file in a private temporary folder
 * before every script php runs, and scriptRuns() reads that count back as the file's size.
 * Requests go through the plain HTTP client, and the destructor stops the process.
 */
#include "support/PhpServer.h"

#include "support/FreePort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>

namespace {

// A PHP single-quoted string literal of `text`.
QByteArray phpString(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // Backslashes must be doubled before quotes are escaped: the other order would double the
    // backslash just added to each quote. For example, a'b becomes 'a\'b'.
    bytes.replace("\\", "\\\\").replace("'", "\\'");
    return "'" + bytes + "'";
}

} // namespace

PhpServer::PhpServer(const QString& documentRoot)
{
    // Another program may take the port between the probe and php's bind; try a few.
    for (int attempt = 0; attempt < 5 && !start(documentRoot); ++attempt) {
    }
}

PhpServer::~PhpServer()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

bool PhpServer::start(const QString& documentRoot)
{
    m_port = freeLoopbackPort();
    if (m_port == 0) {
        return false;
    }
    // Counts each script run with a byte, before the script itself runs.
    const QString counter = m_counter.filePath(QStringLiteral("count.php"));
    QFile script(counter);
    // FILE_APPEND adds one byte per run, and LOCK_EX keeps concurrent requests from losing each
    // other's byte.
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        script.write("<?php file_put_contents(" + phpString(m_counter.filePath(QStringLiteral("runs"))) +
                     ", 'x', FILE_APPEND | LOCK_EX);\n") < 0) {
        return false;
    }
    script.close();
    // Each attempt gets a fresh QProcess. Until the first attempt gets this far m_process is null,
    // which isRunning() and output() allow for.
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // auto_prepend_file makes php run the counter before every script it serves from the document
    // root.
    m_process->start(QStringLiteral("php"),
                     {QStringLiteral("-d"), QStringLiteral("auto_prepend_file=") + counter, QStringLiteral("-S"),
                      QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("-t"), documentRoot});
    if (!m_process->waitForStarted(10000)) {
        return false;
    }
    return waitUntilListening(*m_process, m_port);
}

bool PhpServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString PhpServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString PhpServer::output() const
{
    return m_process ? QString::fromUtf8(m_process->readAll()) : QString();
}

PhpServer::Reply PhpServer::get(const QByteArray& target, const HttpHeaders& headers) const
{
    return httpRequest(m_port, "GET", target, headers);
}

PhpServer::Reply PhpServer::request(const QByteArray& method, const QByteArray& target,
                                    const HttpHeaders& headers) const
{
    return httpRequest(m_port, method, target, headers);
}

int PhpServer::scriptRuns() const
{
    // A counter file that does not exist yet has size 0, so no script has run.
    return static_cast<int>(QFileInfo(m_counter.filePath(QStringLiteral("runs"))).size());
}
