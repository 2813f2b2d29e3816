/*
 * Turns argv into a RenderOptions in one getopt_long pass, then takes the words left over as IN
 * and OUT. Options that change the plug-in's settings are appended to one list, so their order on
 * the command line survives; the others overwrite a field, so a repeated one keeps its last value.
 * Helpers check the form of a value and throw UsageError, which ends the parse at the first
 * mistake. getopt keeps its position in process-wide globals (optind, optarg, opterr), so two
 * parses must not overlap. The help text is a separate literal that has to be kept in step with
 * the option table by hand.
 */
#include "tools/render/cli_options.h"

#include <getopt.h>

#include <cstdlib>

#include "tools/render/fx_preset_file.h"
#include "tools/render/render_error.h"

namespace render {

namespace {

// Long options without a letter need codes that no character can have. Starting at 1000 keeps them
// clear of the letters in the switch, and of the ':' and '?' that getopt_long returns for errors.
enum LongOnly : int {
    kSaveState = 1000,
    kLoadState,
    kSavePreset,
    kLoadPreset,
    kKeepLatency,
    kPlot,
    kVersion,
};

// With a null third field getopt_long returns the fourth one, so a long option and its letter
// reach the same case, as do both spellings of set-normalized. The row of zeros ends the table;
// without it the search would run past the array.
const option kLongOptions[] = {
    {"plugin", required_argument, nullptr, 'p'},
    {"program", required_argument, nullptr, 'P'},
    {"set", required_argument, nullptr, 's'},
    {"set-normalized", required_argument, nullptr, 'n'},
    {"set-normalised", required_argument, nullptr, 'n'},
    {"block", required_argument, nullptr, 'b'},
    {"format", required_argument, nullptr, 'f'},
    {"list", no_argument, nullptr, 'l'},
    {"save-state", required_argument, nullptr, kSaveState},
    {"load-state", required_argument, nullptr, kLoadState},
    {"save-preset", required_argument, nullptr, kSavePreset},
    {"load-preset", required_argument, nullptr, kLoadPreset},
    {"keep-latency", no_argument, nullptr, kKeepLatency},
    {"plot", required_argument, nullptr, kPlot},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes getopt return ':' for a missing value instead of '?', which is how the two
// error messages are told apart. A letter followed by ':' takes a value, and this has to agree
// with required_argument in the table above.
const char* kShortOptions = ":p:P:s:n:b:f:lqh";

// Cuts at the first '=', so the value may hold further ones: "a=b=c" gives key "a" and value
// "b=c". "a=" is accepted with an empty value, while "=b" and "a" are refused. The caller passes
// the option's long name, so the message says --set even when the user typed -s.
SettingStep splitAssignment(SettingStep::Kind kind, const std::string& option,
                            const std::string& argument) {
    const size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw UsageError(option + " expects NAME=VALUE, got " + quoted(argument));
    }
    return SettingStep{kind, argument.substr(0, equals), argument.substr(equals + 1)};
}

// strtol reports where it stopped, so "64k" is refused because *end is 'k'. A number too large for
// long comes back clamped to the type's limit and then fails the range check. Leading blanks and a
// plus sign are accepted, as strtol skips them. The cast is lossless because the value is at most
// kMaxBlockFrames by then.
int32_t parseBlockFrames(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > kMaxBlockFrames) {
        throw UsageError("--block expects a number of frames from 1 to " +
                         std::to_string(kMaxBlockFrames) + ", got " + quoted(text));
    }
    return static_cast<int32_t>(value);
}

// The extension says whether a preset file is one program or a bank.
void requirePresetName(const char* option, const std::string& path) {
    // Letter case does not matter here, so BANK.FXB passes. The check looks at the name alone and
    // does not touch the file.
    if (!isPresetPath(path)) {
        throw UsageError(std::string(option) + " needs a file named .fxp (one program) or .fxb " +
                         "(a bank), got " + quoted(path));
    }
}

// The option as the user wrote it, for messages about it.
std::string spelledOption(char** argv, int index) {
    // Index 0 has no argument before it and a slot may be null; in both cases the message falls
    // back to the word "option".
    return index > 0 && argv[index - 1] != nullptr ? argv[index - 1] : "option";
}

}  // namespace

