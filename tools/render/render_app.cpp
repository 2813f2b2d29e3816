#include "tools/render/render_app.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tools/render/audio_reader.h"
#include "tools/render/audio_writer.h"
#include "tools/render/cli_options.h"
#include "tools/render/demo_signal.h"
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

struct OutputChoice {
    std::string path;
    OutputFormat format;
};

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string stemOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string absolutePath(const std::string& path) {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        std::string result = resolved;
        std::free(resolved);
        return result;
    }
    return path;
}

OutputChoice chooseOutput(const RenderOptions& options) {
    if (options.outputPath) {
        const std::string& path = *options.outputPath;
        if (options.format) {
            if (!extensionFits(path, *options.format)) {
                throw UsageError(std::string("--format ") + formatName(*options.format) +
                                 " does not fit the extension of '" + path + "'");
            }
            return {path, *options.format};
        }
        const std::optional<OutputFormat> fromExtension = formatFromExtension(path);
        if (!fromExtension) {
            throw UsageError("cannot tell the output format from the name '" + path +
                             "': use .wav, .flac or .aiff, or --format " + formatNameList());
        }
        return {path, *fromExtension};
    }
    const OutputFormat format = options.format.value_or(kDefaultOutputFormat);
    if (options.inputPath) {
        return {folderOf(*options.inputPath) + stemOf(*options.inputPath) + kOutputSuffix +
                    defaultExtension(format),
                format};
    }
    return {std::string(kDemoOutputStem) + defaultExtension(format), format};
}

void refuseOverwritingInput(const std::string& input, const std::string& output) {
    struct stat in = {}, out = {};
    if (stat(input.c_str(), &in) == 0 && stat(output.c_str(), &out) == 0 &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        throw UsageError("output '" + output + "' is the input file; choose another OUT");
    }
}

std::vector<uint8_t> readStateFile(const std::string& path) {
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
        throw RenderError("cannot read state file '" + path + "': " + std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        throw RenderError("cannot read state file '" + path + "': it is a folder");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) throw RenderError("cannot read state file '" + path + "': " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    if (file.bad()) throw RenderError("cannot read state file '" + path + "'");
    return bytes;
}

std::string resolvePluginPath(const RenderOptions& options) {
    if (options.pluginPath) return *options.pluginPath;
    if (std::optional<std::string> found = findDefaultModule()) return *found;
    throw RenderError(std::string("cannot find ") + kModuleFileName +
                      " (looked beside this program, in the build and in ~/.vst, "
                      "~/.lxvst, /usr/local/lib/vst, /usr/lib/vst); give one with --plugin");
}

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
                plugin.loadState(readStateFile(step.key), step.key);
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
        }
    }
    return out;
}

void checkAudioLayout(PluginSession& plugin) {
    if (plugin.numInputs() < 1) {
        throw RenderError(plugin.displayName() +
                          " has no audio inputs (an instrument?), so it cannot process a file");
    }
    if (plugin.numOutputs() < 1) throw RenderError(plugin.displayName() + " has no audio outputs");
}

void saveStateFile(PluginSession& plugin, const std::string& path) {
    const std::vector<uint8_t> state = plugin.saveState();
    PendingFile file(path);
    file.writeAll(state);
    file.commit();
    std::printf("Saved the state of %s to %s\n", plugin.displayName().c_str(),
                absolutePath(path).c_str());
}

int listOnly(PluginSession& plugin, const RenderOptions& options) {
    plugin.configure(kRateWithoutInput, options.blockFrames);
    applySettings(plugin, options.settings);
    plugin.start();
    std::fputs(formatListing(plugin).c_str(), stdout);
    if (options.saveStatePath) {
        std::fputc('\n', stdout);
        saveStateFile(plugin, *options.saveStatePath);
    }
    return kExitOk;
}

int saveStateOnly(PluginSession& plugin, const RenderOptions& options) {
    plugin.configure(kRateWithoutInput, options.blockFrames);
    applySettings(plugin, options.settings);
    saveStateFile(plugin, *options.saveStatePath);
    return kExitOk;
}

