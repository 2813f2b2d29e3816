/*
 * Renders the bundle's Turtle documents as strings, streaming fixed fragments around values read
 * from the plug-in object; the caller gets the text and nothing touches the disk here. The
 * manifest, description and preset writers each begin with the same prefixes and share no mutable
 * state, so they can run in any order. They agree through common sources: one function makes the
 * preset URIs, parameter ids serve as port symbols, and the layout pairs port numbers with
 * parameters. Changing one of those changes several documents at once.
 */
#include "lv2/ttl_writer.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zor {
namespace lv2 {
namespace {

// Goes first in each document, since a Turtle prefix must be declared before it is used. The
// closing blank line separates it from the first subject.
const char* const kPrefixes =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

// A Turtle string literal.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // A bare quote would end the literal early and a bare backslash would start an escape, so
        // each gets a backslash in front: 5" becomes 5\".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Lower-cases letters and digits and turns each run of other characters into one dash, with none
// at either end: "Drum Bus (Hot)" gives drum-bus-hot. The cast to unsigned char matters because
// isalnum and tolower are undefined for negative char values. A name without letters or digits
// gives an empty string.
std::string slug(const std::string& name) {
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0) {
            out += static_cast<char>(std::tolower(u));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// Matches the unit text exactly, including case. Null makes writeControlPort leave out the unit
// property.
const char* unitFor(const std::string& unit) {
    if (unit == "dB") return "units:db";
    if (unit == "ms") return "units:ms";
    if (unit == "s") return "units:s";
    if (unit == "%") return "units:pc";
    return nullptr;
}

bool stepped(const ParameterInfo& info) {
    return info.kind != ParameterKind::Continuous;
}

// A two-way choice is a switch to the host; longer ones are lists.
bool switchLike(const ParameterInfo& info) {
    return info.kind == ParameterKind::Toggle ||
           (info.kind == ParameterKind::Choice && info.choices.size() == 2);
}

// Toggles and choices ignore the table's minValue. A continuous range may be registered backwards:
// from 0 to -60 still yields a minimum of -60 here and a maximum of 0 from upperBound.
float lowerBound(const ParameterInfo& info) {
    if (info.kind == ParameterKind::Toggle) return 0.0f;
    if (info.kind == ParameterKind::Choice) return 0.0f;
    return info.minValue < info.maxValue ? info.minValue : info.maxValue;
}

float upperBound(const ParameterInfo& info) {
    if (info.kind == ParameterKind::Toggle) return 1.0f;
    if (info.kind == ParameterKind::Choice) {
        // Choices are numbered from 0, so three of them end at 2. The empty case is tested first
        // because size() - 1 would wrap around to a huge unsigned number.
        return info.choices.empty() ? 0.0f : static_cast<float>(info.choices.size() - 1);
    }
    return info.minValue < info.maxValue ? info.maxValue : info.minValue;
}

void writeControlPort(std::ostringstream& out, int32_t port, const ParameterInfo& info, bool input,
                      const Plugin& plugin, int32_t parameter) {
    out << "        a lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:ControlPort ;\n";
    out << "        lv2:index " << port << " ;\n";
    out << "        lv2:symbol " << quoted(info.id) << " ;\n";
    out << "        lv2:name " << quoted(info.name) << " ;\n";
    out << "        lv2:minimum " << formatFloat(lowerBound(info)) << " ;\n";
    out << "        lv2:maximum " << formatFloat(upperBound(info)) << " ;\n";
    // A host that writes the default writes the very value the parameter
    // was registered with, so it lands on the cell's starting position.
    const float start = input ? info.defaultValue : plugin.parameterPlain(parameter);
    out << "        lv2:default " << formatFloat(start);
    // From here each optional property begins with the semicolon that closes the one before it.
    // The default above is left open for that reason, and whichever property comes last needs no
    // special handling.
    if (const char* unit = unitFor(info.unit)) out << " ;\n        units:unit " << unit;
    // A logarithmic scale cannot include zero or negative values, so both ends must be positive
    // before the hint is given.
    if (info.kind == ParameterKind::Continuous && info.logarithmic && info.minValue > 0.0f &&
        info.maxValue > 0.0f) {
        out << " ;\n        lv2:portProperty pprops:logarithmic";
    }
    if (stepped(info)) out << " ;\n        lv2:portProperty lv2:integer";
    // A two-way choice is marked integer and toggled but not enumeration; its two labels still go
    // out as scale points below. Three or more choices get enumeration instead.
    if (switchLike(info)) {
        out << " ;\n        lv2:portProperty lv2:toggled";
    } else if (info.kind == ParameterKind::Choice) {
        out << " ;\n        lv2:portProperty lv2:enumeration";
    }
    if (info.kind == ParameterKind::Choice) {
        // The value of a scale point is the choice's index, so it stays within the bounds written
        // above: the third label gets 2.0.
        for (size_t i = 0; i < info.choices.size(); ++i) {
            out << " ;\n        lv2:scalePoint [ rdfs:label " << quoted(info.choices[i])
                << " ; rdf:value " << formatFloat(static_cast<float>(i)) << " ]";
        }
    }
    out << "\n";
}

// The window: embedded in the host's window where it gives one, run by the
// host's idle calls, told of the meter's port as well as the controls'.
void writeUi(std::ostringstream& out, const BundleDescription& bundle, const Plugin& plugin,
             const PortLayout& layout) {
    out << "\n<" << bundle.uiUri << ">\n";
    out << "    a ui:X11UI ;\n";
    out << "    lv2:requiredFeature ui:idleInterface ;\n";
    out << "    lv2:optionalFeature ui:parent , ui:resize , ui:touch , urid:map , opts:options ;\n";
    out << "    lv2:extensionData ui:idleInterface , ui:resize , ui:showInterface ;\n";
    out << "    opts:supportedOption ui:scaleFactor";
    // Hosts report input control ports to a UI by default, so just the output ports need a
    // notification entry.
    for (int32_t port : layout.controlOutPorts) {
        const int32_t parameter = layout.ports[static_cast<size_t>(port)].parameter;
        out << " ;\n    ui:portNotification [\n";
        out << "        ui:plugin <" << bundle.pluginUri << "> ;\n";
        out << "        lv2:symbol " << quoted(plugin.parameters[static_cast<size_t>(parameter)].id)
            << " ;\n";
        out << "        ui:protocol ui:floatProtocol\n    ]";
    }
    out << " .\n";
}

}  // namespace

// Tries ever longer texts and keeps the first that strtof reads back as the same float. 0.1f stops
// at "0.1" and 2 gives "2.0". 1e-10f prints as zeros through nine decimals, so it falls through to
// the exponent loop and becomes "1e-10".
std::string formatFloat(float value) {
    char text[64];
    bool found = false;
    // Plain decimals where they are short enough, exponents otherwise.
    if (std::fabs(value) < 1e7f) {
        for (int decimals = 1; decimals <= 9 && !found; ++decimals) {
            std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
            found = std::strtof(text, nullptr) == value;
        }
    }
    // Starts when no fixed form matched or the value was too large for one: 1e7f gives "1e+07".
    // Nine significant digits are enough to restore any finite float, so the loop needs no more.
    for (int digits = 1; digits <= 9 && !found; ++digits) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(value));
        found = std::strtof(text, nullptr) == value;
    }
    return text;
}

