/*
 * Turns a command line into one run of the renderer and an exit code. runRenderer() settles
 * options and paths, refuses clashing files and only then loads the plug-in; after that it lists,
 * saves state or presets, or renders audio. Each way configures the session first, applies the
 * settings in order and takes any state to be saved before processing starts. Files are written
 * through PendingFile objects and committed once all their contents are complete. Failures travel
 * as exceptions up to runRenderer(), which prints them and picks the exit code.
 */
#include "tools/render/render_app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/render/audio_reader.h"
#include "tools/render/audio_writer.h"
#include "tools/render/cli_options.h"
#include "tools/render/demo_signal.h"
#include "tools/render/file_clashes.h"
#include "tools/render/fx_preset_file.h"
#include "tools/render/level_plot.h"
#include "tools/render/pending_file.h"
#include "tools/render/plugin_listing.h"
#include "tools/render/plugin_locator.h"
#include "tools/render/plugin_session.h"
#include "tools/render/progress_bar.h"
#include "tools/render/render_engine.h"
#include "tools/render/render_error.h"
#include "tools/render/report_table.h"
#include "tools/render/static_curve.h"

namespace render {

namespace {

constexpr const char* kProgramName = "tarncomp-render";
constexpr double kRateWithoutInput = 44100.0;  // for --list and --save-state alone
constexpr const char* kDemoOutputStem = "tarncomp-demo";
constexpr const char* kOutputSuffix = ".tarncomp";

// The path is either a file name or kStandardOutput, which callers compare against to tell a
// stream from a file.
struct OutputChoice {
    std::string path;
    OutputFormat format;
};

// Keeps the trailing slash so a file name can be appended directly: "mix/take.wav" gives "mix/",
// and "take.wav" gives an empty string, meaning the working directory.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Drops the folder and the last extension only: "mix/take.1.wav" gives "take.1". A dot at the very
// start belongs to the name, so ".wav" stays ".wav" and the stem is not empty for it.
std::string stemOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// realpath() succeeds only for a path that exists, so the callers ask after the files are
// committed. On failure the path comes back as it was given, which is good enough for a message.
std::string absolutePath(const std::string& path) {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        std::string result = resolved;
        std::free(resolved);
        return result;
    }
    return path;
}

// Settles path and format together, in this order: standard output, a named file, a name derived
// from the input, the demo name in the working directory. It depends on the options alone and
// touches no file, so runRenderer(), filesOfRun() and renderFile() can each call it and get the
// same answer.
OutputChoice chooseOutput(const RenderOptions& options) {
    if (options.outputPath && *options.outputPath == kStandardOutput) {
        // WAV and AIFF headers are completed after the data, which a pipe
        // cannot take back; FLAC streams.
        const OutputFormat format = options.format.value_or(OutputFormat::Flac24);
        if (format != OutputFormat::Flac24) {
            throw UsageError(std::string("standard output (-) takes FLAC only, not ") +
                             describeFormat(format) +
                             ": give --format flac, or name an output file");
        }
        return {kStandardOutput, format};
    }
    if (options.outputPath) {
        const std::string& path = *options.outputPath;
        if (options.format) {
            // An explicit --format does not override a contradicting extension; the two must
            // agree.
            if (!extensionFits(path, *options.format)) {
                throw UsageError(std::string("--format ") + formatName(*options.format) +
                                 " does not fit the extension of " + quoted(path));
            }
            return {path, *options.format};
        }
        const std::optional<OutputFormat> fromExtension = formatFromExtension(path);
        if (!fromExtension) {
            throw UsageError("cannot tell the output format from the name " + quoted(path) +
                             ": use .wav, .flac or .aiff, or --format " + formatNameList());
        }
        return {path, *fromExtension};
    }
    const OutputFormat format = options.format.value_or(kDefaultOutputFormat);
    if (options.inputPath) {
        // The suffix goes between stem and extension, so "mix/take.wav" becomes
        // "mix/take.tarncomp" plus the extension of the format. Without it, output in the input's
        // own format could take the input's name.
        return {folderOf(*options.inputPath) + stemOf(*options.inputPath) + kOutputSuffix +
                    defaultExtension(format),
                format};
    }
    return {std::string(kDemoOutputStem) + defaultExtension(format), format};
}

// State and preset files are small; a file beyond any plausible size (or
// an endless device) is refused before its bytes are taken in.
std::vector<uint8_t> readSmallFile(const std::string& path, const char* what) {
    const std::string prefix = std::string("cannot read ") + what + " " + quoted(path) + ": ";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw RenderError(prefix + std::strerror(errno));
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat status = {};
    if (fstat(fd, &status) != 0) throw RenderError(prefix + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) throw RenderError(prefix + "it is a folder");
    // The shift by 20 bits turns bytes into MiB. The text is built once because both size checks
    // use it.
    const std::string tooLarge = prefix + "it is larger than " +
                                 std::to_string(kMaxPresetBytes >> 20) +
                                 " MiB, more than any valid one holds";
    // Only a regular file has a meaningful size here. Pipes and devices pass this check and are
    // held to the limit inside the read loop.
    if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > kMaxPresetBytes) {
        throw RenderError(tooLarge);
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal can interrupt read() before it delivers anything; that is no error, so the read
        // is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw RenderError(prefix + std::strerror(errno));
        if (n == 0) break;
        // Tested before the bytes are appended, so the vector never grows past the limit. This
        // also stops a regular file that grows after fstat().
        if (bytes.size() + static_cast<size_t>(n) > kMaxPresetBytes) throw RenderError(tooLarge);
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// A path given with --plugin is returned unchecked and no search takes place;
// PluginSession::open() reports a missing or unsuitable file.
std::string resolvePluginPath(const RenderOptions& options) {
    if (options.pluginPath) return *options.pluginPath;
    if (std::optional<std::string> found = findDefaultModule()) return *found;
    throw RenderError(std::string("cannot find ") + kModuleFileName +
                      " (looked beside this program, in the build and in ~/.vst, "
                      "~/.lxvst, /usr/local/lib/vst, /usr/lib/vst); give one with --plugin");
}

// The order of the steps matters: each acts on what the earlier ones left behind, so a program or
// state loaded late can replace values set before it. The first step that throws ends the run, and
// the remaining ones are not applied.
void applySettings(PluginSession& plugin, const std::vector<SettingStep>& steps) {
    for (const SettingStep& step : steps) {
        switch (step.kind) {
            case SettingStep::Kind::Program:
                plugin.selectProgram(step.key);
                break;
            case SettingStep::Kind::Text:
                plugin.setParameterText(step.key, step.value);
                break;
            case SettingStep::Kind::Normalized:
                plugin.setParameterNormalized(step.key, step.value);
                break;
            case SettingStep::Kind::LoadState:
                // For the two loading kinds the key holds the file path. It is passed on again as
                // the source name for error messages.
                plugin.loadState(readSmallFile(step.key, "state file"), step.key);
                break;
            case SettingStep::Kind::LoadPreset:
                plugin.loadPreset(readFxPreset(readSmallFile(step.key, "preset file"), step.key),
                                  step.key);
                break;
        }
    }
}

// Short texts of the settings, for the plot's caption.
std::vector<std::string> describeSettings(const std::vector<SettingStep>& steps) {
    std::vector<std::string> out;
    for (const SettingStep& step : steps) {
        switch (step.kind) {
            case SettingStep::Kind::Program:
                out.push_back("program " + step.key);
                break;
            case SettingStep::Kind::Text:
                out.push_back(step.key + "=" + step.value);
                break;
            case SettingStep::Kind::Normalized:
                out.push_back(step.key + "=" + step.value + " (normalised)");
                break;
            case SettingStep::Kind::LoadState:
                out.push_back("state " + step.key);
                break;
            case SettingStep::Kind::LoadPreset:
                out.push_back("preset " + step.key);
                break;
        }
    }
    return out;
}

// renderFile() calls this first, so an unsuitable plug-in is refused before the input is opened or
// an output is created.
void checkAudioLayout(PluginSession& plugin) {
    if (plugin.numInputs() < 1) {
        throw RenderError(plugin.displayName() +
                          " has no audio inputs (an instrument?), so it cannot process a file");
    }
    if (plugin.numOutputs() < 1) throw RenderError(plugin.displayName() + " has no audio outputs");
}

// The state and preset files a run saves, taken after all settings and
// before any audio: what a host would store.
struct SavedFiles {
    std::vector<uint8_t> state;
    std::vector<uint8_t> preset;
};

SavedFiles takeSavedFiles(PluginSession& plugin, const RenderOptions& options) {
    // A member stays empty when its option is absent. Writers must therefore test the option and
    // not the vector.
    SavedFiles saved;
    if (options.saveStatePath) saved.state = plugin.saveState();
    if (options.savePresetPath) {
        // The file name alone decides between a single program and a whole bank.
        saved.preset = writeFxPreset(plugin.savePreset(isBankPath(*options.savePresetPath)));
    }
    return saved;
}

// Writes the saved files: all are complete before any appears.
void writeSavedFiles(PluginSession& plugin, const RenderOptions& options, const SavedFiles& saved) {
    std::unique_ptr<PendingFile> stateFile, presetFile;
    if (options.saveStatePath) {
        stateFile = std::make_unique<PendingFile>(*options.saveStatePath);
        stateFile->writeAll(saved.state);
    }
    if (options.savePresetPath) {
        presetFile = std::make_unique<PendingFile>(*options.savePresetPath);
        presetFile->writeAll(saved.preset);
    }
    // Committing starts only after both writeAll() calls have succeeded, so a failed write of the
    // preset also keeps the state file from appearing.
    if (stateFile) stateFile->commit();
    if (presetFile) presetFile->commit();
    // Reported after the commits, when the files exist and absolutePath() can resolve them.
    if (options.saveStatePath) {
        std::printf("Saved the state of %s to %s\n", plugin.displayName().c_str(),
                    absolutePath(*options.saveStatePath).c_str());
    }
    if (options.savePresetPath) {
        std::printf("Saved a preset of %s to %s\n", plugin.displayName().c_str(),
                    absolutePath(*options.savePresetPath).c_str());
    }
}

// Settings are applied before the listing, so it shows the plug-in as the command line leaves it.
// State is taken before start(), as in renderFile(), but written only after the listing has been
// printed.
int listOnly(PluginSession& plugin, const RenderOptions& options) {
    plugin.configure(kRateWithoutInput, options.blockFrames);
    applySettings(plugin, options.settings);
    const SavedFiles saved = takeSavedFiles(plugin, options);
    plugin.start();
    std::fputs(formatListing(plugin).c_str(), stdout);
    if (options.saveStatePath || options.savePresetPath) {
        std::fputc('\n', stdout);
        writeSavedFiles(plugin, options, saved);
    }
    return kExitOk;
}

// Processing is never switched on here; configuring and applying the settings is enough to take
// the state.
int saveOnly(PluginSession& plugin, const RenderOptions& options) {
    plugin.configure(kRateWithoutInput, options.blockFrames);
    applySettings(plugin, options.settings);
    writeSavedFiles(plugin, options, takeSavedFiles(plugin, options));
    return kExitOk;
}

// Every file this run reads or writes, for the clash check.
std::vector<FileUse> filesOfRun(const RenderOptions& options, const std::string& pluginPath) {
    std::vector<FileUse> files;
    files.push_back({pluginPath, "the plug-in module", false});
    if (options.inputPath) files.push_back({*options.inputPath, "IN", false});
    for (const SettingStep& step : options.settings) {
        if (step.kind == SettingStep::Kind::LoadState) {
            files.push_back({step.key, "--load-state", false});
        } else if (step.kind == SettingStep::Kind::LoadPreset) {
            files.push_back({step.key, "--load-preset", false});
        }
    }
    // Mirrors the choice of mode in runRenderer(): --list never renders, and saving without an
    // input does not either, while no input and nothing to save means the demo is rendered. Keep
    // the two in step, or the clash check will miss files or refuse ones that are not used.
    const bool renders =
        !options.list && (options.inputPath || (!options.saveStatePath && !options.savePresetPath));
    if (renders) {
        files.push_back({chooseOutput(options).path, "OUT", true});
        if (options.plotPath) files.push_back({*options.plotPath, "--plot", true});
    }
    if (options.saveStatePath) files.push_back({*options.saveStatePath, "--save-state", true});
    if (options.savePresetPath) files.push_back({*options.savePresetPath, "--save-preset", true});
    return files;
}

// Flushing stdout first keeps the warning after the text it follows when both streams go to the
// same place.
void warn(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: warning: %s\n", kProgramName, text.c_str());
}

// TarnComp runs at the nearest rate it supports; the file keeps its own.
void warnAboutSampleRate(PluginSession& plugin, double sampleRate) {
    const std::optional<TarnCompProfile>& profile = plugin.profile();
    // Without a profile the supported range is unknown, so there is nothing to warn about. Both
    // ends of the range count as supported.
    if (!profile ||
        (sampleRate >= profile->minSampleRate && sampleRate <= profile->maxSampleRate)) {
        return;
    }
    // The nearest supported rate is the end of the range the file lies beyond. With a range ending
    // at 96000 Hz, for example, a 192000 Hz file would be reported as working at 96000 Hz.
    const double limited = std::clamp(sampleRate, profile->minSampleRate, profile->maxSampleRate);
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s works at %.0f to %.0f Hz: at %.0f Hz its filters, times and meter are "
                  "those of %.0f Hz (the output keeps %.0f Hz)",
                  plugin.displayName().c_str(), profile->minSampleRate, profile->maxSampleRate,
                  sampleRate, limited, sampleRate);
    warn(text);
}

// The picture for --plot: levels and meter of this render, and the static
// curve measured on a fresh instance with the settings of this one.
void drawPlot(PluginSession& plugin, const AudioSource& source, const RenderOptions& options,
              const RenderSettings& settings, const RenderResult& result,
              const PluginSession::Snapshot& snapshot, const std::string& path) {
    // The snapshot was taken before any audio ran, so the curve reflects the settings and not what
    // the render left in the plug-in.
    std::unique_ptr<PluginSession> fresh = plugin.openAnother();
    StaticCurveSettings curveSettings;
    curveSettings.sampleRate = source.sampleRate();
    // Well below Nyquist at any rate a file may have.
    curveSettings.toneHz = std::min(curveSettings.toneHz, source.sampleRate() / 8.0);
    curveSettings.blockFrames = options.blockFrames;
    PlotData plot;
    plot.title = plugin.displayName() + "  \u2014  " + source.label();
    plot.details.push_back(std::to_string(static_cast<long>(source.sampleRate())) + " Hz");
    for (const std::string& text : describeSettings(options.settings)) {
        plot.details.push_back(text);
    }
    if (options.settings.empty()) plot.details.push_back("default settings");
    plot.details.push_back("latency " + std::to_string(result.latencyFrames) + " samples, " +
                           (result.latencyRemoved ? "removed" : "kept"));
    plot.sampleRate = source.sampleRate();
    plot.windowFrames = settings.envelopeWindowFrames;
    plot.totalFrames = result.frames;
    plot.input = result.input.envelope();
    plot.output = result.output.envelope();
    plot.gainReduction = result.gainReduction;
    plot.staticCurve = measureStaticCurve(*fresh, snapshot, curveSettings);
    // The tone after limiting, so the plot names the frequency that was really measured.
    plot.curveToneHz = curveSettings.toneHz;
    // The picture goes to the pending file's temporary path, while the final path is handed over
    // alongside it.
    writeLevelPlot(plot, path, *options.plotPath);
}

// What was written where, then the report table.
void printSummary(PluginSession& plugin, const AudioSource& source, const RenderOptions& options,
                  const OutputChoice& output, const RenderResult& result, FILE* stream) {
    // Must run after the commits, since absolutePath() resolves only files that exist.
    const std::string written =
        output.path == kStandardOutput ? "standard output" : absolutePath(output.path);
    std::fprintf(stream, "%s: %s -> %s\n", plugin.displayName().c_str(), source.label().c_str(),
                 written.c_str());
    std::fprintf(stream, "  %ld Hz, %d channel%s, %s\n", static_cast<long>(source.sampleRate()),
                 result.outputChannels, result.outputChannels == 1 ? "" : "s",
                 describeFormat(output.format));
    if (options.plotPath) {
        std::fprintf(stream, "  plot: %s\n", absolutePath(*options.plotPath).c_str());
    }
    if (options.saveStatePath) {
        std::fprintf(stream, "  state: %s\n", absolutePath(*options.saveStatePath).c_str());
    }
    if (options.savePresetPath) {
        std::fprintf(stream, "  preset: %s\n", absolutePath(*options.savePresetPath).c_str());
    }
    // --quiet drops the report table only; the lines above and the warnings below still appear.
    if (!options.quiet) std::fprintf(stream, "\n%s", formatReport(result).c_str());
    std::fflush(stream);
    // Damaged input does not fail the run: what could be read has been rendered and committed, and
    // renderFile() still returns kExitOk.
    if (!result.inputDamage.empty()) {
        warn("input " + quoted(source.label()) + " is damaged or truncated: " + result.inputDamage +
             "; the " + std::to_string(result.frames) + " frames found were rendered");
    }
    // The input count is given as well, so the user can tell whether bad samples were already in
    // the file or arose in the plug-in.
    if (result.output.nonFiniteSamples() > 0) {
        warn(std::to_string(result.output.nonFiniteSamples()) +
             " output samples are NaN or infinite (" +
             std::to_string(result.input.nonFiniteSamples()) + " input samples were)");
    }
    // Formats that do not clip at full scale keep peaks above 0 dBFS, so those need no warning.
    if (clipsAtFullScale(output.format) && result.output.peakDb() > 0.0) {
        char text[160];
        std::snprintf(text, sizeof text, "the output peaks at %+.1f dBFS and was clipped in the %s",
                      result.output.peakDb(), describeFormat(output.format));
        warn(text);
    }
}

// Runs one render from opened input to printed summary. The order carries the guarantees:
// configure, settings, saved state, start, then audio, with every output file opened before the
// audio runs and committed after all the writing.
int renderFile(PluginSession& plugin, const RenderOptions& options) {
    checkAudioLayout(plugin);
    std::unique_ptr<AudioSource> source =
        options.inputPath ? openAudioFile(*options.inputPath) : makeDemoSource();
    const OutputChoice output = chooseOutput(options);
    const bool toStandardOutput = output.path == kStandardOutput;

    warnAboutSampleRate(plugin, source->sampleRate());
    plugin.configure(source->sampleRate(), options.blockFrames);
    applySettings(plugin, options.settings);
    // Taken before any audio runs: what a host would store in its project.
    const SavedFiles saved = takeSavedFiles(plugin, options);
    PluginSession::Snapshot snapshot;
    // Taken only when a plot is wanted, and before start(), so that the second instance begins
    // from the same settings as this render.
    if (options.plotPath) snapshot = plugin.snapshot();
    plugin.start();

    RenderSettings settings;
    settings.blockFrames = options.blockFrames;
    settings.removeLatency = !options.keepLatency;
    // One envelope window is 10 ms or a thousandth of the file, rounded up, whichever is longer.
    // At 44100 Hz, one second gives max(441, 45) = 441 frames, and one minute, 2646000 frames,
    // gives 2646. A long file therefore has at most 1000 windows.
    settings.envelopeWindowFrames = std::max<int64_t>(
        static_cast<int64_t>(source->sampleRate() * 0.01), (source->frames() + 999) / 1000);

    // Every file is opened before the work starts, so a folder that cannot
    // be written fails at once; none appears unless all are complete.
    std::unique_ptr<PendingFile> audioFile;
    // Standard output has no pending file, so audioFile stays null and the commit below is
    // skipped.
    if (!toStandardOutput) audioFile = std::make_unique<PendingFile>(output.path);
    std::unique_ptr<PendingFile> plotFile;
    if (options.plotPath) plotFile = std::make_unique<PendingFile>(*options.plotPath);
    std::unique_ptr<PendingFile> stateFile;
    if (options.saveStatePath) stateFile = std::make_unique<PendingFile>(*options.saveStatePath);
    std::unique_ptr<PendingFile> presetFile;
    if (options.savePresetPath) presetFile = std::make_unique<PendingFile>(*options.savePresetPath);

    // The writer may use the descriptor of standard output directly, past stdio's buffer. Text
    // still waiting in that buffer would otherwise come out in the middle of the audio or after
    // it.
    std::fflush(stdout);
    AudioFileWriter writer =
        toStandardOutput
            ? AudioFileWriter(STDOUT_FILENO, "standard output", output.format, plugin.numOutputs(),
                              source->sampleRate())
            : AudioFileWriter(*audioFile, output.format, plugin.numOutputs(), source->sampleRate());
    ProgressBar progress(source->frames(), source->sampleRate(), ProgressBar::stderrIsTerminal());
    const RenderResult result = renderThrough(plugin, *source, writer, settings, progress);
    // Has to come before the commit, because WAV and AIFF headers are completed only after the
    // data.
    writer.close();
    plugin.stop();

    if (plotFile) {
        // Drawn while the audio file is still uncommitted, so a failure to measure or draw leaves
        // no output file behind.
        drawPlot(plugin, *source, options, settings, result, snapshot, plotFile->temporaryPath());
    }
    if (stateFile) stateFile->writeAll(saved.state);
    if (presetFile) presetFile->writeAll(saved.preset);

    // The first commit comes after the last write. An exception from anything above leaves this
    // function without a single file having been committed.
    if (audioFile) audioFile->commit();
    if (plotFile) plotFile->commit();
    if (stateFile) stateFile->commit();
    if (presetFile) presetFile->commit();

    // When standard output carries the audio, the summary moves to stderr so that it does not end
    // up in the stream.
    printSummary(plugin, *source, options, output, result, toStandardOutput ? stderr : stdout);
    return kExitOk;
}

}  // namespace

