#!/usr/bin/env python3
"""Checks a shared library's exported names against its export list.

  check_exports.py LIST LIBRARY [CONSUMER ...]

LIST holds one exported name a line (`#` starts a comment). The names the
library defines in its dynamic symbol table must be exactly those of the
list: a name missing from the library is an unexported need, a name the
list does not hold is a leak. Each CONSUMER (a program or library that
links LIBRARY) must find every name of the library's that it takes in the
list.
"""
import subprocess
import sys


def read_list(path):
    names = set()
    with open(path) as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if line:
                names.add(line)
    return names


def symbols(path, defined, dynamic=True, strong_only=False):
    flag = '--defined-only' if defined else '--undefined-only'
    cmd = ['nm'] + (['-D'] if dynamic else []) + [flag, '--format=posix', path]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if not fields:
            continue
        name = fields[0].split('@', 1)[0]
        # The version node the export list makes is not a name of the library's.
        if len(fields) > 1 and fields[1] == 'A':
            continue
        # Weak and unique names (inline functions, template instances) are
        # everybody's: they are not what the library offers.
        if strong_only and (len(fields) < 2 or fields[1] not in 'TDBR'):
            continue
        names.add(name)
    return names


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    wanted = read_list(argv[1])
    library = argv[2]
    exported = symbols(library, True)
    # Every name the library defines, exported or not (its symbol table).
    own = symbols(library, True, dynamic=False, strong_only=True) | exported
    failures = []
    for name in sorted(wanted - exported):
        failures.append(f'{library}: "{name}" is in the export list but not exported')
    for name in sorted(exported - wanted):
        failures.append(f'{library}: "{name}" is exported but not in the export list')
    for consumer in argv[3:]:
        needed = symbols(consumer, False)
        # A name the consumer takes from elsewhere is none of ours; one of the
        # library's that it needs must be in the list.
        for name in sorted(needed & own - wanted):
            failures.append(f'{consumer}: needs "{name}", which the export list does not hold')
    for f in failures:
        print(f)
    print(f'{library}: {len(exported)} names exported, {len(wanted)} listed, {len(failures)} problems')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
