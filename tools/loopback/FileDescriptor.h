// Owns one POSIX file descriptor and closes it.
#pragma once

#include <unistd.h>

#include <utility>

// Passes the duty to close a descriptor from holder to holder by moves, with -1 standing for none
// held.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1)
        : m_descriptor(descriptor)
    {
    }
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        // The swap leaves this object's former descriptor in other, whose destructor closes it.
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }

    int Get() const { return m_descriptor; }
    bool Valid() const { return m_descriptor >= 0; }

private:
    int m_descriptor;
};
