// The turning of 24-bit rows into the screen's 32-bit pixels, each way by name against the
// reference, over rows of every length around its blocks, each row ending where the readable
// memory ends: a read past it ends the test.
#include "window/vcl/ScreenRows.h"

#include "testing/NoiseBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// Test names and failures show a way by its name.
void PrintTo(const ScreenRowEntry& entry, std::ostream* out)
{
    *out << entry.name;
}

namespace {

// A page of memory followed by one that may not be touched.
class GuardedPage {
public:
    GuardedPage()
    {
        void* pages = ::mmap(nullptr, 2 * m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        m_pages = static_cast<std::uint8_t*>(pages);
        ::mprotect(m_pages + m_size, m_size, PROT_NONE);
    }
    ~GuardedPage() { ::munmap(m_pages, 2 * m_size); }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    // The bytes, placed so that the last of them is the page's last.
    std::uint8_t* AtTheEnd(const std::vector<std::uint8_t>& bytes)
    {
        std::uint8_t* placed = m_pages + m_size - bytes.size();
        std::memcpy(placed, bytes.data(), bytes.size());
        return placed;
    }

private:
    std::size_t m_size { static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) };
    std::uint8_t* m_pages { nullptr };
};

class ScreenRows : public ::testing::TestWithParam<ScreenRowEntry> {};

TEST_P(ScreenRows, TurnRowsOfEveryLengthAsTheReferenceAndReadNoBytePastThem)
{
    const ScreenRowEntry& entry = GetParam();
    if (!entry.processorRunsIt())
        GTEST_SKIP() << "this processor lacks the instructions of " << entry.name;
    GuardedPage page;
    constexpr std::uint32_t Untouched = 0x12345678;
    for (int width = 1; width <= 70; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        const std::vector<std::uint8_t> row = NoiseBytes(3 * static_cast<std::size_t>(width), static_cast<std::uint32_t>(width));
        std::vector<std::uint32_t> expected(static_cast<std::size_t>(width) + 1, Untouched);
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
            expected[x] = 0xFF000000u | std::uint32_t { row[3 * x + 2] } << 16 | std::uint32_t { row[3 * x + 1] } << 8 | row[3 * x];
        std::vector<std::uint32_t> screen(expected.size(), Untouched);
        entry.convert(page.AtTheEnd(row), screen.data(), width);
        EXPECT_EQ(screen, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(EachByName, ScreenRows, ::testing::ValuesIn(ScreenRowTable().begin(), ScreenRowTable().end()),
    [](const ::testing::TestParamInfo<ScreenRowEntry>& info) { return std::string(info.param.name); });

} // namespace
