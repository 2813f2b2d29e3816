#!/usr/bin/env python3
"""check-docs.py [FILE.md...]

Checks the documentation (README.md and docs/*.md, or the files given)
against the tree it describes, so that a renamed file, heading, script or
option cannot leave a reader with a dead end:

- every relative link and image names a file or folder that exists;
- every anchor (#name, alone or after a path to a .md file) names a heading
  of that file, as the heading's anchor is made on a forge (lower case,
  punctuation dropped, blanks turned into hyphens, -1, -2 ... for repeats);
- every command shown, in a shell code block or in inline code, that runs a
  script of the tree exists and is executable, and every long option shown
  with it (--name) appears in the script, or, for a script whose usage line
  passes "PROGRAM options" on, in that program's sources;
- every command that runs a program the build makes (build/NAME,
  build-bench/NAME, tarncomp-render) names a program some CMakeLists.txt
  declares, and each long option shown with it appears in the sources of
  the folder that declares it (where its usage text is);
- cmake commands name only -D variables, --target targets and --component
  components that the build declares;
- every path into the source tree shown in inline code exists (a part
  written as a placeholder, such as NAME or <target>, ends what is checked).

Web addresses are not fetched. Prints each problem as FILE:LINE: message
and exits 1 if there is any, 0 otherwise.
"""

import glob
import os
import re
import shlex
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# Folders of the source tree; build trees, outputs and hidden folders are not.
SOURCE_DIRS = {
    entry
    for entry in os.listdir(ROOT)
    if os.path.isdir(os.path.join(ROOT, entry))
    and not entry.startswith(("build", "out", "demo", ".git"))
}
# Build trees and outputs, which are no part of the source tree.
BUILD_DIR_PREFIXES = ("build/", "build-", "out/")
# Words that run the command after them.
WRAPPERS = {"sudo", "env", "exec", "time", "nice"}
PLACEHOLDER = re.compile(r"[<>*{}$\[\]|]|^[A-Z][A-Z0-9_]*(\.[a-z0-9]+)?$|\.\.\.")

problems = []
checked = {"links": 0, "commands": 0, "paths": 0}


def problem(where, message):
    problems.append(f"{where}: {message}")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as handle:
        return handle.read()


# --- what the build declares ------------------------------------------------

CMAKE_FILES = [
    path
    for path in glob.glob(os.path.join(ROOT, "**", "CMakeLists.txt"), recursive=True)
    + glob.glob(os.path.join(ROOT, "**", "*.cmake"), recursive=True)
    if not os.path.relpath(path, ROOT).startswith(BUILD_DIR_PREFIXES)
]
CMAKE_TEXT = {path: read(path) for path in CMAKE_FILES}


def cmake_declares(pattern):
    return any(re.search(pattern, text) for text in CMAKE_TEXT.values())


def program_folder(name):
    """The folder whose CMakeLists.txt declares the executable NAME, or None."""
    pattern = r"add_executable\(\s*" + re.escape(name) + r"[\s)]"
    for path, text in CMAKE_TEXT.items():
        if re.search(pattern, text):
            return os.path.dirname(path)
    return None


def folder_text(folder):
    texts = []
    for dirpath, _, files in os.walk(folder):
        for name in files:
            if name.endswith((".cpp", ".h", ".hpp", ".c", ".txt", ".sh")):
                texts.append(read(os.path.join(dirpath, name)))
    return "\n".join(texts)


# --- headings and their anchors ---------------------------------------------

anchor_cache = {}


def slug(heading):
    text = re.sub(r"`([^`]*)`", r"\1", heading.strip().lower())
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    if path not in anchor_cache:
        found = set()
        counts = {}
        fenced = False
        for line in read(path).splitlines():
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            match = None if fenced else re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
            if match:
                base = slug(match.group(1))
                number = counts.get(base, 0)
                counts[base] = number + 1
                found.add(base if number == 0 else f"{base}-{number}")
        for match in re.finditer(r'<a\s+(?:name|id)="([^"]+)"', read(path)):
            found.add(match.group(1))
        anchor_cache[path] = found
    return anchor_cache[path]


