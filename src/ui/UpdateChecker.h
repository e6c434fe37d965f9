// The update check asked once at launch, which finds nothing: there is no update server.
#pragma once

class QObject;

// The software-update checker asked once at launch. Scrivlet has no update server, so a check
// finds nothing and shows nothing; the class keeps the launch sequence in one piece.
class UpdateChecker final
{
public:
    // `delegate` answers both the checker's questions and its user-interface calls.
    explicit UpdateChecker(QObject* delegate) : m_delegate(delegate) {}

    void checkForUpdates() const {}

private:
    [[maybe_unused]] QObject* m_delegate;
};
