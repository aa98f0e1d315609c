// Bitmaps (size, white, row access, block copies between formats), their BMP files byte for
// byte, and memory streams saved to files.
#include "files/MemoryStream.h"
#include "vcl/Bitmap.h"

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

std::string Le16(std::uint32_t value)
{
    return { static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF) };
}

std::string Le32(std::uint32_t value)
{
    return Le16(value & 0xFFFF) + Le16(value >> 16);
}

// A pattern in which every pixel and every colour channel differs from its neighbours.
Bgr PatternAt(int x, int y)
{
    return { static_cast<std::uint8_t>(x * 16 + 1), static_cast<std::uint8_t>(y * 16 + 2),
        static_cast<std::uint8_t>(0x80 + x * 3 + y) };
}

void Size(TBitmap& bitmap, TPixelFormat format, int width, int height)
{
    bitmap.SetPixelFormat(format);
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
}

void ExpectAllWhite(const TBitmap& bitmap)
{
    const int rowBytes = bitmap.Width() * bitmap.BitsPerPixel() / 8;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int i = 0; i < rowBytes; ++i)
            ASSERT_EQ(row[i], 0xFF) << "row " << y << " byte " << i;
    }
}

TEST(Bitmap, NewOneIsEmptyAndSizingInEitherOrderGivesWhite)
{
    for (TPixelFormat format : { TPixelFormat::pfDevice, TPixelFormat::pf24bit, TPixelFormat::pf16bit }) {
        SCOPED_TRACE(static_cast<int>(format));
        TBitmap widthFirst;
        EXPECT_TRUE(widthFirst.Empty());
        EXPECT_EQ(widthFirst.Width(), 0);
        EXPECT_EQ(widthFirst.Height(), 0);
        widthFirst.SetPixelFormat(format);
        widthFirst.SetWidth(7);
        EXPECT_TRUE(widthFirst.Empty());
        widthFirst.SetHeight(5);
        EXPECT_FALSE(widthFirst.Empty());
        ExpectAllWhite(widthFirst);

        TBitmap heightFirst;
        heightFirst.SetPixelFormat(format);
        heightFirst.SetHeight(5);
        EXPECT_TRUE(heightFirst.Empty());
        heightFirst.SetWidth(7);
        EXPECT_FALSE(heightFirst.Empty());
        ExpectAllWhite(heightFirst);
    }
}

TEST(Bitmap, EmptyWhileEitherSideIsZero)
{
    TBitmap bitmap;
    Size(bitmap, TPixelFormat::pf24bit, 4, 3);
    EXPECT_FALSE(bitmap.Empty());
    bitmap.SetWidth(0);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Height(), 3);
    bitmap.SetWidth(4);
    EXPECT_FALSE(bitmap.Empty());
    ExpectAllWhite(bitmap);
    bitmap.SetHeight(0);
    EXPECT_TRUE(bitmap.Empty());
}

TEST(Bitmap, ResizeKeepsPixelsAtTheTopLeftAndWhitensTheNewArea)
{
    for (TPixelFormat format : { TPixelFormat::pf24bit, TPixelFormat::pf16bit }) {
        SCOPED_TRACE(static_cast<int>(format));
        TBitmap bitmap;
        Size(bitmap, format, 3, 2);
        const int bytesPerPixel = bitmap.BitsPerPixel() / 8;
        for (int y = 0; y < 2; ++y)
            std::memset(bitmap.ScanLine(y), 0x11 * (y + 1), static_cast<std::size_t>(3 * bytesPerPixel));
        bitmap.SetWidth(5);
        bitmap.SetHeight(4);
        for (int y = 0; y < 4; ++y) {
            const std::uint8_t* row = bitmap.ScanLine(y);
            for (int i = 0; i < 5 * bytesPerPixel; ++i) {
                const bool kept = y < 2 && i < 3 * bytesPerPixel;
                ASSERT_EQ(row[i], kept ? 0x11 * (y + 1) : 0xFF) << "row " << y << " byte " << i;
            }
        }
        // Shrinking cuts at the right and the bottom.
        bitmap.SetWidth(2);
        bitmap.SetHeight(1);
        EXPECT_EQ(bitmap.ScanLine(0)[0], 0x11);
        EXPECT_EQ(bitmap.ScanLine(0)[2 * bytesPerPixel - 1], 0x11);
    }
}

