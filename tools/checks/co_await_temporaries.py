#!/usr/bin/env python3
"""Refuses the statements g++ 12 gets wrong around co_await.

g++ 12 destroys twice some temporaries of a full-expression that holds a
co_await: the result of a conditional operator (`a ? QString(..) : b.arg(n)`),
a closure (`[s] { ... }`, `[=] { ... }`) and a braced list
(`Holder{value}`, `{a, b}`). The crash shows only when the value owns heap
memory, so it hides in tests that take the short road. The cure is always the
same: name the value in a local before the statement that awaits.

Usage: co_await_temporaries.py FILE...   (exit 1 and one line per finding)
"""
import re
import sys

TOKEN = re.compile(
    r"""
    (?P<ws>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>R"(?P<delim>[^(\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<number>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<name>[A-Za-z_]\w*)
  | (?P<punct>::|->\*?|\.\.\.|<<=|>>=|<=>|&&|\|\||[-+*/%&|^!=<>]=|\+\+|--|<<|>>|[^\s])
    """,
    re.VERBOSE | re.DOTALL,
)

OPENERS = {"(": ")", "[": "]", "{": "}"}
CLOSERS = {v: k for k, v in OPENERS.items()}


def tokens(text):
    """(kind, text, line) of every significant token."""
    out, line = [], 1
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        value = m.group()
        if kind not in ("ws", "comment"):
            if kind in ("raw", "char"):
                kind = "string"
            out.append((kind, value, line))
        line += value.count("\n")
    return out


def matching(toks):
    """Index of the bracket that closes (or opens) each bracket."""
    match, stack = {}, []
    for i, (kind, value, _) in enumerate(toks):
        if kind != "punct":
            continue
        if value in OPENERS:
            stack.append(i)
        elif value in CLOSERS and stack and toks[stack[-1]][1] == CLOSERS[value]:
            j = stack.pop()
            match[i], match[j] = j, i
    return match


def lambda_start(toks, i):
    """Whether the "[" at i introduces a lambda (not a subscript nor an attribute)."""
    if (i + 1 < len(toks) and toks[i + 1][1] == "[") or (i > 0 and toks[i - 1][1] == "["):
        return False  # [[attribute]]
    if i == 0:
        return True
    kind, value, _ = toks[i - 1]
    if kind in ("name", "number", "string"):
        return value in ("return", "co_return", "co_await", "co_yield", "throw")
    return value not in (")", "]", ">")


def lambda_body(toks, match, i):
    """Whether the "{" at i opens a lambda's body."""
    j = i - 1
    # past a trailing return type, "mutable", "noexcept" and the like
    while j >= 0 and toks[j][1] not in (")", "]", ";", "{", "}", "="):
        j -= 1
    if j < 0:
        return False
    if toks[j][1] == "]":
        return True
    if toks[j][1] == ")":
        k = match.get(j)
        return k is not None and k > 0 and toks[k - 1][1] == "]"
    return False


BLOCK_NAMES = {"else", "do", "try", "const", "override", "final", "noexcept"}


def braced_list(toks, match, i):
    """Whether the "{" at i opens a braced list (an initialiser inside an expression)."""
    if i == 0 or lambda_body(toks, match, i):
        return False
    kind, value, _ = toks[i - 1]
    if value in (";", "{", "}", ":", ")"):
        return False
    return not (kind == "name" and value in BLOCK_NAMES)


def statement(toks, match, at):
    """The first and last token of the full-expression (statement) holding the co_await at `at`."""
    i = at - 1
    while i >= 0:
        value = toks[i][1]
        if value in (")", "]"):
            i = match.get(i, i) - 1
            continue
        if value == "}":
            opener = match.get(i)
            if opener is not None and (braced_list(toks, match, opener) or lambda_body(toks, match, opener)):
                i = opener - 1
                continue
            break
        if value == ";" or (value == "{" and not braced_list(toks, match, i)):
            break
        i -= 1
    start = i + 1
    i = at + 1
    while i < len(toks):
        value = toks[i][1]
        if value in ("(", "["):
            i = match.get(i, i) + 1
            continue
        if value == "{":
            if braced_list(toks, match, i) or lambda_body(toks, match, i):
                i = match.get(i, i) + 1
                continue
            break
        if value in (";", "}", ")", "]"):
            break
        i += 1
    return start, i - 1


def findings(path, text):
    toks = tokens(text)
    match = matching(toks)
    seen = set()
    for at, (kind, value, line) in enumerate(toks):
        if kind != "name" or value != "co_await":
            continue
        first, last = statement(toks, match, at)
        if (first, last) in seen:
            continue
        seen.add((first, last))
        i = first
        while i <= last:
            k, v, ln = toks[i]
            if v == "?":
                yield f"{path}:{ln}: a conditional (?:) in a statement that awaits (line {line}): name its value first"
            elif v == "[" and lambda_start(toks, i):
                yield f"{path}:{ln}: a closure in a statement that awaits (line {line}): name it first"
                i = match.get(i, i)
                continue
            elif v == "{" and braced_list(toks, match, i):
                close = match.get(i, i)
                if close > i + 1:
                    yield f"{path}:{ln}: a braced list in a statement that awaits (line {line}): name its value first"
                i = close
            i += 1


def main(paths):
    bad = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            bad.extend(findings(path, f.read()))
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
