// OpenSSL's side of a socket: a BIO that receives and sends through System, as the plain socket
// does. OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE when the peer has
// gone; this one sends without it.
#pragma once

struct bio_st;

// What the BIO works on and what it reports back.
struct SocketBioState {
    int descriptor { -1 };
    int systemError { 0 }; // of the last failed call; 0 when none failed since it was cleared
    bool ended { false }; // the peer has closed its side
};

// A BIO over the state's socket, which the state must outlive; nullptr when OpenSSL cannot make
// one. It neither owns nor closes the descriptor.
bio_st* NewSocketBio(SocketBioState& state);
