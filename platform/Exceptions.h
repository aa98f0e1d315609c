// The exception types of the program: every failure is an exception carrying a message text,
// shown to the user by the application's error report.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A failed file operation, with the system's error number as the file layer reports it.
class EInOutError : public Exception {
public:
    EInOutError(int errorCode, const std::string& message) : Exception(message), m_errorCode(errorCode) {}
    int ErrorCode() const { return m_errorCode; }

private:
    int m_errorCode { 0 };
};

// The silent exception: ends a handler without a report.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};
