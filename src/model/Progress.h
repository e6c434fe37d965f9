#pragma once

#include <QString>

// The progress window of one workflow, as the workflows see it.
class Progress
{
public:
    virtual ~Progress() = default;
    virtual void show() = 0;
    // Advances the bar by n (it never passes its maximum). Any thread; waits until done.
    virtual void increment(int n) = 0;
    // Replaces the text above the bar. Any thread; waits until done.
    virtual void setMessage(const QString& text) = 0;
    // Closes the window after a one-second pause.
    virtual void close() = 0;
};
