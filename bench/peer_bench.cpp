// tarncomp_peer_bench: TarnComp against its peers, in one process.
//
// Loads TarnComp (oversampling off, at 2x, and switching every 1024 frames; and
// each TarnComp-kernel-<name>.so found beside it that this CPU can run) and
// the peer modules, feeds every instance the same stereo noise at 48 kHz in
// blocks of each size, warms them up and then times interleaved passes,
// round after round, with the thread's CPU time. Prints a markdown table:
// per module and block size the median of the per-round ratios to the
// cheapest peer, and the median and minimum ns per stereo frame.
//
// With --instructions it runs under callgrind instead: each instance
// processes a fixed number of frames with collection switched on only
// around processReplacing, and a dump named "KEY BLOCK FRAMES" follows each
// (scripts/measure-instructions.sh turns them into instructions per frame).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_subject.h"
#include "bench/cpu_time.h"
#include "bench/kernel_support.h"

#if defined(TARNCOMP_HAVE_CALLGRIND)
#include <valgrind/callgrind.h>
#endif

namespace peerbench {
namespace {

// The label heads the table row and, passed through slug, becomes the row's key; the path goes to
// Module::open as it stands.
struct PeerFile {
    std::string label;
    std::string path;
};

// The initial values are what a run without arguments does. parseOptions is the one place that
// changes them; everything later takes the structure as const.
struct Options {
    std::string tarncomp;  // empty: TarnComp.so beside this program
    // The first --peer empties this list before adding its own entry. A path that cannot be opened
    // costs only a note and its row, so these modules need not be installed.
    std::vector<PeerFile> peers = {
        {"ZamCompX2", "/usr/lib/vst/ZamCompX2-vst.so"},
        {"LSP Compressor Stereo", "/usr/lib/vst/lsp-plugins/compressor-stereo.so"},
    };
    std::vector<int32_t> blocks = {512, 64};
    int rounds = 15;
    // Divides evenly by both default block sizes: 96 blocks of 512 or 768 blocks of 64.
    int64_t passFrames = 49152;  // 96 blocks of 512, about a second
    int64_t warmUpFrames = 49152;
    bool instructions = false;
    int64_t instructionFrames = 40960;  // whole switch cycles at both block sizes
    std::string instructionFigures;     // "KEY BLOCK VALUE" lines to show in the table
};

const char* const kUsage =
    "usage: tarncomp_peer_bench [options]\n"
    "  --tarncomp FILE        TarnComp module (default: TarnComp.so beside this program);\n"
    "                         TarnComp-kernel-NAME.so beside it are measured as well\n"
    "  --peer LABEL=FILE      a peer module (repeat; replaces ZamCompX2 and LSP Compressor "
    "Stereo)\n"
    "  --no-peers             TarnComp alone\n"
    "  --blocks N[,N...]      block sizes in frames (default 512,64)\n"
    "  --rounds N             timed rounds, each a pass of every module (default 15, at least 11)\n"
    "  --frames N             frames per pass (default 49152)\n"
    "  --warmup N             frames each instance runs before measuring (default 49152)\n"
    "  --instructions         callgrind mode: count instructions instead of timing\n"
    "  --instruction-frames N frames counted per module and block size (default 40960)\n"
    "  --instruction-figures FILE  lines 'KEY BLOCK INSTRUCTIONS_PER_FRAME' to add to the table\n";

// Since this never returns, callers need no fallback after it. Exit status 2 marks wrong usage,
// while main returns 1 when nothing could be loaded or created.
[[noreturn]] void usageError(const std::string& what) {
    std::fprintf(stderr, "tarncomp_peer_bench: %s\n%s", what.c_str(), kUsage);
    std::exit(2);
}

// strtoll stops at the first character it cannot use, so end must have reached the terminator:
// "512" passes, "512k" does not. An empty text also leaves end at a terminator, which is why it is
// tested separately.
int64_t positiveNumber(const std::string& text, const char* option) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value <= 0) {
        usageError(std::string(option) + " needs a positive number");
    }
    return value;
}

