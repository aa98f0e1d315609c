// Memory files lent from one process to another, as the reader lends bodies and pictures to the
// window: a file lent again is read through the mapping kept from its last loan and shows what its
// filler wrote since; a view outlives the mapping's place among the kept ones; few are kept, and
// none of a large file. A bitmap over lent rows copies them before it changes them.
#include "ipc/LentFileMappings.h"
#include "ipc/SealedMemory.h"
#include "window/vcl/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A file as the reader lends it: sealed against shrinking, filled with the text.
class Lender {
public:
    Lender() { m_file.SealAgainstShrinking(); }

    int Fill(std::string_view text)
    {
        m_file.Clear();
        std::memcpy(m_file.Room(text.size()).data(), text.data(), text.size());
        m_file.Commit(text.size());
        return m_file.Descriptor();
    }

private:
    MemoryFileWriter m_file;
};

std::string TextOf(const SealedMapping& view)
{
    return { reinterpret_cast<const char*>(view.Data()), view.Size() };
}

// How many read-only mappings of the lenders' memory files this process has: the receiver's, not
// the lenders' own, which they write through.
int MappedLentFiles()
{
    std::ifstream maps("/proc/self/maps");
    int mapped = 0;
    for (std::string line; std::getline(maps, line);)
        mapped += line.find(" r--s ") != std::string::npos && line.find("/memfd:chartulo") != std::string::npos;
    return mapped;
}

TEST(LentFiles, AFileLentAgainIsReadThroughItsKeptMappingAndShowsItsNewBytes)
{
    LentFileMappings mappings;
    Lender first;
    Lender second;
    int givenBack = 0;
    const auto giveBack = [&] { ++givenBack; };

    std::optional<SealedMapping> view = mappings.View(first.Fill("first chart"), 11, giveBack);
    ASSERT_TRUE(view);
    EXPECT_EQ(TextOf(*view), "first chart");
    const std::uint8_t* kept = view->Data();
    view.reset();
    EXPECT_EQ(givenBack, 1);

    view = mappings.View(second.Fill("other file"), 10, giveBack);
    ASSERT_TRUE(view);
    EXPECT_EQ(TextOf(*view), "other file");
    view.reset();

    view = mappings.View(first.Fill("next chart!"), 11, giveBack);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Data(), kept);
    EXPECT_EQ(TextOf(*view), "next chart!");
    view.reset();

    // Grown past the kept mapping: mapped anew, every byte there.
    const std::string large(1 << 20, 'L');
    view = mappings.View(first.Fill(large), large.size(), giveBack);
    ASSERT_TRUE(view);
    EXPECT_EQ(TextOf(*view), large);
    EXPECT_EQ(givenBack, 3);
}

TEST(LentFiles, AViewOutlivesItsMappingsPlaceAmongTheKeptOnes)
{
    Lender lender;
    std::optional<SealedMapping> view;
    {
        LentFileMappings mappings;
        view = mappings.View(lender.Fill("still here"), 10, [] {});
        ASSERT_TRUE(view);
        mappings.Clear();
    }
    EXPECT_EQ(TextOf(*view), "still here");
    view.reset();
    EXPECT_EQ(MappedLentFiles(), 0);
}

TEST(LentFiles, FewMappingsAreKeptAndNoneOfALargeFile)
{
    LentFileMappings mappings;
    std::vector<std::unique_ptr<Lender>> lenders;
    for (int i = 0; i < 10; ++i) {
        lenders.push_back(std::make_unique<Lender>());
        ASSERT_TRUE(mappings.View(lenders.back()->Fill("chart"), 5, [] {}));
    }
    EXPECT_EQ(MappedLentFiles(), static_cast<int>(LentFileMappings::MostKept));

    mappings.Clear();
    Lender large;
    const std::string bytes(LentFileMappings::LargestKept + 1, 'x');
    ASSERT_TRUE(mappings.View(large.Fill(bytes), 5, [] {}));
    EXPECT_EQ(MappedLentFiles(), 0);
}

TEST(LentFiles, AFileNotSealedAgainstShrinkingOrShorterThanSaidIsRefused)
{
    LentFileMappings mappings;
    MemoryFileWriter unsealed;
    std::memcpy(unsealed.Room(5).data(), "chart", 5);
    unsealed.Commit(5);
    EXPECT_FALSE(mappings.View(unsealed.Descriptor(), 5, [] {}));

    Lender lender;
    const int file = lender.Fill("chart");
    EXPECT_FALSE(mappings.View(file, 64 * 1024 + 1, [] {}));
    EXPECT_TRUE(mappings.View(file, 5, [] {}));
}

TEST(LentFiles, ABitmapOverLentRowsCopiesThemBeforeItChangesThem)
{
    LentFileMappings mappings;
    Lender lender;
    const std::string rows(8, '\x40'); // 2 x 2 pixels, rows of 4 bytes
    std::optional<SealedMapping> view = mappings.View(lender.Fill(rows), rows.size(), [] {});
    ASSERT_TRUE(view);
    const std::uint8_t* lent = view->Data();
    TBitmap bitmap = TBitmap::OfRows(1, 2, 4, std::move(*view));
    bitmap.ScanLine(1)[0] = 0x99;
    EXPECT_EQ(bitmap.ScanLine(1)[0], 0x99);
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0x40);
    EXPECT_EQ(lent[4], 0x40);
}

} // namespace