bool isValidSymbol(const std::string& symbol) {
    if (symbol.empty()) return false;
    for (size_t i = 0; i < symbol.size(); ++i) {
        const auto c = static_cast<unsigned char>(symbol[i]);
        const bool letter = std::isalpha(c) != 0 || c == '_';
        // A digit may not come first: band1 passes, 1band fails. The test against 127 keeps out
        // bytes that isalpha might accept in some locales.
        if (!(letter || (i > 0 && std::isdigit(c) != 0)) || c > 127) return false;
    }
    return true;
}

// Program 3 named "Drum Bus" ends in 3-drum-bus. The number keeps programs with equal names apart.
// Renaming or reordering programs changes their URIs. The index must be a valid program number, as
// it is not checked.
std::string presetUri(const BundleDescription& bundle, const Plugin& plugin, int32_t index) {
    return std::string(bundle.presetUriPrefix) + std::to_string(index) + "-" +
           slug(plugin.programs[static_cast<size_t>(index)].name);
}

std::string manifestTtl(const BundleDescription& bundle, const Plugin& plugin) {
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << bundle.pluginUri << ">\n";
    out << "    a lv2:Plugin ;\n";
    out << "    lv2:binary <" << bundle.binaryName << "> ;\n";
    // The manifest is what a host reads when it scans bundles, so it holds just enough to identify
    // each item and points to the fuller document.
    out << "    rdfs:seeAlso <" << bundle.descriptionFile << "> .\n";
    if (bundle.uiUri != nullptr) {
        out << "\n<" << bundle.uiUri << ">\n";
        out << "    a ui:X11UI ;\n";
        out << "    ui:binary <" << bundle.uiBinaryName << "> ;\n";
        out << "    rdfs:seeAlso <" << bundle.descriptionFile << "> .\n";
    }
    for (int32_t p = 0; p < plugin.numPrograms(); ++p) {
        out << "\n<" << presetUri(bundle, plugin, p) << ">\n";
        out << "    a pset:Preset ;\n";
        out << "    lv2:appliesTo <" << bundle.pluginUri << "> ;\n";
        out << "    rdfs:seeAlso <" << bundle.presetsFile << "> .\n";
    }
    return out.str();
}

