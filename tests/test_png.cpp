// The PNG loader: every colour type and bit depth painted as the PNG standard decodes it, blended
// over white whatever the bitmap showed; and its failures, from files generated here with libpng.
#include "tools/demo_server/PngWriter.h"
#include "window/PngUnit.h"
#include "window/vcl/Bitmap.h"

#include "testing/BitmapPixels.h"
#include "testing/ExceptionMessage.h"
#include "testing/NoiseBytes.h"
#include "testing/ProcessStatus.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

void Fill(TBitmap& bitmap, int width, int height, Bgr color)
{
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetPixel24(bitmap, x, y, color);
}

int ChannelsOf(int colorType)
{
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// Sample i of a row as the PNG standard packs it: low depths from the high bits, 16 bits big-endian.
unsigned Sample(const std::uint8_t* row, int i, int bitDepth)
{
    if (bitDepth == 16)
        return (row[2 * i] << 8) | row[2 * i + 1];
    if (bitDepth == 8)
        return row[i];
    const int bit = i * bitDepth;
    return (row[bit / 8] >> (8 - bitDepth - bit % 8)) & ((1u << bitDepth) - 1);
}

unsigned To8Bits(unsigned sample, int bitDepth)
{
    if (bitDepth == 16)
        return sample >> 8;
    return sample * 255 / ((1u << bitDepth) - 1);
}

std::uint8_t BlendOverWhite(unsigned color, unsigned alpha)
{
    return static_cast<std::uint8_t>((255 * (255 - alpha) + alpha * color) / 255);
}

// What the picture shows over white, decoded here independently of libpng.
std::vector<Bgr> Expected(const PngPicture& picture)
{
    const int channels = ChannelsOf(picture.colorType);
    const int depth = picture.bitDepth;
    std::vector<Bgr> pixels;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.rows.data() + y * picture.RowBytes();
        for (int x = 0; x < picture.width; ++x) {
            std::array<unsigned, 4> s {};
            for (int k = 0; k < channels; ++k)
                s[k] = Sample(row, x * channels + k, depth);
            unsigned red = 0, green = 0, blue = 0, alpha = 255;
            const auto& key = picture.transparentColor;
            switch (picture.colorType) {
            case 0:
                red = green = blue = To8Bits(s[0], depth);
                alpha = key && s[0] == key->gray ? 0 : 255;
                break;
            case 2:
                red = To8Bits(s[0], depth);
                green = To8Bits(s[1], depth);
                blue = To8Bits(s[2], depth);
                alpha = key && s[0] == key->red && s[1] == key->green && s[2] == key->blue ? 0 : 255;
                break;
            case 3:
                red = picture.palette[3 * s[0]];
                green = picture.palette[3 * s[0] + 1];
                blue = picture.palette[3 * s[0] + 2];
                alpha = s[0] < picture.paletteAlpha.size() ? picture.paletteAlpha[s[0]] : 255;
                break;
            case 4:
                red = green = blue = To8Bits(s[0], depth);
                alpha = To8Bits(s[1], depth);
                break;
            default:
                red = To8Bits(s[0], depth);
                green = To8Bits(s[1], depth);
                blue = To8Bits(s[2], depth);
                alpha = To8Bits(s[3], depth);
            }
            pixels.push_back({ BlendOverWhite(blue, alpha), BlendOverWhite(green, alpha), BlendOverWhite(red, alpha) });
        }
    }
    return pixels;
}

PngPicture NoisePicture(int width, int height, int colorType, int bitDepth, std::uint32_t seed)
{
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colorType = colorType;
    picture.bitDepth = bitDepth;
    picture.rows = NoiseBytes(picture.RowBytes() * height, seed);
    if (colorType == 3)
        picture.palette = NoiseBytes(3u << bitDepth, seed + 1);
    return picture;
}

