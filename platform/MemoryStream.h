// A growable in-memory byte buffer that can be saved to a file byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TMemoryStream {
public:
    std::size_t Size() const { return m_bytes.size(); }
    const std::uint8_t* Memory() const { return m_bytes.data(); }

    // Appends at the end; the buffer grows geometrically, so appending is amortised O(1).
    void Write(const void* data, std::size_t count);
    void Clear() { m_bytes.clear(); }

    // Creates or overwrites the file with exactly the stream's bytes.
    void SaveToFile(const std::string& fileName) const;

private:
    std::vector<std::uint8_t> m_bytes;
};
