/*
 * Turns a finished RenderResult into aligned text lines, one after another through a single buffer
 * that is appended to the result after each use. The level table always appears, while the lines
 * on non-finite samples and damaged input appear only when there is something to tell. Nothing is
 * measured here except the speed, which is derived from the frame count, sample rate and elapsed
 * time.
 */
#include "tools/render/report_table.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "tools/render/render_engine.h"

namespace render {

// NaN and infinities get fixed spellings, so the text does not depend on how the C library prints
// them.
std::string formatDb(double db) {
    if (std::isnan(db)) return "NaN";
    if (std::isinf(db)) return db < 0.0 ? "-inf" : "+inf";
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", db);
    return text;
}

std::string formatReport(const RenderResult& result) {
    char line[256];
    std::string out;
    std::snprintf(line, sizeof(line), "  %-16s %10s %10s\n", "", "peak dBFS", "RMS dBFS");
    out += line;
    // The temporary strings from formatDb live until the end of the whole call, so their c_str()
    // pointers are valid while snprintf reads them.
    std::snprintf(line, sizeof(line), "  %-16s %10s %10s\n", "input",
                  formatDb(result.input.peakDb()).c_str(), formatDb(result.input.rmsDb()).c_str());
    out += line;
    std::snprintf(line, sizeof(line), "  %-16s %10s %10s\n", "output",
                  formatDb(result.output.peakDb()).c_str(),
                  formatDb(result.output.rmsDb()).c_str());
    out += line;
    for (const auto& [label, meter] :
         {std::pair<const char*, const LevelMeter*>{"input", &result.input},
          {"output", &result.output}}) {
        if (meter->nonFiniteSamples() == 0) continue;
        std::snprintf(line, sizeof(line), "  %-16s %lld %s samples are NaN or infinite\n",
                      "non-finite", static_cast<long long>(meter->nonFiniteSamples()), label);
        out += line;
    }
    if (!result.inputDamage.empty()) {
        std::snprintf(line, sizeof(line), "  %-16s %lld of %lld frames found and rendered\n",
                      "damaged input", static_cast<long long>(result.frames),
                      static_cast<long long>(result.expectedInputFrames));
        out += line;
    }

    // Both branches only fill the buffer; the single append after them adds whichever line was
    // made.
    if (result.gainReduction) {
        const GainReductionTrace& trace = *result.gainReduction;
        const size_t reports = trace.reports().size();
        std::snprintf(line, sizeof(line),
                      "  %-16s mean %.1f dB, max %.1f dB (%zu meter report%s)\n", "gain reduction",
                      trace.meanDb(result.frames), trace.maxDb(), reports, reports == 1 ? "" : "s");
    } else {
        std::snprintf(line, sizeof(line), "  %-16s not reported by this plug-in\n",
                      "gain reduction");
    }
    out += line;

    std::snprintf(line, sizeof(line), "  %-16s %d samples, %s\n", "latency", result.latencyFrames,
                  result.latencyRemoved ? "removed" : "kept");
    out += line;

    // A sample rate of 0 gives 0 seconds here, which also selects the time line without a speed
    // below.
    const double audioSeconds = result.sampleRate > 0.0 ? result.frames / result.sampleRate : 0.0;
    if (result.elapsedSeconds > 0.0 && audioSeconds > 0.0) {
        const double speed = audioSeconds / result.elapsedSeconds;
        // Speeds under 10 get two decimals, others none: 3 s of audio in 2 s prints 1.50x, 10 s in
        // 0.5 s prints 20x.
        std::snprintf(line, sizeof(line), "  %-16s %.2f s for %.2f s of audio (%.*fx real time)\n",
                      "time", result.elapsedSeconds, audioSeconds, speed < 10.0 ? 2 : 0, speed);
    } else {
        std::snprintf(line, sizeof(line), "  %-16s %.2f s for %.2f s of audio\n", "time",
                      result.elapsedSeconds, audioSeconds);
    }
    out += line;
    return out;
}

}  // namespace render