// The layout must come from this same plug-in, because its parameter indices are used on the table
// unchecked.
std::string pluginTtl(const BundleDescription& bundle, const Plugin& plugin,
                      const PortLayout& layout) {
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << bundle.pluginUri << ">\n";
    out << "    a lv2:Plugin , lv2:CompressorPlugin ;\n";
    out << "    doap:name " << quoted(plugin.effectName) << " ;\n";
    out << "    doap:maintainer [ foaf:name " << quoted(bundle.maintainer) << " ] ;\n";
    out << "    lv2:minorVersion " << bundle.minorVersion << " ;\n";
    out << "    lv2:microVersion " << bundle.microVersion << " ;\n";
    out << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n";
    out << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n";
    out << "    lv2:extensionData state:interface ;\n";
    if (bundle.uiUri != nullptr) out << "    ui:ui <" << bundle.uiUri << "> ;\n";
    out << "    lv2:port";
    for (size_t port = 0; port < layout.ports.size(); ++port) {
        const PortSpec& portInfo = layout.ports[port];
        // Ports form one comma-separated list, so the first opens without a comma.
        out << (port == 0 ? " [\n" : " , [\n");
        const int32_t index = static_cast<int32_t>(port);
        switch (portInfo.role) {
            case PortRole::AudioIn:
            case PortRole::AudioOut: {
                const bool input = portInfo.role == PortRole::AudioIn;
                out << "        a lv2:" << (input ? "InputPort" : "OutputPort")
                    << " , lv2:AudioPort ;\n";
                out << "        lv2:index " << index << " ;\n";
                // Channels count from 0 but their symbols from 1: channel 0 becomes in_1 or out_1.
                out << "        lv2:symbol \"" << (input ? "in_" : "out_") << portInfo.channel + 1
                    << "\" ;\n";
                out << "        lv2:name \"" << (input ? "In " : "Out ") << portInfo.channel + 1
                    << "\"\n";
                break;
            }
            case PortRole::ControlIn:
            case PortRole::ControlOut:
                writeControlPort(out, index,
                                 plugin.parameters[static_cast<size_t>(portInfo.parameter)],
                                 portInfo.role == PortRole::ControlIn, plugin, portInfo.parameter);
                break;
            case PortRole::Latency:
                out << "        a lv2:OutputPort , lv2:ControlPort ;\n";
                out << "        lv2:index " << index << " ;\n";
                out << "        lv2:symbol \"latency\" ;\n";
                out << "        lv2:name \"Latency\" ;\n";
                out << "        lv2:minimum 0 ;\n";
                // The upper limit is the delay the plug-in object holds when the text is
                // generated.
                out << "        lv2:maximum " << plugin.initialDelay << " ;\n";
                out << "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n";
                out << "        units:unit units:frame\n";
                break;
        }
        out << "    ]";
    }
    out << " .\n";
    // Comes after the full stop that ends the plug-in's statement, since the UI is a subject of
    // its own.
    if (bundle.uiUri != nullptr) writeUi(out, bundle, plugin, layout);
    return out.str();
}

std::string presetsTtl(const BundleDescription& bundle, const Plugin& plugin,
                       const PortLayout& layout) {
    std::ostringstream out;
    out << kPrefixes;
    for (int32_t p = 0; p < plugin.numPrograms(); ++p) {
        const FactoryProgram& program = plugin.programs[static_cast<size_t>(p)];
        out << "<" << presetUri(bundle, plugin, p) << ">\n";
        out << "    a pset:Preset ;\n";
        out << "    lv2:appliesTo <" << bundle.pluginUri << "> ;\n";
        out << "    rdfs:label " << quoted(program.name) << " ;\n";
        // The program itself, so that a host that restores state selects it
        // exactly as a program change would (with the reset that goes with it).
        out << "    state:state [ <" << bundle.programUri << "> \"" << p << "\"^^xsd:int ] ;\n";
        out << "    lv2:port";
        bool first = true;
        for (int32_t port : layout.controlInPorts) {
            const int32_t parameter = layout.ports[static_cast<size_t>(port)].parameter;
            // A program may list fewer values than there are parameters: with five values,
            // parameters 0 to 4 are written and later ones are left out of the preset.
            if (parameter >= static_cast<int32_t>(program.plainValues.size())) continue;
            const ParameterInfo& info = plugin.parameters[static_cast<size_t>(parameter)];
            // The program's own plain value: through toNormalized it lands on
            // the very position the program change stores.
            const float value = program.plainValues[static_cast<size_t>(parameter)];
            out << (first ? " [\n" : " , [\n");
            out << "        lv2:symbol " << quoted(info.id) << " ;\n";
            out << "        pset:value " << formatFloat(value) << "\n    ]";
            // Set only once a port has been written, so skipped parameters cannot upset the
            // commas.
            first = false;
        }
        out << " .\n\n";
    }
    return out.str();
}

}  // namespace lv2
}  // namespace zor
