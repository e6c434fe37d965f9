#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <thread>

// Creates an RSA key pair in PEM form with ssh-keygen, in the background. The passphrase is
// typed into ssh-keygen's own prompts on a pseudo-terminal, so it never appears on a command
// line, in a file or in a log.
class KeyGenerator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyGenerator)

public:
    explicit KeyGenerator(QObject* parent = nullptr);
    // Waits for a running ssh-keygen to end.
    ~KeyGenerator() override;

    static inline const QString defaultProgram = QStringLiteral("/usr/bin/ssh-keygen");
    // Another key generator with ssh-keygen's arguments and prompts (tests).
    void setProgram(const QString& program) { m_program = program; }

    // Starts `ssh-keygen -t rsa -f <keyPath> -C <comment> -m PEM` and answers its passphrase
    // prompts with `passphrase`. Returns false, with startError(), when it could not be
    // started; otherwise finished() follows on this object's thread.
    bool start(const QString& keyPath, const QString& passphrase, const QString& comment);
    bool isRunning() const { return m_running; }
    QString startError() const { return m_startError; }
    // The process id of the running ssh-keygen, or 0.
    qint64 processId() const { return m_pid; }

Q_SIGNALS:
    // ok: ssh-keygen exited with 0 and both key files exist. Otherwise `failure` says why.
    void finished(bool ok, const QString& failure);

private:
    void converse(int terminal, QByteArray passphrase, QString keyPath);

    QString m_program = defaultProgram;
    QString m_startError;
    // Talks to ssh-keygen on its terminal (it asks for the passphrase there) while the sheet
    // stays responsive; a thread of its own, since the conversation blocks on the terminal and
    // belongs to the sheet, not to a command with a progress window.
    std::thread m_worker;
    std::atomic<bool> m_running{false};
    std::atomic<qint64> m_pid{0};
};
