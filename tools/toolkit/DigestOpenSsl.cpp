// The digests through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "Digest.h"

namespace kelvara_tool {

// Once `failed` is set, Update does nothing and the next FinishHex returns an empty string.
struct Digest::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;
};

namespace {

const EVP_MD* MethodOf(DigestKind kind) { return kind == DigestKind::Md5 ? EVP_md5() : EVP_sha256(); }

}  // namespace

bool DigestAvailable() { return true; }

Digest::Digest(DigestKind kind) : kind_(kind), state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    // The null test comes first so that a context that could not be allocated is never
    // initialised.
    state_->failed = state_->context == nullptr || EVP_DigestInit_ex(state_->context, MethodOf(kind), nullptr) != 1;
}

Digest::~Digest() { EVP_MD_CTX_free(state_->context); }

void Digest::Update(const void* data, size_t length) {
    if (!state_->failed && length > 0) state_->failed = EVP_DigestUpdate(state_->context, data, length) != 1;
}

std::string Digest::FinishHex() {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = !state_->failed && EVP_DigestFinal_ex(state_->context, value, &length) == 1;
    // Finalising ends the message, so the context is initialised again for the next one. The
    // result replaces the flag, so a failure in one message does not carry over once this
    // succeeds.
    state_->failed = EVP_DigestInit_ex(state_->context, MethodOf(kind_), nullptr) != 1;
    return ok ? HexOf(value, length) : std::string();
}

}  // namespace kelvara_tool