# --- links ------------------------------------------------------------------

LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")


def check_link(doc, where, target):
    if re.match(r"^[a-z][a-z0-9+.-]*:", target):  # http:, https:, mailto: ...
        return
    checked["links"] += 1
    path_part, _, anchor = target.partition("#")
    if path_part:
        path = os.path.normpath(os.path.join(os.path.dirname(doc), path_part))
        if not os.path.exists(path):
            problem(where, f"link to {target}: {os.path.relpath(path, ROOT)} does not exist")
            return
    else:
        path = doc
    if anchor:
        if not path.endswith(".md") or os.path.isdir(path):
            problem(where, f"link to {target}: an anchor into a file that is not markdown")
        elif anchor not in anchors(path):
            problem(where, f"link to {target}: no heading with the anchor #{anchor} in "
                    f"{os.path.relpath(path, ROOT)}")


# --- commands ---------------------------------------------------------------


def simple_commands(line):
    """The simple commands of a shell line, each a list of words."""
    lexer = shlex.shlex(line, posix=True, punctuation_chars=True)
    lexer.whitespace_split = True
    lexer.commenters = "#"
    try:
        words = list(lexer)
    except ValueError:  # an unbalanced quote: not a shell line
        return []
    commands, current = [], []
    for word in words:
        if word and set(word) <= set("|&;()<>"):
            commands.append(current)
            current = []
        else:
            current.append(word)
    commands.append(current)
    return [command for command in commands if command]


def long_options(words):
    found = []
    for word in words:
        word = word.strip("[]")
        match = re.match(r"^(--[A-Za-z0-9][A-Za-z0-9_-]*)", word)
        if match:
            found.append(match.group(1))
    return found


def check_cmake(where, words):
    index = 0
    while index < len(words):
        word = words[index]
        if word.startswith("-D"):
            name = (word[2:] or (words[index + 1] if index + 1 < len(words) else "")).split("=")[0]
            name = name.split(":")[0]
            if not name.startswith("CMAKE_") and not cmake_declares(
                r"(option|set)\(\s*" + re.escape(name) + r"\b"
            ):
                problem(where, f"cmake -D{name}: the build declares no such option or variable")
        elif word == "--target":
            index += 1
            while index < len(words) and not words[index].startswith("-"):
                target = words[index]
                if not cmake_declares(
                    r"add_(executable|library|custom_target)\(\s*" + re.escape(target) + r"[\s)]"
                ):
                    problem(where, f"cmake --target {target}: the build declares no such target")
                index += 1
            continue
        elif word == "--component" and index + 1 < len(words):
            component = words[index + 1]
            if not cmake_declares(r"COMPONENT\s+" + re.escape(component) + r"\b"):
                problem(where, f"cmake --component {component}: no install rule has it")
        index += 1


def check_options(where, command, options, text, also=None):
    for option in options:
        # The whole option, not the start of a longer one (--long in --longer).
        shown = re.compile(re.escape(option) + r"(?![A-Za-z0-9_-])")
        if shown.search(text) or (also is not None and shown.search(also)):
            continue
        problem(where, f"{command}: the option {option} appears nowhere in its usage or source")


def check_program(where, name, shown_as, options):
    folder = program_folder(name)
    if folder is None:
        problem(where, f"{shown_as}: the build makes no program {name}")
        return
    # GoogleTest's own options are the test programs' too.
    if name.endswith("_tests"):
        options = [option for option in options if not option.startswith("--gtest_")]
    check_options(where, shown_as, options, folder_text(folder))


