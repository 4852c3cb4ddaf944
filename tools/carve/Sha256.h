// SHA-256 of the bytes a carve reads and writes, by the system's kept
// cryptographic library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kelvara_carve {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const uint8_t* data, size_t length);
    // The digest in lower-case hex; the object is spent afterwards.
    std::string FinishHex();
    // The digest's state part way, as bytes that Restore takes back on the
    // same build (a carve that goes on reads the image on from there).
    std::string Save() const;
    bool Restore(const std::string& saved);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kelvara_carve