// The picture for --plot: levels and meter of this render, and the static
// curve measured on a fresh instance with the settings of this one.
void drawPlot(PluginSession& plugin, const AudioSource& source, const RenderOptions& options,
              const RenderSettings& settings, const RenderResult& result,
              const PluginSession::Snapshot& snapshot, const std::string& path) {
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
    plot.curveToneHz = curveSettings.toneHz;
    writeLevelPlot(plot, path, *options.plotPath);
}

// What was written where, then the report table.
void printSummary(PluginSession& plugin, const AudioSource& source, const RenderOptions& options,
                  const OutputChoice& output, const RenderResult& result) {
    const std::string written = absolutePath(output.path);
    std::printf("%s: %s -> %s\n", plugin.displayName().c_str(), source.label().c_str(),
                written.c_str());
    std::printf("  %ld Hz, %d channel%s, %s\n", static_cast<long>(source.sampleRate()),
                result.outputChannels, result.outputChannels == 1 ? "" : "s",
                describeFormat(output.format));
    if (options.plotPath) std::printf("  plot: %s\n", absolutePath(*options.plotPath).c_str());
    if (options.saveStatePath) {
        std::printf("  state: %s\n", absolutePath(*options.saveStatePath).c_str());
    }
    if (!options.quiet) std::printf("\n%s", formatReport(result).c_str());
    if (clipsAtFullScale(output.format) && result.output.peakDb() > 0.0) {
        std::fprintf(stderr,
                     "%s: warning: the output peaks at %+.1f dBFS and was clipped in the %s\n",
                     kProgramName, result.output.peakDb(), describeFormat(output.format));
    }
}

int renderFile(PluginSession& plugin, const RenderOptions& options) {
    checkAudioLayout(plugin);
    std::unique_ptr<AudioSource> source =
        options.inputPath ? openAudioFile(*options.inputPath) : makeDemoSource();
    const OutputChoice output = chooseOutput(options);
    if (options.inputPath) refuseOverwritingInput(*options.inputPath, output.path);

    plugin.configure(source->sampleRate(), options.blockFrames);
    applySettings(plugin, options.settings);
    // Taken before any audio runs: what a host would store in its project.
    std::vector<uint8_t> savedState;
    if (options.saveStatePath) savedState = plugin.saveState();
    PluginSession::Snapshot snapshot;
    if (options.plotPath) snapshot = plugin.snapshot();
    plugin.start();

    RenderSettings settings;
    settings.blockFrames = options.blockFrames;
    settings.removeLatency = !options.keepLatency;
    settings.envelopeWindowFrames = std::max<int64_t>(
        static_cast<int64_t>(source->sampleRate() * 0.01), (source->frames() + 999) / 1000);

    // Every file is opened before the work starts, so a folder that cannot
    // be written fails at once; none appears unless all are complete.
    PendingFile audioFile(output.path);
    std::unique_ptr<PendingFile> plotFile;
    if (options.plotPath) plotFile = std::make_unique<PendingFile>(*options.plotPath);
    std::unique_ptr<PendingFile> stateFile;
    if (options.saveStatePath) stateFile = std::make_unique<PendingFile>(*options.saveStatePath);

    AudioFileWriter writer(audioFile, output.format, plugin.numOutputs(), source->sampleRate());
    ProgressBar progress(source->frames(), source->sampleRate(), ProgressBar::stderrIsTerminal());
    const RenderResult result = renderThrough(plugin, *source, writer, settings, progress);
    writer.close();
    plugin.stop();

    if (plotFile) {
        drawPlot(plugin, *source, options, settings, result, snapshot, plotFile->temporaryPath());
    }
    if (stateFile) stateFile->writeAll(savedState);

    audioFile.commit();
    if (plotFile) plotFile->commit();
    if (stateFile) stateFile->commit();

    printSummary(plugin, *source, options, output, result);
    return kExitOk;
}

}  // namespace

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
        if (!options.list && options.inputPath) {
            (void)chooseOutput(options);  // a usage error shows before any loading
        }
        std::unique_ptr<PluginSession> plugin = PluginSession::open(resolvePluginPath(options));
        if (options.list) return listOnly(*plugin, options);
        if (options.saveStatePath && !options.inputPath) return saveStateOnly(*plugin, options);
        return renderFile(*plugin, options);
    } catch (const RenderError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.what());
        return error.exitCode();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", kProgramName);
        return kExitFailure;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, error.what());
        return kExitFailure;
    }
}

}  // namespace render
