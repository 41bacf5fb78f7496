#!/usr/bin/env python3
"""Reads every include of src/ and fails, naming the file and the include,
where a folder reaches into one it may not use. The layers, each using only
those below it:

    platform/core -> storage -> platform/widgets -> mainwindow
        -> editor, find, copy, printing -> app

and convert, which uses storage and platform/core only. The four dialog
folders use none of each other, and the main window's own class (form1.h)
is seen only by the main window and by app: the dialogs get the narrow view
(mainwindow/mainview.h)."""
import os
import re
import sys

# Each folder and the folders it may include (its own is always allowed).
MAY_USE = {
    'platform/core': [],
    'storage': ['platform/core'],
    'platform/widgets': ['platform/core', 'storage'],
    'mainwindow': ['platform/core', 'storage', 'platform/widgets'],
    'editor': ['platform/core', 'storage', 'platform/widgets', 'mainwindow'],
    'find': ['platform/core', 'storage', 'platform/widgets', 'mainwindow'],
    'copy': ['platform/core', 'storage', 'platform/widgets', 'mainwindow'],
    'printing': ['platform/core', 'storage', 'platform/widgets', 'mainwindow'],
    'app': ['platform/core', 'storage', 'platform/widgets', 'mainwindow',
            'editor', 'find', 'copy', 'printing'],
    'convert': ['platform/core', 'storage'],
    '': ['app'],  # src/main.cpp
}
# Headers that only some folders outside their own may include.
PRIVATE = {
    'mainwindow/form1.h': ['app'],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(rel):
    """The layer of a path relative to src/: its longest folder in the table."""
    parts = rel.split('/')[:-1]
    for n in range(len(parts), -1, -1):
        name = '/'.join(parts[:n])
        if name in MAY_USE:
            return name
    return None


def check(src):
    faults = []
    for d, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith(('.cpp', '.h', '.inc')):
                continue
            path = os.path.join(d, f)
            rel = os.path.relpath(path, src)
            mine = folder_of(rel)
            if mine is None or (mine == '' and '/' in rel):
                faults.append(f'{rel}: lies in a folder that has no place among the layers')
                continue
            with open(path, encoding='utf-8', errors='replace') as fh:
                for n, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if '/' not in target:
                        # Every include is written from src/ with its folder,
                        # so that it shows the layer it reaches into.
                        faults.append(f'{rel}:{n}: includes "{target}" without its folder')
                        continue
                    theirs = folder_of(target)
                    if theirs is None or not os.path.exists(os.path.join(src, target)):
                        faults.append(f'{rel}:{n}: includes "{target}", which is not in src/')
                        continue
                    if theirs != mine and theirs not in MAY_USE[mine]:
                        faults.append(f'{rel}:{n}: includes "{target}": {mine or "src"} may '
                                      f'not use {theirs}')
                    elif target in PRIVATE and theirs != mine and mine not in PRIVATE[target]:
                        faults.append(f'{rel}:{n}: includes "{target}", which only '
                                      f'{", ".join(PRIVATE[target])} may see')
    return faults


if __name__ == '__main__':
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', '..', 'src')
    faults = check(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} includes cross the layers')
        sys.exit(1)
    print('every include keeps to the layers')
