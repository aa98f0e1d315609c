#include "IdHTTP.h"

#include "Exceptions.h"
#include "MemoryStream.h"

struct TIdHTTP::State { };

TIdHTTP::TIdHTTP() : m_state(std::make_unique<State>()) { }
TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const std::string&, TMemoryStream&)
{
    throw Exception("");
}

void TIdHTTP::Disconnect() { }
