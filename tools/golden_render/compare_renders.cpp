// compare_renders A.f32 B.f32
//
// Compares two raw float32 little-endian renders sample by sample. Prints
// the number of samples, how many differ in their bit patterns (so -0 and
// +0 count as different) and the largest absolute difference with where it
// is. Exit status: 0 bit-identical, 1 different, 2 unreadable or of
// different lengths.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool readSamples(const char* path, std::vector<uint32_t>& bits) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok || bytes.size() % 4 != 0) return false;
    bits.resize(bytes.size() / 4);
    for (size_t i = 0; i < bits.size(); ++i) {
        bits[i] = static_cast<uint32_t>(bytes[4 * i]) |
                  (static_cast<uint32_t>(bytes[4 * i + 1]) << 8) |
                  (static_cast<uint32_t>(bytes[4 * i + 2]) << 16) |
                  (static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
    }
    return true;
}

double toDouble(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s A.f32 B.f32\n", argv[0]);
        return 2;
    }
    std::vector<uint32_t> a;
    std::vector<uint32_t> b;
    if (!readSamples(argv[1], a) || !readSamples(argv[2], b)) {
        std::fprintf(stderr, "compare_renders: cannot read %s or %s as float32\n", argv[1],
                     argv[2]);
        return 2;
    }
    if (a.size() != b.size()) {
        std::fprintf(stderr, "compare_renders: lengths differ: %zu and %zu samples\n", a.size(),
                     b.size());
        return 2;
    }
    size_t differing = 0;
    size_t nanMismatches = 0;
    double largest = 0.0;
    size_t largestAt = 0;
    size_t firstAt = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (differing == 0) firstAt = i;
        ++differing;
        const double x = toDouble(a[i]);
        const double y = toDouble(b[i]);
        if (std::isnan(x) || std::isnan(y)) {
            ++nanMismatches;
            continue;
        }
        const double difference = std::fabs(x - y);
        if (difference > largest) {
            largest = difference;
            largestAt = i;
        }
    }
    std::printf("%zu samples, %zu differ", a.size(), differing);
    if (differing > 0) {
        // Interleaved stereo: sample i is frame i / 2, channel i % 2.
        std::printf(" (first at frame %zu), max |diff| %.3g", firstAt / 2, largest);
        if (largest > 0.0) {
            std::printf(" = %.1f dBFS at frame %zu ch %zu", 20.0 * std::log10(largest),
                        largestAt / 2, largestAt % 2);
        }
        if (nanMismatches > 0) std::printf(", %zu involve NaN", nanMismatches);
    }
    std::printf("\n");
    return differing == 0 ? 0 : 1;
}
