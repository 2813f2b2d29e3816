// State chunk: the exact bytes the compressor writes, round trips, older and
// newer versions, and hostile blocks (truncated at every byte, wrong magic,
// lying counts and lengths, non-finite values). Whatever a block holds, no
// cell may end up outside 0..1 or NaN, and a refused block changes nothing
// before the entry at which it failed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "framework/plugin.h"
#include "support/float_bits.h"

namespace {

using testbits::bitsOf;
using testbits::fromBits;

using Bytes = std::vector<uint8_t>;

// In the case table further down, a NaN in the expected column also serves as the mark for "the
// cell keeps its value".
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// --- Building and reading blocks, independently of the plug-in's code -----

void putU32(Bytes& out, uint32_t value) {
    // Low byte first, whatever the byte order of the machine: 12 becomes 0C 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void putF32(Bytes& out, float value) {
    uint32_t bits;
    // Copies the bit pattern, so NaN and infinity reach the block unchanged. 5.0f is 0x40A00000
    // and comes out as 00 00 A0 40.
    std::memcpy(&bits, &value, sizeof bits);
    putU32(out, bits);
}

// Twelve bytes: magic, version, entry count. The count is written as given and is not tied to the
// entries appended later, which lets tests make it lie.
Bytes header(uint32_t version, uint32_t entryCount) {
    Bytes out{'Z', 'O', 'R', 'P'};
    putU32(out, version);
    putU32(out, entryCount);
    return out;
}

void putEntry(Bytes& out, const std::string& id, float plain) {
    // The length has one byte, so identifiers passed here must stay within 255 characters. One of
    // 300 would announce 44 and still append all 300, which shifts everything after it.
    out.push_back(static_cast<uint8_t>(id.size()));
    out.insert(out.end(), id.begin(), id.end());
    putF32(out, plain);
}

// The form used from version 2 on: the older entry with the normalised value appended. The
// argument count alone decides which layout a test writes.
void putEntry(Bytes& out, const std::string& id, float plain, float normalized) {
    putEntry(out, id, plain);
    putF32(out, normalized);
}

// Does not check bounds; the caller must know that four bytes exist at pos. Each byte is widened
// before its shift, because a byte of 0x80 or more shifted by 24 as an int would run into the sign
// bit.
uint32_t getU32(const Bytes& in, size_t pos) {
    return static_cast<uint32_t>(in[pos]) | static_cast<uint32_t>(in[pos + 1]) << 8 |
           static_cast<uint32_t>(in[pos + 2]) << 16 | static_cast<uint32_t>(in[pos + 3]) << 24;
}

float getF32(const Bytes& in, size_t pos) {
    const uint32_t bits = getU32(in, pos);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct ParsedEntry {
    std::string id;
    float plain;
    float normalized;
    size_t end;  // offset just past the entry
};

// Reads the entries of a version 2 block the plug-in wrote.
std::vector<ParsedEntry> parseEntries(const Bytes& block) {
    std::vector<ParsedEntry> entries;
    // The entries start behind the magic, the version and the count, four bytes each. The count
    // itself is at offset 8.
    size_t pos = 12;
    for (uint32_t i = 0; i < getU32(block, 8); ++i) {
        const size_t length = block[pos];
        ParsedEntry entry;
        entry.id.assign(reinterpret_cast<const char*>(&block[pos + 1]), length);
        // An entry is one length byte, the identifier and two floats, so 9 bytes plus the
        // identifier. For "volume" at offset 12 the plain value is at 19, the normalised one at 23
        // and the next entry at 27.
        entry.plain = getF32(block, pos + 1 + length);
        entry.normalized = getF32(block, pos + 5 + length);
        pos += 9 + length;
        entry.end = pos;
        entries.push_back(entry);
    }
    return entries;
}

// --- Plug-ins under test --------------------------------------------------

struct Change {
    int32_t index;
    float plain;
};

// The compressor, watched: records notifications and the extra-state calls,
// and writes extraToWrite as its plug-in specific bytes.
class ObservedTarnComp : public tarn::PluginTarnComp {
public:
    // Keeps every call in order, repeats included, so tests can check both how many entries were
    // applied and in which sequence.
    void parameterChanged(int32_t index, float plain) override {
        changes.push_back({index, plain});
    }
    void writeExtraState(std::vector<uint8_t>& out) override {
        writeCalls++;
        // Taken before the insert, so it shows whether the list was handed over empty.
        sizeWhenAskedToWrite = out.size();
        out.insert(out.end(), extraToWrite.begin(), extraToWrite.end());
    }
    void readExtraState(const uint8_t* data, uint32_t size) override {
        readCalls++;
        // Copies the bytes, so the record stays valid after the loaded block is gone.
        extraRead.assign(data, data + size);
    }

    std::vector<float> cells() const {
        std::vector<float> result;
        for (int32_t i = 0; i < numParameters(); ++i) result.push_back(parameterValue(i));
        return result;
    }

    // Every cell finite and within 0..1, whatever was loaded.
    bool cellsInRange() const {
        for (const float value : cells()) {
            // Written as a negated range test because every comparison with NaN is false. Asking
            // for value < 0 or value > 1 instead would let NaN through.
            if (!(value >= 0.0f && value <= 1.0f)) return false;
        }
        return true;
    }

    // Forgets the history so a test sees only what its load did.
    void clearObservations() {
        // Resets only what a load can touch; writeCalls and sizeWhenAskedToWrite keep their
        // values.
        changes.clear();
        readCalls = 0;
        extraRead.clear();
        resetPending.store(false);
    }

    std::vector<Change> changes;
    Bytes extraToWrite;
    int writeCalls = 0;
    size_t sizeWhenAskedToWrite = 0;
    int readCalls = 0;
    Bytes extraRead;
};

// Moves every parameter of the compressor away from its default.
void setNonDefaultValues(ObservedTarnComp& plugin) {
    // The program is chosen first so that the single values below have the last word. It also
    // leaves currentProgram at 3, which a later test relies on.
    plugin.setProgram(3);
    plugin.storeNormalized(tarn::kRelease, 0.123456f);
    plugin.storeNormalized(tarn::kInput, 0.987654f);
    plugin.storeNormalized(tarn::kGrMeter, 0.25f);
    plugin.storeNormalized(tarn::kBrokenMeter, 1.0f);
    plugin.storeNormalized(tarn::kPower, 0.0f);
    // The setup itself may have left traces, and a test that counts notifications must not see
    // them.
    plugin.clearObservations();
}

bool load(zor::Plugin& plugin, const Bytes& block) {
    return plugin.loadState(block.data(), block.size());
}

// --- Writing --------------------------------------------------------------

TEST(StateChunkWrite, NewInstanceBlockHasTheFixedLayout) {
    tarn::PluginTarnComp plugin;
    const Bytes block = plugin.saveState();
    // 12 header bytes, 12 entries of 9 bytes plus 75 identifier characters in all, and 4 bytes for
    // the extra length: 12 + 108 + 75 + 4 = 199.
    ASSERT_EQ(block.size(), 199u);
    // Magic, version 2, count 12, then the whole first entry: length 6, "volume", plain 5.0
    // (0x40A00000) and normalised 0.5 (0x3F000000).
    const Bytes leading{'Z', 'O', 'R', 'P', 2,   0,    0,    0,    12,   0,    0,    0,    6,   'v',
                        'o', 'l', 'u', 'm', 'e', 0x00, 0x00, 0xA0, 0x40, 0x00, 0x00, 0x00, 0x3F};
    EXPECT_EQ(Bytes(block.begin(), block.begin() + leading.size()), leading);
    // With no extra bytes the block still ends in a length field, holding 0.
    EXPECT_EQ(Bytes(block.end() - 4, block.end()), (Bytes{0, 0, 0, 0}));

    const std::vector<ParsedEntry> entries = parseEntries(block);
    ASSERT_EQ(entries.size(), 12u);
    EXPECT_EQ(entries.back().end, 195u);
    for (int32_t i = 0; i < tarn::kNumParams; ++i) {
        const ParsedEntry& entry = entries[static_cast<size_t>(i)];
        EXPECT_EQ(entry.id, plugin.parameters[static_cast<size_t>(i)].id);
        // Compares bit patterns, which tells 0.0 from -0.0 where a float comparison would not.
        EXPECT_EQ(bitsOf(entry.normalized), bitsOf(plugin.parameterValue(i))) << i;
        EXPECT_EQ(bitsOf(entry.plain), bitsOf(plugin.parameterPlain(i))) << i;
    }
}

// The host may keep the address it received until the next save.
TEST(StateChunkWrite, RepeatedSaveGivesIdenticalBytesInTheSameStorage) {
    tarn::PluginTarnComp plugin;
    // This must be a copy. A reference would name the same buffer as the later saves, and the
    // comparison would hold whatever they wrote.
    const Bytes first = plugin.saveState();
    const uint8_t* address = plugin.saveState().data();
    const std::vector<uint8_t>& second = plugin.saveState();
    EXPECT_EQ(second, first);
    EXPECT_EQ(second.data(), address);
    // saveState returns the member itself and not a temporary, so its address lives as long as the
    // plug-in.
    EXPECT_EQ(&second, &plugin.stateBuffer);
}

TEST(StateChunkWrite, EntriesCarryTheStoredAndThePlainValue) {
    ObservedTarnComp plugin;
    // This parameter moves in steps: 0.3 reads back as plain 2, while plain 2 maps to 0.4. Only a
    // block that carries both values can restore the stored 0.3.
    plugin.storeNormalized(tarn::kSidechainHpf, 0.3f);
    plugin.storeNormalized(tarn::kThreshold, 0.123456f);
    const std::vector<ParsedEntry> entries = parseEntries(plugin.saveState());
    EXPECT_EQ(entries[tarn::kSidechainHpf].plain, 2.0f);
    EXPECT_EQ(entries[tarn::kSidechainHpf].normalized, 0.3f);
    EXPECT_EQ(entries[tarn::kThreshold].normalized, 0.123456f);
    EXPECT_EQ(entries[tarn::kThreshold].plain, plugin.parameterPlain(tarn::kThreshold));
}

TEST(StateChunkWrite, ExtraBytesFollowTheirLength) {
    ObservedTarnComp plugin;
    plugin.extraToWrite = {'h', 'e', 'l', 'l', 'o'};
    const Bytes block = plugin.saveState();
    // The 199 bytes of a block without extras plus the five of "hello". The length stays at offset
    // 195 and the bytes start at 199.
    ASSERT_EQ(block.size(), 204u);
    EXPECT_EQ(plugin.writeCalls, 1);
    // The list is empty when the plug-in is asked, so an override that appends cannot overwrite or
    // count the entries before it.
    EXPECT_EQ(plugin.sizeWhenAskedToWrite, 0u);
    EXPECT_EQ(getU32(block, 195), 5u);
    EXPECT_EQ(Bytes(block.begin() + 199, block.end()), plugin.extraToWrite);

    // The extra list starts empty on every save; nothing accumulates.
    EXPECT_EQ(plugin.saveState(), block);
    EXPECT_EQ(plugin.sizeWhenAskedToWrite, 0u);
}

// --- Reading --------------------------------------------------------------

TEST(StateChunkRead, RoundTripRestoresEveryCellExactly) {
    ObservedTarnComp source;
    setNonDefaultValues(source);
    source.extraToWrite = {1, 2, 3};
    const Bytes block = source.saveState();

    ObservedTarnComp target;
    // Starts the target from another program than the source, which is on 3, and gives
    // currentProgram a value that the load must leave alone.
    target.setProgram(5);
    target.clearObservations();
    ASSERT_TRUE(load(target, block));
    for (int32_t i = 0; i < tarn::kNumParams; ++i) {
        EXPECT_EQ(bitsOf(target.parameterValue(i)), bitsOf(source.parameterValue(i))) << i;
    }
    EXPECT_TRUE(target.resetPending.load());
    // The block has no field for the program number, so loading changes the cells but not the
    // selected program.
    EXPECT_EQ(target.currentProgram, 5);
    // One notification for each entry, in block order, which for a saved block is the order of the
    // parameter indices.
    ASSERT_EQ(target.changes.size(), 12u);
    for (int32_t i = 0; i < tarn::kNumParams; ++i) {
        EXPECT_EQ(target.changes[static_cast<size_t>(i)].index, i);
        EXPECT_EQ(target.changes[static_cast<size_t>(i)].plain, source.parameterPlain(i));
    }
    EXPECT_EQ(target.readCalls, 1);
    EXPECT_EQ(target.extraRead, (Bytes{1, 2, 3}));
}

TEST(StateChunkRead, NewInstanceBlockRestoresEveryDefault) {
    // saveState returns a reference into the temporary plug-in, which dies at the end of this
    // statement, so the bytes have to be copied here.
    const Bytes defaults = tarn::PluginTarnComp().saveState();
    ObservedTarnComp plugin;
    const std::vector<float> defaultCells = plugin.cells();
    setNonDefaultValues(plugin);
    ASSERT_TRUE(load(plugin, defaults));
    EXPECT_EQ(plugin.cells(), defaultCells);
    EXPECT_TRUE(plugin.resetPending.load());
    EXPECT_EQ(plugin.currentProgram, 3);
    // An extra length of 0 means there is nothing to hand on, so readExtraState is not called with
    // an empty range.
    EXPECT_EQ(plugin.readCalls, 0);
}

// A host may hand back the very buffer it received.
TEST(StateChunkRead, LoadsItsOwnStateBuffer) {
    ObservedTarnComp plugin;
    setNonDefaultValues(plugin);
    const std::vector<float> saved = plugin.cells();
    // Held by reference on purpose: loadState then reads from the plug-in's own stateBuffer. A
    // load that cleared or refilled that buffer before it had finished reading would destroy its
    // input.
    const std::vector<uint8_t>& block = plugin.saveState();
    // Overwrites a cell after the save, so a saved mix other than 0 can only come back through the
    // load.
    plugin.storeNormalized(tarn::kMix, 0.0f);
    ASSERT_TRUE(plugin.loadState(block.data(), block.size()));
    EXPECT_EQ(plugin.cells(), saved);
}

TEST(StateChunkRead, VersionsBelowTwoHaveNoNormalizedValue) {
    // Entries here end after the plain value, so each cell must come from mapping it: threshold 4
    // of 16 gives 0.25, and schpf 3 gives 0.6. A reader expecting a normalised value would swallow
    // the start of the next entry.
    for (const uint32_t version : {0u, 1u}) {
        Bytes block = header(version, 4);
        putEntry(block, "threshold", 4.0f);
        putEntry(block, "schpf", 3.0f);
        putEntry(block, "attack", 50.0f);
        putEntry(block, "stereo", 1.4f);
        putU32(block, 0);
        ObservedTarnComp plugin;
        ASSERT_TRUE(load(plugin, block)) << version;
        EXPECT_EQ(plugin.parameterValue(tarn::kThreshold), 0.25f);
        EXPECT_EQ(plugin.parameterValue(tarn::kSidechainHpf), 0.6f);
        EXPECT_FLOAT_EQ(plugin.parameterValue(tarn::kAttack), 0.5f);
        EXPECT_FLOAT_EQ(plugin.parameterValue(tarn::kStereo), 0.7f);
        EXPECT_EQ(plugin.changes.size(), 4u);
        EXPECT_TRUE(plugin.resetPending.load());
    }
}

// Any version from 2 up is read like 2; the comparison is unsigned.
TEST(StateChunkRead, LaterVersionsAreReadLikeTwo) {
    // The last two would be negative as signed numbers and so fall below 2. Their entries would
    // then be read without the normalised value, and its four bytes would be taken for the next
    // entry.
    for (const uint32_t version : {2u, 3u, 77u, 0x80000000u, 0xFFFFFFFFu}) {
        Bytes block = header(version, 2);
        putEntry(block, "schpf", 2.0f, 0.3f);
        putEntry(block, "mix", 45.0f, 0.45f);
        putU32(block, 0);
        ObservedTarnComp plugin;
        ASSERT_TRUE(load(plugin, block)) << version;
        // 0.3 shows that the normalised field was used; mapping the plain 2 would give 0.4.
        EXPECT_EQ(plugin.parameterValue(tarn::kSidechainHpf), 0.3f) << version;
        EXPECT_EQ(plugin.parameterValue(tarn::kMix), 0.45f) << version;
    }
}

TEST(StateChunkRead, UnknownIdentifiersAreSkipped) {
    ObservedTarnComp plugin;
    setNonDefaultValues(plugin);
    const std::vector<float> before = plugin.cells();

    // Five of the seven entries match nothing. Each must still be consumed whole, or "volume" at
    // the end would not be found. The count includes them.
    Bytes block = header(2, 7);
    putEntry(block, "threshold", 4.0f, 0.25f);
    putEntry(block, "nonsense", 1.0f, 1.0f);
    putEntry(block, "vol", 10.0f, 1.0f);      // a prefix of "volume"
    putEntry(block, "volumes", 10.0f, 1.0f);  // "volume" is a prefix of it
    putEntry(block, "", 10.0f, 1.0f);
    // Matching is case sensitive.
    putEntry(block, "VOLUME", 10.0f, 1.0f);
    putEntry(block, "volume", 7.5f, 0.75f);
    putU32(block, 0);
    ASSERT_TRUE(load(plugin, block));

    std::vector<float> expected = before;
    expected[tarn::kThreshold] = 0.25f;
    expected[tarn::kVolume] = 0.75f;
    EXPECT_EQ(plugin.cells(), expected);
    // Skipped entries raise no notification; only the two known ones do.
    ASSERT_EQ(plugin.changes.size(), 2u);
    EXPECT_EQ(plugin.changes[0].index, tarn::kThreshold);
    EXPECT_EQ(plugin.changes[1].index, tarn::kVolume);
}

TEST(StateChunkRead, DuplicateIdentifiersAreAllAppliedLastWins) {
    ObservedTarnComp plugin;
    Bytes block = header(2, 3);
    putEntry(block, "mix", 20.0f, 0.2f);
    putEntry(block, "input", 0.0f, 0.5f);
    putEntry(block, "mix", 80.0f, 0.8f);
    putU32(block, 0);
    ASSERT_TRUE(load(plugin, block));
    EXPECT_EQ(plugin.parameterValue(tarn::kMix), 0.8f);
    // Each duplicate is applied and reported on its own, so listeners see 20 before 80; the block
    // is not reduced to its final values first.
    ASSERT_EQ(plugin.changes.size(), 3u);
    EXPECT_EQ(plugin.changes[0].plain, 20.0f);
    EXPECT_EQ(plugin.changes[2].plain, 80.0f);
}

// The normalised value is taken when it lies in 0..1 and still agrees with
// the plain value within (|plain| + 1) * 0.0001; otherwise the plain value
// is mapped. Non-finite values in either field never reach a cell.
TEST(StateChunkRead, NormalizedValueIsTakenOnlyWhenItAgreesWithThePlainValue) {
    struct Case {
        int32_t index;
        const char* id;
        float plain;
        float normalized;
        float expected;  // NaN: the parameter keeps its value
    };
    // Plain 9 disagrees with normalised 0.5, which stands for 8: the gap of 1 exceeds (9 + 1) *
    // 0.0001 = 0.001, so 9 / 16 = 0.5625 is stored.
    const float nineSixteenths = 9.0f / 16.0f;
    // The two rows near 8 bracket the tolerance of about 0.0009: 8.0008 is 0.0008 off and keeps
    // 0.5, 8.0012 is 0.0012 off and is mapped. An infinite plain value makes the tolerance
    // infinite too, so a normalised 0.25 is accepted. With 1e30 the tolerance is only about 1e26,
    // so the plain value is mapped and clamped to 1.
    const Case cases[] = {
        {tarn::kSidechainHpf, "schpf", 2.0f, 0.3f, 0.3f},
        {tarn::kSidechainHpf, "schpf", 2.0f, 1.5f, 0.4f},
        {tarn::kSidechainHpf, "schpf", 2.0f, -1.0f, 0.4f},
        {tarn::kThreshold, "threshold", 9.0f, 0.5f, nineSixteenths},
        {tarn::kThreshold, "threshold", 8.0008f, 0.5f, 0.5f},
        {tarn::kThreshold, "threshold", 8.0012f, 0.5f, 8.0012f / 16.0f},
        {tarn::kThreshold, "threshold", -3.0f, 0.0f, 0.0f},
        {tarn::kThreshold, "threshold", 0.0f, -0.0f, 0.0f},
        {tarn::kAttack, "attack", 50.0f, 0.5f, 0.5f},
        {tarn::kRelease, "release", 0.8f, 0.5f, 0.5f},
        {tarn::kThreshold, "threshold", kNaN, kNaN, kNaN},
        {tarn::kThreshold, "threshold", kNaN, 0.25f, kNaN},
        {tarn::kThreshold, "threshold", kInf, kNaN, 1.0f},
        {tarn::kThreshold, "threshold", -kInf, kNaN, 0.0f},
        {tarn::kThreshold, "threshold", 4.0f, kNaN, 0.25f},
        {tarn::kThreshold, "threshold", 4.0f, kInf, 0.25f},
        {tarn::kThreshold, "threshold", 4.0f, -kInf, 0.25f},
        {tarn::kThreshold, "threshold", kInf, 0.25f, 0.25f},
        {tarn::kThreshold, "threshold", 1e30f, 0.25f, 1.0f},
        {tarn::kPower, "power", kNaN, 1.0f, kNaN},
        {tarn::kStereo, "stereo", kNaN, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        ObservedTarnComp plugin;
        // 0.1 is not an expected result of any row, so finding it afterwards proves that the cell
        // was left alone.
        plugin.storeNormalized(c.index, 0.1f);
        plugin.clearObservations();
        Bytes block = header(2, 1);
        putEntry(block, c.id, c.plain, c.normalized);
        putU32(block, 0);
        const std::string label = std::string(c.id) + " plain " + std::to_string(c.plain) +
                                  " normalized " + std::to_string(c.normalized);
        ASSERT_TRUE(load(plugin, block)) << label;
        EXPECT_TRUE(plugin.cellsInRange()) << label;
        // An entry whose value is unusable does not make the block fail; the load still succeeds
        // and asks for a reset.
        EXPECT_TRUE(plugin.resetPending.load()) << label;
        const float stored = plugin.parameterValue(c.index);
        // NaN never equals itself, so the mark has to be recognised with isnan.
        if (std::isnan(c.expected)) {
            EXPECT_EQ(stored, 0.1f) << label;
            EXPECT_TRUE(plugin.changes.empty()) << label;
        } else {
            EXPECT_FLOAT_EQ(stored, c.expected) << label;
            // -0.0 compares equal to 0.0, so the row with a normalised -0.0 needs this separate
            // look at the sign.
            EXPECT_FALSE(std::signbit(stored)) << label;
            EXPECT_EQ(plugin.changes.size(), 1u) << label;
        }
    }
}

// Without a normalised field there is nothing to fall back on: NaN leaves the cell at 0.1, and the
// infinities are clamped to the ends of the range.
TEST(StateChunkRead, NonFinitePlainValuesInVersionOne) {
    const struct {
        float plain;
        float expected;
    } cases[] = {{kNaN, 0.1f}, {kInf, 1.0f}, {-kInf, 0.0f}};
    for (const auto& c : cases) {
        ObservedTarnComp plugin;
        plugin.storeNormalized(tarn::kMix, 0.1f);
        Bytes block = header(1, 1);
        putEntry(block, "mix", c.plain);
        ASSERT_TRUE(load(plugin, block)) << c.plain;
        EXPECT_EQ(plugin.parameterValue(tarn::kMix), c.expected) << c.plain;
    }
}

// A block cut short anywhere inside its entries is refused at the entry it
// breaks off in, keeping the entries before it; cut anywhere after them it
// is read, and the extra bytes are handed on only when complete.
TEST(StateChunkRead, TruncationAtEveryByte) {
    ObservedTarnComp source;
    setNonDefaultValues(source);
    source.extraToWrite = {'e', 'x', 't', 'r', 'a'};
    const Bytes block = source.saveState();
    const std::vector<ParsedEntry> entries = parseEntries(block);
    const size_t entriesEnd = entries.back().end;
    const std::vector<float> defaults = ObservedTarnComp().cells();

    // The upper bound is inclusive, so the last round loads the complete block and is the one
    // round in which the extra bytes arrive.
    for (size_t cut = 0; cut <= block.size(); ++cut) {
        ObservedTarnComp plugin;
        // Only the size shrinks; the bytes behind the cut are still there. A loader that read past
        // its size would not crash here but would apply too many entries, which the count of
        // changes reveals.
        const bool loaded = plugin.loadState(block.data(), cut);
        size_t complete = 0;
        while (complete < entries.size() && entries[complete].end <= cut) ++complete;
        if (cut < 12) complete = 0;

        // From the end of the last entry on, a missing or partial length field or incomplete extra
        // bytes do not count as failure.
        EXPECT_EQ(loaded, cut >= entriesEnd) << "cut " << cut;
        EXPECT_EQ(plugin.resetPending.load(), loaded) << "cut " << cut;
        EXPECT_EQ(plugin.readCalls, cut == block.size() ? 1 : 0) << "cut " << cut;
        EXPECT_EQ(plugin.changes.size(), complete) << "cut " << cut;
        for (size_t i = 0; i < entries.size(); ++i) {
            // Entries that were whole before the cut stay applied even though the load reports
            // failure; there is no rollback.
            const float expected =
                i < complete ? source.parameterValue(static_cast<int32_t>(i)) : defaults[i];
            EXPECT_EQ(plugin.parameterValue(static_cast<int32_t>(i)), expected)
                << "cut " << cut << ", parameter " << i;
        }
    }
}

TEST(StateChunkRead, CutInsideTheFifthEntryKeepsTheFirstFour) {
    ObservedTarnComp source;
    setNonDefaultValues(source);
    const Bytes block = source.saveState();
    const std::vector<ParsedEntry> entries = parseEntries(block);
    // An entry has at least 9 bytes, so the midpoint between two ends lies inside the fifth one.
    const size_t middleOfFifth = (entries[3].end + entries[4].end) / 2;

    ObservedTarnComp plugin;
    EXPECT_FALSE(plugin.loadState(block.data(), middleOfFifth));
    EXPECT_EQ(plugin.changes.size(), 4u);
    EXPECT_EQ(plugin.parameterValue(tarn::kInput), source.parameterValue(tarn::kInput));
    // The source holds 0 for power and 1 is the default, so 1 shows that nothing was taken from
    // where the block breaks off.
    EXPECT_EQ(plugin.parameterValue(tarn::kPower), 1.0f);
    EXPECT_FALSE(plugin.resetPending.load());
}

TEST(StateChunkRead, WrongMagicInAnyByteChangesNothing) {
    ObservedTarnComp source;
    setNonDefaultValues(source);
    const Bytes good = source.saveState();
    for (size_t i = 0; i < 4; ++i) {
        // 0x20 switches the case of a letter, 0x01 gives a neighbouring character and 0xFF inverts
        // every bit. The first would slip past a comparison that ignores case.
        for (const uint8_t flip : {uint8_t{0x20}, uint8_t{0x01}, uint8_t{0xFF}}) {
            Bytes bad = good;
            bad[i] ^= flip;
            ObservedTarnComp plugin;
            const std::vector<float> before = plugin.cells();
            EXPECT_FALSE(load(plugin, bad)) << "byte " << i;
            EXPECT_EQ(plugin.cells(), before) << "byte " << i;
            EXPECT_TRUE(plugin.changes.empty()) << "byte " << i;
            EXPECT_FALSE(plugin.resetPending.load()) << "byte " << i;
            EXPECT_EQ(plugin.readCalls, 0) << "byte " << i;
        }
    }
}

TEST(StateChunkRead, NullOrShortBlocksChangeNothing) {
    const Bytes good = header(2, 0);
    ObservedTarnComp plugin;
    const std::vector<float> before = plugin.cells();
    // A null pointer is refused even with a believable size, so the pointer has to be checked
    // before the magic is read.
    EXPECT_FALSE(plugin.loadState(nullptr, 199));
    EXPECT_FALSE(plugin.loadState(nullptr, 0));
    // One byte short of the header; the next test shows that exactly 12 are enough.
    EXPECT_FALSE(plugin.loadState(good.data(), 11));
    EXPECT_FALSE(plugin.loadState(good.data(), 0));
    EXPECT_EQ(plugin.cells(), before);
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_FALSE(plugin.resetPending.load());
}

// A block may end right after the header: the extra length field is optional when reading,
// although saving always writes it.
TEST(StateChunkRead, EmptyBlockOfTwelveBytesIsAcceptedAndRequestsAReset) {
    ObservedTarnComp plugin;
    setNonDefaultValues(plugin);
    const std::vector<float> before = plugin.cells();
    EXPECT_TRUE(load(plugin, header(2, 0)));
    EXPECT_EQ(plugin.cells(), before);
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_TRUE(plugin.resetPending.load());
    EXPECT_EQ(plugin.readCalls, 0);
}

// entryCount is only a promise: more entries than the block holds fail at
// the first missing one, fewer leave the rest of the bytes unread.
TEST(StateChunkRead, EntryCountThatLies) {
    ObservedTarnComp source;
    setNonDefaultValues(source);
    source.extraToWrite = {'h', 'e', 'l', 'l', 'o'};
    const Bytes good = source.saveState();

    // With 13, the missing entry would start at 195, where the extra length 5 passes for an
    // identifier length. Such an entry needs 14 bytes and only 9 are left, so the load fails there
    // with the 12 real entries already applied.
    for (const uint32_t count : {13u, 100u, 0xFFFFFFFFu}) {
        Bytes block = good;
        block[8] = static_cast<uint8_t>(count);
        block[9] = static_cast<uint8_t>(count >> 8);
        block[10] = static_cast<uint8_t>(count >> 16);
        block[11] = static_cast<uint8_t>(count >> 24);
        ObservedTarnComp plugin;
        EXPECT_FALSE(load(plugin, block)) << count;
        EXPECT_EQ(plugin.changes.size(), 12u) << count;
        EXPECT_EQ(plugin.cells(), source.cells()) << count;
        EXPECT_FALSE(plugin.resetPending.load()) << count;
        // The extra bytes are in the block, but a load that fails among the entries never gets as
        // far as handing them on.
        EXPECT_EQ(plugin.readCalls, 0) << count;
    }

    Bytes fewer = good;
    // Changing the low byte is enough, as the original count of 12 leaves the other three at 0.
    fewer[8] = 5;
    ObservedTarnComp plugin;
    const std::vector<float> defaults = plugin.cells();
    EXPECT_TRUE(load(plugin, fewer));
    EXPECT_EQ(plugin.changes.size(), 5u);
    for (int32_t i = 0; i < tarn::kNumParams; ++i) {
        EXPECT_EQ(plugin.parameterValue(i), i < 5 ? source.parameterValue(i) : defaults[i]) << i;
    }
    EXPECT_TRUE(plugin.resetPending.load());
}

TEST(StateChunkRead, ExtraBlockIsHandedOnOnlyWhenPresentAndComplete) {
    struct Case {
        const char* label;
        Bytes tail;  // everything after the (empty) entries
        int expectedCalls;
        Bytes expectedBytes;
    };
    // Writes the declared length independently of the bytes that follow, so the two can disagree.
    const auto withLength = [](uint32_t length, Bytes bytes) {
        Bytes out;
        putU32(out, length);
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    };
    // The last two rows aim at 32-bit overflow. With no entries the extra bytes start at 16, and
    // 16 + 0xFFFFFFFC wraps to 12, which would look as if it fitted into the 20 bytes present.
    const Case cases[] = {
        {"no length field", {}, 0, {}},
        {"partial length field", {5, 0}, 0, {}},
        {"length 0", withLength(0, {9, 9, 9}), 0, {}},
        {"length 5, 3 bytes", withLength(5, {1, 2, 3}), 0, {}},
        {"length 5, 4 bytes", withLength(5, {1, 2, 3, 4}), 0, {}},
        {"length 5, 5 bytes", withLength(5, {1, 2, 3, 4, 5}), 1, {1, 2, 3, 4, 5}},
        {"length 5, trailing bytes", withLength(5, {1, 2, 3, 4, 5, 6, 7}), 1, {1, 2, 3, 4, 5}},
        {"length 1", withLength(1, {42}), 1, {42}},
        {"length 0xFFFFFFFF", withLength(0xFFFFFFFFu, {1, 2, 3, 4, 5, 6, 7, 8}), 0, {}},
        {"length 0xFFFFFFFC", withLength(0xFFFFFFFCu, {1, 2, 3, 4}), 0, {}},
    };
    for (const Case& c : cases) {
        // Runs each tail directly after the header and again after one entry, so the length is
        // found at offset 12 and at 24.
        for (const uint32_t entryCount : {0u, 1u}) {
            Bytes block = header(2, entryCount);
            if (entryCount == 1) putEntry(block, "mix", 50.0f, 0.5f);
            block.insert(block.end(), c.tail.begin(), c.tail.end());
            ObservedTarnComp plugin;
            // A broken extra part never fails the load; its bytes are just not handed on.
            EXPECT_TRUE(load(plugin, block)) << c.label;
            EXPECT_EQ(plugin.readCalls, c.expectedCalls) << c.label;
            EXPECT_EQ(plugin.extraRead, c.expectedBytes) << c.label;
            EXPECT_TRUE(plugin.resetPending.load()) << c.label;
            EXPECT_EQ(plugin.parameterValue(tarn::kMix), entryCount == 1 ? 0.5f : 1.0f);
        }
    }
}

// A parameter registry with identifiers at and beyond the one-byte length
// limit, and two parameters that share an identifier.
class IdentifierPlugin : public zor::Plugin {
public:
    IdentifierPlugin() {
        // The order fixes the indices used below: 0 has 255 characters, 1 has 300, and 2 and 3 are
        // the twins.
        for (const std::string& id : {std::string(255, 'a'), std::string(300, 'b'),
                                      std::string("twin"), std::string("twin")}) {
            zor::ParameterInfo info;
            info.id = id;
            info.maxValue = 10.0f;
            addParameter(info);
        }
    }
    void processBlock(zor::AudioBlock&) override {}
};

TEST(StateChunkIdentifiers, LongIdentifiersAreCutAndThenMatchNothing) {
    IdentifierPlugin source;
    // 0.5 differs from the 0 a new instance holds, so a restored cell can be told from an
    // untouched one.
    for (int32_t i = 0; i < source.numParameters(); ++i) source.storeNormalized(i, 0.5f);
    const Bytes block = source.saveState();
    // The 300-character identifier takes no more room than the 255-character one: 12 + 264 + 264 +
    // 26 + 4 = 570.
    ASSERT_EQ(block.size(), 12u + (9 + 255) + (9 + 255) + 2 * (9 + 4) + 4);
    EXPECT_EQ(block[12], 255);
    EXPECT_EQ(block[12 + 9 + 255], 255);
    EXPECT_EQ(block[12 + 9 + 255 + 1], 'b');
    EXPECT_EQ(block[12 + 2 * (9 + 255)], 4);  // the next entry starts right after the cut one

    IdentifierPlugin target;
    ASSERT_TRUE(load(target, block));
    EXPECT_EQ(target.parameterValue(0), 0.5f);  // 255 bytes: restored
    // The block holds 255 letters b while the parameter's identifier has 300, so the entry is
    // skipped like any unknown one and the load still succeeds.
    EXPECT_EQ(target.parameterValue(1), 0.0f);  // cut from 300: no match
}

TEST(StateChunkIdentifiers, SharedIdentifierRestoresTheFirstParameterOnly) {
    IdentifierPlugin plugin;
    Bytes block = header(2, 1);
    putEntry(block, "twin", 7.0f, 0.7f);
    ASSERT_TRUE(load(plugin, block));
    // The lookup stops at the first match, so parameter 3 cannot be reached through its
    // identifier.
    EXPECT_EQ(plugin.parameterValue(2), 0.7f);
    EXPECT_EQ(plugin.parameterValue(3), 0.0f);
}

// Random blocks behind a valid magic: whatever they hold, loading neither
// crashes nor leaves a cell outside 0..1.
TEST(StateChunkRead, RandomBlocksNeverLeaveACellOutOfRange) {
    const uint32_t seed = 20240611u;
    std::mt19937 random(seed);
    const char* ids[] = {"volume", "threshold", "schpf", "stereo", "attack", "power", "zz"};
    for (int round = 0; round < 3000; ++round) {
        // Versions 0 to 3, and a count drawn separately from the number of entries built below, so
        // it is often too high or too low.
        Bytes block = header(random() % 4, random() % 16);
        const int entries = static_cast<int>(random() % 14);
        for (int e = 0; e < entries; ++e) {
            const std::string id = ids[random() % 7];
            // Raw random bits rather than random numbers, so NaN, infinities and huge values of
            // both signs can turn up.
            const uint32_t plainBits = static_cast<uint32_t>(random());
            const uint32_t normalizedBits = static_cast<uint32_t>(random());
            Bytes entry;
            // Built in the four-field form even for versions 0 and 1. There the reader loses step
            // with the entries and meets arbitrary length bytes, which is welcome here. The two
            // floats are then overwritten in place.
            putEntry(entry, id, 0.0f, 0.0f);
            std::memcpy(&entry[1 + id.size()], &plainBits, 4);
            std::memcpy(&entry[5 + id.size()], &normalizedBits, 4);
            if (random() % 3 == 0) {
                // Between -0.5 and 1.499, so a third of the entries get a normalised value in or
                // close to the accepted range.
                const float small = static_cast<float>(random() % 2000) / 1000.0f - 0.5f;
                std::memcpy(&entry[5 + id.size()], &small, 4);
            }
            block.insert(block.end(), entry.begin(), entry.end());
        }
        // Up to 11 stray bytes, which can be read as a further entry or as an extra length with
        // data.
        for (int extra = static_cast<int>(random() % 12); extra > 0; --extra) {
            block.push_back(static_cast<uint8_t>(random()));
        }
        // Cuts to a length from 12 to the current size, so the header survives. The block never
        // has fewer than 12 bytes, which keeps the divisor at 1 or more.
        block.resize(12 + random() % (block.size() - 11));
        ObservedTarnComp plugin;
        // The result is ignored on purpose: a random block may be accepted or refused, and the
        // range must hold either way.
        plugin.loadState(block.data(), block.size());
        ASSERT_TRUE(plugin.cellsInRange()) << "seed " << seed << ", round " << round;
    }
}

}  // namespace
