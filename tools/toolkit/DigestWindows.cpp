// The digests through Windows' CNG (bcrypt.dll). Only the few functions
// called here are declared, as the system documents them.
#include <cstdint>

#include "Digest.h"

extern "C" {
typedef void* KelvaraBcryptHandle;
typedef long KelvaraNtStatus;
// These declarations stand in for the system header, so parameter types, order and calling
// convention must match the DLL's exports exactly.
__declspec(dllimport) KelvaraNtStatus
    __stdcall BCryptOpenAlgorithmProvider(KelvaraBcryptHandle* algorithm, const wchar_t* id,
                                          const wchar_t* implementation, unsigned long flags);
__declspec(dllimport) KelvaraNtStatus
    __stdcall BCryptCloseAlgorithmProvider(KelvaraBcryptHandle algorithm, unsigned long flags);
__declspec(dllimport) KelvaraNtStatus
    __stdcall BCryptCreateHash(KelvaraBcryptHandle algorithm, KelvaraBcryptHandle* hash, unsigned char* object,
                               unsigned long objectLength, unsigned char* secret, unsigned long secretLength,
                               unsigned long flags);
__declspec(dllimport) KelvaraNtStatus
    __stdcall BCryptHashData(KelvaraBcryptHandle hash, unsigned char* input, unsigned long length, unsigned long flags);
__declspec(dllimport) KelvaraNtStatus __stdcall BCryptFinishHash(KelvaraBcryptHandle hash, unsigned char* output,
                                                                 unsigned long length, unsigned long flags);
__declspec(dllimport) KelvaraNtStatus __stdcall BCryptDestroyHash(KelvaraBcryptHandle hash);
}

namespace kelvara_tool {

namespace {

// A reusable hash object: it starts again after each finish.
constexpr unsigned long kReusableHash = 0x00000020;

// The digest size in bytes; BCryptFinishHash expects the output length to equal the algorithm's
// own.
unsigned long LengthOf(DigestKind kind) { return kind == DigestKind::Md5 ? 16 : 32; }

}  // namespace

struct Digest::State {
    KelvaraBcryptHandle algorithm = nullptr;
    KelvaraBcryptHandle hash = nullptr;
    bool failed = false;
};

bool DigestAvailable() { return true; }

Digest::Digest(DigestKind kind) : kind_(kind), state_(std::make_unique<State>()) {
    const wchar_t* id = kind == DigestKind::Md5 ? L"MD5" : L"SHA256";
    // A negative status means failure, and the hash is created only if the provider opened.
    // Passing no object buffer leaves its memory to CNG.
    state_->failed = BCryptOpenAlgorithmProvider(&state_->algorithm, id, nullptr, kReusableHash) < 0 ||
                     BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, kReusableHash) < 0;
}

// The hash goes before the provider it was created from. Either handle may still be null if the
// constructor failed partway.
Digest::~Digest() {
    if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
    if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Digest::Update(const void* data, size_t length) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // CNG takes at most 4 GiB at a time.
    while (!state_->failed && length > 0) {
        // The length parameter is a 32-bit unsigned long on Windows, so larger buffers go in
        // pieces of 1 GiB: 2.5 GiB takes three calls, of 1, 1 and 0.5 GiB.
        const unsigned long piece = length > 0x40000000u ? 0x40000000u : static_cast<unsigned long>(length);
        // The cast is needed only because the declared input parameter is not const.
        state_->failed = BCryptHashData(state_->hash, const_cast<unsigned char*>(bytes), piece, 0) < 0;
        bytes += piece;
        length -= piece;
    }
}

std::string Digest::FinishHex() {
    // Sized for the longer digest, SHA-256; MD5 fills just the first 16 bytes, and `length` keeps
    // the rest out of the text.
    unsigned char value[32];
    const unsigned long length = LengthOf(kind_);
    // No new hash is created here: the reusable flag given at creation lets the same handle take
    // the next message after a finish.
    const bool ok = !state_->failed && BCryptFinishHash(state_->hash, value, length, 0) >= 0;
    return ok ? HexOf(value, length) : std::string();
}

}  // namespace kelvara_tool
