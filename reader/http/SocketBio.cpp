#include "reader/http/SocketBio.h"

#include "platform/System.h"

#include <cerrno>
#include <span>

#include <openssl/bio.h>

namespace {

// Called from within OpenSSL: nothing here throws.
SocketBioState& StateOf(BIO* bio) noexcept
{
    return *static_cast<SocketBioState*>(BIO_get_data(bio));
}

int Send(BIO* bio, const char* data, int length) noexcept
{
    SocketBioState& state = StateOf(bio);
    BIO_clear_retry_flags(bio);
    const ssize_t sent = System::SendSome(state.descriptor, std::as_bytes(std::span(data, static_cast<std::size_t>(length))));
    if (sent >= 0)
        return static_cast<int>(sent);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        BIO_set_retry_write(bio);
    else
        state.systemError = errno;
    return -1;
}

int Receive(BIO* bio, char* data, int length) noexcept
{
    SocketBioState& state = StateOf(bio);
    BIO_clear_retry_flags(bio);
    const ssize_t received = System::Receive(state.descriptor, std::as_writable_bytes(std::span(data, static_cast<std::size_t>(length))));
    if (received > 0)
        return static_cast<int>(received);
    if (received == 0)
        state.ended = true;
    else if (errno == EAGAIN || errno == EWOULDBLOCK)
        BIO_set_retry_read(bio);
    else
        state.systemError = errno;
    return static_cast<int>(received);
}

// OpenSSL asks whether the peer's end has come, to tell a close from a failure, and flushes after
// writing; nothing is buffered here, and nothing else is known.
long Control(BIO* bio, int command, long, void*) noexcept
{
    switch (command) {
    case BIO_CTRL_EOF: return StateOf(bio).ended ? 1 : 0;
    case BIO_CTRL_FLUSH: return 1;
    default: return 0;
    }
}

int Create(BIO* bio) noexcept
{
    BIO_set_init(bio, 1);
    return 1;
}

// One method for every socket of the process, made once and kept for its life.
BIO_METHOD* Method()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket through System");
        if (made && !(BIO_meth_set_write(made, Send) && BIO_meth_set_read(made, Receive) && BIO_meth_set_ctrl(made, Control)
                && BIO_meth_set_create(made, Create))) {
            BIO_meth_free(made);
            made = nullptr;
        }
        return made;
    }();
    return method;
}

} // namespace

BIO* NewSocketBio(SocketBioState& state)
{
    BIO* bio = Method() ? BIO_new(Method()) : nullptr;
    if (bio)
        BIO_set_data(bio, &state);
    return bio;
}
