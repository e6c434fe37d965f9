#include "platform/SecretServiceKeychain.h"

#include "platform/DebugLog.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <qt6keychain/keychain.h>

struct SecretServiceKeychain::Outcome
{
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString value;
};

namespace {

// The items carry no service of their own: the account text alone names them.
const QString service;

QThread* keychainThread();

} // namespace

namespace {

// QtKeychain queues its jobs in an object that lives on the thread of the first job; this
// thread is that one, for as long as the application object exists.
QThread* keychainThread()
{
    static QThread* thread = [] {
        auto* created = new QThread;
        created->setObjectName(QStringLiteral("keychain"));
        created->start();
        qAddPostRoutine([] {
            keychainThread()->quit();
            keychainThread()->wait();
        });
        return created;
    }();
    return thread;
}

} // namespace

SecretServiceKeychain::Outcome SecretServiceKeychain::run(Kind kind, const QString& account,
                                                          const QString& value)
{
    Outcome outcome;
    // The keychain thread runs only while the application object exists; waiting for it
    // otherwise would never end.
    if (QCoreApplication::instance() == nullptr || keychainThread()->isFinished()) {
        outcome.error = QKeychain::OtherError;
        outcome.errorString = QStringLiteral("The keychain is not available outside the running application.");
        return outcome;
    }
    QSemaphore done;
    // The job is made, started and finished on the keychain thread; this thread only waits.
    auto* starter = new QObject;
    starter->moveToThread(keychainThread());
    QMetaObject::invokeMethod(
        starter,
        [&outcome, &done, kind, account, value, starter] {
            QKeychain::Job* job = nullptr;
            switch (kind) {
            case Kind::Read:
                job = new QKeychain::ReadPasswordJob(service);
                break;
            case Kind::Write: {
                auto* writeJob = new QKeychain::WritePasswordJob(service);
                writeJob->setTextData(value);
                job = writeJob;
                break;
            }
            case Kind::Remove:
                job = new QKeychain::DeletePasswordJob(service);
                break;
            }
            job->setAutoDelete(false);
            job->setInsecureFallback(false);
            job->setKey(account);
            QObject::connect(job, &QKeychain::Job::finished, job,
                             [&outcome, &done, kind, job, starter](QKeychain::Job*) {
                                 outcome.error = job->error();
                                 outcome.errorString = job->errorString();
                                 if (kind == Kind::Read && outcome.error == QKeychain::NoError) {
                                     outcome.value =
                                         static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
                                 }
                                 job->deleteLater();
                                 starter->deleteLater();
                                 done.release();
                             });
            job->start();
        },
        Qt::QueuedConnection);
    done.acquire();
    return outcome;
}

std::optional<QString> SecretServiceKeychain::read(const QString& account)
{
    const Outcome outcome = run(Kind::Read, account, QString());
    if (outcome.error == QKeychain::NoError) {
        return outcome.value;
    }
    if (outcome.error != QKeychain::EntryNotFound) {
        debugLog(QStringLiteral("Keychain read failed for ") + account + QStringLiteral(": ") +
                 outcome.errorString);
    }
    return std::nullopt;
}

void SecretServiceKeychain::write(const QString& account, const QString& value)
{
    // Delete, then add: the pair must not interleave with another write of the same account.
    QMutexLocker lock(&m_mutex);
    remove(account);
    const Outcome outcome = run(Kind::Write, account, value);
    if (outcome.error != QKeychain::NoError) {
        throw Error(QStringLiteral("Keychain error: ") + outcome.errorString);
    }
}

void SecretServiceKeychain::remove(const QString& account)
{
    const Outcome outcome = run(Kind::Remove, account, QString());
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        throw Error(QStringLiteral("Keychain error: ") + outcome.errorString);
    }
}

void installDesktopKeychain()
{
    Keychain::install(std::make_shared<SecretServiceKeychain>());
}
