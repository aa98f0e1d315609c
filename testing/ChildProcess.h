// A piece of a test run in a child process that is first made into what the test needs (mount
// points of its own, another user), so that the test process stays as it was; what the piece
// returns comes back over a pipe.
#pragma once

#include <functional>
#include <string>

struct ChildOutcome {
    // False when the child could not be made into what the test needs; text then says why.
    bool setUp;
    // What the piece returned, or "exception: " and the message of an exception that left it.
    std::string text;
};

// Runs setUp in a child process, and then run where setUp returns an empty text, which otherwise
// says why the child could not be set up.
ChildOutcome InChildProcess(const std::function<std::string()>& setUp, const std::function<std::string()>& run);
