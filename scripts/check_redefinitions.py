#!/usr/bin/env python3
"""Finds programs that define a function of a project library again.

  check_redefinitions.py --libs LIB... --programs PATH...

A PATH is a program or a folder of programs. A program that defines and exports a
name one of the shared libraries exports takes the library's calls of that
name for itself at run time: a replacement no compiler checks. Tests replace
behaviour through the libraries' seams instead; each such name is printed.
"""
import os
import subprocess
import sys


def defined(path, dynamic, kinds='TDBR'):
    cmd = ['nm', '--defined-only', '--extern-only', '--format=posix'] + (['-D'] if dynamic else []) + [path]
    res = subprocess.run(cmd, capture_output=True, text=True)
    if res.returncode != 0:
        return set()
    names = set()
    for line in res.stdout.splitlines():
        fields = line.split()
        # Strong names only: inline functions and template instances are weak
        # in every program that uses them.
        if len(fields) >= 2 and fields[1] in kinds:
            names.add(fields[0].split('@', 1)[0])
    return names


def is_elf(path):
    try:
        with open(path, 'rb') as f:
            return f.read(4) == b'\x7fELF'
    except OSError:
        return False


def programs(paths):
    for p in paths:
        if os.path.isdir(p):
            for name in sorted(os.listdir(p)):
                full = os.path.join(p, name)
                if os.path.isfile(full) and os.access(full, os.X_OK) and is_elf(full):
                    yield full
        elif is_elf(p):
            yield p


def main(argv):
    if '--libs' not in argv or '--programs' not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    libs = argv[argv.index('--libs') + 1:argv.index('--programs')]
    paths = argv[argv.index('--programs') + 1:]
    exported = {}
    for lib in libs:
        for name in defined(lib, True):
            exported.setdefault(name, os.path.basename(lib))
    found = 0
    checked = 0
    for prog in programs(paths):
        checked += 1
        # What the program exports is what the libraries' calls bind to; its
        # functions only (a library's data a program uses is copied into the
        # program and exported from there, which is no redefinition).
        for name in sorted(defined(prog, True, 'T') & exported.keys()):
            print(f'{prog}: defines "{name}" of {exported[name]} again')
            found += 1
    print(f'{checked} programs checked against {len(exported)} exported names: {found} redefinitions')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