// Works from left to right, so a later option overrides an earlier one. Errors and --help end the
// process here, before any module is loaded.
Options parseOptions(int argc, char** argv) {
    Options options;
    bool peersGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference: taking a value also moves the loop past it. Each branch must
        // therefore call this no more than once.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--tarncomp") {
            options.tarncomp = value();
        } else if (arg == "--peer") {
            const std::string peerArg = value();
            const size_t equals = peerArg.find('=');
            // Splits at the first equals sign, so a path may contain others: "A=b=c" gives label A
            // and path b=c. An empty label is refused because label and key are both made from it.
            if (equals == std::string::npos || equals == 0) usageError("--peer wants LABEL=FILE");
            // Only the first --peer drops the defaults; later ones add to the list.
            if (!peersGiven) options.peers.clear();
            peersGiven = true;
            options.peers.push_back({peerArg.substr(0, equals), peerArg.substr(equals + 1)});
        } else if (arg == "--no-peers") {
            // Drops the defaults and also peers given earlier on the command line. A --peer after
            // this one still adds its module.
            options.peers.clear();
            peersGiven = true;
        } else if (arg == "--blocks") {
            options.blocks.clear();
            std::stringstream list(value());
            std::string item;
            // "512,64" yields two items and "512,,64" an empty one, which positiveNumber rejects.
            // An empty list yields no item at all and is caught by the check after the loop, which
            // main relies on when it looks for the largest block.
            while (std::getline(list, item, ',')) {
                options.blocks.push_back(static_cast<int32_t>(positiveNumber(item, "--blocks")));
            }
            if (options.blocks.empty()) usageError("--blocks needs at least one size");
        } else if (arg == "--rounds") {
            options.rounds = static_cast<int>(positiveNumber(value(), "--rounds"));
        } else if (arg == "--frames") {
            options.passFrames = positiveNumber(value(), "--frames");
        } else if (arg == "--warmup") {
            options.warmUpFrames = positiveNumber(value(), "--warmup");
        } else if (arg == "--instructions") {
            options.instructions = true;
        } else if (arg == "--instruction-frames") {
            options.instructionFrames = positiveNumber(value(), "--instruction-frames");
        } else if (arg == "--instruction-figures") {
            options.instructionFigures = value();
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else {
            usageError("unknown option " + arg);
        }
    }
    return options;
}

// Cuts before the last slash: "/usr/lib/a.so" gives "/usr/lib". A bare file name gives ".", the
// current folder.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// readlink does not terminate what it writes, so one byte of the buffer is held back for the zero.
// If the link cannot be read, the current folder stands in.
std::string programFolder() {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return ".";
    buffer[length] = '\0';
    return folderOf(buffer);
}

// Lower case, every run of other characters one hyphen: a key without spaces.
std::string slug(const std::string& text) {
    std::string key;
    for (char c : text) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Compared by ASCII range rather than by locale, so keys are the same everywhere: "LSP
        // Compressor Stereo" becomes "lsp-compressor-stereo". Leading separators vanish because a
        // hyphen needs something before it.
        if (alnum) {
            key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else if (!key.empty() && key.back() != '-') {
            key += '-';
        }
    }
    while (!key.empty() && key.back() == '-') key.pop_back();
    return key;
}

// One row of the table: a module in one setting.
struct Row {
    std::string label;
    // Names the callgrind dump and looks up the row's instruction figure. It must hold no white
    // space, as the figures are read back word by word.
    std::string key;
    // Borrowed from Lineup, which owns the module and must outlive the row's use.
    const testhost::Module* module;
    Oversampling mode;
    // Only rows with this set can become the cheapest peer that ratios are divided by.
    bool peer;
};

