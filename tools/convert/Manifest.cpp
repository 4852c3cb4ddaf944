/*
 * Builds one JSON object piece by piece, so the packets need not be kept in memory. Open leaves
 * the object and its packet array unclosed, Packet appends to the array, and Finish closes both;
 * the calls must come in that order.
 */
#include "Manifest.h"

#include <cstdio>
#include <vector>

#include "Digest.h"

namespace kelvara_tool {

bool Manifest::Open(const std::string& name, const nlohmann::ordered_json& head, std::string& error) {
    if (!file_.Open(name, error)) return false;
    // The head's members, then the packets as they come, then the rest.
    std::string text = head.dump();
    // The head must be a JSON object: {"a":1} becomes {"a":1 plus a comma, while {} becomes {
    // without one.
    text.pop_back();  // its closing brace
    Put(text + (head.empty() ? "" : ",") + "\n\"packets\":[");
    return true;
}

void Manifest::Packet(size_t output, const PacketSource& source) {
    nlohmann::ordered_json packet;
    packet["output"] = output;
    packet["stream"] = source.video ? "video" : "audio";
    if (source.channel) packet["channel"] = *source.channel;
    packet["input"] = source.input;
    packet["offset"] = source.offset;
    packet["frame_len"] = source.frameLen;
    packet["data_len"] = source.dataLen;
    // The comma precedes each packet but the first, so none trails when Finish closes the array.
    Put((firstPacket_ ? "\n" : ",\n") + packet.dump());
    firstPacket_ = false;
}

bool Manifest::Finish(const nlohmann::ordered_json& inputs, const nlohmann::ordered_json& outputs, std::string& error) {
    Put("],\n\"inputs\":" + inputs.dump() + ",\n\"outputs\":" + outputs.dump() + "}\n");
    return file_.Commit(error);
}

void Manifest::Put(const std::string& text) { file_.Write(text.data(), text.size()); }

nlohmann::ordered_json FileDigest(const std::string& name) {
    nlohmann::ordered_json entry;
    entry["file"] = name;
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        entry["size"] = nullptr;
        entry["sha256"] = nullptr;
        return entry;
    }
    Digest digest(DigestKind::Sha256);
    std::vector<unsigned char> buffer(1 << 20);
    uint64_t size = 0;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
        digest.Update(buffer.data(), n);
        size += n;
    }
    // A read of 0 means end or error alike, and ferror must be asked before fclose. After an error
    // the size counts only the bytes read, and the digest is null.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    entry["size"] = size;
    const std::string hex = digest.FinishHex();
    if (failed || hex.empty())
        entry["sha256"] = nullptr;
    else
        entry["sha256"] = hex;
    return entry;
}

}  // namespace kelvara_tool
