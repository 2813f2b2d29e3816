// The short table printed after a render: peak and RMS of input and
// output in dBFS, the gain reduction from the plug-in's meter reports
// (mean and maximum), the latency handling and the speed as a multiple of
// real time. Pure formatting; any thread.
#pragma once

#include <string>

namespace render {

struct RenderResult;

std::string formatReport(const RenderResult& result);

// "-12.3" with one decimal, or "-inf" for silence.
std::string formatDb(double db);

}  // namespace render
