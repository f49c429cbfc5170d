"""Puts the installer's parts into the engine image as resources, in a new last section."""
from dataclasses import dataclass
from typing import Optional, Tuple

from . import version_info
from .errors import PackError
from .pe_image import DIR_RESOURCE, PeImage
from .resource_tree import ResourceTable

SECTION_NAME = b".rsrc2"
SECTION_CHARACTERISTICS = 0x40000040  # initialized data | readable
# The section starts on a page of the file: a loader maps such a section straight from the file,
# where one at another offset is read whole into private memory at start-up (Wine does that), so
# the payload would cost its full size in every installer process before a line of script runs.
SECTION_FILE_ALIGNMENT = 4096
RT_VERSION = 16
VERSION_ID = 1
LUA_TYPE = "LUA"
CONFIG_NAME = "GLOBAL_VAR.LUAC"
SCRIPT_NAME = "INSTSCRIPT.LUAC"
UNINSTALL_SCRIPT_NAME = "UNINSTSCRIPT.LUAC"
SKIN_TYPE, SKIN_ID = "ZIP", 249
PAYLOAD_TYPE, PAYLOAD_NAME = "_7Z", "APP.7Z"


@dataclass
class Parts:
    config: bytes
    script: bytes
    uninstall_script: Optional[bytes] = None
    payload: Optional[bytes] = None  # already byte-swapped
    skin: Optional[bytes] = None
    version: Optional[Tuple[int, int, int, int]] = None


def _previous_pack_section(image: PeImage):
    """The section an earlier vellpack run added, when the image is such an output: it holds
    only the resource tree, which is rebuilt whole, so its place can be reused."""
    last = image.sections[-1]
    if last.name == SECTION_NAME and image.directory(DIR_RESOURCE)[0] == last.virtual_address:
        return last
    return None


def build_installer(engine: bytes, parts: Parts, label: str = "engine") -> bytes:
    image = PeImage(engine, label)
    table = ResourceTable.from_image(image)
    table.put(LUA_TYPE, CONFIG_NAME, parts.config)
    table.put(LUA_TYPE, SCRIPT_NAME, parts.script)
    if parts.uninstall_script is not None:
        table.put(LUA_TYPE, UNINSTALL_SCRIPT_NAME, parts.uninstall_script)
    if parts.payload is not None:
        table.put(PAYLOAD_TYPE, PAYLOAD_NAME, parts.payload)
    if parts.skin is not None:
        table.put(SKIN_TYPE, SKIN_ID, parts.skin)
    if parts.version is not None:
        versions = table.languages(RT_VERSION, VERSION_ID)
        if not versions:
            raise PackError(f"{label}: has no version resource (type 16, id 1) for --version to change")
        for resource in versions.values():
            resource.data = version_info.set_version(resource.data, parts.version)
    return image.with_last_section(SECTION_NAME, SECTION_CHARACTERISTICS, table.build,
                                   replaces=_previous_pack_section(image),
                                   raw_alignment=SECTION_FILE_ALIGNMENT)
