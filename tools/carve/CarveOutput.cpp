/*
 * Writes what the sieve and the join found in the images into one folder, and lists it in a JSON
 * and a CSV manifest as it goes. WriteCarve opens both manifests, writes the findings and the
 * images, then puts each recording and AVI file through one lambda that copies its bytes, converts
 * the copy where asked, and adds a JSON entry and a CSV row. The places of a recording's bytes
 * stay in the join's spill and are walked twice, once to copy and once to list, so they are not
 * gathered in memory. A shared set of taken names keeps the outputs apart, and the manifests are
 * committed last.
 */
#include "CarveOutput.h"

#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "CivilTime.h"
#include "ManifestJson.h"
#include "SafeOutput.h"
#include "Sha256.h"
#include "api/FrameReader.h"

namespace kelvara_carve {

namespace {

namespace fs = std::filesystem;
using kelvara_tool::FormatCivil;
using kelvara_tool::OutputFile;

// The buffer for copying and for hashing a file back, so that the memory used does not grow with a
// recording's length.
constexpr size_t kCopyChunk = 1 << 20;
// The manifest's text is written once this much of it is made.
constexpr size_t kManifestWrittenEvery = 1 << 16;
constexpr char kCannotReadFragments[] = "cannot read the carve's fragments back";

// Gives each fragment of a recording in turn to its argument, until that
// returns false; false where the fragments cannot be read.
using EachFragment = std::function<bool(const std::function<bool(const Fragment&)>&)>;

// The names go into the CSV without quoting, so they must hold no comma, quote or line break. AVI
// files from the sieve are given their name by WriteCarve itself.
std::string FormatName(int32_t streamType) {
    switch (streamType) {
        case STREAM_TYPE_DHAV: return "DHAV";
        case STREAM_TYPE_JFAV: return "JFAV";
        case STREAM_TYPE_STARTCODE: return "start-code";
        case STREAM_TYPE_AVI: return "AVI";
    }
    return "unknown";
}

std::string Hex(uint64_t value) {
    // A 64-bit value takes at most 16 hex digits and the closing null, so 24 is enough. 4096 gives
    // "1000", without a prefix.
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Pads to two digits so that names sort by channel: 7 gives "07", 12 stays "12", and 100 keeps its
// three digits.
std::string TwoDigits(unsigned value) {
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

// A name of the tool's own making for a recording: the channel and its first
// time for the formats that carry them, else where it was found.
std::string BaseName(const CarvedRecording& recording, size_t imageIndex, size_t imageCount) {
    // The image's number counts from 1 and is left out for a single image: index 0 of two gives
    // "image1-".
    std::string name = imageCount > 1 ? "image" + std::to_string(imageIndex + 1) + "-" : "";
    // Variant 2 found at offset 4096 gives "startcode-v2-at-1000.bin".
    if (recording.streamType == STREAM_TYPE_STARTCODE) {
        name += "startcode-v" + std::to_string(recording.variant) + "-at-" + Hex(recording.offset);
        return name + ".bin";
    }
    // Windows allows no colon in a file name. Two recordings of one channel with the same first
    // time get the same name here; FreeName tells them apart.
    std::string when = FormatCivil(recording.firstTime, false);
    for (char& c : when)
        if (c == ':') c = '-';
    return name + "ch" + TwoDigits(recording.channel) + "-" + when + ".dav";
}

// `base`, or `base` with -2, -3 ... before its extension, whichever is not
// taken yet.
std::string FreeName(const std::string& base, std::set<std::string>& taken) {
    // With "a.dav" and "a-2.dav" taken, "a.dav" becomes "a-3.dav". A base whose name is taken must
    // hold a dot, as substr throws when given npos. The name returned is marked as taken at once.
    std::string name = base;
    const size_t dot = base.rfind('.');
    for (int n = 2; taken.count(name) != 0; ++n) name = base.substr(0, dot) + "-" + std::to_string(n) + base.substr(dot);
    taken.insert(name);
    return name;
}

// Opens `path` for writing, unless it is one of the images.
bool OpenOutput(OutputFile& out, const std::string& path, const std::vector<std::string>& inputs,
                std::string& error) {
    // An empty text means the path may be written. The path is not opened unless this check has
    // passed.
    error = kelvara_tool::CheckOutputs({path}, inputs);
    return error.empty() && out.Open(path, error);
}

// Copies the stretches of `image` that `each` gives into `path`; the digest
// of what was written in `sha256`.
bool CopyStretches(ImageSource& image, const EachFragment& each, const std::string& path,
                   const std::vector<std::string>& inputs, std::string& sha256, std::string& error) {
    // Each return before Commit leaves this output uncommitted.
    OutputFile out;
    if (!OpenOutput(out, path, inputs, error)) return false;
    Sha256 digest;
    std::vector<uint8_t> chunk(kCopyChunk);
    std::vector<Stretch> unreadable;
    bool written = true;
    // A walk stopped by its taker still counts as read, so the result alone does not show a failed
    // write. That is what `written` is for, and it is looked at first so that its error is not
    // replaced by the one for reading.
    const bool read = each([&](const Fragment& stretch) {
        // A stretch longer than the buffer goes in pieces: 2.5 MiB is read as 1, 1 and 0.5 MiB. An
        // empty stretch writes nothing.
        for (uint64_t done = 0; done < stretch.length;) {
            const size_t length = size_t(std::min<uint64_t>(kCopyChunk, stretch.length - done));
            ReadSkippingBadSectors(image, stretch.offset + done, chunk.data(), length, unreadable);
            // The digest takes the same buffer that is written, so the file's SHA-256 is known
            // without reading it back.
            digest.Update(chunk.data(), length);
            if (!out.Write(chunk.data(), length)) {
                error = "cannot write " + path;
                return written = false;
            }
            done += length;
        }
        return true;
    });
    if (!written) return false;
    if (!read) {
        error = kCannotReadFragments;
        return false;
    }
    sha256 = digest.FinishHex();
    return out.Commit(error);
}

// The SHA-256 of the file at `path`; empty if it cannot be read.
std::string FileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    Sha256 digest;
    std::vector<char> chunk(kCopyChunk);
    // The last read of a file is usually short and fails, yet its bytes count. For 1.5 MiB the
    // first read fills the buffer, the second fails with 512 KiB that gcount still reports, and
    // the third gets nothing and ends the loop.
    while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0)
        digest.Update(reinterpret_cast<const uint8_t*>(chunk.data()), size_t(in.gcount()));
    // Reaching the end sets only the end and fail bits; bad() means a real read error. An empty
    // file therefore still has a digest, and an empty text is left to mean failure.
    return in.bad() ? "" : digest.FinishHex();
}

// `name` with its extension replaced by `extension`.
std::string WithExtension(const std::string& name, const std::string& extension) {
    return name.substr(0, name.rfind('.')) + "." + extension;
}

// A field with a comma, a quote or a line break is put in quotes and its own quotes are doubled:
// a"b becomes "a""b".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The fragments of `recording`, read back from the join's spill.
EachFragment FragmentsOf(const JoinedImage& joined, const CarvedRecording& recording) {
    // Both arguments are held by reference and must outlive the function returned. Each call makes
    // a new reader from the first fragment, so the same function can be walked again.
    return [&joined, &recording](const std::function<bool(const Fragment&)>& take) {
        SpillReader<Fragment> fragments(*joined.fragments, recording.firstFragment, recording.fragments);
        // A taker that stops the walk knows its own reason, so this is not reported as a failed
        // read.
        for (const Fragment* fragment = fragments.Next(); fragment != nullptr; fragment = fragments.Next())
            if (!take(*fragment)) return true;
        return !fragments.Failed();
    };
}

// One output file written as it comes; the first failure is kept.
struct Written {
    // `error` refers to the caller's text, which both manifests share.
    OutputFile file;
    std::string path;
    std::string& error;
    bool Add(const std::string& text) {
        if (file.Write(text.data(), text.size())) return true;
        error = "cannot write " + path;
        return false;
    }
};

}  // namespace

std::string PrepareFolder(const std::string& folder, bool force) {
    // With an error code, these calls report a failure instead of throwing.
    std::error_code failure;
    const fs::file_status status = fs::status(folder, failure);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) return folder + " is not a folder";
        if (!force && !fs::is_empty(folder, failure))
            return folder + " is not empty (--force writes into it all the same)";
        return "";
    }
    // Makes one level only: a parent folder that does not exist is an error.
    if (!fs::create_directory(folder, failure)) return "cannot make the folder " + folder + ": " + failure.message();
    return "";
}

