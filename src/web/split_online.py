#!/usr/bin/env python3
# Splits the page's program in two with Binaryen's wasm-split: what every visit needs, and the
# online game's code, which the page fetches only when the player chooses online play.
#
# Usage: split_online.py WASM_DIS WASM_SPLIT LINKED.wasm PAGE.wasm ONLINE.wasm
#
# LINKED.wasm is the linked program with its function names kept (--profiling-funcs). The online
# part is every function of the online code, the page's online entry point, and every function
# that local play reaches only through those (the JSON library's, for one). The split fails the
# build if local play could reach the online part other than through that entry point, since the
# page does not load it for a local game.
import collections
import re
import subprocess
import sys
import tempfile

ENTRY = 'quillane::web::play_online_on_page('
# The online code's own functions, and those made for it (the standard library's for its types).
ONLINE = re.compile(r'quillane::online::|^quillane::web::play_online_on_page\(')
# Its own: named so once template arguments and parameters are set aside.
OWN = re.compile(r'(?:^|\s)quillane::online::|^quillane::web::play_online_on_page$')

FUNC = re.compile(r' \(func \$(\S+)')
CALL = re.compile(r'\(call \$(\S+?)(?=[\s)])')
ELEM_FUNC = re.compile(r'\$(\S+?)(?=[\s)]|$)')
EXPORT_FUNC = re.compile(r'\(func \$(\S+?)\)')
ESCAPE = re.compile(r'\\([0-9a-fA-F]{2})')


def unescaped(name):
    """The name as the module's name section holds it (the text format escapes bytes as \\hh)."""
    raw = ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), name)
    return raw.encode('latin-1').decode('utf-8')


def own_name(name):
    """The name with its template arguments and parameters left out: whose function it is."""
    out, depth = [], 0
    for c in name:
        if c in '<(':
            depth += 1
        elif c in '>)' and depth > 0:
            depth -= 1
        elif depth == 0:
            out.append(c)
    return ''.join(out)


def read_module(wasm_dis, linked):
    text = subprocess.run([wasm_dis, linked], check=True, capture_output=True, text=True).stdout
    functions, pinned = [], set()
    calls = collections.defaultdict(set)
    current = None
    for line in text.split('\n'):
        if line.startswith(' (func '):
            current = FUNC.match(line).group(1)
            functions.append(current)
        elif line.startswith(' (elem'):
            current = None
            pinned.update(ELEM_FUNC.findall(line))
        elif line.startswith(' (export'):
            current = None
            pinned.update(EXPORT_FUNC.findall(line))
        elif line.startswith(' (') and not line.startswith(' (func'):
            current = None
        elif current is not None and '(call $' in line:
            calls[current].update(CALL.findall(line + ' '))
    return functions, calls, pinned


def online_part(functions, calls, pinned):
    """The online code's functions and every function that local play reaches only through them,
    recursive ones included; and the online code's own functions that local play calls directly.
    A function made for the online code's types that local play calls too stays with local play:
    the optimizer keeps one of identical functions, under any of their names."""
    made = {f for f in functions if ONLINE.search(unescaped(f))}
    own = {f for f in made if OWN.search(own_name(unescaped(f)))}
    called = set().union(*calls.values())
    # What local play may run: from what the page's JavaScript can call (the exports and the table),
    # and from whatever nothing calls, along calls that do not go into the online code's own.
    todo = [f for f in functions if f not in made and (f in pinned or f not in called)]
    local = set(todo)
    while todo:
        for callee in calls.get(todo.pop(), ()):
            if callee not in local and callee not in own:
                local.add(callee)
                todo.append(callee)
    part = set(functions) - local
    reached = sorted({unescaped(callee) for f in local for callee in calls.get(f, ())
                      if callee in own and not unescaped(callee).startswith(ENTRY)})
    return part, reached


def main():
    if len(sys.argv) != 6:
        sys.exit('usage: split_online.py WASM_DIS WASM_SPLIT LINKED.wasm PAGE.wasm ONLINE.wasm')
    wasm_dis, wasm_split, linked, page, online = sys.argv[1:]
    functions, calls, pinned = read_module(wasm_dis, linked)
    part, reached = online_part(functions, calls, pinned)
    if not any(unescaped(f).startswith(ENTRY) for f in part):
        sys.exit(f'split_online.py: no {ENTRY}...) in {linked}: were its names kept?')
    if reached:
        sys.exit('split_online.py: local play calls online code directly, not through '
                 f'{ENTRY}...): {reached[0]}')
    with tempfile.NamedTemporaryFile('w', suffix='.txt', encoding='utf-8') as names:
        # wasm-split knows the functions by their names as the text format writes them.
        names.write(''.join(f + '\n' for f in sorted(part)))
        names.flush()
        subprocess.run([wasm_split, linked, '--split-funcs=@' + names.name,
                        '--enable-mutable-globals', '--export-prefix=%', '--placeholder-namespace=placeholder',
                        '--import-namespace=primary', '-o1', page, '-o2', online, '--quiet'],
                       check=True)


if __name__ == '__main__':
    main()
