// Drawing of the gain-reduction meter: a bar hanging from 0 dB, its dB
// scale and the plug-in's text of the reading. UI thread only.
#pragma once

#include <cairo.h>

#include <string>

#include "window/gr_meter.h"
#include "window/layout.h"

namespace tarnui {

void drawGrMeter(cairo_t* cr, const Layout& layout, const GrMeter& meter,
                 const std::string& readingText);

}  // namespace tarnui