// Marks the first pixel's value transparent, so that it occurs in the picture.
void AddTransparency(PngPicture& picture)
{
    const std::uint8_t* row = picture.rows.data();
    switch (picture.colorType) {
    case 0:
        picture.transparentColor = PngTransparentColor { .gray = static_cast<std::uint16_t>(Sample(row, 0, picture.bitDepth)) };
        break;
    case 2:
        picture.transparentColor = PngTransparentColor { .red = static_cast<std::uint16_t>(Sample(row, 0, picture.bitDepth)),
            .green = static_cast<std::uint16_t>(Sample(row, 1, picture.bitDepth)),
            .blue = static_cast<std::uint16_t>(Sample(row, 2, picture.bitDepth)) };
        break;
    default: {
        // Fewer alphas than palette entries: the rest stay opaque.
        const auto entries = picture.palette.size() / 3;
        picture.paletteAlpha = NoiseBytes(entries > 2 ? entries - 1 : entries, 7);
        picture.paletteAlpha[0] = 0;
        picture.paletteAlpha.back() = 255;
    }
    }
}

class PngLoad : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const PngPicture& picture)
    {
        const std::string file = m_folder.File(name);
        WritePngFile(file, picture);
        return file;
    }
    std::string WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        m_folder.Write(name, std::string(bytes.begin(), bytes.end()));
        return m_folder.File(name);
    }
    // The open files once the reader runs and has made the file it lends pictures in.
    std::size_t OpenFileCountOnceTheReaderRuns();

    TempDir m_folder;
};

// Sizes the bitmap and paints noise on it, which a picture loaded onto it must not show.
void PaintNoise(TBitmap& bitmap, int width, int height, std::uint32_t seed)
{
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    const std::vector<std::uint8_t> noise = NoiseBytes(3 * static_cast<std::size_t>(width) * height, seed);
    for (int y = 0; y < height; ++y)
        std::copy_n(noise.data() + 3 * static_cast<std::size_t>(y) * width, 3 * width, bitmap.ScanLine(y));
}

TEST_F(PngLoad, PaintsEveryColorTypeAndDepthAsDecodedOverWhite)
{
    struct Kind {
        int colorType;
        std::vector<int> depths;
        bool transparencyAllowed;
    };
    const Kind kinds[] = {
        { 0, { 1, 2, 4, 8, 16 }, true },
        { 2, { 8, 16 }, true },
        { 3, { 1, 2, 4, 8 }, true },
        { 4, { 8, 16 }, false },
        { 6, { 8, 16 }, false },
    };
    // Odd sizes, so that row lengths and the interlace passes cannot hide a fault; at widths 1 to 4
    // some interlace passes have no columns, and at 1 x 1 some have no rows.
    const std::array<std::array<int, 2>, 7> sizes { { { 1, 1 }, { 13, 7 }, { 33, 10 }, { 2, 9 }, { 3, 9 }, { 4, 9 },
        { 1, 13 } } };
    std::uint32_t seed = 1;
    for (const auto& kind : kinds)
        for (const int depth : kind.depths)
            for (const bool transparency : { false, true })
                for (const bool interlaced : { false, true })
                    for (const auto& [width, height] : sizes) {
                        if (transparency && !kind.transparencyAllowed)
                            continue;
                        PngPicture picture = NoisePicture(width, height, kind.colorType, depth, ++seed);
                        picture.interlaced = interlaced;
                        if (transparency)
                            AddTransparency(picture);
                        const std::string file = Write("picture.png", picture);
                        // Onto a new bitmap, and onto one of the picture's size that shows something.
                        for (const bool painted : { false, true }) {
                            SCOPED_TRACE("colour type " + std::to_string(kind.colorType) + ", " + std::to_string(depth)
                                + " bits" + (transparency ? ", tRNS" : "") + (interlaced ? ", interlaced" : "") + ", "
                                + std::to_string(width) + " x " + std::to_string(height) + " onto "
                                + (painted ? "a painted bitmap" : "a new bitmap"));
                            TBitmap bitmap;
                            if (painted)
                                PaintNoise(bitmap, width, height, seed);
                            LoadPngBitmap(file, bitmap);
                            ASSERT_EQ(bitmap.Width(), width);
                            ASSERT_EQ(bitmap.Height(), height);
                            EXPECT_EQ(Pixels24(bitmap), Expected(picture));
                        }
                    }
}

