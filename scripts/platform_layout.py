#!/usr/bin/env python3
"""Where the platform's files live, checked against the placement rule.

  platform_layout.py PLATFORM_DIR [PRODUCT_DIR...]
      fail (exit 1), naming each file and line, unless every rule holds;
      each PRODUCT_DIR (the route library, launchers, show programs, ...)
      calls the platform through include/ and includes no header of wire/

The rules (docs/architecture.md and platform/services/README.md write them
down with the folders they name):

- The wire lives in wire/: a service's protocol header and its codec source
  (sr_<service>_proto.h, .cc) and the frame layer (sr_wire, sr_codec,
  sr_transport, sr_service_ids, sr_store_items) are found nowhere else, and
  no header of include/, lib/, services/ or kestore/ gives a struct a field
  list (`static auto fields(`): a message names its fields in its wire
  header.
- include/ holds the interfaces the route processes call: its headers
  include no header of wire/, and neither does the product's code.
- lib/ and wire/ (libplatform) and include/ never include a header of
  services/.
- lib/ holds its sources in its folders (loop, diag, records, clients,
  util), none directly under lib/; lib/'s own headers are libplatform's:
  nothing outside lib/ includes them.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
FIELDS = re.compile(r"static\s+auto\s+fields\s*\(")
WIRE_NAME = re.compile(r"^sr_\w+_proto\.(h|cc)$")
WIRE_FRAME = {"sr_wire", "sr_codec", "sr_transport", "sr_service_ids", "sr_store_items"}
FIELD_LIST_FREE = ("include", "lib", "services", "kestore")


def sources(root, sub=""):
    """(relative path, text) of every .cc and .h file under root/sub."""
    out = []
    top = os.path.join(root, sub)
    for d, dirs, names in os.walk(top):
        dirs[:] = sorted(x for x in dirs if not x.startswith("."))
        for n in sorted(names):
            if n.endswith((".cc", ".h")):
                p = os.path.join(d, n)
                with open(p, encoding="utf-8") as fh:
                    out.append((os.path.relpath(p, root), fh.read()))
    return out


def line_of(text, pos):
    return text.count("\n", 0, pos) + 1


def is_wire_name(name):
    stem, ext = os.path.splitext(name)
    return bool(WIRE_NAME.match(name)) or (stem in WIRE_FRAME and ext in (".h", ".cc"))


def headers_under(root, sub):
    return {os.path.basename(p) for p, _ in sources(root, sub) if p.endswith(".h")}


def check(root):
    faults = []
    files = sources(root)
    wire_headers = headers_under(root, "wire")
    lib_headers = headers_under(root, "lib")
    service_headers = headers_under(root, "services")
    service_folders = {d for d in os.listdir(os.path.join(root, "services"))
                       if os.path.isdir(os.path.join(root, "services", d))}
    for path, text in files:
        top = path.split(os.sep)[0]
        name = os.path.basename(path)
        if is_wire_name(name) and top != "wire":
            faults.append(f"{path}: a wire file outside wire/")
        if top == "lib" and os.path.dirname(path) == "lib":
            faults.append(f"{path}: directly under lib/, in none of its folders")
        if top in FIELD_LIST_FREE and path.endswith(".h"):
            m = FIELDS.search(text)
            if m:
                faults.append(f"{path}:{line_of(text, m.start())}: a field list outside wire/")
        for m in INCLUDE.finditer(text):
            inc = m.group(1)
            base = os.path.basename(inc)
            where = f"{path}:{line_of(text, m.start())}"
            if top in ("include", "lib", "wire"):
                first = inc.split("/")[0] if "/" in inc else None
                if base in service_headers and (first in service_folders or first is None):
                    faults.append(f"{where}: {top}/ includes a header of services/ ({inc})")
            if top == "include" and base in wire_headers:
                faults.append(f"{where}: include/ includes a header of wire/ ({inc})")
            if top != "lib" and base in lib_headers and "/" not in inc:
                faults.append(f"{where}: a header of lib/ included outside lib/ ({inc})")
    return faults


def check_product(root, product):
    wire_headers = headers_under(root, "wire")
    faults = []
    for path, text in sources(product):
        for m in INCLUDE.finditer(text):
            if os.path.basename(m.group(1)) in wire_headers:
                where = f"{os.path.join(product, path)}:{line_of(text, m.start())}"
                faults.append(f"{where}: the product includes a header of wire/ ({m.group(1)})")
    return faults


def main(argv):
    if len(argv) < 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    faults = check(argv[0])
    for product in argv[1:]:
        faults += check_product(argv[0], product)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
