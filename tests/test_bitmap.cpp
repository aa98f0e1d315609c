// Bitmaps (size, white, row access, pictures shared until changed), their BMP files byte for byte,
// and memory streams saved to files.
#include "window/vcl/Bitmap.h"
#include "window/vcl/MemoryStream.h"

#include "testing/BitmapPixels.h"
#include "testing/ExceptionMessage.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace {

using namespace std::string_literals;

// Low byte first, as BMP stores its numbers: 0x1234 gives the bytes 34 12. Bits above the
// sixteenth are dropped.
std::string Le16(std::uint32_t value)
{
    return { static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF) };
}

std::string Le32(std::uint32_t value)
{
    // The low half goes first, so the whole number is little-endian: 54 (0x36) gives 36 00 00 00.
    return Le16(value & 0xFFFF) + Le16(value >> 16);
}

// A pattern in which every pixel and every colour channel differs from its neighbours.
Bgr PatternAt(int x, int y)
{
    // The order is blue, green, red. Pixel (4, 2) gives 65, 34 and 142; for the 5 x 3 picture
    // drawn with it no channel passes 255, so the casts lose nothing.
    return { static_cast<std::uint8_t>(x * 16 + 1), static_cast<std::uint8_t>(y * 16 + 2),
        static_cast<std::uint8_t>(0x80 + x * 3 + y) };
}

// Width first. The tests in which the order of the two calls matters call the setters themselves.
void Size(TBitmap& bitmap, int width, int height)
{
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
}

void ExpectAllWhite(const TBitmap& bitmap)
{
    // Only the bytes that hold pixels are checked, not any padding after them. A failed assertion
    // ends this helper, but the calling test goes on.
    const int rowBytes = bitmap.Width() * 3;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int i = 0; i < rowBytes; ++i)
            ASSERT_EQ(row[i], 0xFF) << "row " << y << " byte " << i;
    }
}

TEST(Bitmap, NewOneIsEmptyAndSizingInEitherOrderGivesWhite)
{
    TBitmap widthFirst;
    EXPECT_TRUE(widthFirst.Empty());
    EXPECT_EQ(widthFirst.Width(), 0);
    EXPECT_EQ(widthFirst.Height(), 0);
    // 7 x 0 has no pixels yet, so the bitmap still counts as empty; the second side brings the
    // white picture into being.
    widthFirst.SetWidth(7);
    EXPECT_TRUE(widthFirst.Empty());
    widthFirst.SetHeight(5);
    EXPECT_FALSE(widthFirst.Empty());
    ExpectAllWhite(widthFirst);

    TBitmap heightFirst;
    heightFirst.SetHeight(5);
    EXPECT_TRUE(heightFirst.Empty());
    heightFirst.SetWidth(7);
    EXPECT_FALSE(heightFirst.Empty());
    ExpectAllWhite(heightFirst);
}

TEST(Bitmap, EmptyWhileEitherSideIsZero)
{
    TBitmap bitmap;
    Size(bitmap, 4, 3);
    EXPECT_FALSE(bitmap.Empty());
    bitmap.SetWidth(0);
    EXPECT_TRUE(bitmap.Empty());
    // The height outlives a width of zero, so setting the width alone is enough to get a 4 x 3
    // picture back.
    EXPECT_EQ(bitmap.Height(), 3);
    bitmap.SetWidth(4);
    EXPECT_FALSE(bitmap.Empty());
    ExpectAllWhite(bitmap);
    bitmap.SetHeight(0);
    EXPECT_TRUE(bitmap.Empty());
}

TEST(Bitmap, ResizeKeepsPixelsAtTheTopLeftAndWhitensTheNewArea)
{
    constexpr int BytesPerPixel = 3;
    TBitmap bitmap;
    Size(bitmap, 3, 2);
    // Each row gets a value of its own, 0x11 for row 0 and 0x22 for row 1, so a row that lands in
    // the wrong place after the resize shows.
    for (int y = 0; y < 2; ++y)
        std::memset(bitmap.ScanLine(y), 0x11 * (y + 1), static_cast<std::size_t>(3 * BytesPerPixel));
    // The picture grows in two steps, 3 x 2 to 5 x 2 to 5 x 4, and the old pixels have to survive
    // both.
    bitmap.SetWidth(5);
    bitmap.SetHeight(4);
    for (int y = 0; y < 4; ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int i = 0; i < 5 * BytesPerPixel; ++i) {
            // The old picture covers the first 9 of 15 bytes in rows 0 and 1. In row 1, byte 8 is
            // still 0x22 and byte 9 is already white.
            const bool kept = y < 2 && i < 3 * BytesPerPixel;
            ASSERT_EQ(row[i], kept ? 0x11 * (y + 1) : 0xFF) << "row " << y << " byte " << i;
        }
    }
    // Shrinking cuts at the right and the bottom.
    bitmap.SetWidth(2);
    bitmap.SetHeight(1);
    // Of the 2 x 1 picture, bytes 0 and 5 are the first and last that hold pixels.
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0x11);
    EXPECT_EQ(bitmap.ScanLine(0)[2 * BytesPerPixel - 1], 0x11);
}

