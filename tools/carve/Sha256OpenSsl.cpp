#include "Sha256.h"

// The digest's state is kept in the library's plain SHA-256 context, which a
// carve saves in its state to go on with after a stop (the context behind
// the library's newer interface cannot be saved).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstring>

namespace kelvara_carve {

struct Sha256::State {
    SHA256_CTX context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { SHA256_Init(&state_->context); }

Sha256::~Sha256() = default;

void Sha256::Update(const uint8_t* data, size_t length) {
    if (length > 0) SHA256_Update(&state_->context, data, length);
}

std::string Sha256::FinishHex() {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(digest, &state_->context);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

std::string Sha256::Save() const {
    return std::string(reinterpret_cast<const char*>(&state_->context), sizeof state_->context);
}

bool Sha256::Restore(const std::string& saved) {
    if (saved.size() != sizeof state_->context) return false;
    std::memcpy(&state_->context, saved.data(), saved.size());
    return true;
}

}  // namespace kelvara_carve
