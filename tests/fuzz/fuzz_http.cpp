// libFuzzer target: the HTTP answer reader on arbitrary server bytes, delivered in arbitrary
// pieces, with arbitrary silences while a failing answer's body is read. Any outcome but a
// crash, a leak, a hang or a sanitizer report is fine.
#include "ipc/SealedMemory.h"
#include "net/ByteSource.h"
#include "platform/Exceptions.h"
#include "reader/http/HttpResponseReader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

namespace {

// The input's integers, taken from its end, cut its bytes, taken from its start, into pieces.
class FuzzedConnection final : public ByteSource {
public:
    explicit FuzzedConnection(FuzzedDataProvider& input) : m_input(input) { }

    std::size_t ReceiveSome(std::span<std::uint8_t> buffer) override
    {
        std::size_t piece = m_input.ConsumeIntegralInRange<std::size_t>(1, std::min<std::size_t>(buffer.size(), 4096));
        std::vector<std::uint8_t> bytes = m_input.ConsumeBytes<std::uint8_t>(piece);
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        return bytes.size();
    }

    std::optional<std::size_t> ReceiveSomeWithin(std::span<std::uint8_t> buffer, std::chrono::milliseconds) override
    {
        if (m_input.remaining_bytes() > 0 && m_input.ConsumeIntegralInRange<int>(0, 15) == 0)
            return std::nullopt;
        return ReceiveSome(buffer);
    }

private:
    FuzzedDataProvider& m_input;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    FuzzedConnection connection(input);
    static HttpResponseReader::Buffer buffer;
    HttpResponseReader reader(connection, buffer);
    try {
        HttpResponseHead head = reader.ReadHead([](const std::string&) { });
        MemoryFileWriter body;
        if (head.Succeeded())
            reader.ReadBody(head, body);
        else
            reader.DiscardBody(head);
    } catch (const Exception&) {
    }
    return 0;
}