TEST(Bitmap, RowZeroIsTheTopRow)
{
    TBitmap bitmap;
    Size(bitmap, 2, 3);
    // Bgr lists blue first and QColor red first, so { 0, 0, 0xFF } is the pure red expected below.
    SetPixel24(bitmap, 1, 0, { 0, 0, 0xFF });
    SetPixel24(bitmap, 0, 2, { 0xFF, 0, 0 });
    EXPECT_EQ(bitmap.Image().pixelColor(1, 0), QColor(0xFF, 0, 0));
    EXPECT_EQ(bitmap.Image().pixelColor(0, 2), QColor(0, 0, 0xFF));
    EXPECT_EQ(bitmap.Image().pixelColor(0, 0), QColor(Qt::white));
}

// A bitmap that takes another's picture shares it until either side changes it.
TEST(Bitmap, CopyPictureLeavesTheSourceAlone)
{
    // Pixels of 2 MiB and more lie on huge pages, allocated and freed apart from Qt's own.
    for (const auto& [width, height] : { std::pair { 3, 2 }, std::pair { 1024, 1024 } }) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        TBitmap source, target;
        Size(source, width, height);
        const int right = width - 1;
        const int bottom = height - 1;
        // Drawn before the copy, so this pixel belongs to the shared picture and has to show in
        // both bitmaps.
        SetPixel24(source, right, bottom, { 1, 2, 3 });
        target.CopyPicture(source);
        ASSERT_EQ(target.Width(), width);
        ASSERT_EQ(target.Height(), height);
        EXPECT_EQ(Pixel24(target, right, bottom), (Bgr { 1, 2, 3 }));
        // The target changes first: it must part from the source, whose corner stays white.
        SetPixel24(target, 0, 0, { 9, 9, 9 });
        EXPECT_EQ(Pixel24(source, 0, 0), (Bgr { 0xFF, 0xFF, 0xFF }));
        // Then the source changes, at a pixel not written before, so white in the target proves
        // that the change did not reach it.
        SetPixel24(source, right - 1, bottom, { 7, 7, 7 });
        EXPECT_EQ(Pixel24(target, right - 1, bottom), (Bgr { 0xFF, 0xFF, 0xFF }));
        EXPECT_EQ(Pixel24(target, right, bottom), (Bgr { 1, 2, 3 }));
    }
}

// The file and information headers of an uncompressed bottom-up BMP (BITMAPFILEHEADER and
// BITMAPINFOHEADER), field by field.
// BITMAPINFOHEADER), field by field: 24 bits a pixel, BI_RGB.
std::string BmpHeaders(int width, int height, std::uint32_t imageBytes)
{
    // With 24 bits a pixel there is no colour table, so the pixels start right after the two
    // headers, at byte 54.
    const std::uint32_t offset = 14 + 40;
    // The size field counts the headers too: 54 + 48 = 102 for a 5 x 3 picture. A positive height
    // marks the rows as bottom-up.
    return "BM" + Le32(offset + imageBytes) + Le16(0) + Le16(0) + Le32(offset)
        + Le32(40) + Le32(static_cast<std::uint32_t>(width)) + Le32(static_cast<std::uint32_t>(height)) + Le16(1)
        + Le16(24) + Le32(0) + Le32(imageBytes) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
}

