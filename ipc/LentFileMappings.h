// The receiver's mappings of the memory files a filler lends it, kept from one loan of a file to
// the next: a file lent again is read through the mapping it had, its pages and their page table
// entries already in place, instead of being mapped and looked up afresh at every loan. The
// mappings are shared and read-only, so that they always show what the filler last wrote.
#pragma once

#include "ipc/SealedMemory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

class LentFileMappings {
public:
    // The most memory one kept mapping holds; a larger file is mapped for its loan alone. Its
    // filler keeps no larger file either. The rows of a 4000 x 3000 picture (36 MB) fit, even in a
    // file grown by doubling, so that a picture that large, coming at every step, is filled again
    // in place; a chart takes far less, and a body near the 256 MiB cap goes back to the system.
    static constexpr std::size_t LargestKept = std::size_t { 64 } << 20;
    // How many mappings are kept at most; the one used longest ago goes first.
    static constexpr std::size_t MostKept = 4;

    // The first `size` bytes of the lent file, when it is a memory file sealed against shrinking
    // and at least `size` bytes long; nullopt otherwise. `giveBack` is called once the view has
    // gone, the mapping kept for the file's next loan.
    std::optional<SealedMapping> View(int descriptor, std::size_t size, std::function<void()> giveBack);
    // The filler is gone: no mapping is kept for its files.
    void Clear() { m_kept.clear(); }

private:
    struct Kept {
        dev_t device;
        ino_t inode;
        std::size_t size;
        std::shared_ptr<const std::uint8_t> mapping;
    };

    std::vector<Kept> m_kept; // the one used last at the end
};
