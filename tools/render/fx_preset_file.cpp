/*
 * Converts between FxPreset and the bytes of VST 2 .fxp and .fxb files, whose numbers are stored
 * with the high byte first. Both kinds consist of 'CcnK' blocks: a bank of values nests one block
 * per program, while the chunk forms hold a single run of plug-in data. Writing appends to a byte
 * vector and patches a block's size once its end is known. Reading goes through openBlock, which
 * hands out a Reader limited to one block, so a wrong count inside it cannot reach the bytes of
 * the next. Malformed input ends in a RenderError that names the file.
 */
#include "tools/render/fx_preset_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tools/render/render_error.h"

namespace render {

namespace {

constexpr size_t kNameBytes = 28;
// Includes the current program's number: 4 bytes for it and 124 unused ones.
constexpr size_t kBankReservedBytes = 128;
constexpr int32_t kProgramFormatVersion = 1;
constexpr int32_t kBankFormatVersion = 2;  // the one with the current program

// The first letter goes into the highest byte, so u32 writes the letters in reading order. The
// step through uint8_t keeps a negative char from setting the higher bits.
constexpr uint32_t magic(char a, char b, char c, char d) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(d));
}
constexpr uint32_t kCcnK = magic('C', 'c', 'n', 'K');
constexpr uint32_t kFxCk = magic('F', 'x', 'C', 'k');
constexpr uint32_t kFPCh = magic('F', 'P', 'C', 'h');
constexpr uint32_t kFxBk = magic('F', 'x', 'B', 'k');
constexpr uint32_t kFBCh = magic('F', 'B', 'C', 'h');

