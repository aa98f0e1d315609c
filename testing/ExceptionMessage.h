// The message of the program's exception that a piece of work raises, for tests that compare it
// with the exact text the user sees.
#pragma once

#include "platform/Exceptions.h"

#include <functional>
#include <optional>
#include <string>

// The message of the Exception that the work raises; none when it raises nothing. Any other
// exception passes through.
inline std::optional<std::string> ExceptionMessage(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Exception& error) {
        return error.Message();
    }
    return std::nullopt;
}
