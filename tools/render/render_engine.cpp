/*
 * Pulls interleaved frames from the source in blocks, spreads them over the plug-in's separate
 * input channels, runs the plug-in and hands the frames left after latency removal to the sink.
 * Two counters steer the loop: the frames processed, which include silence fed after the file, and
 * the frames read from the file. The first places each output block in the stream and ends the
 * loop; the second decides when silence takes over.
 */
#include "tools/render/render_engine.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "tools/render/audio_reader.h"
#include "tools/render/audio_writer.h"
#include "tools/render/plugin_session.h"
#include "tools/render/progress_bar.h"

namespace render {

namespace {

// A reported latency beyond this (about six minutes at 48 kHz) is taken
// for a plug-in's mistake rather than flushed frame by frame.
constexpr int32_t kMaxLatencyFrames = 1 << 24;

}  // namespace

// Each branch writes exactly `frames` samples to its channel, so nothing of an earlier block stays
// in the part the plug-in reads.
void feedInputs(const float* interleaved, int32_t fileChannels, float* const* inputs,
                int32_t pluginInputs, int32_t frames) {
    for (int32_t c = 0; c < pluginInputs; ++c) {
        float* out = inputs[c];
        // Halving the sum keeps the mix within the range of its sources: 1.0 and 1.0 give 1.0,
        // while 1.0 and 0.0 give 0.5.
        if (pluginInputs == 1 && fileChannels == 2) {
            for (int32_t f = 0; f < frames; ++f) {
                out[f] = 0.5f * (interleaved[2 * f] + interleaved[2 * f + 1]);
            }
        } else if (c < 2) {
            // The first two inputs are the main stereo pair; mono feeds both.
            const int32_t source = std::min(c, fileChannels - 1);
            // For a mono file the source is channel 0 for both inputs, since min(1, 0) is 0.
            for (int32_t f = 0; f < frames; ++f) out[f] = interleaved[f * fileChannels + source];
        } else {
            // Further inputs (side chains, surround) get silence.
            std::fill(out, out + frames, 0.0f);
        }
    }
}

RenderResult renderThrough(PluginSession& plugin, AudioSource& source, AudioSink& sink,
                           const RenderSettings& settings, ProgressBar& progress) {
    const auto started = std::chrono::steady_clock::now();
    const int32_t block = settings.blockFrames;
    const int32_t fileChannels = source.channels();
    const int32_t inputCount = plugin.numInputs();
    const int32_t outputCount = plugin.numOutputs();
    // What the file promises; a damaged one ends earlier, and then that is the end.
    int64_t totalFrames = source.frames();

    RenderResult result(fileChannels, outputCount, settings.envelopeWindowFrames);
    result.latencyFrames = plugin.latencyFrames();
    result.latencyRemoved = settings.removeLatency;
    result.outputChannels = outputCount;
    result.sampleRate = source.sampleRate();
    const std::optional<PluginSession::GainReductionMeter> meter = plugin.gainReductionMeter();
    if (meter) result.gainReduction.emplace();

    // A negative latency counts as 0, so the kept range can't begin before the stream does.
    const int64_t skipFrames =
        settings.removeLatency ? std::clamp(result.latencyFrames, 0, kMaxLatencyFrames) : 0;
    // With 1000 file frames and a latency of 37 this is 1037, processed as blocks of 512, 512 and
    // 13.
    int64_t framesToProcess = totalFrames + skipFrames;

    std::vector<float> fileFrames(static_cast<size_t>(block) * fileChannels);
    std::vector<std::vector<float>> inputs(static_cast<size_t>(inputCount),
                                           std::vector<float>(static_cast<size_t>(block)));
    std::vector<std::vector<float>> outputs(static_cast<size_t>(outputCount),
                                            std::vector<float>(static_cast<size_t>(block)));
    std::vector<float*> inputPointers, outputPointers;
    // The channel buffers are not resized after this, so the pointers stay valid for the whole
    // loop.
    for (auto& channel : inputs) inputPointers.push_back(channel.data());
    for (auto& channel : outputs) outputPointers.push_back(channel.data());
    std::vector<float> outFrames(static_cast<size_t>(block) * outputCount);

    testhost::Instance& host = plugin.host();
    // Reports from before the first block would otherwise be counted as part of this render.
    host.clearAutomation();
    int64_t processed = 0;
    int64_t inputRead = 0;
    while (processed < framesToProcess) {
        const int32_t n =
            static_cast<int32_t>(std::min<int64_t>(block, framesToProcess - processed));
        // Input frames while the file lasts, silence after it.
        const int64_t fromFile = std::min<int64_t>(n, totalFrames - inputRead);
        int64_t got = 0;
        if (fromFile > 0) got = source.read(fileFrames.data(), fromFile);
        // A short read moves the end of the input to what was found. From then on inputRead equals
        // totalFrames, so the source is not read again, and the latency is still flushed after the
        // new end.
        if (got < fromFile) {
            totalFrames = inputRead + got;
            framesToProcess = totalFrames + skipFrames;
        }
        // Beyond `got` the buffer still holds samples of an earlier block.
        std::fill(fileFrames.begin() + got * fileChannels, fileFrames.begin() + n * fileChannels,
                  0.0f);
        // Only frames from the file are metered; the silence after them would lower the RMS.
        result.input.add(fileFrames.data(), got);
        inputRead += got;
        feedInputs(fileFrames.data(), fileChannels, inputPointers.data(), inputCount, n);
        for (auto& channel : outputs) std::fill(channel.begin(), channel.begin() + n, 0.0f);

        host.process(inputPointers.data(), outputPointers.data(), n);
        processed += n;

        if (meter) {
            for (const testhost::AutomationRecord& record : host.automation()) {
                if (record.index == meter->parameter) {
                    // The report is placed at the end of its block, as `processed` has already
                    // advanced. A value of 0.2 with a range of 30 dB is stored as 6 dB.
                    result.gainReduction->add(processed, record.value * meter->rangeDb);
                }
            }
        }
        // Without this the next block would add the same reports again.
        host.clearAutomation();

        // Output frames [skipFrames, skipFrames + totalFrames) of the stream are kept.
        const int64_t blockStart = processed - n;
        // With a latency of 37 and blocks of 512, the first block keeps frames 37 to 511, which is
        // 475 frames from offset 37.
        const int64_t keepFrom = std::max<int64_t>(blockStart, skipFrames);
        const int64_t keepUntil = std::min<int64_t>(processed, skipFrames + totalFrames);
        if (keepUntil > keepFrom) {
            const int64_t offset = keepFrom - blockStart;
            const int64_t count = keepUntil - keepFrom;
            for (int64_t f = 0; f < count; ++f) {
                for (int32_t c = 0; c < outputCount; ++c) {
                    outFrames[f * outputCount + c] = outputs[c][offset + f];
                }
            }
            sink.write(outFrames.data(), count);
            result.output.add(outFrames.data(), count);
            result.frames += count;
        }
        // Capped because `processed` runs past the file's length while the latency is flushed.
        progress.update(std::min(processed, totalFrames));
    }
    progress.finish();
    result.expectedInputFrames = source.frames();
    result.inputDamage = source.damage();
    result.elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

}  // namespace render