TEST(BmpFile, TwentyFourBitsByteForByte)
{
    TBitmap bitmap;
    Size(bitmap, 5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            SetPixel24(bitmap, x, y, PatternAt(x, y));
    TempDir folder;
    bitmap.SaveToFile(folder.File("small.bmp"));

    // Rows of 15 bytes padded to 16, the bottom row first.
    std::string expected = BmpHeaders(5, 3, 48);
    for (int y = 2; y >= 0; --y) {
        for (int x = 0; x < 5; ++x) {
            const Bgr p = PatternAt(x, y);
            // Built from the pattern and not from the bitmap's own rows, so a wrong channel order
            // in memory cannot cancel itself out in the comparison.
            expected += { static_cast<char>(p.b), static_cast<char>(p.g), static_cast<char>(p.r) };
        }
        expected += '\0';
    }
    EXPECT_EQ(folder.Read("small.bmp"), expected);
}

// An odd size, so that row padding and bottom-up order cannot hide.
TEST(BmpFile, OddSizedPictureRowsBottomUpAndPadded)
{
    TBitmap bitmap;
    Size(bitmap, 47, 33);
    const int usedBytes = 47 * 3;
    // The values wrap at 256, and each row is the one above it shifted by 7, so swapped rows do
    // not compare equal.
    for (int y = 0; y < 33; ++y)
        for (int i = 0; i < usedBytes; ++i)
            bitmap.ScanLine(y)[i] = static_cast<std::uint8_t>(y * 7 + i);
    TempDir folder;
    bitmap.SaveToFile(folder.File("odd.bmp"));
    const std::string file = folder.Read("odd.bmp");

    // Rounded up to a multiple of four: 141 bytes become 144, which leaves 3 bytes of padding.
    const int rowBytes = (usedBytes + 3) / 4 * 4;
    const int offset = 54;
    // 54 + 144 * 33 = 4806 bytes. The test stops here on a wrong size, since the substr calls
    // below rely on it.
    ASSERT_EQ(file.size(), static_cast<std::size_t>(offset + rowBytes * 33));
    EXPECT_EQ(file.substr(0, 54), BmpHeaders(47, 33, static_cast<std::uint32_t>(rowBytes * 33)));
    for (int y = 0; y < 33; ++y) {
        // Row 32 lies first, at byte 54, and row 0 last, at 54 + 32 * 144 = 4662.
        const std::string row = file.substr(static_cast<std::size_t>(offset + (32 - y) * rowBytes), static_cast<std::size_t>(rowBytes));
        const std::string pixels(reinterpret_cast<const char*>(bitmap.ScanLine(y)), static_cast<std::size_t>(usedBytes));
        ASSERT_EQ(row, pixels + std::string(static_cast<std::size_t>(rowBytes - usedBytes), '\0')) << "row " << y;
    }
}

TEST(BmpFile, EmptyBitmapGivesZeroBytesOverAnyOldFile)
{
    TempDir folder;
    // If saving did not cut the old file short, this text would remain in it.
    folder.Write("old.bmp", "an older and longer file");
    TBitmap never;
    never.SaveToFile(folder.File("old.bmp"));
    EXPECT_EQ(folder.Read("old.bmp"), "");

    // A width without a height is empty as well, and its file is still created.
    TBitmap flat;
    Size(flat, 5, 0);
    flat.SaveToFile(folder.File("flat.bmp"));
    EXPECT_EQ(folder.Read("flat.bmp"), "");
}

TEST(BmpFile, FailuresCarryTheStreamMessages)
{
    TBitmap bitmap;
    Size(bitmap, 2, 2);
    TempDir folder;
    const std::string impossible = folder.File("no/such/folder/x.bmp");
    EXPECT_EQ(ExceptionMessage([&] { bitmap.SaveToFile(impossible); }), "Cannot create file " + impossible);
    // An empty bitmap has nothing to write but still has to create its file, so it fails in the
    // same way.
    EXPECT_EQ(ExceptionMessage([&] { TBitmap().SaveToFile(impossible); }), "Cannot create file " + impossible);
    // A path that names an existing folder gives the same message as a missing one.
    EXPECT_EQ(ExceptionMessage([&] { bitmap.SaveToFile(folder.Path().string()); }), "Cannot create file " + folder.Path().string());
    // A device that is always full: it opens, but no byte can be written.
    EXPECT_EQ(ExceptionMessage([&] { bitmap.SaveToFile("/dev/full"); }), "Stream write error");
}

TEST(MemoryStream, SavesExactlyItsBytes)
{
    TMemoryStream stream;
    EXPECT_EQ(stream.Size(), 0u);
    TempDir folder;
    folder.Write("dax.png", "an older and longer file than the new one");
    // A stream with no bytes still replaces the old content, leaving a file of length zero.
    stream.SaveToFile(folder.File("dax.png"));
    EXPECT_EQ(folder.Read("dax.png"), "");

    std::string written;
    for (int piece = 0; piece < 200; ++piece) {
        // The lengths jump about between 0 and 100, so the stream grows by uneven steps: piece 0
        // adds no filler, piece 1 adds 37 bytes, piece 2 adds 74.
        std::string bytes(static_cast<std::size_t>(piece * 37 % 101), static_cast<char>(piece));
        // The s suffix keeps the leading zero byte, at which a plain literal would end. These four
        // bytes would suffer if the data were handled as text.
        bytes += "\0\r\n\x1A"s;
        stream.Write(bytes.data(), bytes.size());
        written += bytes;
    }
    EXPECT_EQ(stream.Size(), written.size());
    EXPECT_EQ(std::memcmp(stream.Memory(), written.data(), written.size()), 0);
    // Nothing rewinds the stream after the last write, yet the file must hold its bytes from the
    // first one on.
    stream.SaveToFile(folder.File("dax.png"));
    EXPECT_EQ(folder.Read("dax.png"), written);
}

TEST(MemoryStream, FailuresCarryTheStreamMessages)
{
    TMemoryStream stream;
    // Some content is needed, as /dev/full refuses only when bytes are written to it.
    stream.Write("png", 3);
    TempDir folder;
    const std::string impossible = folder.File("missing/dax.png");
    EXPECT_EQ(ExceptionMessage([&] { stream.SaveToFile(impossible); }), "Cannot create file " + impossible);
    EXPECT_EQ(ExceptionMessage([&] { stream.SaveToFile("/dev/full"); }), "Stream write error");
}

}