TEST_F(PngLoad, PaintsPalettePicturesOfEveryIndexAcrossRowsOfAnyWidth)
{
    // Rows of whole blocks of 64 pixels and rows with pixels left over, so that a row painter
    // taking many pixels at once and the one taking the rest both meet every index: a palette
    // of 256 entries, each with an alpha of its own.
    for (const int width : { 1, 63, 64, 65, 128, 191, 257 }) {
        SCOPED_TRACE("width " + std::to_string(width));
        PngPicture picture = NoisePicture(width, 5, 3, 8, static_cast<std::uint32_t>(width));
        for (std::size_t i = 0; i < picture.rows.size() && i < 256; ++i)
            picture.rows[i] = static_cast<std::uint8_t>(i);
        picture.paletteAlpha = NoiseBytes(256, 11);
        TBitmap bitmap;
        LoadPngBitmap(Write("palette.png", picture), bitmap);
        EXPECT_EQ(Pixels24(bitmap), Expected(picture));
    }
}

TEST_F(PngLoad, PaintsPicturesWrittenAtAnyCompressionLevelAlike)
{
    // Half noise, half one grey, which compresses to next to nothing.
    PngPicture picture = NoisePicture(64, 48, 6, 8, 5);
    std::fill_n(picture.rows.begin(), picture.rows.size() / 2, std::uint8_t { 0x80 });
    std::map<int, std::uintmax_t> sizes;
    for (const std::optional<int> level : { std::optional<int>(), std::optional<int>(0), std::optional<int>(9) }) {
        SCOPED_TRACE(level ? "level " + std::to_string(*level) : std::string("libpng's level"));
        picture.compressionLevel = level;
        const std::string file = Write("picture.png", picture);
        sizes[level.value_or(-1)] = std::filesystem::file_size(file);
        TBitmap bitmap;
        LoadPngBitmap(file, bitmap);
        EXPECT_EQ(Pixels24(bitmap), Expected(picture));
    }
    // Level 0 stores the rows as they come; the others shrink the grey half.
    EXPECT_GT(sizes[0], picture.rows.size());
    EXPECT_LT(sizes[-1], picture.rows.size() * 3 / 5);
    EXPECT_LT(sizes[9], picture.rows.size() * 3 / 5);
}

PngPicture Rgba(std::vector<std::uint8_t> pixels)
{
    PngPicture picture;
    picture.width = static_cast<int>(pixels.size() / 4);
    picture.height = 1;
    picture.colorType = 6;
    picture.rows = std::move(pixels);
    return picture;
}

