#pragma once

// Work a test runs in a child process of its own (to kill it mid-write, or to hold a lock
// from another process): registered by name, run when the test program is started with
// `--child <name>`, and never listed among the tests.

#include <QProcess>
#include <QStringList>
#include <functional>
#include <optional>

namespace testchild {

using Main = std::function<int()>;

// Registers a child's work under `name`; the result only serves static registration.
bool add(const char* name, Main main);

// When the program was started as a child, runs it and gives its exit status.
std::optional<int> runIfAsked(int argc, char** argv);

// Starts this test program again as the child `name`, with `process`'s environment.
void start(QProcess& process, const char* name);

} // namespace testchild

// Defines the work of a child process of the given name (an identifier):
//     SCRIVLET_TEST_CHILD(WritesUntilKilled) { ...; return 0; }
#define SCRIVLET_TEST_CHILD(name)                                                            \
    static int name##ChildMain();                                                            \
    [[maybe_unused]] static const bool name##ChildAdded = testchild::add(#name, &name##ChildMain); \
    static int name##ChildMain()