// Files named TarnComp-kernel-<name>.so beside the TarnComp module, by name.
std::vector<std::pair<std::string, std::string>> kernelModules(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> found;
    const std::string prefix = "TarnComp-kernel-";
    const std::string suffix = ".so";
    // With an error code the iterator does not throw when the folder cannot be opened; it is at
    // its end at once and the list stays empty.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Strictly longer than prefix and suffix together, so the name between them has at least
        // one character and the subtraction for the suffix cannot wrap. "TarnComp-kernel-avx2.so"
        // has 23 characters; less 16 and 3, four remain: "avx2".
        if (name.size() > prefix.size() + suffix.size() &&
            name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.emplace_back(
                name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()),
                entry.path().string());
        }
    }
    // Directory order is unspecified; sorting by name keeps the rows in the same order from run to
    // run.
    std::sort(found.begin(), found.end());
    return found;
}

using benchtime::median;
using benchtime::threadCpuNanoseconds;

// Opens the modules and lists the rows; a module that cannot be used is
// skipped with a note on stderr.
class Lineup {
public:
    // The order of the rows here is the order of the table: TarnComp, its kernel builds by name,
    // then the peers as given. Kernel builds are looked for beside the chosen TarnComp file even
    // if that file itself did not open.
    explicit Lineup(const Options& options) {
        const std::string tarncomp =
            options.tarncomp.empty() ? programFolder() + "/TarnComp.so" : options.tarncomp;
        if (const testhost::Module* module = open(tarncomp, "TarnComp"))
            addTarnComp(module, "", "");
        for (const auto& [kernel, path] : kernelModules(folderOf(tarncomp))) {
            // Decided from the name alone, before the file is opened, so that no instance of a
            // kernel this CPU lacks is ever created. A name that kernelSupport does not know is
            // skipped too, as running it could stop the whole benchmark.
            const KernelSupport support = kernelSupport(kernel);
            if (support != KernelSupport::Runs) {
                std::fprintf(stderr, "note: skipping %s: %s\n", path.c_str(),
                             support == KernelSupport::Lacking
                                 ? "this CPU cannot run that kernel"
                                 : "unknown kernel name, so unknown whether this CPU runs it");
                continue;
            }
            if (const testhost::Module* module = open(path, "TarnComp [" + kernel + "]")) {
                addTarnComp(module, " [" + kernel + "]", kernel + "-");
            }
        }
        for (const PeerFile& peer : options.peers) {
            if (const testhost::Module* module = open(peer.path, peer.label)) {
                rows.push_back(
                    {peer.label, slug(peer.label), module, Oversampling::Untouched, true});
            }
        }
    }

    // Measured refers to these by index and their module pointers lead into modules_, so the list
    // must not be reordered once instances exist.
    std::vector<Row> rows;

private:
    // Returns null after a note when the module does not load, and the caller then adds no row.
    // Otherwise ownership goes to modules_; the returned pointer stays good when that vector
    // grows, because the module itself does not move.
    const testhost::Module* open(const std::string& path, const std::string& label) {
        testhost::LoadError error = testhost::LoadError::None;
        std::string detail;
        auto module = testhost::Module::open(path, error, &detail);
        if (!module) {
            std::fprintf(stderr, "note: skipping %s (%s): %s\n", label.c_str(), path.c_str(),
                         detail.c_str());
            return nullptr;
        }
        modules_.push_back(std::move(module));
        return modules_.back().get();
    }

    // Turns one module into three rows that differ only in mode. With the key part "avx2-" the
    // first key is "tarncomp-avx2-off", with an empty one "tarncomp-off". Changing these strings
    // breaks the match with instruction figures saved earlier.
    void addTarnComp(const testhost::Module* module, const std::string& kernelLabel,
                     const std::string& kernelKey) {
        const std::string name = "TarnComp" + kernelLabel;
        rows.push_back({name + ", oversampling off", "tarncomp-" + kernelKey + "off", module,
                        Oversampling::Off, false});
        rows.push_back(
            {name + ", 2x", "tarncomp-" + kernelKey + "2x", module, Oversampling::On, false});
        rows.push_back({name + ", switching every 1024 frames",
                        "tarncomp-" + kernelKey + "switching", module, Oversampling::Switching,
                        false});
    }

    std::vector<std::unique_ptr<testhost::Module>> modules_;
};

