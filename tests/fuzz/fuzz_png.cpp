// libFuzzer target: the reader's PNG decoder on arbitrary bytes, read from a file as the reader
// reads the downloads it is handed. Any outcome but a crash, a leak or a sanitizer report is fine.
#include "ipc/SealedMemory.h"
#include "platform/Exceptions.h"
#include "platform/FileDescriptor.h"
#include "platform/System.h"
#include "reader/png/PngDecoder.h"

#include <png.h>

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FileDescriptor file(::memfd_create("fuzz-png", MFD_CLOEXEC));
    if (!System::WriteAll(file.Get(), std::as_bytes(std::span(data, size))) || ::lseek(file.Get(), 0, SEEK_SET) != 0)
        return 0;
    try {
        MemoryFileWriter rows;
        DecodePngPicture(std::move(file), PNG_LIBPNG_VER_STRING, rows);
    } catch (const Exception&) {
    }
    return 0;
}
