#!/usr/bin/env python3
"""Lists the #include "..." edges among the program's own files and fails
when they make a circle. A header and its .cpp are one unit (Forms.h and
Forms.cpp are "platform/Forms"); an edge goes from the unit that includes to
the unit included.
  include_cycles.py SRC_DIR [FOLDER...]   (the edges of those folders' units
                                           are listed; all when none given)"""
import pathlib, re, sys

src = pathlib.Path(sys.argv[1])
shown = sys.argv[2:]
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
units = {}
for path in sorted(src.rglob('*')):
    if path.suffix not in ('.h', '.cpp'):
        continue
    unit = path.relative_to(src).with_suffix('').as_posix()
    units.setdefault(unit, set())
    for name in include.findall(path.read_text(encoding='utf-8')):
        target = pathlib.Path(name).with_suffix('').as_posix()
        if (src / name).exists() and target != unit:
            units[unit].add(target)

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
