#!/usr/bin/env python3
"""Checks the include rules of the layers under src/.

Each folder belongs to one library (see docs/architecture.md); a file may include only
headers of its own library and of the libraries that library may use, and among the
windows the shared dialogs and the editors keep to theirs (WINDOW_RULES). Besides, no units
(a header and its source) include each other in a circle, in one folder or across folders,
but for the few circles written down in KNOWN_CIRCLES,
and a window connects the signals by which a user gives a command (a button's clicked, an
action's triggered, ...) only through the command guard (GUARDED_SIGNALS).
Prints every breach and exits with 1 when there is one; 0 when the sources keep the rules.
"""

import os
import re
import sys
import tempfile
from collections import defaultdict

# What each library may use, directly or through another; a library may always use itself.
# The language-file library (core/langtable/) stands on Qt alone, since the build tool that
# compiles the built-in language files links it without the core library; whatever may use
# the core library may use it.
MAY_USE = {
    "platform": set(),
    "langtable": set(),
    "core": {"langtable", "platform"},
    "readers": {"core", "platform"},
    "database": {"core", "platform"},
    "online": {"database", "core", "platform"},
    "import": {"readers", "online", "database", "core", "platform"},
    "player": {"readers", "database", "core", "platform"},
    "platform_ui": {"core", "platform"},
    "ui": {"platform_ui", "import", "player", "online", "database", "readers", "core", "platform"},
    "app": {"ui", "platform_ui", "import", "player", "online", "database", "readers", "core",
            "platform"},
}
for _uses in MAY_USE.values():
    if "core" in _uses:
        _uses.add("langtable")

# Among the windows: the shared dialogs of core/ui serve every window and include none of
# the subsystems' windows, and the editors include nothing of the main window.
WINDOW_RULES = {
    "core/ui/": ("mainwindow/", "editors/", "online/ui/", "import/ui/", "player/ui/"),
    "editors/": ("mainwindow/",),
}

# The signals by which a user gives a command. In a window, their handler runs through
# ConnectGuarded or RunGuarded (core/ui/uCommandGuard.h), or the signal only forwards to an
# action's trigger(), which the action's own guarded connection handles.
GUARDED_SIGNALS = ("triggered", "clicked", "toggled", "activated", "textActivated",
                   "doubleClicked", "pressed", "released", "returnPressed", "itemClicked",
                   "itemDoubleClicked", "itemActivated", "buttonClicked", "idClicked")
