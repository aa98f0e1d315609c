// chartulo-bench-handed: the second process of the HandedSocketGet and HandedTlsGet floors. On its
// link, descriptor 3, it takes a connected socket at a time, reads the GET's answer over it with
// the floors' own loop into the memory file it keeps, and lends the file back.
#include "bench/HandedGet.h"
#include "bench/RawSocketGet.h"
#include "bench/RawTlsGet.h"
#include "ipc/MessageChannel.h"
#include "ipc/SealedMemory.h"
#include "reader/http/TlsClient.h"
#include "reader/http/TlsTrust.h"

#include <cstring>
#include <memory>

namespace {

constexpr int Link = 3;
constexpr std::size_t Piece = 64 << 10;

} // namespace

int main()
{
    MemoryFileWriter body;
    body.SealAgainstShrinking();
    std::unique_ptr<TlsTrust> trust;
    std::unique_ptr<TlsClient> tls;
    while (const std::optional<Message> message = ReceiveMessage(Link, sizeof(HandedRequest), 1)) {
        HandedRequest request {};
        if (message->bytes.size() != sizeof request || message->descriptors.size() != 1)
            return 1;
        std::memcpy(&request, message->bytes.data(), sizeof request);
        body.Clear();
        const auto receive = [&](std::size_t received) {
            body.Commit(received);
            const std::span<std::uint8_t> room = body.Room(Piece);
            return std::span<char>(reinterpret_cast<char*>(room.data()), room.size());
        };
        const int socket = message->descriptors[0].Get();
        if (request.transport == HandedTransport::Tls) {
            if (!tls) {
                trust = std::make_unique<TlsTrust>();
                tls = std::make_unique<TlsClient>(*trust);
            }
            ReadTlsAnswer(*tls, socket, request.port, receive);
        } else {
            ReadAnswer(socket, receive);
        }
        const HandedAnswer answer { body.Size() };
        const int lent = body.Descriptor();
        SendMessage(Link, RecordBytes(answer), std::span(&lent, 1));
    }
    return 0;
}