// An instance of a row at one block size.
struct Measured {
    // Index into Lineup::rows, not into the vector of instances, which may lack rows that failed
    // at some block size.
    size_t row;
    int32_t block;
    std::unique_ptr<Subject> subject;
    std::vector<double> nsPerFrame;  // one figure per round
};

// Goes through all rows for one block size before the next. A failure leaves out just that pairing
// of row and size, so later code has to cope with gaps; printTable fills them with dashes.
std::vector<Measured> createInstances(const Lineup& lineup, const Options& options,
                                      const NoiseSource& noise, zor::FpControlWord hostFpMode) {
    std::vector<Measured> all;
    for (int32_t block : options.blocks) {
        for (size_t r = 0; r < lineup.rows.size(); ++r) {
            const Row& row = lineup.rows[r];
            std::string error;
            auto subject = Subject::create(*row.module, row.mode, block, noise, hostFpMode, error);
            if (!subject) {
                std::fprintf(stderr, "note: skipping %s at blocks of %d: %s\n", row.label.c_str(),
                             block, error.c_str());
                continue;
            }
            all.push_back({r, block, std::move(subject), {}});
        }
    }
    return all;
}

// KEY BLOCK VALUE lines, as scripts/measure-instructions.sh prints them.
std::map<std::pair<std::string, int32_t>, double> readInstructionFigures(const std::string& path) {
    std::map<std::pair<std::string, int32_t>, double> figures;
    // No file means an empty map, and printTable then leaves out the instruction columns
    // altogether.
    if (path.empty()) return figures;
    std::ifstream file(path);
    if (!file) usageError("cannot read " + path);
    // A line such as "tarncomp-off 512 250" becomes one entry under key and block size. Reading
    // ends at the first line that does not fit this form, and a repeated pair keeps its last
    // value.
    std::string key;
    int32_t block = 0;
    double value = 0.0;
    while (file >> key >> block >> value) figures[{key, block}] = value;
    return figures;
}

// The result is the exit status of the program: 0 when every instance was counted, 2 when counting
// is not possible in this build or this run.
int countInstructions(const Options& options, const Lineup& lineup, std::vector<Measured>& all) {
#if defined(TARNCOMP_HAVE_CALLGRIND)
    // Outside valgrind the requests below do nothing, so without this test the loop would report
    // counts for which no dump exists.
    if (!RUNNING_ON_VALGRIND) {
        std::fprintf(
            stderr,
            "tarncomp_peer_bench: --instructions counts only under valgrind "
            "--tool=callgrind --collect-atstart=no (see scripts/measure-instructions.sh)\n");
        return 2;
    }
    // The instances are warmed up; from here on only processReplacing is collected.
    for (Measured& m : all) {
        // Clears what was collected before, so the dump that follows holds this instance alone.
        CALLGRIND_ZERO_STATS;
        // The second argument is what sets a counted pass apart from the warm-up and timed passes,
        // which leave it out.
        m.subject->run(options.instructionFrames, true);
        char name[256];
        // Gives for example "tarncomp-off 512 40960". The frame count is part of the name because
        // a total has to be divided by it to get instructions per frame.
        std::snprintf(name, sizeof name, "%s %d %lld", lineup.rows[m.row].key.c_str(), m.block,
                      static_cast<long long>(options.instructionFrames));
        CALLGRIND_DUMP_STATS_AT(name);
        std::printf("counted %s\n", name);
    }
    return 0;
#else
    (void)options;
    (void)lineup;
    (void)all;
    std::fprintf(stderr, "tarncomp_peer_bench: built without <valgrind/callgrind.h>\n");
    return 2;
#endif
}