def check_command(where, words):
    while words and (re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]) or words[0] in WRAPPERS):
        words = words[1:]
    if not words:
        return
    command, arguments = words[0], words[1:]
    options = long_options(arguments)
    if command == "cmake":
        checked["commands"] += 1
        check_cmake(where, arguments)
        return
    if command == "tarncomp-render":
        checked["commands"] += 1
        check_program(where, command, command, options)
        return
    relative = re.sub(r"^(\./|\.\./)+", "", command)
    if re.match(r"^build[^/]*/[^/.]+$", relative):
        checked["commands"] += 1
        check_program(where, os.path.basename(relative), command, options)
        return
    if relative.split("/")[0] not in SOURCE_DIRS or "/" not in relative:
        return  # a tool of the system, not of this tree
    checked["commands"] += 1
    path = os.path.join(ROOT, relative)
    if not os.path.isfile(path):
        problem(where, f"{command}: no such file")
        return
    if not os.access(path, os.X_OK):
        problem(where, f"{command}: not executable")
        return
    text = read(path)
    # A script whose usage says "[PROGRAM options...]" hands those on.
    passed_on = re.search(r"\[(\w[\w-]*) options", text)
    also = None
    if passed_on and program_folder(passed_on.group(1)):
        also = folder_text(program_folder(passed_on.group(1)))
    check_options(where, command, options, text, also)


def check_source_path(where, span):
    if " " in span or "/" not in span or span.startswith(("/", "~", "-")):
        return
    parts = span.rstrip("/").split("/")
    if parts[0] not in SOURCE_DIRS:
        return
    parts_checked = []
    for part in parts:
        if not part or PLACEHOLDER.search(part):
            break
        parts_checked.append(part)
    if len(parts_checked) < 2 and len(parts_checked) < len(parts):
        return  # only a top folder before the placeholder: nothing to check
    checked["paths"] += 1
    path = os.path.join(ROOT, *parts_checked)
    if not os.path.exists(path):
        problem(where, f"`{span}`: {'/'.join(parts_checked)} does not exist")


# --- one file -----------------------------------------------------------------


def looks_like_command(span):
    first = span.split()[0] if span.split() else ""
    return first == "cmake" or first == "tarncomp-render" or (
        "/" in first and first.split("/")[0].lstrip("./") != "" and " " in span
    )


def check_file(doc):
    name = os.path.relpath(doc, ROOT)
    fenced = None
    pending = ""
    in_comment = False
    for number, line in enumerate(read(doc).splitlines(), 1):
        where = f"{name}:{number}"
        fence = re.match(r"^\s*(```+|~~~+)\s*(\w*)", line)
        if fence:
            fenced = None if fenced is not None else fence.group(2) or "text"
            continue
        if fenced is not None:
            if fenced in ("sh", "bash", "shell", "console"):
                pending += line
                if pending.endswith("\\"):
                    pending = pending[:-1] + " "
                    continue
                for words in simple_commands(pending):
                    check_command(where, words)
                pending = ""
            continue
        # HTML comments are notes for the writers, not for readers.
        if in_comment:
            if "-->" not in line:
                continue
            line = line.split("-->", 1)[1]
            in_comment = False
        line = re.sub(r"<!--.*?-->", "", line)
        if "<!--" in line:
            line = line.split("<!--", 1)[0]
            in_comment = True
        spans = re.findall(r"`([^`]+)`", line)
        for span in spans:
            if looks_like_command(span):
                for words in simple_commands(span):
                    check_command(where, words)
            check_source_path(where, span.split()[0] if span.split() else span)
        prose = re.sub(r"`[^`]*`", lambda match: "x" * len(match.group(0)), line)
        for match in LINK.finditer(prose):
            check_link(doc, where, match.group(1))


def main(arguments):
    docs = arguments or [os.path.join(ROOT, "README.md")] + sorted(
        glob.glob(os.path.join(ROOT, "docs", "**", "*.md"), recursive=True)
    )
    for doc in docs:
        if not os.path.isfile(doc):
            problem(doc, "no such file")
            continue
        check_file(os.path.realpath(doc))
    for line in problems:
        print(line)
    if problems:
        print(f"check-docs: {len(problems)} problem(s) in {len(docs)} file(s)")
        return 1
    print(
        f"check-docs: {len(docs)} files, {checked['links']} links, {checked['commands']} commands "
        f"of the tree and {checked['paths']} source paths: all there"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
