// A connection as the HTTP client talks over it: the request goes out whole, the answer comes in
// through ByteSource. A plain socket is one, and so is TLS over a socket.
#pragma once

#include "net/ByteSource.h"

#include <string_view>

class Connection : public ByteSource {
public:
    virtual void SendAll(std::string_view bytes) = 0;
};
