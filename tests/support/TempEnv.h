#pragma once

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

class InMemoryKeychain;

// Base fixture: every test gets its own HOME, XDG folders and debug-log file, the compiled-in
// resources and a fresh in-memory keychain, so tests never touch a user's data and may run
// side by side.
class TempEnvTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The temporary folder everything lives in.
    QString root() const { return m_dir->path(); }
    QString home() const;
    // $XDG_DATA_HOME/Scrivlet
    QString appSupport() const;
    QString debugLogPath() const;
    // The debug-log file's lines without their time stamps.
    QStringList debugMessages() const;

    std::shared_ptr<InMemoryKeychain> keychain;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Writes `bytes` to `path`, creating folders; fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// Readable QString values in assertion messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& value, std::ostream* out)
{
    *out << '"' << value.toStdString() << '"';
}
QT_END_NAMESPACE