class Writer {
public:
    void u32(uint32_t value) {
        // Shifting out the high byte first gives the same file on any machine: 0x12345678 becomes
        // 12 34 56 78.
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    void f32(float value) {
        // The bits are copied, not the number converted: 1.0f is written as 3F 80 00 00.
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        u32(bits);
    }
    void name(const std::string& text) {
        // At most 27 bytes of text fit, which leaves a zero at the end as terminator; a longer
        // name is cut.
        const size_t length = std::min(text.size(), kNameBytes - 1);
        for (size_t i = 0; i < kNameBytes; ++i) {
            bytes.push_back(i < length ? static_cast<uint8_t>(text[i]) : 0);
        }
    }
    void zeros(size_t count) { bytes.insert(bytes.end(), count, 0); }
    void raw(const std::vector<uint8_t>& data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    // Fills in the byte count of the 'CcnK' block that starts at `start`.
    void closeBlock(size_t start) {
        // The size leaves out the magic and the size field itself, hence the 8. A program with two
        // values takes 28 bytes of head, 28 of name and 8 of values, 64 in total, and stores 56.
        const auto size = static_cast<uint32_t>(bytes.size() - start - 8);
        for (int i = 0; i < 4; ++i)
            bytes[start + 4 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    }
    std::vector<uint8_t> bytes;
};

// The head every block of both files starts with: its magic, a byte size
// that closeBlock fills in, the form, the form's version, the plug-in and
// the count of what follows.
void writeBlockHead(Writer& out, const FxPreset& preset, uint32_t form, int32_t formVersion,
                    int32_t count) {
    out.u32(kCcnK);
    // A placeholder: a block that is not closed afterwards would claim to hold 0 bytes.
    out.u32(0);
    out.u32(form);
    out.i32(formVersion);
    out.i32(preset.pluginId);
    out.i32(preset.pluginVersion);
    out.i32(count);
}

void writeProgram(Writer& out, const FxPreset& preset, const FxProgram& program, bool chunk) {
    // Inside a bank the block begins in the middle of the vector, so its start has to be kept for
    // closeBlock.
    const size_t start = out.bytes.size();
    // The chunk form carries no values to count, so the parameter count comes from the preset and
    // program.values is ignored.
    writeBlockHead(out, preset, chunk ? kFPCh : kFxCk, kProgramFormatVersion,
                   chunk ? preset.parameterCount : static_cast<int32_t>(program.values.size()));
    out.name(program.name);
    if (chunk) {
        out.u32(static_cast<uint32_t>(preset.chunk.size()));
        out.raw(preset.chunk);
    } else {
        for (float value : program.values) out.f32(value);
    }
    out.closeBlock(start);
}

// Reads fields from a byte range; every read checks what is left.
class Reader {
public:
    Reader(const uint8_t* data, size_t size, const std::string& name)
        : data_(data), size_(size), name_(name) {}

    // pos_ never exceeds size_, because it moves only after need() has passed; the subtraction
    // therefore cannot wrap.
    size_t left() const { return size_ - pos_; }
    size_t position() const { return pos_; }
    const uint8_t* here() const { return data_ + pos_; }
    uint32_t u32(const char* field) {
        need(4, field);
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | data_[pos_ + i];
        pos_ += 4;
        return value;
    }
    int32_t i32(const char* field) { return static_cast<int32_t>(u32(field)); }
    float f32(const char* field) {
        const uint32_t bits = u32(field);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string name() {
        need(kNameBytes, "the program name");
        const char* text = reinterpret_cast<const char*>(data_ + pos_);
        pos_ += kNameBytes;
        // strnlen stops at the first zero or after 28 bytes, so a name that fills the whole field
        // without a terminator is still read within bounds.
        return std::string(text, strnlen(text, kNameBytes));
    }
    void skip(size_t count, const char* field) {
        need(count, field);
        pos_ += count;
    }
    std::vector<uint8_t> bytes(size_t count, const char* field) {
        need(count, field);
        std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + count);
        pos_ += count;
        return out;
    }
    [[noreturn]] void fail(const std::string& why) const {
        throw RenderError("preset file " + quoted(name_) + " " + why);
    }

private:
    void need(size_t count, const char* field) const {
        // Comparing with what is left, rather than adding count to pos_, avoids an overflow when
        // count is huge.
        if (count > left()) fail(std::string("is truncated: it ends inside ") + field);
    }
    // Both the bytes and the name are borrowed, so they must outlive the Reader and those
    // openBlock derives from it.
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    const std::string& name_;
};

// The 'CcnK' block at the reader's position: checks the magic and the
// byte count, and returns a reader over exactly that block's bytes.
Reader openBlock(Reader& outer, const std::string& name) {
    // Taken before the header is read; the contents begin 8 bytes further on.
    const uint8_t* start = outer.here();
    if (outer.left() < 8) outer.fail("is truncated: it ends inside the 'CcnK' header");
    if (outer.u32("the header") != kCcnK) {
        outer.fail("is not a VST 2 preset: it does not start with 'CcnK'");
    }
    const uint32_t size = outer.u32("the header");
    if (size > outer.left()) {
        outer.fail("is truncated: its header promises " + std::to_string(size) + " bytes, " +
                   std::to_string(outer.left()) + " follow");
    }
    // Moves the outer reader past the whole block, so a second call opens the next one whatever is
    // left unread inside. Bytes after the outermost block are ignored.
    outer.skip(size, "the block");
    return Reader(start + 8, size, name);
}

FxProgram readValues(Reader& in, int32_t count) {
    FxProgram program;
    // Dividing the bytes left avoids the overflow that count * 4 could have, and the check comes
    // before any value is stored. With 10 bytes left at most 2 values are accepted.
    if (count < 0 || static_cast<size_t>(count) > in.left() / 4) {
        in.fail("is truncated: it names " + std::to_string(count) + " parameters, " +
                std::to_string(in.left() / 4) + " are there");
    }
    for (int32_t i = 0; i < count; ++i) program.values.push_back(in.f32("the parameter values"));
    return program;
}

std::vector<uint8_t> readChunk(Reader& in) {
    const uint32_t size = in.u32("the chunk size");
    // Checked before the copy, so a false size leads to a message with both numbers and not to a
    // large allocation.
    if (size > in.left()) {
        in.fail("is truncated: its chunk should have " + std::to_string(size) + " bytes, " +
                std::to_string(in.left()) + " are there");
    }
    return in.bytes(size, "the chunk");
}

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "my.bank/file" has no extension. The result
    // includes the dot and is in lower case.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

bool isBankPath(const std::string& path) {
    return lowerExtension(path) == ".fxb";
}

bool isPresetPath(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return ext == ".fxp" || ext == ".fxb";
}

// Shows an identifier as its four characters when they are all printable, and as a decimal number
// otherwise: 0x41424344 becomes 'ABCD', while 5 stays 5.
std::string uniqueIdText(int32_t id) {
    const auto bits = static_cast<uint32_t>(id);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>((bits >> shift) & 0xFF);
        if (!std::isprint(c)) return std::to_string(id);
        text += static_cast<char>(c);
    }
    return "'" + text + "'";
}

std::vector<uint8_t> writeFxPreset(const FxPreset& preset) {
    Writer out;
    switch (preset.form) {
        case FxPreset::Form::ProgramValues:
        case FxPreset::Form::ProgramChunk:
            // Without any program a nameless one is written, with no values; entries after the
            // first are ignored in the program forms.
            writeProgram(out, preset, preset.programs.empty() ? FxProgram{} : preset.programs[0],
                         preset.isChunk());
            return out.bytes;
        case FxPreset::Form::BankValues:
        case FxPreset::Form::BankChunk:
            break;
    }
    const bool chunk = preset.isChunk();
    writeBlockHead(out, preset, chunk ? kFBCh : kFxBk, kBankFormatVersion,
                   chunk ? preset.bankProgramCount : static_cast<int32_t>(preset.programs.size()));
    // -1 means that the current program is not known; the file has no way to say so, so 0 is
    // written.
    out.i32(preset.currentProgram < 0 ? 0 : preset.currentProgram);
    out.zeros(124);
    if (chunk) {
        out.u32(static_cast<uint32_t>(preset.chunk.size()));
        out.raw(preset.chunk);
    } else {
        // Each program closes its own block before the bank's block is closed, so the outer size
        // covers them in full.
        for (const FxProgram& program : preset.programs) writeProgram(out, preset, program, false);
    }
    out.closeBlock(0);
    return out.bytes;
}

FxPreset readFxPreset(const std::vector<uint8_t>& bytes, const std::string& name) {
    Reader file(bytes.data(), bytes.size(), name);
    // Tested ahead of openBlock, which would call an empty file truncated.
    if (bytes.empty()) file.fail("is empty");
    Reader in = openBlock(file, name);
    FxPreset preset;
    // These fields must be read in the order in which writeBlockHead writes them, after the magic
    // and size that openBlock has consumed.
    const uint32_t form = in.u32("the header");
    const int32_t version = in.i32("the header");
    preset.pluginId = in.i32("the header");
    preset.pluginVersion = in.i32("the header");
    const int32_t count = in.i32("the header");
    if (form == kFxCk || form == kFPCh) {
        preset.form = form == kFxCk ? FxPreset::Form::ProgramValues : FxPreset::Form::ProgramChunk;
        // The name comes before the values or the chunk in the file, so it is read first and put
        // into the program afterwards.
        const std::string programName = in.name();
        FxProgram program = form == kFxCk ? readValues(in, count) : FxProgram{};
        if (form == kFPCh) {
            // In this form the count describes the plug-in and not the data that follows; keeping
            // it lets writeFxPreset write the same number back.
            preset.parameterCount = count;
            preset.chunk = readChunk(in);
        }
        program.name = programName;
        preset.programs.push_back(std::move(program));
        return preset;
    }
    if (form != kFxBk && form != kFBCh) {
        in.fail(
            "is of no known form: it has neither 'FxCk', 'FPCh', 'FxBk' nor 'FBCh' after 'CcnK'");
    }
    if (count < 0) in.fail("names a negative number of programs");
    const size_t reservedStart = in.position();
    const int32_t current = in.i32("the bank header");
    // The number is trusted only from format version 2 on and when it names an existing program:
    // with 16 programs 0 to 15 are kept, and 16 becomes -1.
    preset.currentProgram = version >= 2 && current >= 0 && current < count ? current : -1;
    in.skip(kBankReservedBytes - (in.position() - reservedStart), "the bank header");
    if (form == kFBCh) {
        preset.form = FxPreset::Form::BankChunk;
        // The number of programs is all that is known about them here; their contents are inside
        // the chunk and preset.programs stays empty.
        preset.bankProgramCount = count;
        preset.chunk = readChunk(in);
        return preset;
    }
    preset.form = FxPreset::Form::BankValues;
    // The count needs no upper limit: every pass uses up at least 8 bytes, so a false one soon
    // fails in openBlock.
    for (int32_t i = 0; i < count; ++i) {
        Reader program = openBlock(in, name);
        // Programs within a bank of values must hold values themselves; a chunk program among them
        // is refused.
        if (program.u32("a program header") != kFxCk) {
            in.fail("is damaged: program " + std::to_string(i) +
                    " of its bank is not an 'FxCk' program");
        }
        program.skip(4, "a program header");  // its format version
        // A program made for another plug-in would bring values that mean something else, so the
        // whole bank is rejected.
        if (program.i32("a program header") != preset.pluginId) {
            in.fail("is damaged: program " + std::to_string(i) +
                    " of its bank is for another plug-in");
        }
        program.skip(4, "a program header");  // the plug-in's version
        const int32_t values = program.i32("a program header");
        const std::string programName = program.name();
        FxProgram entry = readValues(program, values);
        entry.name = programName;
        preset.programs.push_back(std::move(entry));
    }
    return preset;
}

}  // namespace render
