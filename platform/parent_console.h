#pragma once
// The console a command-line run prints to. The window program is built
// without a console of its own (none opens beside its window), so its
// command-line modes borrow the one they were started from.
namespace tq::console {

enum class Outcome {
    AlreadyThere, // output and error already lead somewhere: a console, a pipe, a file
    Attached,     // now written to the console of the process that started this one
    NoConsole     // started from no console (Explorer, the service manager)
};

// Points standard output and error, where they lead nowhere, at the console
// of the process that started this one. Output already redirected is kept.
Outcome useParentConsole();

} // namespace tq::console