// Round-robin passes: every round runs one pass of every instance, starting
// one further along the list each round, so that no instance always follows
// the same neighbour.
void timeRounds(const Options& options, std::vector<Measured>& all) {
    for (int round = 0; round < options.rounds; ++round) {
        for (size_t i = 0; i < all.size(); ++i) {
            // With three instances the rounds run 0 1 2, then 1 2 0, then 2 0 1. Each instance
            // still gets exactly one pass per round, so entry k of every nsPerFrame belongs to
            // round k; printTable relies on that when it divides them.
            Measured& m = all[(i + static_cast<size_t>(round)) % all.size()];
            const double start = threadCpuNanoseconds();
            m.subject->run(options.passFrames);
            const double elapsed = threadCpuNanoseconds() - start;
            // An elapsed 1474560 ns over 49152 frames is 30 ns per frame.
            m.nsPerFrame.push_back(elapsed / static_cast<double>(options.passFrames));
        }
    }
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Two significant decimals for ratios near 1, fewer for large ones.
std::string ratioText(double ratio) {
    // 1.234 prints as 1.23 and 12.34 as 12.3. The choice is made before rounding, so 9.996 prints
    // as 10.00.
    return fixed(ratio, ratio < 10.0 ? 2 : 1);
}

// Header, rule and rows are built separately and must add the same cells under the same conditions
// in the same order, or the markdown columns no longer line up.
void printTable(const Options& options, const Lineup& lineup, const std::vector<Measured>& all,
                const std::map<std::pair<std::string, int32_t>, double>& instructions) {
    // One instance can speak for all, because timeRounds gives each the same number of figures.
    const bool timed = !all.empty() && !all.front().nsPerFrame.empty();
    // The cheapest peer at each block size: the lowest median time.
    std::map<int32_t, const Measured*> cheapest;
    for (const Measured& m : all) {
        if (!timed || !lineup.rows[m.row].peer) continue;
        // The subscript creates a null entry for a new block size, and the next line fills it at
        // once, so no null stays in the map. On equal medians the earlier peer is kept.
        const Measured*& best = cheapest[m.block];
        if (best == nullptr || median(m.nsPerFrame) < median(best->nsPerFrame)) best = &m;
    }

    std::string header = "| module |";
    std::string rule = "|---|";
    for (int32_t block : options.blocks) {
        const std::string b = std::to_string(block);
        if (timed) {
            // The bar inside this text makes it two cells, hence the two columns added to the
            // rule.
            header += " blocks of " + b + ": x cheapest peer | ns/frame median (min) |";
            rule += "---:|---:|";
        }
        if (!instructions.empty()) {
            header += " blocks of " + b + ": instructions/frame |";
            rule += "---:|";
        }
    }
    std::printf("%s\n%s\n", header.c_str(), rule.c_str());
    for (size_t r = 0; r < lineup.rows.size(); ++r) {
        std::string line = "| " + lineup.rows[r].label + " |";
        for (int32_t block : options.blocks) {
            // Stays null when this row could not be created at this block size.
            const Measured* m = nullptr;
            for (const Measured& candidate : all) {
                if (candidate.row == r && candidate.block == block) m = &candidate;
            }
            if (timed) {
                if (m == nullptr) {
                    line += " - | - |";
                } else {
                    const auto found = cheapest.find(block);
                    // Remains a dash when no peer was measured at this block size; the times are
                    // shown all the same.
                    std::string ratio = "-";
                    if (found != cheapest.end()) {
                        // Dividing round by round and taking the median afterwards lets a
                        // disturbance that slows a whole round cancel out. Times of 20, 40 and 24
                        // against 10, 20 and 10 give 2.0, 2.0 and 2.4, so the median is 2.0. The
                        // cheapest peer itself comes out as 1.00.
                        std::vector<double> ratios;
                        for (size_t k = 0; k < m->nsPerFrame.size(); ++k) {
                            ratios.push_back(m->nsPerFrame[k] / found->second->nsPerFrame[k]);
                        }
                        ratio = ratioText(median(ratios));
                    }
                    // There is at least one figure here, since --rounds accepts no number below 1.
                    const double least =
                        *std::min_element(m->nsPerFrame.begin(), m->nsPerFrame.end());
                    line += " " + ratio + " | " + fixed(median(m->nsPerFrame), 1) + " (" +
                            fixed(least, 1) + ") |";
                }
            }
            if (!instructions.empty()) {
                const auto found = instructions.find({lineup.rows[r].key, block});
                line += " " +
                        (found == instructions.end() ? std::string("-") : fixed(found->second, 0)) +
                        " |";
            }
        }
        std::printf("%s\n", line.c_str());
    }
    std::printf("\n");
    if (timed) {
        // The sample rate and noise level are plain text here and have to be edited by hand if the
        // values used for measuring change.
        std::printf(
            "%d interleaved rounds of %lld frames per module, 48 kHz, noise at +-0.3; "
            "thread CPU time.\n",
            options.rounds, static_cast<long long>(options.passFrames));
        // The map is ordered by block size, so these lines run from small to large even where the
        // columns do not.
        for (const auto& [block, peer] : cheapest) {
            std::printf("Cheapest peer at blocks of %d: %s.\n", block,
                        lineup.rows[peer->row].label.c_str());
        }
        if (cheapest.empty()) std::printf("No peer was measured, so there are no ratios.\n");
    }
    // Which plug-in each module file turned out to hold, as it names itself.
    std::vector<const testhost::Module*> listed;
    // Several rows and sizes share a module, so each is printed only at its first instance. A
    // module without any instance is not listed, as the name comes from one.
    for (const Measured& m : all) {
        const Row& row = lineup.rows[m.row];
        if (std::find(listed.begin(), listed.end(), row.module) != listed.end()) continue;
        listed.push_back(row.module);
        std::printf("%s: \"%s\" from %s.\n", row.peer ? "Peer" : "Module",
                    m.subject->effectName().c_str(), row.module->path().c_str());
    }
    if (!instructions.empty()) {
        std::printf("Instructions per stereo frame from callgrind, processReplacing only.\n");
    }
}

}  // namespace
}  // namespace peerbench

