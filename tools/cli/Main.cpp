// kelvara: shows what a recorded or live audio and video stream holds, checks
// it for damage and takes the video and audio out, reading it through the
// engine's frame reader. `main` lists the subcommands, each of which declares
// its own options, and runs the one that the command line names.
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "Messages.h"
#include "ModuleLoading.h"
#include "Subcommand.h"

#ifndef KELVARA_VERSION
#define KELVARA_VERSION "unknown"
#endif

using namespace kelvara_tool;

namespace {

// In the order the help lists them.
const Subcommand* const kSubcommands[] = {&kFramesCommand, &kInfoCommand, &kExtractCommand, &kReportCommand,
                                          &kConvertCommand,
#if defined(KELVARA_HAVE_CARVE)
                                          &kCarveCommand,
#endif
};

// A first word that is no option and no subcommand is named as such, with the
// subcommands there are.
bool IsSubcommandOrOption(const char* word) {
    if (word[0] == '-') return true;
    std::string known;
    for (const Subcommand* subcommand : kSubcommands) {
        if (word == std::string(subcommand->name)) return true;
        known += (known.empty() ? "" : ", ") + std::string(subcommand->name);
    }
    Tell("'" + std::string(word) + "' is not a subcommand (" + known + "); see kelvara --help");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything can load a library: the converter and FFmpeg's
    // libraries come from the executable's folder only.
    KeepLibrarySearchToApplication();
    CLI::App app{
        "Shows what an audio and video stream holds (DHAV, JFAV, start-code or AVI), checks it for damage "
        "and takes the video and audio out, or converts it to a standard playable file.",
        "kelvara"};
    app.require_subcommand(1);
    // Options are spelled the same on every system: on Windows a path such as
    // /tmp/x.mp4 is a path, not an option.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("kelvara ") + KELVARA_VERSION);
    app.footer(kExitStatusHelp);

    std::vector<std::pair<CLI::App*, RunSubcommand>> declared;
    for (const Subcommand* subcommand : kSubcommands) {
        CLI::App* command = app.add_subcommand(subcommand->name, subcommand->description);
        command->footer(kExitStatusHelp);
        declared.emplace_back(command, subcommand->declare(*command));
    }
    if (argc > 1 && !IsSubcommandOrOption(argv[1])) return kExitUsage;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kExitSuccess : kExitUsage;
    }
    for (const auto& [command, run] : declared)
        if (command->parsed()) return run();
    return kExitUsage;  // require_subcommand(1) leaves no other way here
}