TEST(Bitmap, RowZeroIsTheTopRow)
{
    TBitmap bitmap;
    Size(bitmap, TPixelFormat::pf24bit, 2, 3);
    SetPixel24(bitmap, 1, 0, { 0, 0, 0xFF });
    SetPixel24(bitmap, 0, 2, { 0xFF, 0, 0 });
    EXPECT_EQ(bitmap.Image().pixelColor(1, 0), QColor(0xFF, 0, 0));
    EXPECT_EQ(bitmap.Image().pixelColor(0, 2), QColor(0, 0, 0xFF));
    EXPECT_EQ(bitmap.Image().pixelColor(0, 0), QColor(Qt::white));
}

TEST(Bitmap, ChangingThePixelFormatKeepsThePicture)
{
    TBitmap bitmap;
    Size(bitmap, TPixelFormat::pf24bit, 2, 1);
    SetPixel24(bitmap, 0, 0, { 0, 0, 0xFF });
    bitmap.SetPixelFormat(TPixelFormat::pf16bit);
    EXPECT_EQ(Pixel16(bitmap, 0, 0), 0xF800);
    EXPECT_EQ(Pixel16(bitmap, 1, 0), 0xFFFF);
}

TEST(BitBlt, CopiesBetweenFormatsExactly)
{
    const struct {
        const char* name;
        Bgr color;
        std::uint16_t word;
    } cases[] = {
        { "white", { 0xFF, 0xFF, 0xFF }, 0xFFFF },
        { "black", { 0, 0, 0 }, 0x0000 },
        { "red", { 0, 0, 0xFF }, 0xF800 },
        { "green", { 0, 0xFF, 0 }, 0x07E0 },
        { "blue", { 0xFF, 0, 0 }, 0x001F },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap wide, narrow;
        Size(wide, TPixelFormat::pf24bit, 1, 1);
        Size(narrow, TPixelFormat::pf16bit, 1, 1);
        SetPixel24(wide, 0, 0, c.color);
        ASSERT_TRUE(BitBlt(narrow.Canvas()->Handle(), 0, 0, 1, 1, wide.Canvas()->Handle(), 0, 0, SRCCOPY));
        EXPECT_EQ(Pixel16(narrow, 0, 0), c.word);

        TBitmap back;
        Size(back, TPixelFormat::pf24bit, 1, 1);
        SetPixel24(back, 0, 0, { 1, 2, 3 });
        ASSERT_TRUE(BitBlt(back.Canvas()->Handle(), 0, 0, 1, 1, narrow.Canvas()->Handle(), 0, 0, SRCCOPY));
        EXPECT_EQ(Pixel24(back, 0, 0), c.color);
    }
}

// 16 bits to 24 and back gives every 5-6-5 word unchanged; 24 to 16 keeps the top bits.
TEST(BitBlt, SixteenBitRoundTripIsLossless)
{
    TBitmap words, wide, again;
    Size(words, TPixelFormat::pf16bit, 256, 256);
    Size(wide, TPixelFormat::pf24bit, 256, 256);
    Size(again, TPixelFormat::pf16bit, 256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            SetPixel16(words, x, y, static_cast<std::uint16_t>(y * 256 + x));
    BitBlt(wide.Canvas()->Handle(), 0, 0, 256, 256, words.Canvas()->Handle(), 0, 0, SRCCOPY);
    BitBlt(again.Canvas()->Handle(), 0, 0, 256, 256, wide.Canvas()->Handle(), 0, 0, SRCCOPY);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(Pixel16(again, x, y), y * 256 + x);

    TBitmap one, word;
    Size(one, TPixelFormat::pf24bit, 1, 1);
    Size(word, TPixelFormat::pf16bit, 1, 1);
    SetPixel24(one, 0, 0, { 0x17, 0x2B, 0xF5 });
    BitBlt(word.Canvas()->Handle(), 0, 0, 1, 1, one.Canvas()->Handle(), 0, 0, SRCCOPY);
    EXPECT_EQ(Pixel16(word, 0, 0), (0xF5 >> 3) << 11 | (0x2B >> 2) << 5 | (0x17 >> 3));
}

TEST(BitBlt, CopiesOnlyWhereBothBitmapsHavePixels)
{
    TBitmap source, target;
    Size(source, TPixelFormat::pf24bit, 4, 4);
    Size(target, TPixelFormat::pf24bit, 3, 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixel24(source, x, y, PatternAt(x, y));
    // From (1,1) of the source to (-1,1) of the target: the target's column 0 gets source
    // column 2; rows run past both bottoms.
    ASSERT_TRUE(BitBlt(target.Canvas()->Handle(), -1, 1, 4, 9, source.Canvas()->Handle(), 1, 1, SRCCOPY));
    const Bgr white { 0xFF, 0xFF, 0xFF };
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            const bool copied = y >= 1 && x <= 1;
            EXPECT_EQ(Pixel24(target, x, y), copied ? PatternAt(x + 2, y) : white);
        }
    }
}

