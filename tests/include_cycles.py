#!/usr/bin/env python3
"""Lists the edges among the program's own files and fails when they make a
circle. A header and its .cpp are one unit (Forms.h and Forms.cpp are
"platform/Forms"); a .cpp without a header of its own belongs to the unit
whose header declares what it defines (groups/GroupsForm.cpp, defining
TMainForm's members, is "app/MainUnit"), and a header without a
.cpp of its own to the unit that defines what it declares, if any. An edge
goes from the unit that includes to the unit included, and from the unit
that declares a function at namespace scope to another unit that defines it
(the declarer needs the definer to link).
  include_cycles.py SRC_DIR [FOLDER...]   (the edges of those folders' units
                                           are listed; all when none given)"""
import pathlib, re, sys

src = pathlib.Path(sys.argv[1])
shown = sys.argv[2:]
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# a class defined at namespace scope, and a function declared there (no body)
class_defined = re.compile(r'^(?:class|struct)\s+(\w+)\b[^;{]*\{', re.M)
declared = re.compile(r'^(?!return\b|using\b|typedef\b|#)[A-Za-z_][\w:<>,\s\*&]*?[\s\*&](\w+)\s*\([^;{}]*\)\s*;', re.M)
# a function defined at namespace scope, qualified (Class::Member) or not
defined = re.compile(r'^(?!#|//|return\b|namespace\b|using\b)[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]?'
                     r'((?:\w+::)*~?\w+)\s*\([^;{}]*\)[\w\s]*(?::[^;{]*)?\{', re.M)

files = {}
for path in sorted(src.rglob('*')):
    if path.suffix in ('.h', '.cpp'):
        files[path] = path.read_text(encoding='utf-8')

def unit_of(path):
    return path.relative_to(src).with_suffix('').as_posix()

classes, functions = {}, {}
for path, text in files.items():
    if path.suffix == '.h':
        for name in class_defined.findall(text):
            classes.setdefault(name, unit_of(path))
        for name in declared.findall(text):
            functions.setdefault(name, unit_of(path))

def declaring_units(text):
    for name in defined.findall(text):
        owner, _, member = name.rpartition('::')
        unit = classes.get(owner.split('::')[-1]) if owner else functions.get(member)
        if unit:
            yield unit

home = {}
for path, text in files.items():
    home[path] = unit_of(path)
    if path.suffix == '.cpp' and not path.with_suffix('.h').exists():
        owners = list(declaring_units(text))
        if owners:
            home[path] = max(set(owners), key=owners.count)

definers = {}
for path, text in files.items():
    if path.suffix == '.cpp':
        for name in defined.findall(text):
            definers.setdefault(name.rpartition('::')[2], set()).add(home[path])
for path, text in files.items():
    if path.suffix == '.h' and not path.with_suffix('.cpp').exists():
        owners = [u for name in declared.findall(text) for u in definers.get(name, ()) if u != home[path]]
        if owners:
            home[path] = max(set(owners), key=owners.count)
            for name in declared.findall(text):
                functions[name] = home[path]

units = {}
for path, text in files.items():
    unit = home[path]
    units.setdefault(unit, set())
    for name in include.findall(text):
        if (src / name) in files:
            units[unit].add(home[src / name])
    if path.suffix == '.cpp':
        for declarer in declaring_units(text):
            units.setdefault(declarer, set()).add(unit)
for unit, targets in units.items():
    targets.discard(unit)

for unit, targets in sorted(units.items()):
    if targets and (not shown or unit.split('/')[0] in shown):
        print(f'{unit} -> {", ".join(sorted(targets))}')

# strongly connected components (Tarjan): any with two units or more is a circle
index, low, stack, on, circles, counter = {}, {}, [], set(), [], [0]
sys.setrecursionlimit(10000)
def visit(v):
    index[v] = low[v] = counter[0]; counter[0] += 1
    stack.append(v); on.add(v)
    for w in units.get(v, ()):
        if w not in index:
            visit(w); low[v] = min(low[v], low[w])
        elif w in on:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        group = []
        while True:
            w = stack.pop(); on.discard(w); group.append(w)
            if w == v:
                break
        if len(group) > 1:
            circles.append(sorted(group))
for v in sorted(units):
    if v not in index:
        visit(v)
for group in circles:
    print('include circle among: ' + ', '.join(group))
print(f'{len(circles)} include circle(s)')
sys.exit(1 if circles else 0)