TEST_F(PngLoad, BlendsByTheFilesAlphaWithTheRemainderDropped)
{
    struct Case {
        const char* name;
        PngPicture picture;
        Bgr under;
        std::vector<Bgr> expected;
    };
    const Bgr white { 255, 255, 255 };
    const Case cases[] = {
        { "alpha 255 gives the exact colour", Rgba({ 10, 20, 30, 255, 0, 0, 0, 255 }), white,
            { { 30, 20, 10 }, { 0, 0, 0 } } },
        { "alpha 0 leaves white", Rgba({ 10, 20, 30, 0, 0, 0, 0, 0 }), white, { white, white } },
        { "black at alpha 128 over white", Rgba({ 0, 0, 0, 128 }), white, { { 127, 127, 127 } } },
        { "1 at alpha 128: 127.5, the remainder dropped", Rgba({ 1, 1, 1, 128 }), white, { { 127, 127, 127 } } },
        { "alpha 0 shows white, not what the bitmap showed", Rgba({ 1, 2, 3, 0 }), { 9, 8, 7 }, { white } },
        { "alpha 1 and 254", Rgba({ 0, 0, 0, 1, 0, 0, 0, 254 }), white, { { 254, 254, 254 }, { 1, 1, 1 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap;
        Fill(bitmap, c.picture.width, c.picture.height, c.under);
        LoadPngBitmap(Write("blend.png", c.picture), bitmap);
        EXPECT_EQ(Pixels24(bitmap), c.expected);
    }
}

TEST_F(PngLoad, BlendsEveryColorAndAlphaOverWhite)
{
    // x is the colour, y the alpha, onto a bitmap that shows something else, which must not show.
    PngPicture picture;
    picture.width = 256;
    picture.height = 256;
    picture.colorType = 6;
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int color = 0; color < 256; ++color)
            picture.rows.insert(picture.rows.end(), { static_cast<std::uint8_t>(color),
                static_cast<std::uint8_t>(255 - color), static_cast<std::uint8_t>(color * 7), static_cast<std::uint8_t>(alpha) });
    TBitmap bitmap;
    PaintNoise(bitmap, 256, 256, 5);
    LoadPngBitmap(Write("all.png", picture), bitmap);
    EXPECT_EQ(Pixels24(bitmap), Expected(picture));
}

TEST_F(PngLoad, PaintsRowsOfTransparentOpaqueAndTranslucentSpans)
{
    // Spans of every kind and length in one row, each starting anywhere, onto a coloured bitmap.
    const int width = 301;
    std::vector<std::uint8_t> pixels = NoiseBytes(4 * width, 3);
    const int spanStarts[] = { 0, 40, 97, 160, 161, 230, 290 };
    for (int x = 0; x < width; ++x) {
        const int span = static_cast<int>(std::upper_bound(std::begin(spanStarts), std::end(spanStarts), x) - std::begin(spanStarts));
        if (span % 3 == 1)
            pixels[4 * x + 3] = 0;
        else if (span % 3 == 2)
            pixels[4 * x + 3] = 255;
    }
    const PngPicture picture = Rgba(pixels);
    TBitmap bitmap;
    Fill(bitmap, width, 1, { 90, 180, 30 });
    LoadPngBitmap(Write("spans.png", picture), bitmap);
    EXPECT_EQ(Pixels24(bitmap), Expected(picture));
}

// The PNG standard's chunk: length, type, data, CRC-32 of type and data.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc = 0xFFFFFFFFu)
{
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

void AppendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::vector<std::uint8_t> Chunk(const char* type, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> chunk;
    AppendBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    AppendBigEndian(chunk, ~Crc32(chunk.data() + 4, chunk.size() - 4));
    return chunk;
}

// The message of the load's exception, or "" when it loads.
std::string LoadError(const std::string& file, TBitmap& bitmap)
{
    return ExceptionMessage([&] { LoadPngBitmap(file, bitmap); }).value_or("");
}

constexpr std::size_t SignatureAndHeaderBytes = 8 + 25;

std::vector<std::uint8_t> SmallPng()
{
    return EncodePng(NoisePicture(5, 4, 2, 8, 99));
}

// This process and its children: the chart reader, once it runs.
std::vector<std::string> ThisProcessAndItsChildren()
{
    std::vector<std::string> processes { "self" };
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end; task.increment(error)) {
        std::ifstream children(task->path() / "children");
        for (std::string child; children >> child;)
            processes.push_back(child);
    }
    return processes;
}

// The open file descriptors of this process and of the chart reader, once it runs: a file that a
// load opened and left open would stand in either.
std::size_t OpenFileCount()
{
    std::size_t count = 0;
    for (const std::string& process : ThisProcessAndItsChildren()) {
        std::error_code error;
        for (std::filesystem::directory_iterator entry("/proc/" + process + "/fd", error), end; !error && entry != end; entry.increment(error))
            ++count;
    }
    return count;
}

std::size_t PngLoad::OpenFileCountOnceTheReaderRuns()
{
    TBitmap warm;
    LoadPngBitmap(Write("warm.png", NoisePicture(2, 2, 2, 8, 1)), warm);
    return OpenFileCount();
}

TEST_F(PngLoad, RefusesMissingForeignAndCutShortFilesAndLoadsCleanlyAfterwards)
{
    const PngPicture good = NoisePicture(9, 6, 6, 8, 5);
    const std::vector<Bgr> goodPixels = Expected(good);
    const std::vector<std::uint8_t> goodBytes = EncodePng(good);
    const std::vector<std::uint8_t> cutShort(goodBytes.begin(), goodBytes.begin() + static_cast<long>(goodBytes.size()) - 40);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        { "not a PNG", { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0 } },
        { "empty", {} },
        { "cut short inside its image data", cutShort },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = WriteBytes("chart.png", c.bytes);
        TBitmap bitmap;
        Fill(bitmap, 3, 2, { 1, 2, 3 });
        const std::size_t filesBefore = OpenFileCountOnceTheReaderRuns();
        EXPECT_EQ(LoadError(file, bitmap), "Error Reading File!");
        EXPECT_EQ(Pixels24(bitmap), std::vector<Bgr>(6, Bgr { 1, 2, 3 }));
        EXPECT_EQ(OpenFileCount(), filesBefore) << "the file is still open";

        // The next load is as if alone.
        WriteBytes("chart.png", goodBytes);
        TBitmap next;
        LoadPngBitmap(file, next);
        EXPECT_EQ(Pixels24(next), goodPixels);
    }

    const std::string missing = m_folder.File("missing.png");
    TBitmap bitmap;
    Fill(bitmap, 3, 2, { 1, 2, 3 });
    EXPECT_EQ(LoadError(missing, bitmap), "Error Opening File " + missing + "!");
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
}

// A picture of one palette colour at 1 bit a pixel: millions of pixels in a file of a few kilobytes.
PngPicture PlainPicture(int width, int height)
{
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colorType = 3;
    picture.bitDepth = 1;
    picture.palette = { 200, 100, 50, 0, 0, 0 };
    picture.rows.assign(picture.RowBytes() * static_cast<std::size_t>(height), 0);
    return picture;
}

// The window shows pictures unscaled; one of more pixels than 8192 x 8192 shows nothing more, and
// its pixels could fill the memory.
PngPicture LargestPicture()
{
    return PlainPicture(16384, 4096);
}

PngPicture TooLargePicture()
{
    return PlainPicture(16385, 4096);
}

TEST_F(PngLoad, LoadsUpTo64MiPixelsAndRefusesMoreLeavingTheBitmapAlone)
{
    TBitmap largest;
    LoadPngBitmap(Write("largest.png", LargestPicture()), largest);
    EXPECT_EQ(largest.Width(), 16384);
    EXPECT_EQ(largest.Height(), 4096);
    EXPECT_EQ(Pixel24(largest, 16383, 4095), (Bgr { 50, 100, 200 }));

    TBitmap bitmap;
    Fill(bitmap, 3, 2, { 1, 2, 3 });
    EXPECT_EQ(LoadError(Write("too-large.png", TooLargePicture()), bitmap), "Error Reading File!");
    EXPECT_EQ(Pixels24(bitmap), std::vector<Bgr>(6, Bgr { 1, 2, 3 }));
}

TEST_F(PngLoad, ALibpngRefusingTheVersionTextGivesAnEmptyBitmapAndNoError)
{
    const std::string file = WriteBytes("chart.png", SmallPng());
    TBitmap bitmap;
    Fill(bitmap, 3, 2, { 1, 2, 3 });
    const std::size_t filesBefore = OpenFileCountOnceTheReaderRuns();
    EXPECT_NO_THROW(LoadPngBitmap(file, bitmap, "1.0.1"));
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(OpenFileCount(), filesBefore);
}

// The peak of the process's address space (VmPeak), in KiB. Unlike the resident size it counts
// memory that was reserved and never written, such as a buffer allocated for a chunk's declared
// length that the file never fills.
long AddressSpacePeakKiB()
{
    const std::optional<std::int64_t> bytes = ProcessStatusBytes("VmPeak");
    return bytes ? static_cast<long>(*bytes / 1024) : -1;
}

// What a child process reports in place of a growth.
constexpr int UnexpectedOutcome = 254;
constexpr int NoAddressSpacePeak = 255;

// How far one load raises the address space at its peak, in MiB (at most 253), measured in a
// child process: a forked child's peak starts at its size. UnexpectedOutcome when the load does
// not end with the expected error ("" for none).
int PeakGrowthOfLoadMiB(const std::string& file, const std::string& expectedError)
{
    const pid_t child = fork();
    if (child == 0) {
        const long before = AddressSpacePeakKiB();
        TBitmap bitmap;
        const std::string error = LoadError(file, bitmap);
        const long after = AddressSpacePeakKiB();
        if (error != expectedError)
            _exit(UnexpectedOutcome);
        _exit(before < 0 || after < 0 ? NoAddressSpacePeak : static_cast<int>(std::min<long>((after - before) / 1024, 253)));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : NoAddressSpacePeak;
}

// A small picture with an ICC profile of the given size, all but its header zeros: a file of a few
// kilobytes. The header holds what libpng checks before it takes the profile in: its size,
// version 2.1, a display profile of RGB colours over XYZ, the signature "acsp", the D50 white and
// no tags.
PngPicture PictureWithColorProfile(std::uint32_t profileBytes)
{
    PngPicture picture = NoisePicture(5, 4, 2, 8, 99);
    std::vector<std::uint8_t> header;
    AppendBigEndian(header, profileBytes);
    AppendBigEndian(header, 0);
    for (const std::uint32_t field : { 0x02100000u, 0x6D6E7472u, 0x52474220u, 0x58595A20u })
        AppendBigEndian(header, field);
    header.resize(36);
    AppendBigEndian(header, 0x61637370u);
    header.resize(68);
    for (const std::uint32_t field : { 0x0000F6D6u, 0x00010000u, 0x0000D32Du })
        AppendBigEndian(header, field);
    picture.colorProfile = header;
    picture.colorProfile.resize(profileBytes);
    return picture;
}

// A header of 60000 x 60000 RGBA, which passes libpng's own limits, before a small picture's data.
std::vector<std::uint8_t> HugeHeader()
{
    const std::vector<std::uint8_t> small = SmallPng();
    std::vector<std::uint8_t> bytes(small.begin(), small.begin() + 8);
    std::vector<std::uint8_t> header;
    AppendBigEndian(header, 60000);
    AppendBigEndian(header, 60000);
    header.insert(header.end(), { 8, 6, 0, 0, 0 });
    const auto ihdr = Chunk("IHDR", header);
    bytes.insert(bytes.end(), ihdr.begin(), ihdr.end());
    bytes.insert(bytes.end(), small.begin() + SignatureAndHeaderBytes, small.end());
    return bytes;
}

TEST_F(PngLoad, ATinyFileDeclaringAHugeChunkOrPictureCostsOnlyAFewMegabytes)
{
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    std::vector<Case> cases;
    // After the header, a chunk that declares about 1 GiB and brings a few bytes: libpng would
    // allocate its declared length before reading it.
    for (const char* type : { "tEXt", "zTXt", "iTXt", "pCAL", "sCAL", "sPLT" }) {
        std::vector<std::uint8_t> bytes = SmallPng();
        bytes.resize(SignatureAndHeaderBytes);
        AppendBigEndian(bytes, 0x3FFFFFF0u);
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), { 'T', 'i', 't', 'l', 'e', 0, 'x', 'x' });
        cases.push_back({ type, bytes, "Error Reading File!" });
    }
    // libpng would inflate the profile whole, up to its own limit of 8 MB; the loader skips it.
    cases.push_back({ "an ICC profile of 7 MiB", EncodePng(PictureWithColorProfile(7 << 20)), "" });
    // Refused before anything of its size is allocated, wherever a lazy allocation of 10.8 GB
    // would succeed, and wherever it would fail.
    cases.push_back({ "a header of 60000 x 60000", HugeHeader(), "Error Reading File!" });
    cases.push_back({ "more than 64 Mi pixels", EncodePng(TooLargePicture()), "Error Reading File!" });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int growthMiB = PeakGrowthOfLoadMiB(WriteBytes("huge.png", c.bytes), c.error);
        ASSERT_NE(growthMiB, UnexpectedOutcome) << "the load did not end with \"" << c.error << "\"";
        ASSERT_NE(growthMiB, NoAddressSpacePeak);
        EXPECT_LT(growthMiB, 4);
    }
}

}
