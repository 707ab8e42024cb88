#!/usr/bin/env python3
"""Checks that the folders of src/ include only their own headers and those of the
folders below them. Prints each offending include (file, line, include, why) and exits 1
when there is one; exits 0 when the layering holds.

    check_layering.py SRC_DIR
"""
import pathlib
import re
import sys

# Each folder and the folders it may include besides its own. Lower layers first:
# platform <- base <- service, media, presentation, uitoolkit <- room, screens,
# devicetest <- app. The screens may use the room controller's interfaces; the room
# controller knows no screen.
MIDDLE = {"service", "media", "presentation", "uitoolkit"}
ALLOWED = {
    "platform": set(),
    "base": {"platform"},
    # The media stages report through the service's event handler lists; the
    # presentation manager downloads through the service client.
    "service": {"platform", "base"},
    "media": {"platform", "base", "service"},
    "presentation": {"platform", "base", "service"},
    "uitoolkit": {"platform", "base", "media"},
    "room": {"platform", "base"} | MIDDLE,
    "screens": {"platform", "base", "room"} | MIDDLE,
    "devicetest": {"platform", "base", "screens"} | MIDDLE,
    "app": {"platform", "base", "room", "screens", "devicetest"} | MIDDLE,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def offences(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp", ".c", ".hpp"}:
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in ALLOWED:
            yield f"{path.relative_to(src)}: folder '{folder}' has no place in the layering"
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue
            target = match.group(1).split("/")[0]
            if target == folder or target not in ALLOWED:
                continue
            if target not in ALLOWED[folder]:
                yield (f"{path.relative_to(src)}:{number}: includes \"{match.group(1)}\": "
                       f"'{folder}' may not include '{target}'")


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = list(offences(pathlib.Path(sys.argv[1])))
    for offence in found:
        print(offence)
    if found:
        print(f"{len(found)} include(s) break the layering")
        return 1
    print("layering holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
