#include "Sha256.h"

// On Windows the digest comes from the system's library (CNG), which gives
// no part-way state out: a carve that goes on after a stop digests the image
// again from its start (Restore refuses every saved state), which costs a
// second reading of what the stopped carve had read and changes nothing in
// the digest.
#include "Digest.h"

namespace kelvara_carve {

struct Sha256::State {
    kelvara_tool::Digest digest{kelvara_tool::DigestKind::Sha256};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::Update(const uint8_t* data, size_t length) {
    if (length > 0) state_->digest.Update(data, length);
}

std::string Sha256::FinishHex() { return state_->digest.FinishHex(); }

std::string Sha256::Save() const { return std::string(); }

bool Sha256::Restore(const std::string&) { return false; }

}  // namespace kelvara_carve
