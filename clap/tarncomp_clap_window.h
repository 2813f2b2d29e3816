// TarnComp's window in a CLAP host: the gui extension over the window's
// Editor, run by the host's timer (timer-support) and, where the host
// watches file descriptors (posix-fd-support), woken by the window's X
// connection. Every call comes on the host's main thread.
#pragma once

namespace tarn {

// The gui, timer-support and posix-fd-support extensions; null for others.
const void* clapWindowExtension(const char* id);

}  // namespace tarn
