#pragma once

#include <QString>
#include <QTemporaryDir>

// Peers that take a connection and never say a word: the kernel accepts it into the queue of
// a listening socket that nobody serves, so connecting and sending succeed while every
// answer waits for ever. Closed (by descriptor) when destroyed.
class SilentServer final
{
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool isListening() const { return m_fd >= 0; }
    // True once a client's connection waits in the queue (it has connected and now waits for
    // an answer that never comes).
    bool hasWaitingClient() const;
    // "127.0.0.1:<port>", the form a blog's hostname takes.
    QString hostname() const;

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// An SSH agent socket that never answers. While it lives, SSH_AUTH_SOCK names it.
class SilentAgent final
{
public:
    SilentAgent();
    ~SilentAgent();
    SilentAgent(const SilentAgent&) = delete;
    SilentAgent& operator=(const SilentAgent&) = delete;

    bool isListening() const { return m_fd >= 0; }

private:
    QTemporaryDir m_dir;
    int m_fd = -1;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};
