#!/usr/bin/env python3
"""The include graph between the module folders of a source tree.

Reads every .cc and .h file directly inside each folder of ROOT, maps each
header name to the folder that holds it, and draws an edge A -> B for every
'#include "name.h"' in folder A of a header that lives in folder B (A != B).

  folder_deps.py ROOT               print the folder-to-folder list
  folder_deps.py --check ROOT DOC   fail (exit 1) unless DOC tells the truth:
      its lines "- `folder` → a, b" are exactly the folder-to-folder list,
      and its line "Folders still in one include cycle: a, b" (or "none")
      names exactly the folders that reach each other around a cycle. A new
      include between folders fails until it is written down, and one that
      closes a new cycle fails until the cycle is owned up to.
"""
import os
import re
import sys

DEP_LINE = re.compile(r"^- `(\w+)` → (.*)$", re.M)
CYCLE_LINE = re.compile(r"^Folders still in one include cycle: (.*)$", re.M)

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folders(root):
    return sorted(d for d in os.listdir(root)
                  if os.path.isdir(os.path.join(root, d)))


def graph(root):
    owner = {}
    files = {}
    for d in folders(root):
        names = sorted(f for f in os.listdir(os.path.join(root, d))
                       if f.endswith((".cc", ".h")))
        files[d] = names
        for f in names:
            if f.endswith(".h"):
                owner[f] = d
    edges = {d: {} for d in files}
    for d, names in files.items():
        for f in names:
            with open(os.path.join(root, d, f), encoding="utf-8") as fh:
                text = fh.read()
            for inc in INCLUDE.findall(text):
                to = owner.get(os.path.basename(inc))
                if to is not None and to != d:
                    edges[d].setdefault(to, []).append(f + " -> " + inc)
    return edges


def components(edges):
    """Strongly connected components (Tarjan), each a sorted list."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            out.append(sorted(comp))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return out


def listed(text):
    out = {}
    for folder, deps in DEP_LINE.findall(text):
        deps = deps.strip().rstrip(".")
        out[folder] = set() if deps == "nothing" else {d.strip() for d in deps.split(",")}
    return out


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    if len(args) != (2 if check else 1):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    edges = graph(args[0])
    if not check:
        for d in sorted(edges):
            deps = ", ".join(sorted(edges[d])) or "nothing"
            print(f"- `{d}` → {deps}")
        return 0
    with open(args[1], encoding="utf-8") as fh:
        doc = fh.read()
    failed = False
    actual = {d: set(e) for d, e in edges.items()}
    written = listed(doc)
    for d in sorted(set(actual) | set(written)):
        if actual.get(d) != written.get(d):
            failed = True
            deps = ", ".join(sorted(actual.get(d, ()))) or "nothing"
            print(f"{args[1]}: the dependencies of `{d}` are not as written; they are:")
            print(f"- `{d}` → {deps}")
            for b in sorted(actual.get(d, set()) - written.get(d, set())):
                for why in edges[d][b]:
                    print(f"  new: {d} -> {b}: {why}")
    cycled = sorted({f for c in components(edges) if len(c) > 1 for f in c})
    m = CYCLE_LINE.search(doc)
    said = []
    if m is not None and m.group(1).strip().rstrip(".") != "none":
        said = sorted(f.strip().strip("`") for f in m.group(1).rstrip(".").split(","))
    if m is None or said != cycled:
        failed = True
        print(f"{args[1]}: folders in an include cycle are not as written; they are:")
        print("Folders still in one include cycle: " + (", ".join(cycled) or "none"))
        for c in components(edges):
            if len(c) > 1 and not set(c) <= set(said):
                for a in c:
                    for b in sorted(edges[a]):
                        if b in c:
                            for why in edges[a][b]:
                                print(f"  {a} -> {b}: {why}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
