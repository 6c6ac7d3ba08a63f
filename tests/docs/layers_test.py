#!/usr/bin/env python3
"""Checks the #include lines of src/ against the layers.

A file may include from its own layer and the layers below it, never from
one above; Qt headers appear only in gui/qt/, Windows headers only in
platform/win32/ and gui/win32/; the window layer (gui/) includes neither front
end, and the two front ends do not include each other.
"""
import pathlib
import re
import sys

# Lowest first: each layer may include itself and those before it, as
# docs/architecture.md draws them and src/CMakeLists.txt links them:
#   platform <- base <- {table, image} <- {report, prepare} <- {cli, gui}
LAYERS = ["platform", "base", "table", "image", "report", "prepare", "cli", "gui"]
# Layers beside each other: neither includes the other.
SIBLINGS = {pair for a, b in [("table", "image"), ("report", "prepare"), ("cli", "gui")]
            for pair in ((a, b), (b, a))}
FRONT_ENDS = ["gui/qt", "gui/win32"]
WINDOWS_HEADERS = re.compile(
    r"^(windows|winbase|winuser|wingdi|winreg|winerror|shlobj|shobjidl|shellapi|shlwapi|"
    r"commctrl|commdlg|objbase|ole2|knownfolders|psapi|dbghelp|io|direct|process|tchar|"
    r"windowsx|dwmapi|uxtheme)\.h$",
    re.IGNORECASE)
QT_HEADER = re.compile(r"^(Q[A-Z]\w*|Qt\w*/.*|q\w+\.h)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(relative):
    parts = relative.parts
    if parts[0] in ("gui", "platform") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def layer_of(folder):
    return folder.split("/")[0]


def problems(source_root):
    found = []
    for path in sorted(source_root.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in") or not path.is_file():
            continue
        relative = path.relative_to(source_root)
        folder = folder_of(relative)
        layer = layer_of(folder)
        if layer not in LAYERS:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, name = match.groups()
            where = f"{relative}:{number}: {name}"
            if quote == '"':
                target = pathlib.PurePosixPath(name)
                target_folder = folder_of(target) if len(target.parts) > 1 else folder
                target_layer = layer_of(target_folder)
                if target_layer not in LAYERS:
                    continue  # generated headers beside the sources
                if LAYERS.index(target_layer) > LAYERS.index(layer) or \
                        (layer, target_layer) in SIBLINGS:
                    found.append(f"{where}: {layer} may not include {target_layer}")
                if target_folder in FRONT_ENDS and target_folder != folder:
                    found.append(f"{where}: only {target_folder} includes its own headers")
            else:
                if WINDOWS_HEADERS.match(name) and folder not in ("platform/win32", "gui/win32"):
                    found.append(f"{where}: Windows headers belong in platform/win32 or gui/win32")
                if QT_HEADER.match(name) and folder != "gui/qt":
                    found.append(f"{where}: Qt headers belong in gui/qt")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    found = problems(root)
    for problem in found:
        print(problem)
    if found:
        print(f"{len(found)} include(s) against the layers")
        return 1
    print("Every include follows the layers.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