// Everything runs inside the try block, so the plug-in session is already destroyed by the time a
// handler prints its message.
int runRenderer(int argc, char** argv) {
    try {
        const RenderOptions options = parseOptions(argc, argv);
        if (options.help) {
            std::fputs(usageText().c_str(), stdout);
            return kExitOk;
        }
        if (options.version) {
            std::printf("%s %s\n", kProgramName, TARNCOMP_VERSION_TEXT);
            return kExitOk;
        }
        // Comes before the plug-in is looked for, so a bad output name is reported ahead of a
        // missing module. Without an input the choice is left to filesOfRun(), which makes it only
        // if the run really renders.
        if (!options.list && options.inputPath) {
            (void)chooseOutput(options);  // a usage error shows before any loading
        }
        const std::string pluginPath = resolvePluginPath(options);
        // Clashes show before anything is loaded or read.
        refuseFileClashes(filesOfRun(options, pluginPath));
        std::unique_ptr<PluginSession> plugin = PluginSession::open(pluginPath);
        // --list takes precedence over everything else; an input given with it is not rendered.
        if (options.list) return listOnly(*plugin, options);
        // With an input present, renderFile() saves the state and preset along with the audio.
        if ((options.saveStatePath || options.savePresetPath) && !options.inputPath) {
            return saveOnly(*plugin, options);
        }
        return renderFile(*plugin, options);
    } catch (const RenderError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.what());
        // The error carries its own exit code, so different kinds of failure can end the program
        // differently.
        return error.exitCode();
    } catch (const std::bad_alloc&) {
        // Uses fixed text only, since building a message could need memory that is not there. This
        // handler must stay ahead of the one for std::exception, the base class of std::bad_alloc,
        // which would otherwise catch it first.
        std::fprintf(stderr, "%s: out of memory\n", kProgramName);
        return kExitFailure;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.what());
        return kExitFailure;
    }
}

}  // namespace render
