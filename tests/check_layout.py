"""The layout keeps its rooms apart: each folder of the program's code includes only the folders it
may use, so that no two include each other, directly or round a circle, and neither the window's
code nor a reader's includes the other's; and the programs link only what their process needs: the
window no PNG, zlib or TLS library of its own, the reader no Qt GUI.

  check_layout.py includes SOURCE_DIR
  check_layout.py libraries WINDOW_PROGRAM READER_PROGRAM
"""
import pathlib
import re
import subprocess
import sys

# Each folder, with the folders it may include beside its own; the deepest folder that holds a file
# is the file's. Tests, their helpers and the benchmarks may include anything.
MAY_INCLUDE = {
    "platform": [],
    "ipc": ["platform"],
    "sandbox": ["platform"],
    "net": ["platform"],
    "keeper": ["ipc", "sandbox", "platform"],
    "opener": ["platform"],
    "reader/http": ["net", "ipc", "platform"],
    "reader/png": ["ipc", "platform"],
    "reader": ["reader/http", "reader/png", "net", "ipc", "sandbox", "platform"],
    "window/links": ["keeper", "ipc", "net", "sandbox", "platform"],
    "window/vcl": ["window/links", "ipc", "platform"],
    "window": ["window/vcl", "window/links", "keeper", "opener", "net", "ipc", "sandbox", "platform"],
    "tools/demo_server": ["platform"],
    "tools/desktop": [],
    "tools": ["tools/demo_server", "window", "window/vcl", "window/links", "platform"],
}
UNCHECKED = ("tests", "testing", "bench")

# What a program's process must not link: the window parses nothing a server sends, the reader
# shows nothing.
NOT_LINKED = {
    "window": ("libpng", "libz.", "libssl", "libcrypto"),
    "reader": ("libQt6Gui", "libQt6Widgets"),
}


def folder_of(path):
    parts = pathlib.PurePosixPath(path).parts[:-1]
    for depth in range(len(parts), 0, -1):
        candidate = "/".join(parts[:depth])
        if candidate in MAY_INCLUDE:
            return candidate
    return None


def check_includes(root):
    faults = []
    files = subprocess.check_output(["git", "ls-files", "*.cpp", "*.h"], cwd=root, text=True).split()
    for path in files:
        if path.startswith(UNCHECKED):
            continue
        folder = folder_of(path)
        if folder is None:
            faults.append(f"{path}: in no folder of the layout")
            continue
        for line in (pathlib.Path(root) / path).read_text().splitlines():
            match = re.match(r'#include "(.+)"', line)
            if not match:
                continue
            included = folder_of(match.group(1))
            if included != folder and included not in MAY_INCLUDE[folder]:
                faults.append(f"{path}: {folder}/ includes {match.group(1)}")
    return faults


def check_libraries(window, reader):
    faults = []
    for process, program in (("window", window), ("reader", reader)):
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]",
                            subprocess.check_output(["readelf", "-d", program], text=True))
        for library in needed:
            if library.startswith(NOT_LINKED[process]):
                faults.append(f"{program}: the {process}'s program links {library}")
    return faults


def main():
    faults = check_includes(sys.argv[2]) if sys.argv[1] == "includes" else check_libraries(sys.argv[2], sys.argv[3])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