int main(int argc, char** argv) {
    using namespace peerbench;
    const Options options = parseOptions(argc, argv);
    // Only a note; the run goes on with the rounds asked for. Counting mode takes no medians and
    // is left out.
    if (!options.instructions && options.rounds < 11) {
        std::fprintf(stderr, "note: %d rounds; medians want at least 11\n", options.rounds);
    }
    // Read before any module is opened, so code in a module cannot have altered it yet. Every
    // instance is created with this same mode.
    const zor::FpControlWord hostFpMode = zor::readFpControl();
    // Declared before the instances so that it is destroyed after them: the modules must stay
    // loaded while subjects made from them exist.
    const Lineup lineup(options);
    if (lineup.rows.empty()) {
        std::fprintf(stderr, "tarncomp_peer_bench: no module could be loaded\n");
        return 1;
    }
    const int32_t largestBlock = *std::max_element(options.blocks.begin(), options.blocks.end());
    // One source serves every instance, so all get the same input.
    const NoiseSource noise(static_cast<int64_t>(kSampleRate), largestBlock);
    std::vector<Measured> all = createInstances(lineup, options, noise, hostFpMode);
    if (all.empty()) {
        std::fprintf(stderr, "tarncomp_peer_bench: no instance could be created\n");
        return 1;
    }
    // Warming up comes before either kind of measurement, and its output shows whether an instance
    // does any work worth measuring.
    for (Measured& m : all) {
        m.subject->run(options.warmUpFrames);
        const float peak = m.subject->lastOutputPeak();
        // Written as a negated range so that NaN, which fails every comparison, also gets the
        // note. It then fails the silence test below and is reported as non-finite. The instance
        // is measured all the same.
        if (!(peak > 1e-4f && peak < 100.0f)) {
            std::fprintf(stderr, "note: %s at blocks of %d puts out %s; its figures mean little\n",
                         lineup.rows[m.row].label.c_str(), m.block,
                         peak <= 1e-4f ? "(near) silence" : "non-finite or huge samples");
        }
    }

    // Counting ends the run here: no timing and no table, and a file of instruction figures is not
    // read.
    if (options.instructions) return countInstructions(options, lineup, all);
    timeRounds(options, all);
    printTable(options, lineup, all, readInstructionFigures(options.instructionFigures));
    return 0;
}
