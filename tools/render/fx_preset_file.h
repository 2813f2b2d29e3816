// VST 2 preset files: .fxp (one program) and .fxb (a bank of programs).
//
// Both start with the magic 'CcnK' and the number of bytes that follow the
// first eight; every field is big-endian. Four forms exist:
//   'FxCk'  one program as a list of normalised parameter values
//   'FPCh'  one program as the plug-in's opaque chunk
//   'FxBk'  a bank: a count of programs, then one 'FxCk' program each
//   'FBCh'  a bank as the plug-in's opaque chunk
// A program header carries the plug-in's unique id and version, the number
// of parameters (or programs) and a 28-byte name; a bank header carries the
// number of programs and 128 reserved bytes, of which format version 2
// uses the first four for the current program. Chunk forms then hold the
// chunk's size and bytes; parameter forms hold the floats.
//
// Reading trusts no field: every size is checked against the bytes there
// are, and a damaged file throws RenderError with one line saying what is
// wrong. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// Larger than any preset or state a plug-in of this kind keeps; files
// beyond it are refused before they are read.
constexpr size_t kMaxPresetBytes = size_t{1} << 20;

struct FxProgram {
    std::string name;           // at most 27 bytes are kept
    std::vector<float> values;  // normalised, in parameter index order
};

struct FxPreset {
    enum class Form { ProgramValues, ProgramChunk, BankValues, BankChunk };
    Form form = Form::ProgramChunk;
    int32_t pluginId = 0;
    int32_t pluginVersion = 0;
    // ProgramValues and ProgramChunk: programs[0] (its values empty for a chunk).
    // BankValues: one entry per program. BankChunk: none.
    std::vector<FxProgram> programs;
    int32_t bankProgramCount = 0;  // BankChunk: the plug-in's number of programs
    int32_t parameterCount = 0;    // ProgramChunk: the plug-in's number of parameters
    int32_t currentProgram = -1;   // banks: the program to select after loading, or -1
    std::vector<uint8_t> chunk;    // the chunk forms

    bool isBank() const { return form == Form::BankValues || form == Form::BankChunk; }
    bool isChunk() const { return form == Form::ProgramChunk || form == Form::BankChunk; }
};

// Whether a path names a bank: its extension is .fxb (any case).
bool isBankPath(const std::string& path);
// Whether a path ends in .fxp or .fxb (any case).
bool isPresetPath(const std::string& path);

std::vector<uint8_t> writeFxPreset(const FxPreset& preset);

// `name` is the file as the user gave it, for the messages.
FxPreset readFxPreset(const std::vector<uint8_t>& bytes, const std::string& name);

// "'Vrzk'" for a printable id, else its number.
std::string uniqueIdText(int32_t id);

}  // namespace render