CONNECT = re.compile(r'(?<![\w])(?:QObject::)?connect\s*\(')
COMMAND_SIGNAL = re.compile(r'&\s*\w+(?:::\w+)*::(' + "|".join(GUARDED_SIGNALS) + r')\b')
GUARDED_HANDLER = re.compile(r'\bRunGuarded\b|&QAction::trigger\b')
# Circles of units in one folder that are one piece by design, each exactly as it is: a
# circle that takes in another unit, or any other circle, is a breach. (An importer that
# includes the importer list, for one, would tie every importer into one circle again.)
KNOWN_CIRCLES = {
    frozenset({"app/uProgramObjects", "app/uStartup"}):
        "the start-up runs the program's units and objects, which are listed in its terms",
    frozenset({"core/uTextToDate", "core/uXMLUtils"}):
        "dates read from texts and from XML attributes share their parsing",
    frozenset({"mainwindow/frmMain", "mainwindow/frmMainPlayer", "mainwindow/frmMainViews"}):
        "the main window and the parts it is built of",
    frozenset({"platform/audio/AudioDecoder", "platform/audio/DecoderBackend"}):
        "the decoder and its backends' interface",
    frozenset({"platform/dataset/Dataset", "platform/dataset/Field",
               "platform/dataset/SqlConnection", "platform/dataset/SqliteStatement"}):
        "the dataset layer's classes over one statement type",
    frozenset({"platform/ui/grid/GridController", "platform/ui/grid/GridFilter",
               "platform/ui/grid/GridRowSource"}):
        "the grid's controller, its filter and the rows they share",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c")


def library_of(path):
    """The library of a path relative to src/ (window folders first); None outside them."""
    parts = path.split("/")
    top = parts[0]
    if top == "app":
        return "app"
    if top in ("mainwindow", "editors"):
        return "ui"
    if len(parts) > 2 and parts[1] == "ui" and top in ("core", "database", "online", "import",
                                                        "player"):
        return "ui"
    if path.startswith("import/databases/ui/"):
        return "ui"
    if path.startswith("platform/ui/"):
        return "platform_ui"
    if path.startswith("core/langtable/"):
        return "langtable"
    if top in MAY_USE:
        return top
    return None


def collect(src):
    files = {}
    for root, _dirs, names in os.walk(src):
        for name in names:
            if name.endswith(SOURCE_SUFFIXES):
                full = os.path.join(root, name)
                files[os.path.relpath(full, src).replace(os.sep, "/")] = full
    return files


def resolve(include, including, files):
    """The file an include names: beside the including file first, then from src/."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), include)).replace(os.sep,
                                                                                          "/")
    if beside in files:
        return beside
    if include in files:
        return include
    return None


def connect_calls(text):
    """The argument text and line of each connect(...) call in a source."""
    for match in CONNECT.finditer(text):
        depth = 0
        for end in range(match.end() - 1, len(text)):
            if text[end] == "(":
                depth += 1
            elif text[end] == ")":
                depth -= 1
                if depth == 0:
                    break
        line = text.count("\n", 0, match.start()) + 1
        yield text[match.end():end], line


def unguarded_commands(path, text):
    """The connects of user-command signals in a window that bypass the command guard."""
    breaches = []
    for arguments, line in connect_calls(text):
        # The signal is the second argument, before the receiver or the handler.
        head = arguments.split(",", 2)
        if len(head) < 2:
            continue
        signal = COMMAND_SIGNAL.search(head[1])
        if signal and not GUARDED_HANDLER.search(arguments):
            breaches.append(f"{path}:{line}: {signal.group(1)} connected without the command "
                            "guard (use ConnectGuarded or RunGuarded)")
    return breaches


def unit_of(path):
    return os.path.splitext(path)[0]


def strongly_connected(graph):
    """Tarjan's algorithm, iterative; yields the components of more than one node."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    counter = [0]
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    yield sorted(component)


def check(root):
    """The breaches of the tree at root (its src/ folder), and the number of files read."""
    src = os.path.join(root, "src")
    files = collect(src)
    breaches = []
    units = defaultdict(set)
    for path in sorted(files):
        with open(files[path], encoding="utf-8", errors="replace") as f:
            text = f.read()
        own = library_of(path)
        if own == "ui" and path.endswith((".cpp", ".h")):
            breaches.extend(unguarded_commands(path, text))
        for include in INCLUDE.findall(text):
            target = resolve(include, path, files)
            if target is None:
                continue
            other = library_of(target)
            if own and other and other != own and other not in MAY_USE[own]:
                breaches.append(f"{path}: includes {target} ({own} may not use {other})")
            for folder, barred in WINDOW_RULES.items():
                if path.startswith(folder) and target.startswith(barred):
                    breaches.append(f"{path}: includes {target} ({folder} may not use it)")
            if unit_of(target) != unit_of(path):
                units[unit_of(path)].add(unit_of(target))

    for component in strongly_connected(units):
        folders = {os.path.dirname(u) for u in component}
        if len(folders) > 1:
            breaches.append("include cycle across folders: " + " -> ".join(component))
        elif frozenset(component) not in KNOWN_CIRCLES:
            breaches.append("include cycle in one folder: " + " -> ".join(component))

    return breaches, len(files)


def self_test():
    """The checker on small trees made here: each kind of breach is found, a sound tree
    passes."""
    cases = [
        ("sound tree", {"core/a.h": "", "core/a.cpp": '#include "core/a.h"\n',
                        "mainwindow/w.cpp": '#include "core/a.h"\n#include "editors/e.h"\n',
                        "editors/e.h": '#include "core/ui/d.h"\n', "core/ui/d.h": ""},
         []),
        ("lower includes higher", {"core/a.cpp": '#include "database/b.h"\n',
                                   "database/b.h": ""},
         ["core/a.cpp: includes database/b.h"]),
        ("library includes a window", {"player/p.cpp": '#include "player/ui/s.h"\n',
                                       "player/ui/s.h": ""},
         ["player/p.cpp: includes player/ui/s.h"]),
        ("language-file library includes core", {"core/langtable/t.cpp": '#include "core/a.h"\n',
                                                 "core/a.h": ""},
         ["core/langtable/t.cpp: includes core/a.h"]),
        ("core and windows include the language-file library",
         {"core/a.cpp": '#include "core/langtable/t.h"\n',
          "editors/e.cpp": '#include "core/langtable/t.h"\n', "core/langtable/t.h": ""},
         []),
        ("editor includes the main window", {"editors/e.cpp": '#include "mainwindow/m.h"\n',
                                             "mainwindow/m.h": ""},
         ["editors/e.cpp: includes mainwindow/m.h"]),
        ("cycle across folders", {"import/x.h": "", "import/x.cpp": '#include "import/db/y.h"\n',
                                  "import/db/y.h": '#include "import/x.h"\n'},
         ["include cycle across folders: import/db/y -> import/x"]),
        ("cycle within a folder", {"core/x.h": "", "core/x.cpp": '#include "core/y.h"\n',
                                   "core/y.h": '#include "core/x.h"\n'},
         ["include cycle in one folder: core/x -> core/y"]),
        ("importer includes the importer list",
         {"import/uImport.h": '#include "import/uImporterClass.h"\n',
          "import/uImport.cpp": '#include "import/uImport.h"\n#include "import/uImport_A.h"\n'
                                '#include "import/uImport_B.h"\n',
          "import/uImporterClass.h": "", "import/uImport_A.h": "",
          "import/uImport_A.cpp": '#include "import/uImport.h"\n',
          "import/uImport_B.h": "", "import/uImport_B.cpp": '#include "import/uImporterClass.h"\n'},
         ["include cycle in one folder: import/uImport -> import/uImport_A"]),
        ("importers include the descriptor only",
         {"import/uImport.h": '#include "import/uImporterClass.h"\n',
          "import/uImport.cpp": '#include "import/uImport.h"\n#include "import/uImport_A.h"\n',
          "import/uImporterClass.h": "", "import/uImport_A.h": "",
          "import/uImport_A.cpp": '#include "import/uImporterClass.h"\n'},
         []),
        ("a known circle as it is", {"app/uStartup.h": "", "app/uProgramObjects.h":
                                     '#include "app/uStartup.h"\n',
                                     "app/uStartup.cpp": '#include "app/uProgramObjects.h"\n'},
         []),
        ("a known circle that took in another unit",
         {"app/uStartup.h": "", "app/uProgramObjects.h": '#include "app/uStartup.h"\n',
          "app/uStartup.cpp": '#include "app/uProgramObjects.h"\n#include "app/uMore.h"\n',
          "app/uMore.h": "", "app/uMore.cpp": '#include "app/uProgramObjects.h"\n'},
         ["include cycle in one folder: app/uMore -> app/uProgramObjects -> app/uStartup"]),
        ("window connects a command unguarded",
         {"editors/w.cpp": 'void f() {\n  connect(a, &QAction::triggered, this, [] {});\n'
                           '  QObject::connect(b,\n    &QPushButton::clicked, this, &W::go);\n'
                           '  connect(c, qOverload<int>(&QComboBox::activated), this, g);\n}\n'},
         ["editors/w.cpp:2: triggered", "editors/w.cpp:3: clicked", "editors/w.cpp:5: activated"]),
        ("window connects commands through the guard",
         {"editors/w.cpp": 'void f() {\n  ConnectGuarded(a, [] {});\n'
                           '  ConnectGuarded(b, &QPushButton::clicked, this, [] {});\n'
                           '  connect(c, &QCheckBox::toggled, this, [](bool on) {\n'
                           '      RunGuarded(u"c"_s, [on] { g(on); }); });\n'
                           '  connect(d, &QPushButton::clicked, act, &QAction::trigger);\n'
                           '  connect(e, &QLineEdit::textChanged, this, h);\n}\n'},
         []),
        ("controls and non-window code may connect freely",
         {"platform/ui/c.cpp": 'void f() { connect(b, &QToolButton::clicked, this, g); }\n',
          "player/p.cpp": 'void f() { connect(b, &QAction::triggered, this, g); }\n'},
         []),
    ]
    failed = 0
    for name, tree, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for path, text in tree.items():
                full = os.path.join(root, "src", path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(text)
            found, _count = check(root)
        missing = [e for e in expected if not any(b.startswith(e) for b in found)]
        if missing or len(found) != len(expected):
            failed += 1
            print(f"FAIL {name}: expected {expected}, found {found}")
    print(f"self-test: {len(cases) - failed} of {len(cases)} cases pass")
    return 1 if failed else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    breaches, count = check(root)
    for line in breaches:
        print(line)
    if breaches:
        print(f"{len(breaches)} breaches of the include and command-guard rules", file=sys.stderr)
        return 1
    print(f"include and command-guard rules hold for {count} files")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