TEST(BitBlt, WholeCopyLeavesTheSourceAlone)
{
    // A block copy of the whole picture, and a bitmap that takes the picture with its size.
    const auto copyWhole = [](TBitmap& target, TBitmap& source) {
        Size(target, TPixelFormat::pf24bit, source.Width(), source.Height());
        ASSERT_TRUE(BitBlt(target.Canvas()->Handle(), 0, 0, source.Width(), source.Height(), source.Canvas()->Handle(), 0,
            0, SRCCOPY));
    };
    const auto copyPicture = [](TBitmap& target, TBitmap& source) { target.CopyPicture(source); };
    // Pixels of 2 MiB and more lie on huge pages, allocated and freed apart from Qt's own.
    for (const auto& [width, height] : { std::pair { 3, 2 }, std::pair { 1024, 1024 } }) {
        for (const auto& [way, copy] : { std::pair { "BitBlt", +copyWhole }, std::pair { "CopyPicture", +copyPicture } }) {
            SCOPED_TRACE(testing::Message() << way << ", " << width << " x " << height);
            TBitmap source, target;
            Size(source, TPixelFormat::pf24bit, width, height);
            const int right = width - 1;
            const int bottom = height - 1;
            SetPixel24(source, right, bottom, { 1, 2, 3 });
            copy(target, source);
            ASSERT_EQ(target.Width(), width);
            ASSERT_EQ(target.Height(), height);
            EXPECT_EQ(Pixel24(target, right, bottom), (Bgr { 1, 2, 3 }));
            SetPixel24(target, 0, 0, { 9, 9, 9 });
            EXPECT_EQ(Pixel24(source, 0, 0), (Bgr { 0xFF, 0xFF, 0xFF }));
            SetPixel24(source, right - 1, bottom, { 7, 7, 7 });
            EXPECT_EQ(Pixel24(target, right - 1, bottom), (Bgr { 0xFF, 0xFF, 0xFF }));
            EXPECT_EQ(Pixel24(target, right, bottom), (Bgr { 1, 2, 3 }));
        }
    }
}

// The file and information headers of an uncompressed bottom-up BMP (BITMAPFILEHEADER and
// BITMAPINFOHEADER), field by field.
std::string BmpHeaders(int width, int height, int bitsPerPixel, std::uint32_t compression, std::uint32_t extra,
    std::uint32_t imageBytes)
{
    const std::uint32_t offset = 14 + 40 + extra;
    return "BM" + Le32(offset + imageBytes) + Le16(0) + Le16(0) + Le32(offset)
        + Le32(40) + Le32(static_cast<std::uint32_t>(width)) + Le32(static_cast<std::uint32_t>(height)) + Le16(1)
        + Le16(static_cast<std::uint32_t>(bitsPerPixel)) + Le32(compression) + Le32(imageBytes)
        + Le32(0) + Le32(0) + Le32(0) + Le32(0);
}

