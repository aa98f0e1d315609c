/*
 * Turns a picture into the bytes of a BMP file and hands them to a SavedFile. The picture is first
 * brought to rows of blue, green, red bytes, and all sizes are worked out before the header is
 * built, since the header states them ahead of the pixels. Header and rows then share one buffer,
 * which is written out whenever the next row would not fit.
 */
#include "window/vcl/BmpWriter.h"

#include "window/links/SavedFile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t FileHeaderSize = 14;
constexpr std::uint32_t InfoHeaderSize = 40;
// The information header's compression field: BI_RGB.
constexpr std::uint32_t CompressionNone = 0;
constexpr std::uint16_t BitsPerPixel = 24;
constexpr std::size_t PieceBytes = std::size_t { 1 } << 20;

// The BMP format stores every field little-endian.
class HeaderBuilder {
public:
    void U16(std::uint16_t value)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(value));
        m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void U32(std::uint32_t value)
    {
        // Low half first, and U16 puts the low byte first: 54 becomes 36 00 00 00 in hex.
        U16(static_cast<std::uint16_t>(value));
        U16(static_cast<std::uint16_t>(value >> 16));
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

}

void WriteBmpFile(const std::string& fileName, const QImage& image)
{
    SavedFile file(fileName);
    // The file is opened before this test, so a null image still leaves an empty one.
    if (image.isNull()) {
        file.Close();
        return;
    }

    const QImage pixels = image.format() == QImage::Format_BGR888 ? image : image.convertToFormat(QImage::Format_BGR888);
    const auto width = static_cast<std::uint32_t>(pixels.width());
    const auto height = static_cast<std::uint32_t>(pixels.height());
    const std::uint32_t usedRowBytes = width * BitsPerPixel / 8;
    // Rounds up to a multiple of 4, as BMP rows require: 5 pixels use 15 bytes and take 16.
    const std::uint32_t paddedRowBytes = (usedRowBytes + 3) & ~3u;
    const std::uint32_t pixelOffset = FileHeaderSize + InfoHeaderSize;
    const std::uint32_t imageBytes = paddedRowBytes * height;

    HeaderBuilder header;
    // BITMAPFILEHEADER
    header.U16(0x4D42); // "BM"
    header.U32(pixelOffset + imageBytes);
    header.U16(0);
    header.U16(0);
    header.U32(pixelOffset);
    // BITMAPINFOHEADER; a positive height means the rows are stored bottom-up.
    header.U32(InfoHeaderSize);
    header.U32(width);
    header.U32(height);
    header.U16(1);
    header.U16(BitsPerPixel);
    header.U32(CompressionNone);
    header.U32(imageBytes);
    header.U32(0);
    header.U32(0);
    header.U32(0);
    header.U32(0);
    // The header and the rows, bottom-up, go out in pieces of about PieceBytes: a few writes
    // for the whole file, and little memory beside the picture's.
    std::vector<std::uint8_t> piece = header.Bytes();
    // Leaves room for the header plus one row even when rows exceed PieceBytes. clear() keeps this
    // capacity, so a row fits an emptied piece without reallocating.
    piece.reserve(std::max<std::size_t>(PieceBytes, piece.size() + paddedRowBytes));
    for (int y = pixels.height() - 1; y >= 0; --y) {
        if (piece.size() + paddedRowBytes > piece.capacity()) {
            file.Write(piece.data(), piece.size());
            piece.clear();
        }
        const std::uint8_t* row = pixels.constScanLine(y);
        piece.insert(piece.end(), row, row + usedRowBytes);
        piece.resize(piece.size() + (paddedRowBytes - usedRowBytes), 0);
    }
    file.Write(piece.data(), piece.size());
    file.Close();
}