bool WriteCarve(std::vector<CarvedInput>& inputs, const std::string& folder, const std::string& version,
                CarveTotals& totals, std::string& error, const CarveConversion* conversion) {
    // Each output is checked against the paths of all the images, not just the one its bytes come
    // from.
    std::vector<std::string> inputPaths;
    for (const CarvedInput& input : inputs) inputPaths.push_back(input.path);
    // One set for all images, and for converted files too, so a name used for one image is not
    // given again for another.
    std::set<std::string> taken;
    const fs::path base(folder);
    // The manifests are opened before anything is copied, so a folder that cannot take them ends
    // the carve's output early.
    Written manifest{{}, (base / "manifest.json").string(), error}, csv{{}, (base / "manifest.csv").string(), error};
    if (!OpenOutput(manifest.file, manifest.path, inputPaths, error) ||
        !OpenOutput(csv.file, csv.path, inputPaths, error))
        return false;
    std::string header = "file,image,format,channel,first_time,last_time,frames,bytes,sha256,fragments";
    header += conversion != nullptr ? ",converted,converted_sha256,not_converted_because\n" : "\n";
    if (!csv.Add(header)) return false;
    ManifestJson json;
    // The manifest's text made so far, written once there is enough of it.
    auto writeMade = [&](size_t atLeast = 0) { return json.Pending() < atLeast || manifest.Add(json.Take()); };

    // The findings and the images come before the recordings in the
    // manifest, whose members are in the order of their names.
    json.BeginObject();
    json.Key("findings");
    json.BeginList();
    // The one total started afresh; the others, and the list of files, are added to what the
    // caller passed in.
    totals.findings = 0;
    auto finding = [&](const CarvedInput& input, uint64_t offset, const std::string& text) {
        json.Value({{"image", input.path}, {"offset", offset}, {"text", text}});
        ++totals.findings;
        return writeMade(kManifestWrittenEvery);
    };
    for (const CarvedInput& input : inputs) {
        const CarvedImage& carved = input.carved;
        for (const Stretch& bad : carved.sieved.unreadable)
            if (!finding(input, bad.offset, "unreadable sectors, " + std::to_string(bad.length) + " bytes")) return false;
        for (const JoinFinding& found : carved.joined.findings)
            if (!finding(input, found.offset, found.text)) return false;
        // Such a file is still written below, with the length the sieve gave it; the finding only
        // tells that it is cut.
        for (const AviFind& file : carved.sieved.aviFiles)
            if (file.cutByImageEnd && !finding(input, file.offset, "an AVI file runs over the end of the image"))
                return false;
    }
    json.End();
    json.Key("images");
    json.BeginList();
    for (const CarvedInput& input : inputs) {
        const CarvedImage& carved = input.carved;
        nlohmann::json unreadable = nlohmann::json::array();
        for (const Stretch& bad : carved.sieved.unreadable)
            unreadable.push_back({{"offset", bad.offset}, {"length", bad.length}});
        json.Value({{"path", input.path},
                    {"size", carved.size},
                    {"sha256", carved.sha256.empty() ? nlohmann::json(nullptr) : nlohmann::json(carved.sha256)},
                    {"bytes_without_frames", carved.bytesWithoutFrames},
                    {"unreadable", unreadable}});
    }
    json.End();
    json.Key("recordings");
    json.BeginList();
    // Without an argument the least size is 0, which no pending size is below, so the text made so
    // far is written whatever its length.
    if (!writeMade()) return false;

    for (size_t i = 0; i < inputs.size(); ++i) {
        CarvedInput& input = inputs[i];
        const CarvedImage& carved = input.carved;

        // Writes one output and its places in both manifests. `channel` and `frames` are JSON
        // nulls where they are not known. False ends the whole of WriteCarve, with the reason in
        // `error`.
        auto record = [&](const std::string& name, const std::string& format, const nlohmann::json& channel,
                          const std::string& first, const std::string& last, const nlohmann::json& frames, uint64_t bytes,
                          const EachFragment& fragments, uint64_t restored) -> bool {
            std::string sha256;
            const std::string path = (base / name).string();
            // The first walk of the fragments. It must come first: the entry and the row need the
            // digest, and the converter reads the committed file.
            if (!CopyStretches(*input.source, fragments, path, inputPaths, sha256, error)) return false;
            totals.files.push_back(path);
            nlohmann::json entry = {{"file", name},
                                    {"image", input.path},
                                    {"format", format},
                                    {"channel", channel},
                                    {"first_time", first},
                                    {"last_time", last},
                                    {"frames", frames},
                                    {"bytes", bytes},
                                    {"sha256", sha256},
                                    {"restored_frames", restored}};
            std::string convertedColumns;
            if (conversion != nullptr) {
                const std::string convertedName = FreeName(WithExtension(name, conversion->format), taken);
                const std::string convertedPath = (base / convertedName).string();
                // The converter is never let write over one of the images.
                std::string reason = kelvara_tool::CheckOutputs({convertedPath}, inputPaths);
                // A conversion that fails does not fail the carve: the reason goes into the
                // manifest and the next recording follows.
                if (reason.empty()) reason = conversion->convert(path, convertedPath);
                // The converter wrote this file, so its digest can only come from reading it back.
                const std::string convertedSha256 = reason.empty() ? FileSha256(convertedPath) : "";
                if (reason.empty() && convertedSha256.empty()) reason = "the converted file cannot be read back";
                nlohmann::json converted;
                if (reason.empty()) {
                    converted = {{"file", convertedName}, {"sha256", convertedSha256}};
                    // Begins with the comma that closes the fragments field. Both outcomes hold
                    // three commas, one for each added column: here the reason stays empty, and on
                    // failure the name and the digest do.
                    convertedColumns = "," + CsvField(convertedName) + "," + convertedSha256 + ",";
                    ++totals.converted;
                } else {
                    converted = {{"file", nullptr}, {"reason", reason}};
                    convertedColumns = ",,," + CsvField(reason);
                }
                entry["converted"] = converted;
            }
            // The row is begun up to its open fragments field and ended below, after the
            // fragments. A null is left empty here, where dump would give "null".
            if (!csv.Add(CsvField(name) + "," + CsvField(input.path) + "," + format + "," +
                         (channel.is_null() ? "" : channel.dump()) + "," + first + "," + last + "," +
                         (frames.is_null() ? "" : frames.dump()) + "," + std::to_string(bytes) + "," + sha256 + ","))
                return false;
            // The fragments into the manifest's entry and the CSV's row at
            // once, a fragment at a time.
            bool written = true, firstPlace = true;
            // The second walk of the fragments. Two of them, 512 bytes at 4096 and 100 at 8192,
            // give the CSV field "4096+512 8192+100", which has no comma and needs no quotes.
            const bool listed = json.ObjectWithList(entry, "fragments", [&] {
                const bool read = fragments([&](const Fragment& f) {
                    json.Value({{"offset", f.offset}, {"length", f.length}});
                    written = writeMade(kManifestWrittenEvery) &&
                              csv.Add((firstPlace ? "" : " ") + std::to_string(f.offset) + "+" + std::to_string(f.length));
                    firstPlace = false;
                    return written;
                });
                // After a failed write the error is already set, so only a failed read is named
                // here.
                if (!read && written) error = kCannotReadFragments;
                return read && written;
            });
            return listed && writeMade(kManifestWrittenEvery) && csv.Add(convertedColumns + "\n");
        };

        for (const CarvedRecording& recording : carved.joined.recordings) {
            const std::string name = FreeName(BaseName(recording, i, inputs.size()), taken);
            // Start-code recordings get a null channel and empty times.
            const bool timed = recording.streamType != STREAM_TYPE_STARTCODE;
            if (!record(name, FormatName(recording.streamType), timed ? nlohmann::json(recording.channel) : nullptr,
                        timed ? FormatCivil(recording.firstTime, false) : "",
                        timed ? FormatCivil(recording.lastTime, false) : "", nlohmann::json(recording.frames),
                        recording.bytes, FragmentsOf(carved.joined, recording), recording.restored))
                return false;
            // Counted only once the recording and its manifest entries have been written.
            ++totals.recordings;
            totals.frames += recording.frames;
            totals.restored += recording.restored;
        }
        for (const AviFind& file : carved.sieved.aviFiles) {
            const std::string prefix = inputs.size() > 1 ? "image" + std::to_string(i + 1) + "-" : "";
            const std::string name = FreeName(prefix + "avi-at-" + Hex(file.offset) + ".avi", taken);
            // An AVI file is written as found; its frames are counted by
            // reading it (kelvara info).
            const Fragment whole{file.offset, file.length};
            // The whole file is one stretch, held by value, so it can be walked for the copy and
            // again for the list. The taker's answer is not needed: there is no next stretch, and
            // it keeps its own failure.
            const EachFragment itself = [whole](const std::function<bool(const Fragment&)>& take) {
                take(whole);
                return true;
            };
            if (!record(name, "AVI", nullptr, "", "", nullptr, file.length, itself, 0)) return false;
            ++totals.aviFiles;
        }
    }
    json.End();  // the recordings
    json.Key("tool");
    json.Value("kelvara");
    json.Key("version");
    json.Value(version);
    json.End();
    // The last of the JSON text must be written before its file is committed. A return before this
    // line leaves both manifests uncommitted, while recordings already copied stay in the folder.
    return writeMade() && manifest.file.Commit(error) && csv.file.Commit(error);
}

}  // namespace kelvara_carve
