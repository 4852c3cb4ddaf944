/*
 * Reads one recording, frame by frame, into the model behind its report section. The digest is
 * asked for before the read, since it is set in the reading options, and fetched into the summary
 * afterwards.
 */
#include "ReportReading.h"

#include "Digest.h"
#include "Messages.h"
#include "ModelAdapter.h"
#include "Recording.h"

namespace kelvara_tool {

RecordingOptions ReadingForReport(const SharedOptions& options) {
    RecordingOptions recording = options.recording;
    if (DigestAvailable()) recording.inputDigest = DigestKind::Sha256;
    return recording;
}

std::unique_ptr<InputReport> ReadForReport(const std::string& name, const SharedOptions& options) {
    auto report = std::make_unique<InputReport>();
    // Set before the read, so that a section for a failed input has its label too.
    report->name = InputLabel(name);
    ModelAdapter adapter(options.jumpSeconds, report->collector);
    Recording recording;
    const RecordingOptions reading = ReadingForReport(options);
    if (!ReadRecording(
            name, reading, [&adapter](const FrameFacts& f, int32_t) { adapter.Add(f); }, recording, report->failure)) {
        Tell(report->name, report->failure);
        return report;
    }
    adapter.Finish(name, recording, *report);
    // Tests the options really used: without a digest library the summary gets no sha256 key.
    if (reading.inputDigest) report->summary["sha256"] = DigestOrNull(recording);
    TellHints(name, recording);
    report->ok = true;
    return report;
}

}  // namespace kelvara_tool