TEST(BmpFile, TwentyFourBitsByteForByte)
{
    TBitmap bitmap;
    Size(bitmap, TPixelFormat::pf24bit, 5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            SetPixel24(bitmap, x, y, PatternAt(x, y));
    TempDir folder;
    bitmap.SaveToFile(folder.File("small.bmp"));

    // Rows of 15 bytes padded to 16, the bottom row first.
    std::string expected = BmpHeaders(5, 3, 24, 0, 0, 48);
    for (int y = 2; y >= 0; --y) {
        for (int x = 0; x < 5; ++x) {
            const Bgr p = PatternAt(x, y);
            expected += { static_cast<char>(p.b), static_cast<char>(p.g), static_cast<char>(p.r) };
        }
        expected += '\0';
    }
    EXPECT_EQ(folder.Read("small.bmp"), expected);
}

TEST(BmpFile, SixteenBitsByteForByte)
{
    TBitmap bitmap;
    Size(bitmap, TPixelFormat::pf16bit, 3, 2);
    SetPixel16(bitmap, 0, 0, 0xF800);
    SetPixel16(bitmap, 1, 0, 0x07E0);
    SetPixel16(bitmap, 2, 0, 0x001F);
    SetPixel16(bitmap, 0, 1, 0x1234);
    SetPixel16(bitmap, 1, 1, 0x0000);
    TempDir folder;
    bitmap.SaveToFile(folder.File("words.bmp"));

    // BI_BITFIELDS with the red, green and blue masks of 5-6-5 after the information header;
    // rows of 6 bytes padded to 8, the bottom row first, each word little-endian.
    const std::string expected = BmpHeaders(3, 2, 16, 3, 12, 16) + Le32(0xF800) + Le32(0x07E0) + Le32(0x001F)
        + Le16(0x1234) + Le16(0x0000) + Le16(0xFFFF) + Le16(0)
        + Le16(0xF800) + Le16(0x07E0) + Le16(0x001F) + Le16(0);
    EXPECT_EQ(folder.Read("words.bmp"), expected);
}

// An odd size, so that row padding and bottom-up order cannot hide.
TEST(BmpFile, OddSizedPictureRowsBottomUpAndPadded)
{
    for (TPixelFormat format : { TPixelFormat::pfDevice, TPixelFormat::pf16bit }) {
        SCOPED_TRACE(static_cast<int>(format));
        TBitmap bitmap;
        Size(bitmap, format, 47, 33);
        const int bytesPerPixel = bitmap.BitsPerPixel() / 8;
        for (int y = 0; y < 33; ++y)
            for (int i = 0; i < 47 * bytesPerPixel; ++i)
                bitmap.ScanLine(y)[i] = static_cast<std::uint8_t>(y * 7 + i);
        TempDir folder;
        bitmap.SaveToFile(folder.File("odd.bmp"));
        const std::string file = folder.Read("odd.bmp");

        const int usedBytes = 47 * bytesPerPixel;
        const int rowBytes = (usedBytes + 3) / 4 * 4;
        const int offset = format == TPixelFormat::pf16bit ? 66 : 54;
        ASSERT_EQ(file.size(), static_cast<std::size_t>(offset + rowBytes * 33));
        EXPECT_EQ(file.substr(0, 54),
            BmpHeaders(47, 33, bitmap.BitsPerPixel(), format == TPixelFormat::pf16bit ? 3 : 0, offset - 54,
                static_cast<std::uint32_t>(rowBytes * 33)));
        for (int y = 0; y < 33; ++y) {
            const std::string row = file.substr(static_cast<std::size_t>(offset + (32 - y) * rowBytes),
                static_cast<std::size_t>(rowBytes));
            const std::string pixels(reinterpret_cast<const char*>(bitmap.ScanLine(y)), static_cast<std::size_t>(usedBytes));
            ASSERT_EQ(row, pixels + std::string(static_cast<std::size_t>(rowBytes - usedBytes), '\0')) << "row " << y;
        }
    }
}

TEST(BmpFile, EmptyBitmapGivesZeroBytesOverAnyOldFile)
{
    TempDir folder;
    folder.Write("old.bmp", "an older and longer file");
    TBitmap never;
    never.SaveToFile(folder.File("old.bmp"));
    EXPECT_EQ(folder.Read("old.bmp"), "");

    TBitmap flat;
    Size(flat, TPixelFormat::pf24bit, 5, 0);
    flat.SaveToFile(folder.File("flat.bmp"));
    EXPECT_EQ(folder.Read("flat.bmp"), "");
}

TEST(BmpFile, FailuresCarryTheStreamMessages)
{
    TBitmap bitmap;
    Size(bitmap, TPixelFormat::pf24bit, 2, 2);
    TempDir folder;
    const std::string impossible = folder.File("no/such/folder/x.bmp");
    EXPECT_EQ(ExceptionMessage([&] { bitmap.SaveToFile(impossible); }), "Cannot create file " + impossible);
    EXPECT_EQ(ExceptionMessage([&] { TBitmap().SaveToFile(impossible); }), "Cannot create file " + impossible);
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
    stream.SaveToFile(folder.File("dax.png"));
    EXPECT_EQ(folder.Read("dax.png"), "");

    std::string written;
    for (int piece = 0; piece < 200; ++piece) {
        std::string bytes(static_cast<std::size_t>(piece * 37 % 101), static_cast<char>(piece));
        bytes += "\0\r\n\x1A"s;
        stream.Write(bytes.data(), bytes.size());
        written += bytes;
    }
    EXPECT_EQ(stream.Size(), written.size());
    EXPECT_EQ(std::memcmp(stream.Memory(), written.data(), written.size()), 0);
    stream.SaveToFile(folder.File("dax.png"));
    EXPECT_EQ(folder.Read("dax.png"), written);
}

TEST(MemoryStream, FailuresCarryTheStreamMessages)
{
    TMemoryStream stream;
    stream.Write("png", 3);
    TempDir folder;
    const std::string impossible = folder.File("missing/dax.png");
    EXPECT_EQ(ExceptionMessage([&] { stream.SaveToFile(impossible); }), "Cannot create file " + impossible);
    EXPECT_EQ(ExceptionMessage([&] { stream.SaveToFile("/dev/full"); }), "Stream write error");
}

}
