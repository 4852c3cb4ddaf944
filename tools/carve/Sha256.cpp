/*
 * Feeds bytes in call order to one OpenSSL digest context, held from construction to destruction,
 * then spells the finished digest as hex text.
 */
#include "Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace kelvara_carve {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::Update(const uint8_t* data, size_t length) {
    // An empty stretch leaves the digest as it was, so `data` may be null when `length` is 0.
    if (length > 0) EVP_DigestUpdate(state_->context, data, length);
}

std::string Sha256::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 gives 'a', then '7', so 32 bytes make 64 characters.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

}  // namespace kelvara_carve
