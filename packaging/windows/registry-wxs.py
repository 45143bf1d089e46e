#!/usr/bin/env python3
"""Turns what regsvr32 wrote into the installer's own registry table.

Usage: registry-wxs.py BEFORE.reg PLAIN.reg BLANK.reg PLAIN_DLL BLANK_DLL BITS > registry.wxi

BEFORE.reg is the whole registry (regedit /E) before registering; PLAIN.reg after
`regsvr32 PLAIN_DLL` (a folder without a blank), BLANK.reg after `regsvr32 BLANK_DLL`
(a folder with one). Every key and value the library
added becomes a RegistryValue: the library's path becomes [#QuorvelDll], its folder
[INSTALLDIR]. A value that holds the short path when the folder has a blank is written
by two components, ServerPathShort and ServerPathLong (make-msi.sh gives them their
conditions on INSTALLDIR, which wixl cannot).
"""
import sys
import uuid

# The classes root and the current user's Office keys, as regsvr32 writes them, map to
# HKMU: HKEY_CURRENT_USER in a per-user install, HKEY_LOCAL_MACHINE in a per-machine one.
ROOTS = {
    "HKEY_LOCAL_MACHINE\\Software\\Classes\\": "Software\\Classes\\",
    "HKEY_CURRENT_USER\\Software\\": "Software\\",
}
# Copies the 64-bit registry shows of keys Windows shares between its two views.
SHARED_VIEWS = ("HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\",
                "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Classes\\")
# Wine's service manager and devices keep their state here, changing as programs run.
WINE_STATE = "HKEY_LOCAL_MACHINE\\System\\"
# The components' ids are fixed per package kind, so upgrades keep them.
NAMESPACE = uuid.UUID("5a0c3f4e-7d2b-4f61-9c3e-2b8d0e6a1f47")


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            i += 1
        out.append(text[i])
        i += 1
    return "".join(out)


def split_value(line):
    """'"name"=value' or '@=value' into (name, value); name "" is the default."""
    if line.startswith("@="):
        return "", line[2:]
    end, i = None, 1
    while i < len(line):
        if line[i] == "\\":
            i += 2
            continue
        if line[i] == '"':
            end = i
            break
        i += 1
    return unescape(line[1:end]), line[end + 2:]


def read_reg(path, user_root):
    """{key: {name: (type, value)}} of a regedit export, HKEY_USERS\\<user> as HKCU."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-16").replace("\r", "")
    keys, current = {}, None
    for line in text.split("\n"):
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            if current.startswith(user_root):
                current = "HKEY_CURRENT_USER" + current[len(user_root):]
            keys.setdefault(current, {})
        elif current and (line.startswith('"') or line.startswith("@=")):
            name, value = split_value(line)
            if value.startswith('"'):
                keys[current][name] = ("string", unescape(value[1:-1]))
            elif value.startswith("dword:"):
                keys[current][name] = ("integer", str(int(value[6:], 16)))
            else:
                keys[current][name] = ("other", value)
    return keys


def added(before, after):
    """The keys and values in AFTER that BEFORE lacks, in the installer's terms."""
    result = {}
    for key, values in after.items():
        if key.startswith(SHARED_VIEWS) or key.startswith(WINE_STATE):
            continue
        mapped = next((rest + key[len(root):] for root, rest in ROOTS.items() if key.startswith(root)), None)
        new = {n: v for n, v in values.items() if before.get(key, {}).get(n) != v}
        if mapped is None:
            if new or key not in before:
                sys.exit("registry-wxs.py: registration wrote outside the classes and Office keys: " + key)
            continue
        if any(kind == "other" for kind, _ in new.values()):
            sys.exit("registry-wxs.py: a value of a type the library never writes in " + key)
        if new or key not in before:
            result[mapped] = new
    return result


def formatted(value, dll):
    """The value in the installer's formatted text: the library's paths as references."""
    value = value.replace("[", "[\\[]")
    folder = dll.rsplit("\\", 1)[0] + "\\"
    return value.replace(dll, "[#QuorvelDll]").replace(folder, "[INSTALLDIR]")


def xml(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")


def row(key, name, kind, value):
    attrs = 'Root="HKMU" Key="%s"' % xml(key)
    if name:
        attrs += ' Name="%s"' % xml(name)
    # An empty text through a property nobody sets: a Null value column would only
    # create the key, while regsvr32 writes an empty default value.
    value = value if value else "[quorvelNoText]"
    return '        <RegistryValue %s Type="%s" Value="%s"/>' % (attrs, kind, xml(value))


def component(ident, bits, rows):
    guid = uuid.uuid5(NAMESPACE, "%s-%s" % (ident, bits))
    out = ['      <Component Id="%s" Guid="%s" Win64="$(var.Win64)">' % (ident, str(guid).upper())]
    # The first value is the component's key path.
    rows[0] = rows[0].replace("<RegistryValue ", '<RegistryValue KeyPath="yes" ', 1)
    return out + rows + ["      </Component>"]


def main():
    before_path, plain_path, blank_path, plain_dll, blank_dll, bits = sys.argv[1:7]
    user_root = sys.argv[7] if len(sys.argv) > 7 else "HKEY_USERS\\S-1-5-21-0-0-0-1000"
    before = read_reg(before_path, user_root)
    plain = added(before, read_reg(plain_path, user_root))
    blank = added(before, read_reg(blank_path, user_root))
    if set(plain) != set(blank):
        sys.exit("registry-wxs.py: the keys depend on the folder: %s" % sorted(set(plain) ^ set(blank)))
    common, with_blank, without_blank = [], [], []
    for key in sorted(plain):
        if not plain[key] and not any(k.startswith(key + "\\") for k in plain):
            # A key with no values nor subkeys of its own: created, as regsvr32 leaves it.
            common.append('        <RegistryKey Root="HKMU" Key="%s" Action="create"/>' % xml(key))
        for name in sorted(plain[key]):
            kind, value = plain[key][name]
            long_form = formatted(value, plain_dll)
            blank_value = blank[key][name][1]
            # The library's path in another form where the folder has a blank: its short form.
            if value == plain_dll and blank_value != blank_dll:
                blank_value = "[!QuorvelDll]"
            blank_form = formatted(blank_value, blank_dll) if blank_value != "[!QuorvelDll]" else blank_value
            if blank_form == long_form:
                common.append(row(key, name, kind, long_form))
            else:
                with_blank.append(row(key, name, kind, blank_form))
                without_blank.append(row(key, name, kind, long_form))
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             "<!-- Written by packaging/windows/registry-wxs.py from what regsvr32 wrote. -->",
             "<Include>"]
    # Value rows first, so that the key path of the component is a value.
    common.sort(key=lambda r: "RegistryKey" in r)
    lines += component("Registration", bits, common)
    if with_blank:
        lines += component("ServerPathShort", bits, with_blank)
        lines += component("ServerPathLong", bits, without_blank)
    lines.append("</Include>")
    print("\n".join(lines))


main()
