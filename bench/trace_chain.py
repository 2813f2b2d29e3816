#!/usr/bin/env python3
"""trace_chain.py BUILD_DIR [OUTPUT]

Writes the avx2fma kernel's feedback chain over one gain-computer period
(the gain computer and the eight compressFrame steps that follow it), as the
latency benchmark runs it, in the form llvm-mca reads: bench/chain-avx2fma.s
by default (OUTPUT "-" prints it).

The path is recorded, not reconstructed: gdb single-steps
BUILD_DIR/tarncomp_latency_bench through CoreRun<false>::run of the avx2fma
kernel after the warm-up, and the instruction addresses repeat with the
period of the gain computer. One period is kept, starting after the eighth
frame of the period before. From it are left out what is predicted and
never on the chain: branches, the compares, tests and flag reads that feed
them, and the integer bookkeeping before the gain computer's first vector
instruction (the phase and the loop's counting). A constant or a spilled
value that an arithmetic instruction reads from memory (an operand on %rip,
%rbp or %rsp) reads a register instead that nothing in the trace writes, or
only loads from memory do: the processor loads it ahead of time, but llvm-mca would add the load's latency
to the chain. Loads whose address comes from the chain (the tables) stay.

Needs gdb and objdump; x86-64 only.
"""

import collections
import os
import re
import subprocess
import sys
import tempfile

HEADER = """\
# The avx2fma kernel's feedback chain over eight core samples, as GCC compiles
# it (CoreRun<false>::run) and the latency benchmark's input takes it: the
# gain computer (Link, the level inside the knee), then eight compressFrame
# steps. Recorded by bench/trace_chain.py from the built benchmark; do not
# edit by hand. Branches, the compares feeding them and loop counting are
# left out: they are predicted and never on the chain. A constant or spilled
# value that an arithmetic instruction reads from memory reads {spare} here
# instead, a register that only loads from memory write, if anything does:
# the processor loads it ahead of time, but llvm-mca would add the load's
# latency to the chain.
# Table loads whose address comes from the chain stay.
# The floor: llvm-mca -mcpu=MODEL -iterations=100 bench/chain-avx2fma.s,
# total cycles / 800 (docs/speed.md).
"""

# Instructions that only steer the branches.
DROPPED = re.compile(
    r"^(j\w+|cmp\w*|test\w*|v?u?comis[sd]|set\w+|cmov\w+|(cs\s+)?nop\w*|xchg\s+%ax,%ax)\b")
# Pure loads and moves: their memory operands are not folded arithmetic.
LOADS = re.compile(r"^(v?mov\w*|vbroadcast\w*|vpbroadcast\w*|lea)\b")
FOLDED = re.compile(r"-?0x[0-9a-f]+\((%rip|%rbp|%rsp)\)|\((%rbp|%rsp)\)")
COMMENT = re.compile(r"\s+#.*$")


# The copy of CoreRun<false>::run the benchmark's spans take: one core, the
# mixer in its shadow, controls at rest (not gliding, no exact bypass).
BENCH_RUN = ("CoreRun<false>::run<", "MixInShadow<", "MixStage<(tarn::SpanPhase)0, false, false>")


def kernel_function(binary):
    """The start address of the avx2fma kernel's CoreRun<false>::run that
    the benchmark runs."""
    listing = subprocess.run(["objdump", "-d", "-C", "--no-show-raw-insn", binary],
                             check=True, capture_output=True, text=True).stdout
    for block in listing.split("\n\n"):
        head = block.lstrip().split("\n", 1)[0]
        if all(part in head for part in BENCH_RUN) and "vfmadd" in block:
            return int(head.split()[0], 16)
    sys.exit("trace_chain: no avx2fma CoreRun<false>::run in " + binary)


GDB_SCRIPT = """\
set pagination off
set confirm off
set disable-randomization on
python
import gdb
gdb.execute("starti", to_string=True)
maps = gdb.execute("info proc mappings", to_string=True)
base = min(int(line.split()[0], 16) for line in maps.splitlines()
           if line.strip().endswith("{binary}"))
stop = gdb.Breakpoint("*0x%x" % (base + {entry}))
stop.ignore_count = {warm_up}
gdb.execute("continue", to_string=True)
stop.enabled = False
arch = gdb.selected_frame().architecture()
with open("{out}", "w") as out:
    for _ in range({steps}):
        pc = int(gdb.parse_and_eval("$pc"))
        out.write("%x\\t%s\\n" % (pc - base, arch.disassemble(pc)[0]["asm"]))
        gdb.execute("stepi", to_string=True)
gdb.execute("kill", to_string=True)
end
quit
"""


def record(binary, entry, steps=12000, warm_up=300):
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "trace.gdb")
        out = os.path.join(work, "path.txt")
        with open(script, "w") as f:
            f.write(GDB_SCRIPT.format(binary=os.path.realpath(binary), entry=entry,
                                      warm_up=warm_up, steps=steps, out=out))
        subprocess.run(["gdb", "-q", "-batch", "-x", script, "--args", binary, "--rounds", "3"],
                       check=True, capture_output=True)
        with open(out) as f:
            return [tuple(line.rstrip("\n").split("\t", 1)) for line in f]


