// What --list prints: what a host's generic editor shows of a plug-in.
//
// Identity, audio inputs and outputs, latency, then every parameter with
// its name, state identifier (where the chunk tells it), display text,
// unit and normalised value, the programs with the current one marked,
// and the answers to effCanDo for the standard capability texts.
// Main thread only (it asks the plug-in).
#pragma once

#include <string>

namespace render {

class PluginSession;

std::string formatListing(PluginSession& plugin);

}  // namespace render