// GNU getopt_long reorders argv as it goes, moving plain words behind the options, so options may
// also follow IN and OUT. --help and --version merely set flags: parsing goes on, and a malformed
// option elsewhere on the line still throws.
RenderOptions parseOptions(int argc, char** argv) {
    RenderOptions options;
    // Keeps getopt from printing its own messages to stderr; mistakes leave this function as
    // UsageError instead.
    opterr = 0;
    optind = 0;  // full re-initialisation, so parsing can run more than once
    for (;;) {
        const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (code == -1) break;
        // optarg is null for an option that takes no value, and building a std::string from a null
        // pointer is undefined.
        const std::string argument = optarg != nullptr ? optarg : "";
        switch (code) {
            case 'p':
                options.pluginPath = argument;
                break;
            case 'P':
                // Whether the argument is a program's name or its index is not decided here; the
                // text is stored as given, with an empty value.
                options.settings.push_back({SettingStep::Kind::Program, argument, ""});
                break;
            case 's':
                options.settings.push_back(
                    splitAssignment(SettingStep::Kind::Text, "--set", argument));
                break;
            case 'n':
                // The part after '=' stays text. Neither that it is a number nor that it lies
                // between 0 and 1 is checked at this point.
                options.settings.push_back(
                    splitAssignment(SettingStep::Kind::Normalized, "--set-normalized", argument));
                break;
            case 'b':
                options.blockFrames = parseBlockFrames(argument);
                break;
            case 'f': {
                // Without --format the field stays empty, which keeps "not given" distinct from a
                // chosen format.
                const std::optional<OutputFormat> format = formatFromName(argument);
                if (!format) {
                    throw UsageError("unknown format " + quoted(argument) + " (use " +
                                     formatNameList() + ")");
                }
                options.format = format;
                break;
            }
            case 'l':
                options.list = true;
                break;
            case kSaveState:
                options.saveStatePath = argument;
                break;
            case kLoadState:
                // Loading is a step in the settings list, unlike saving, which is a single path.
                // So "--load-state a --set x=1" and the reverse order give two different lists.
                options.settings.push_back({SettingStep::Kind::LoadState, argument, ""});
                break;
            case kSavePreset:
                // Runs before the path is stored, so a wrong extension ends the parse and
                // savePresetPath can hold nothing but a preset name.
                requirePresetName("--save-preset", argument);
                options.savePresetPath = argument;
                break;
            case kLoadPreset:
                requirePresetName("--load-preset", argument);
                options.settings.push_back({SettingStep::Kind::LoadPreset, argument, ""});
                break;
            case kKeepLatency:
                options.keepLatency = true;
                break;
            case kPlot:
                options.plotPath = argument;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'h':
                options.help = true;
                break;
            case kVersion:
                options.version = true;
                break;
            // The option that lacks its value was the last word, and optind already points past
            // it, so the helper looks one slot back.
            case ':':
                throw UsageError(quoted(spelledOption(argv, optind)) + " needs a value");
            // getopt_long's '?' ends up here, for instance for a name that is not in the table or
            // an abbreviation that fits several entries.
            default:
                throw UsageError("unknown option " + quoted(spelledOption(argv, optind)) +
                                 " (--help lists the options)");
        }
    }
    std::vector<std::string> positional;
    // After the loop optind is the index of the first plain word. A lone "-" counts as a plain
    // word, not as an option, which is how standard output arrives here as OUT.
    for (int i = optind; i < argc; ++i) positional.emplace_back(argv[i]);
    if (positional.size() > 2) {
        throw UsageError("too many files: expected at most IN and OUT, got " +
                         quoted(positional[2]) + " as well");
    }
    // One word sets the input alone and two set both, so an output path implies an input path.
    // With no words both stay empty.
    if (!positional.empty()) options.inputPath = positional[0];
    if (positional.size() == 2) options.outputPath = positional[1];
    // The comparison is with the exact text "-", so a file of that name can still be read as
    // "./-".
    if (options.inputPath && *options.inputPath == kStandardOutput) {
        throw UsageError("IN must be a file: standard input (-) is not read");
    }
    // Testing the input is enough to cover OUT too, since an output is stored only together with
    // an input.
    if (options.list && options.inputPath) {
        throw UsageError("--list only lists; give no input or output file with it");
    }
    return options;
}

