#!/usr/bin/env python3
"""Checks that the folders of src/ include only their own headers and those of the
folders below them, and that the rooms of src/media do the same among themselves. Prints each offending include (file, line, include, why) and exits 1
when there is one; exits 0 when the layering holds.

    check_layering.py SRC_DIR
"""
import pathlib
import re
import sys

# Each folder and the folders it may include besides its own. Lower layers first:
# platform <- base <- service, media, presentation, uitoolkit <- room, screens,
# devicetest <- app. The screens may use the room controller's interfaces; the room
# controller knows no screen; the media stages and the presentation manager report
# through the handler lists of base.
MIDDLE = {"service", "media", "presentation", "uitoolkit"}
ALLOWED = {
    "platform": set(),
    "base": {"platform"},
    "service": {"platform", "base"},
    "media": {"platform", "base"},
    # The presentation manager downloads through the service client.
    "presentation": {"platform", "base", "service"},
    "uitoolkit": {"platform", "base", "media"},
    "room": {"platform", "base"} | MIDDLE,
    "screens": {"platform", "base", "room"} | MIDDLE,
    "devicetest": {"platform", "base", "screens"} | MIDDLE,
    "app": {"platform", "base", "room", "screens", "devicetest"} | MIDDLE,
}

# The rooms of src/media and the rooms each may include besides its own: the stage
# framework at the bottom; the sources, the audio processing, the picture work and the
# publisher on it; the codecs use the picture work (the H.264 stage's colour
# conversion). Files directly in src/media (the chain's wiring) may include every room.
MEDIA_ROOMS = {
    "stage": set(),
    "capture": {"stage"},
    "audio": {"stage"},
    "video": {"stage"},
    "publish": {"stage"},
    "codec": {"stage", "video"},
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
            parts = match.group(1).split("/")
            target = parts[0]
            if target == folder == "media":
                yield from media_room_offence(path.relative_to(src), number, match.group(1))
                continue
            if target == folder or target not in ALLOWED:
                continue
            if target not in ALLOWED[folder]:
                yield (f"{path.relative_to(src)}:{number}: includes \"{match.group(1)}\": "
                       f"'{folder}' may not include '{target}'")


def media_room_offence(relative: pathlib.Path, number: int, include: str):
    parts = relative.parts
    if len(parts) < 3:
        return  # the chain's wiring, directly in src/media
    room = parts[1]
    target = include.split("/")
    if room not in MEDIA_ROOMS:
        yield f"{relative}: media room '{room}' has no place in the layering"
        return
    if len(target) < 3:
        yield (f"{relative}:{number}: includes \"{include}\": "
               f"media room '{room}' may not include the chain's wiring")
        return
    if target[1] != room and target[1] not in MEDIA_ROOMS[room]:
        yield (f"{relative}:{number}: includes \"{include}\": "
               f"media room '{room}' may not include '{target[1]}'")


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
