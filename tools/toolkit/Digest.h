// Message digests of the bytes the tool reads, for the chain of custody: a
// whole input's SHA-256, and MD5 or SHA-256 of frame payloads. The digest
// itself comes from the system's kept library (OpenSSL's EVP on Linux, CNG
// on Windows), one source file for each behind this header.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace kelvara_tool {

enum class DigestKind { Md5, Sha256 };

// "MD5" and "SHA256": the names that prefix a digest as ffprobe's data hash
// writes it ("SHA256:9f86...").
const char* DigestName(DigestKind kind);
// The kind that "md5" or "sha256" names.
std::optional<DigestKind> DigestKindNamed(const std::string& name);

// Whether this build has a digest library (a 32-bit Linux build without
// OpenSSL's development files has none).
bool DigestAvailable();

class Digest {
public:
    explicit Digest(DigestKind kind);
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    ~Digest();

    void Update(const void* data, size_t length);
    // The digest in lower-case hexadecimal; the digest starts again after it.
    // Empty where the library failed.
    std::string FinishHex();

    // The digest of one buffer.
    static std::string Of(DigestKind kind, const void* data, size_t length);

private:
    struct State;
    DigestKind kind_;
    std::unique_ptr<State> state_;
};

// Lower-case hexadecimal of `length` bytes.
std::string HexOf(const unsigned char* bytes, size_t length);

}  // namespace kelvara_tool