// A raw string literal, so quotes and line breaks stand as they are; it ends at the first closing
// parenthesis directly followed by a double quote, a pair the text must therefore not contain.
// Defaults such as 512 frames are typed out here and do not follow RenderOptions.
std::string usageText() {
    return R"(Usage: tarncomp-render [OPTIONS] [IN [OUT]]

Renders an audio file through the TarnComp VST 2 plug-in (or any VST 2
plug-in given with --plugin), as a host would, and prints a short report.

  IN and OUT   render IN into OUT
  IN -         render IN to standard output as FLAC (the one format
               written here that can stream; --format flac or none)
  IN alone     render into NAME.tarncomp.wav beside IN
  neither      render the built-in demo (drums and bass, 8.7 s) into
               ./tarncomp-demo.wav and say where it went

Input: WAV, FLAC, AIFF (anything libsndfile reads), mono or stereo, any
sample rate. Stereo feeds the plug-in's first two inputs, mono both of
them (further inputs, such as side chains, get silence). The output keeps
the input's sample rate and length and has one channel per plug-in output.

Options:
  -p, --plugin FILE        VST 2 module to load (default: TarnComp.so beside
                           this program, then the one it was built with,
                           then $LXVST_PATH, $VST_PATH, ~/.lxvst, ~/.vst,
                           /usr/local/lib/{lxvst,vst}, /usr/lib/{lxvst,vst})
  -b, --block N            frames per processing block (default 512)
  -f, --format FMT         output format: wav16, wav24, wav32f (32-bit
                           float), flac (24-bit) or aiff (24-bit). Default:
                           from OUT's extension (.wav: wav32f, .flac: flac,
                           .aif/.aiff: aiff); without OUT, wav32f
      --keep-latency       keep the plug-in's latency: the output is the
                           plug-in's raw, delayed output. By default the
                           reported latency (initialDelay) is removed, so
                           the output lines up sample for sample with the
                           input (the tail is flushed with silence, not cut)
      --plot FILE.png      draw input and output levels over time, the gain
                           reduction, and the plug-in's static curve
                           (measured with steady tones on a fresh instance)
      --save-state FILE    save the plug-in's state (its chunk), after all
                           settings, to FILE; a preset for --load-state
      --save-preset FILE   save a VST 2 preset after all settings: FILE.fxp
                           holds the current program, FILE.fxb the bank
                           (through the plug-in's chunk where it keeps one)
  -l, --list               print the parameters (value, unit), programs,
                           latency and capabilities, after the settings, and
                           stop; no input or output file with it
  -q, --quiet              no report table
  -h, --help               this text
      --version            the version

Settings, applied in the order given:
  -P, --program NAME|INDEX select a factory program
  -s, --set NAME=TEXT      set a parameter as typed into a host's text field
                           (e.g. --set threshold=12.5 --set stereo=M/S); NAME
                           is the parameter's name ("SC HPF"), its state
                           identifier ("schpf", TarnComp only) or its index
  -n, --set-normalized NAME=VALUE
                           set a parameter's normalised value (0 to 1)
      --load-state FILE    load a state file saved with --save-state
      --load-preset FILE   load a VST 2 preset: FILE.fxp (one program) or
                           FILE.fxb (a bank), in chunk or parameter form

--save-state and --save-preset without IN stop after saving; they render
nothing. State and preset files above 1 MiB are refused unread. No output
(OUT, --plot, --save-state, --save-preset) may be an input (IN, the plug-in,
--load-state, --load-preset) or another output, by name or by link; an
existing output that is not a regular file (a device, a FIFO) is never
replaced. TarnComp works at 8 to 768 kHz; at other rates it says so.
A progress bar shows on stderr when it is a terminal and the render takes a
while. The report gives peak and RMS levels in dBFS, the gain reduction from
the plug-in's meter (TarnComp) and the speed as a multiple of real time;
it counts NaN and infinite samples, and a damaged or truncated input is
rendered as far as it goes, with a warning. With OUT -, the report goes to
stderr.
Files appear only when complete. Exit status: 0 done, 1 a file, the plug-in
or a setting was wrong (one line on stderr says what), 2 bad command line.
)";
}

}  // namespace render
