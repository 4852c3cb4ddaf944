// A build without a digest library: no digest is computed, and the options
// that ask for one say so.
#include "Digest.h"

namespace kelvara_tool {

struct Digest::State {};

bool DigestAvailable() { return false; }

Digest::Digest(DigestKind kind) : kind_(kind), state_(std::make_unique<State>()) {}

Digest::~Digest() = default;

void Digest::Update(const void*, size_t) {}

std::string Digest::FinishHex() { return std::string(); }

}  // namespace kelvara_tool
