#!/usr/bin/env python3
"""Checks what Windows reads of a built executable before it runs: the manifest, the
version record, the security flags of the optional header, the imported DLLs, for
the programs that carry one the first icon, and with --signed (a build given a
certificate) that an Authenticode certificate table ends the file. A signed file
passes every other check as the unsigned one does; the signature's cryptography is
osslsigncode verify's to check.

    check_program.py EXE --level LEVEL --version X.Y.Z --file-name NAME [--gui] [--icon ICO] [--signed]

Prints one line for each fault, naming the executable, and exits with 1 if there was one.
"""
import argparse
import struct
import sys
import xml.etree.ElementTree as ElementTree

import pefile

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"

SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}

# The DLLs that are KnownDLLs on every Windows from 7 to 11: the loader maps them from
# the system folder whatever the search order. An executable's imports are loaded
# before WinMain can limit the search, so a DLL outside this list would be looked
# for in the executable's folder first.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll", "imagehlp.dll",
    "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll",
    "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}

RT_ICON = pefile.RESOURCE_TYPE["RT_ICON"]
RT_GROUP_ICON = pefile.RESOURCE_TYPE["RT_GROUP_ICON"]
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1


def resource_leaves(pe, type_id):
    """(name or id, bytes) of every resource of one type, in the directory's order."""
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return []
    leaves = []
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != type_id:
            continue
        for entry in kind.directory.entries:
            key = str(entry.name) if entry.name is not None else entry.id
            for language in entry.directory.entries:
                data = language.data.struct
                leaves.append((key, pe.get_data(data.OffsetToData, data.Size)))
    return leaves


def manifest_faults(pe, level):
    manifests = resource_leaves(pe, RT_MANIFEST)
    if [key for key, _ in manifests] != [CREATEPROCESS_MANIFEST_RESOURCE_ID]:
        return [f"expected one manifest with id 1, found {[key for key, _ in manifests]}"]
    try:
        root = ElementTree.fromstring(manifests[0][1])
    except ElementTree.ParseError as error:
        return [f"the manifest is not well-formed XML: {error}"]
    faults = []
    if root.tag != ASM_V1 + "assembly":
        faults.append(f"the manifest's root is {root.tag}, not an assembly")
    levels = [element.get("level") for element in root.iter(ASM_V3 + "requestedExecutionLevel")]
    if levels != [level]:
        faults.append(f"requested execution level {levels}, expected ['{level}']")
    systems = [element.get("Id", "").lower() for element in root.iter(COMPATIBILITY + "supportedOS")]
    if sorted(systems) != sorted(SUPPORTED_OS):
        missing = [name for guid, name in SUPPORTED_OS.items() if guid not in systems]
        faults.append(f"supportedOS ids {systems}; missing: {missing}")
    for element in root.iter():
        name = element.tag.split("}")[-1]
        if name in ("dpiAware", "dpiAwareness"):
            faults.append(f"the manifest declares {name}; the programs stay DPI-unaware")
        if name == "assemblyIdentity" and "common-controls" in (element.get("name") or "").lower():
            faults.append("the manifest depends on the common controls version 6")
    return faults


def version_faults(pe, version, file_name):
    parts = [int(part) for part in version.split(".")] + [0]
    packed = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return ["no version record"]
    fixed = pe.VS_FIXEDFILEINFO[0]
    faults = []
    for what, found in (("file", (fixed.FileVersionMS, fixed.FileVersionLS)),
                        ("product", (fixed.ProductVersionMS, fixed.ProductVersionLS))):
        if found != packed:
            faults.append(f"fixed {what} version {found[0] >> 16}.{found[0] & 0xFFFF}."
                          f"{found[1] >> 16}.{found[1] & 0xFFFF}, expected {version}.0")
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({key.decode(): value.decode() for key, value in table.entries.items()})
    expected = {"ProductName": "Quillmark", "FileVersion": version, "ProductVersion": version,
                "OriginalFilename": file_name}
    for key, value in expected.items():
        if strings.get(key) != value:
            faults.append(f"version string {key} is {strings.get(key)!r}, expected {value!r}")
    for key in ("CompanyName", "FileDescription"):
        if not strings.get(key):
            faults.append(f"version string {key} is missing")
    return faults


def header_faults(pe, gui):
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    wanted = ["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"]
    if gui:
        wanted.append("IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE")
    faults = [f"DllCharacteristics {flags:#06x} lacks {name}"
              for name in wanted if not flags & pefile.DLL_CHARACTERISTICS[name]]
    # DYNAMIC_BASE means nothing when the linker dropped the relocations.
    relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"] \
            or relocations.Size == 0:
        faults.append("no base relocations: the executable cannot be moved by ASLR")
    return faults


def import_faults(pe):
    imported = [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    imported += [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    if not imported:
        return ["no import table"]
    return [f"imports {name}, which is not a known system DLL" for name in imported if name not in KNOWN_DLLS]


def icon_file_images(path):
    """The images of an .ico file, in its order."""
    with open(path, "rb") as file:
        data = file.read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        raise ValueError(f"{path} is not an icon file")
    images = []
    for index in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * index + 8)
        images.append(data[offset:offset + size])
    return images


def icon_faults(pe, icon_path):
    groups = resource_leaves(pe, RT_GROUP_ICON)
    if not groups:
        return ["no icon"]
    group = groups[0][1]
    count = struct.unpack_from("<H", group, 4)[0]
    icons = dict(resource_leaves(pe, RT_ICON))
    ids = [struct.unpack_from("<H", group, 6 + 14 * index + 12)[0] for index in range(count)]
    images = [icons.get(icon_id) for icon_id in ids]
    if images != icon_file_images(icon_path):
        return [f"the first icon ({groups[0][0]}) is not the program icon {icon_path}"]
    return []


WIN_CERT_TYPE_PKCS_SIGNED_DATA = 2


def signature_faults(pe, path):
    table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    with open(path, "rb") as file:
        data = file.read()
    if table.Size == 0:
        return ["not signed: the security directory names no certificate table"]
    if table.VirtualAddress + table.Size != len(data):
        return [f"the certificate table ({table.Size} bytes at {table.VirtualAddress}) does not end the file"]
    _, _, kind = struct.unpack_from("<IHH", data, table.VirtualAddress)
    if kind != WIN_CERT_TYPE_PKCS_SIGNED_DATA:
        return [f"the certificate table holds an entry of type {kind}, not PKCS#7 signed data"]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("executable")
    parser.add_argument("--level", required=True, choices=["requireAdministrator", "asInvoker"])
    parser.add_argument("--version", required=True)
    parser.add_argument("--file-name", required=True)
    parser.add_argument("--gui", action="store_true")
    parser.add_argument("--icon")
    parser.add_argument("--signed", action="store_true")
    arguments = parser.parse_args()

    pe = pefile.PE(arguments.executable)
    faults = manifest_faults(pe, arguments.level)
    faults += version_faults(pe, arguments.version, arguments.file_name)
    faults += header_faults(pe, arguments.gui)
    faults += import_faults(pe)
    if arguments.icon:
        faults += icon_faults(pe, arguments.icon)
    if arguments.signed:
        faults += signature_faults(pe, arguments.executable)
    for fault in faults:
        print(f"{arguments.executable}: {fault}")
    if not faults:
        checked = "manifest, version, flags, imports" + (", icon" if arguments.icon else "") + \
            (", signature" if arguments.signed else "")
        print(f"{arguments.executable}: {checked} as expected")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
