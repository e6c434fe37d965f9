#pragma once

#include <functional>

// Hands work to the thread that runs the application's event loop.
namespace MainThread {

// True on the thread of the application object (or when there is none yet).
bool isCurrent();

// Runs `work` on the main thread and returns when it has finished. On the main thread itself
// it runs at once: waiting for yourself would never end.
void runAndWait(const std::function<void()>& work);

// Queues `work` to the main thread and returns at once.
void post(std::function<void()> work);

} // namespace MainThread
