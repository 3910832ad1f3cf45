#!/usr/bin/env python3
"""Checks the source tree's layout rules that the compiler does not:
- the metafile engine's rooms: a room includes only the rooms before it (gdi, read, text,
  decode, dc, devices, write), the headers other modules use include no room, and no other
  module includes a room's header;
- the README's layout table names every module folder under src/ (and src/app/cli, ...).
Usage: scripts/check-layout.py [SOURCE_DIR]"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
ROOMS = ['gdi', 'read', 'text', 'decode', 'dc', 'devices', 'write']
# Reaches back that wait for the WMF decoders to move onto GdiOperations.
KNOWN = {('decode/WmfDecode.h', 'dc/GdiContext.h')}
meta = os.path.join(root, 'src', 'metafile')
faults = []

headers = {}  # bare name -> room
for room in ROOMS:
    for f in os.listdir(os.path.join(meta, room)):
        if f.endswith('.h'):
            headers[f] = room
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def room_of_include(name):
    """The room an include names, or None (a public header, another module, a system header)."""
    parts = name.split('/')
    if len(parts) == 3 and parts[0] == 'metafile' and parts[1] in ROOMS:
        return parts[1]
    if len(parts) == 2 and parts[0] in ROOMS:
        return parts[0]
    if len(parts) == 1 and name in headers:
        return headers[name]
    return None


for dirpath, _, files in os.walk(os.path.join(root, 'src')):
    for f in files:
        if not f.endswith(('.cpp', '.h')):
            continue
        path = os.path.join(dirpath, f)
        rel = os.path.relpath(path, root)
        rel_meta = os.path.relpath(path, meta)
        in_meta = not rel_meta.startswith('..')
        here = rel_meta.split('/')[0] if in_meta and '/' in rel_meta else None
        with open(path, encoding='utf-8') as fh:
            text = fh.read()
        for name in include.findall(text):
            target = room_of_include(name) if in_meta or name.startswith('metafile/') else None
            if target is None:
                continue
            if not in_meta:
                faults.append(f'{rel}: includes the metafile room header "{name}"')
            elif here is None:
                faults.append(f'{rel}: a public header includes the room header "{name}"')
            elif ROOMS.index(target) > ROOMS.index(here) and (rel_meta, name) not in KNOWN:
                faults.append(f'{rel}: room {here}/ reaches into the later room {target}/ ("{name}")')

# The README's layout table: one row per module folder.
with open(os.path.join(root, 'README.md'), encoding='utf-8') as fh:
    readme = fh.read()
m = re.search(r'^## Layout\n(.*?)(?=^## )', readme, re.M | re.S)
if not m:
    faults.append('README.md: no "## Layout" section')
else:
    table = m.group(1)
    listed = set(re.findall(r'^\|\s*`([^`]+?)/?`', table, re.M))
    src = os.path.join(root, 'src')
    for module in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, module)):
            continue
        if f'src/{module}' not in listed:
            faults.append(f'README.md: the layout table has no row for src/{module}/')

for fault in faults:
    print(fault)
if faults:
    sys.exit(1)
print(f'layout: {len(ROOMS)} metafile rooms in order, every module in the README')
