#!/usr/bin/env python3
# Checks that the source folders include one another one way only: no folder under src/ includes,
# directly or through others, a folder that includes it back. Prints each loop found and exits 1.
#
# Usage: check_include_arrows.py SRC_DIR
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:[a-z0-9_]+/)+)[^"/]+"', re.MULTILINE)


def folder_graph(src):
    edges = {}
    for top, _, files in os.walk(src):
        here = os.path.relpath(top, src)
        for name in files:
            if not name.endswith(('.cpp', '.hpp', '.hpp.in', '.h')):
                continue
            with open(os.path.join(top, name), encoding='utf-8') as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                there = match.group(1).rstrip('/')
                # Only the project's own folders: generated headers ("version.hpp") have none.
                if there != here and os.path.isdir(os.path.join(src, there)):
                    edges.setdefault(here, set()).add(there)
    return edges


def loops(edges):
    """The strongly connected groups of more than one folder (Tarjan's algorithm)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: check_include_arrows.py SRC_DIR')
    edges = folder_graph(sys.argv[1])
    found = loops(edges)
    for group in found:
        inside = set(group)
        arrows = ', '.join(f'{a} -> {b}' for a in group for b in sorted(edges[a] & inside))
        print(f'folders that include each other: {arrows}')
    if not edges:
        sys.exit('check_include_arrows.py: no includes found under ' + sys.argv[1])
    sys.exit(1 if found else 0)


if __name__ == '__main__':
    main()
