#pragma once

#include <QString>
#include <exception>
#include <string>

// Base of every error the application raises itself. `printed()` is the form used inside
// user-visible messages: a plain description unless a subclass decorates it.
class Error : public std::exception
{
public:
    explicit Error(QString description)
        : m_description(std::move(description)), m_what(m_description.toStdString())
    {
    }
    ~Error() override = default;

    const char* what() const noexcept override { return m_what.c_str(); }
    const QString& description() const { return m_description; }
    virtual QString printed() const { return m_description; }
    // A generic description that names only the error's type.
    virtual QString typeName() const { return QStringLiteral("Error"); }

private:
    QString m_description;
    std::string m_what;
};

// The printed form of any exception, as it appears inside a message.
QString printedError(const std::exception& e);
// A generic description of the error naming only its type.
QString genericErrorDescription(const std::exception& e);