def one_period(path):
    """The instructions of one period, from the first after an eighth frame.

    The loop turns once a period: the mixer's Block work for the turn
    before (ymm registers only, and differing from turn to turn), then the
    gain computer and eight frame steps (xmm registers). A period is what a
    turn runs after the last of its mixer's Block work, found alike in two
    turns of the path."""
    pcs = [pc for pc, _ in path]
    counts = collections.Counter(pcs)
    frame_step = max(counts.values())
    bounds = [i for i in range(1, len(path))
              if counts[pcs[i - 1]] == frame_step and counts[pcs[i]] < frame_step]
    periods = []
    for a, b in zip(bounds, bounds[1:]):
        turn = path[a:b]
        mixer = [i for i, (_, text) in enumerate(turn) if "%ymm" in text]
        periods.append(turn[mixer[-1] + 1:] if mixer else turn)
    for period in periods:
        shape = [pc for pc, _ in period]
        period_counts = collections.Counter(shape)
        alike = sum(1 for other in periods if [pc for pc, _ in other] == shape)
        if alike >= 2 and sorted(set(period_counts.values())) == [1, 8]:
            return period, period_counts
    sys.exit("trace_chain: the recorded path has no repeating period")


def spare_register(lines):
    """A register that nothing in the trace writes, or that only loads from
    memory write (whose values do not wait for the chain either)."""
    writers = collections.defaultdict(list)
    for line in lines:
        operands = line.split(None, 1)[1] if " " in line else ""
        last = operands.rsplit(",", 1)[-1].strip()
        for n in re.findall(r"%[xy]mm(\d+)", last):
            writers[int(n)].append(line)
    for n in range(15, -1, -1):
        if all(LOADS.match(w) and "(" in w.split(",")[0] for w in writers[n]):
            return "%%xmm%d" % n
    sys.exit("trace_chain: no register is free of the chain")


def chain(period, counts):
    kept = []
    begun = False
    for pc, text in period:
        text = COMMENT.sub("", text).strip()
        text = re.sub(r"\s+", " ", text, count=1)
        if DROPPED.match(text):
            continue
        if not begun:
            if "%xmm" not in text and "%ymm" not in text:
                continue  # the phase and the loop's counting
            begun = True
        if counts[pc] == 8 and re.match(r"^(add|inc|sub|lea)\b", text) and "%xmm" not in text:
            continue  # the frame loop's counter
        kept.append(text)
    spare = spare_register(kept)
    out = []
    tables = set()
    slots = {}
    for text in kept:
        if not LOADS.match(text) and FOLDED.search(text):
            text = FOLDED.sub(spare, text, count=1)
        text = re.sub(r"-?0x[0-9a-f]+\(%rip\)", "0x0(%rip)", text)
        table = re.match(r"^lea 0x0\(%rip\),%(\w+)$", text)
        if table:
            tables.add(table.group(1))
        if not text.startswith("lea "):  # an address computed, not an access
            text = POINTER.sub(lambda m: scratch_slot(m, tables, slots), text)
        out.append(text)
    return out, spare


# A memory operand through a general register.
POINTER = re.compile(r"(-?0x[0-9a-f]+)?\(%(\w+)(,%\w+,\d)?\)")


def scratch_slot(match, tables, slots):
    """The replay's stand-in for a memory operand: the stack's slots and the
    logarithm's tables (a register the period points at a table) stay; the
    core's input and output arrays, whose pointers and index the loop keeps
    in whatever registers it likes, become a slot of their own off rbp,
    which chain_replay.S points into its scratch."""
    base = match.group(2)
    if base in ("rip", "rbp") or base in tables:
        return match.group(0)
    key = match.group(0)
    if key not in slots:
        slots[key] = "0x%x(%%rbp)" % (0x100 + 0x10 * len(slots))
    return slots[key]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = sys.argv[1]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[2] if len(sys.argv) == 3 else os.path.join(root, "bench", "chain-avx2fma.s")
    binary = os.path.join(build, "tarncomp_latency_bench")
    if not os.access(binary, os.X_OK):
        sys.exit("trace_chain: no %s (configure with -DTARNCOMP_BUILD_BENCHMARKS=ON)" % binary)
    path = record(binary, kernel_function(binary))
    period, counts = one_period(path)
    lines, spare = chain(period, counts)
    text = HEADER.format(spare=spare) + "\n".join(lines) + "\n"
    if output == "-":
        sys.stdout.write(text)
        return
    # Written beside the old trace and moved over it whole.
    with tempfile.NamedTemporaryFile("w", dir=os.path.dirname(os.path.abspath(output)),
                                     delete=False) as f:
        f.write(text)
    os.replace(f.name, output)


if __name__ == "__main__":
    main()
