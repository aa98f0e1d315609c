// Owns one POSIX file descriptor and closes it when it goes, on every path.
#pragma once

#include <utility>

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) { }
    ~FileDescriptor() { Close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(other.Release()) { }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_descriptor = other.Release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_descriptor; }
    bool IsOpen() const { return m_descriptor >= 0; }
    // Closes the descriptor now; 0, or the error number of a failed close (the descriptor is
    // closed either way, and closing a closed one does nothing).
    int Close() noexcept;
    // Gives the descriptor up without closing it.
    int Release() noexcept { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor { -1 };
};
