#!/usr/bin/env python3
"""Lists the edges among the program's own files and fails when they make a
circle. A header and its .cpp are one unit (Forms.h and Forms.cpp are
"platform/Forms"); a .cpp without a header of its own is a unit of its own
(groups/GroupsForm), unless it is the implementation of another header (one
system's calls under a header both systems share: below), and a header without a .cpp of its own belongs to the
unit that defines what it declares, if any. An edge goes from the unit that
includes to the unit included, from the unit whose header declares a class to
each unit that defines its members, and from the unit that declares a function
at namespace scope (in a header, or by hand in a .cpp) to another unit that
defines it (the declarer needs the definer to link).
The one circle the layout has by design: the concern folders' files (groups/,
check/, pick/) define members of the main window's class and include its
header. Such a circle is drawn, and fails only when it remains without those
member edges.
It also fails on an include that climbs out of its folder ("../app/MainUnit.h")
or names a path from the root: each library's include root holds the folders
it may use, and such a spelling would reach past it.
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

climbing = [(path, name) for path, text in files.items() for name in include.findall(text)
            if '..' in pathlib.PurePosixPath(name.replace('\\', '/')).parts or name.startswith(('/', '\\'))
            or re.match(r'[A-Za-z]:', name)]
for path, name in climbing:
    print(f'{path.relative_to(src)}: #include "{name}" reaches past the include root: name the file as folder/Name.h')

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
    """(unit, class) for each definition declared in another file: the class
    is the one whose member it defines, None for a free function"""
    for name in defined.findall(text):
        owner, _, member = name.rpartition('::')
        owner = owner.split('::')[-1]
        unit = classes.get(owner) if owner else functions.get(member)
        if unit:
            yield unit, owner or None

home = {path: unit_of(path) for path in files}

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

# A .cpp without a header of its own that defines what one header it
# includes declares, and nothing another header declares, is that header's
# implementation, as the header's own .cpp would be: FileSystemPosix.cpp and
# FileSystemWin.cpp, each system's calls under FileSystem.h, are the unit
# core/FileSystem. The concern folders' files stay units of their own (their
# members of the main window are the drawing's one circle by design), and a
# function declared by hand in a .cpp is an edge whichever unit defines it.
CONCERNS = ('groups', 'check', 'pick')
for path, text in files.items():
    if (path.suffix == '.cpp' and not path.with_suffix('.h').exists()
            and path.relative_to(src).parts[0] not in CONCERNS):
        declarers = {unit for unit, _ in declaring_units(text)}
        included = {home[src / name] for name in include.findall(text) if (src / name) in files}
        if len(declarers) == 1 and declarers <= included:
            home[path] = declarers.pop()
definers = {}
for path, text in files.items():
    if path.suffix == '.cpp':
        for name in defined.findall(text):
            definers.setdefault(name.rpartition('::')[2], set()).add(home[path])

# edges with what makes them: "include", "declares" or the class whose
# members the target defines
units, why = {}, {}
def edge(source, target, reason):
    units.setdefault(source, set())
    units.setdefault(target, set())
    if source != target:
        units[source].add(target)
        why.setdefault((source, target), set()).add(reason)
for path, text in files.items():
    unit = home[path]
    units.setdefault(unit, set())
    for name in include.findall(text):
        if (src / name) in files:
            edge(unit, home[src / name], 'include')
    if path.suffix == '.cpp':
        for declarer, owner in declaring_units(text):
            edge(declarer, unit, owner or 'declares')
        # a function declared by hand here and defined in another unit
        own = {name.rpartition('::')[2] for name in defined.findall(text)}
        for name in declared.findall(text):
            if name not in own:
                for definer in definers.get(name, ()):
                    edge(unit, definer, 'declares')

for unit, targets in sorted(units.items()):
    if targets and (not shown or unit.split('/')[0] in shown):
        print(f'{unit} -> {", ".join(sorted(targets))}')

# strongly connected components (Tarjan): any with two units or more is a circle
sys.setrecursionlimit(10000)
def find_circles(units):
  index, low, stack, on, circles, counter = {}, {}, [], set(), [], [0]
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
  return circles

MAIN_WINDOW = 'TMainForm'
def by_design(source, target):
    """the main window's header declaring members that a concern folder defines"""
    return (source == classes.get(MAIN_WINDOW) and target.split('/')[0] in CONCERNS
            and why[(source, target)] == {MAIN_WINDOW})

circles = find_circles(units)
for group in circles:
    print('circle among: ' + ', '.join(group))
left = find_circles({u: {t for t in ts if not by_design(u, t)} for u, ts in units.items()})
for group in left:
    print('include circle among: ' + ', '.join(group))
    for u in group:
        for t in sorted(units[u] & set(group)):
            print(f'  {u} -> {t} ({", ".join(sorted(why[(u, t)]))})')
print(f'{len(circles) - len(left)} circle(s) through {MAIN_WINDOW}\'s members in '
      f'{", ".join(c + "/" for c in CONCERNS)} (by design), {len(left)} other circle(s)')
sys.exit(1 if left or climbing else 0)
