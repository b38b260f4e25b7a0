#!/usr/bin/python3
"""The common road of docs/api.md, run as written against a real core.

    api_road_test.py <quelvas-core> <api.md>

The fenced ```sh blocks that follow a line "<!-- road -->" are run in their
order by bash, as one script, in an empty folder, with PORT and TOKEN of a core
started for the run on a fresh data folder with a fresh start-up token. Each
curl of those blocks is checked against the first comment "# → <status>
[<answer>]" written after it: the status, and the answer's shape, one of

    Record                      a record of the Records table: its keys, in order
    {"key": Record, "list": [Record], "other": text}
                                a wrapper: its keys, in order, and the keys of
                                each record in it
    HTML                        an HTML page
    (nothing)                   no body

Exit status 0 when every command ran and every answer is as written.
"""
import json
import os
import re
import secrets
import select
import subprocess
import sys
import tempfile

MARK = "<!-- road -->"
EXPECT = re.compile(r"^\s*# → (\d{3})\b\s*(.*)$")

# Every curl of the road records where it was called from, the answer's
# header and its body (for `-o file` the body went to the file).
PRELUDE = r"""set -euo pipefail
curl() {
  local n=$(( $(cat "$ROAD_LOG/count") + 1 ))
  echo "$n" > "$ROAD_LOG/count"
  echo "${BASH_LINENO[0]}" > "$ROAD_LOG/$n.line"
  command curl -sS -D "$ROAD_LOG/$n.head" "$@" | tee "$ROAD_LOG/$n.body"
}
"""

failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL: " + msg, file=sys.stderr)


def road(lines):
    """The lines of the marked blocks, each with its line number in the document."""
    out = []
    i = 0
    while i < len(lines):
        if lines[i].strip() == MARK:
            if i + 1 >= len(lines) or not lines[i + 1].startswith("```sh"):
                fail(f"api.md:{i + 1}: {MARK} is not followed by a ```sh block")
                i += 1
                continue
            j = i + 2
            while j < len(lines) and not lines[j].startswith("```"):
                out.append((j + 1, lines[j]))
                j += 1
            i = j
        i += 1
    return out


def split_top(text):
    """Items of a comma-separated list, commas inside brackets not counted."""
    items, depth, cur = [], 0, ""
    for ch in text:
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        if ch == "," and depth == 0:
            items.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        items.append(cur.strip())
    return items


def records(lines):
    """Record name -> its keys in order, and the records nested in it (key ->
    record name), from the table of the Records section."""
    rows = {}
    inside = False
    for line in lines:
        if line.startswith("## "):
            inside = line.strip() == "## Records"
        m = re.match(r"^\| `(\w+)` \| (.*) \|\s*$", line) if inside else None
        if m:
            rows[m.group(1)] = m.group(2)

    keys, nested = {}, {}

    def resolve(name):
        if name in keys:
            return keys[name]
        out, inner = [], {}
        for item in split_top(rows[name]):
            item = re.sub(r"^then ", "", item)
            ref = re.match(r"the keys of `(\w+)`", item)
            if ref:
                out += resolve(ref.group(1))
                inner.update(nested[ref.group(1)])
                continue
            key = re.match(r"[a-z_0-9]+", item)
            if not key:
                fail(f"Records: cannot read a key of {name} in {item!r}")
                continue
            out.append(key.group(0))
            # "key (`Record`)", "key (`Record` list)", "key (`Record` or null)"
            of = re.match(r"[a-z_0-9]+ \(`(\w+)`( list| or null)?\)$", item)
            if of:
                inner[key.group(0)] = of.group(1)
        keys[name], nested[name] = out, inner
        return out

    for name in rows:
        resolve(name)
    return {name: (keys[name], nested[name]) for name in rows}


def shape_of(text):
    """The answer's shape written after the status: a braced wrapper or a word."""
    text = text.strip()
    if text.startswith("{"):
        depth = 0
        for i, ch in enumerate(text):
            depth += ch == "{"
            depth -= ch == "}"
            if depth == 0:
                return text[: i + 1]
    return text.split(" ")[0] if text else ""


def check_record(where, value, name, recs):
    if name not in recs:
        return  # a plain value (text, flag, instant)
    keys, nested = recs[name]
    if not isinstance(value, dict):
        fail(f"{where}: {name} is not an object: {value!r}")
        return
    if list(value.keys()) != keys:
        fail(f"{where}: keys of {name} are {list(value.keys())}, the reference says {keys}")
        return
    for key, inner in nested.items():
        items = value[key] if isinstance(value[key], list) else [value[key]]
        for item in items:
            if item is not None:
                check_record(f"{where} {key}", item, inner, recs)


def check_answer(where, status, content_type, body, want_status, shape, recs):
    if status != want_status:
        fail(f"{where}: status {status}, the reference says {want_status}: {body[:300]}")
        return
    if shape == "":
        if body:
            fail(f"{where}: a body where the reference says none: {body[:300]}")
        return
    if shape == "HTML":
        if not content_type.startswith("text/html"):
            fail(f"{where}: content type {content_type!r}, the reference says HTML")
        return
    try:
        value = json.loads(body)
    except ValueError:
        fail(f"{where}: the answer is not JSON: {body[:300]}")
        return
    if shape.startswith("{"):
        fields = re.findall(r'"(\w+)": (\[?)(\w+)\]?', shape)
        if not isinstance(value, dict) or list(value.keys()) != [k for k, _, _ in fields]:
            fail(f"{where}: the answer is not {shape}: {body[:300]}")
            return
        for key, is_list, name in fields:
            for item in value[key] if is_list else [value[key]]:
                check_record(f"{where} {key}", item, name, recs)
    elif shape in recs:
        check_record(where, value, shape, recs)
    else:
        fail(f"{where}: the reference names an answer {shape!r} that is no record")


def start_core(core, data, token):
    proc = subprocess.Popen([core, "--data", data, "--cuentas", "", "--api", ""], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=open(os.path.join(data, "..", "core.log"), "w"))
    proc.stdin.write((token + "\n").encode())
    proc.stdin.flush()
    ready, _, _ = select.select([proc.stdout], [], [], 30)
    line = proc.stdout.readline().decode() if ready else ""
    try:
        return proc, json.loads(line)["port"]
    except (ValueError, KeyError):
        proc.kill()
        sys.exit(f"quelvas-core did not announce itself: {line!r}")


def main():
    core, doc = sys.argv[1], sys.argv[2]
    lines = open(doc, encoding="utf-8").read().split("\n")
    recs = records(lines)
    steps = road(lines)
    if not steps:
        sys.exit(f"{doc} has no block marked {MARK}")

    # Each curl answers to the first expectation written after its line.
    expectations = []
    for doc_line, text in steps:
        m = EXPECT.match(text)
        if m:
            expectations.append((doc_line, m.group(1), shape_of(m.group(2))))

    with tempfile.TemporaryDirectory(prefix="api-road-") as work:
        data, here, log = (os.path.join(work, d) for d in ("data", "here", "log"))
        for d in (data, here, log):
            os.mkdir(d)
        with open(os.path.join(log, "count"), "w") as f:
            f.write("0\n")
        script = os.path.join(work, "road.sh")
        with open(script, "w", encoding="utf-8") as f:
            f.write(PRELUDE)
            f.write("\n".join(text for _, text in steps) + "\n")
        first = PRELUDE.count("\n") + 1  # the script's line of the first step

        token = secrets.token_hex(32)
        proc, port = start_core(core, data, token)
        try:
            env = dict(os.environ, PORT=str(port), TOKEN=token, ROAD_LOG=log)
            run = subprocess.run(["bash", script], cwd=here, env=env, capture_output=True, text=True, timeout=120)
        finally:
            proc.stdin.close()
            code = proc.wait(timeout=30)
        if run.returncode != 0:
            fail(f"the road stopped with status {run.returncode}:\n{run.stderr[-2000:]}")
        if code != 0:
            fail(f"quelvas-core ended with status {code}")

        calls = int(open(os.path.join(log, "count")).read())
        met = set()
        for n in range(1, calls + 1):
            line = int(open(os.path.join(log, f"{n}.line")).read())
            doc_line = steps[line - first][0] if 0 <= line - first < len(steps) else -1
            where = f"api.md:{doc_line} (curl {n})"
            want = next((e for e in expectations if e[0] > doc_line), None)
            if want is None:
                fail(f"{where}: no '# → <status>' follows this curl")
                continue
            met.add(want[0])
            head = open(os.path.join(log, f"{n}.head"), encoding="utf-8", errors="replace").read()
            statuses = re.findall(r"^HTTP/1\.1 (\d{3})", head, re.M)
            ctype = re.search(r"^content-type: *(.*?)\r?$", head, re.M | re.I)
            body = open(os.path.join(log, f"{n}.body"), encoding="utf-8", errors="replace").read()
            check_answer(where, statuses[-1] if statuses else "none", ctype.group(1) if ctype else "", body,
                         want[1], want[2], recs)
        for doc_line, _, _ in expectations:
            if doc_line not in met:
                fail(f"api.md:{doc_line}: no curl answered to this expectation")
        print(f"{calls} requests of the road checked against {len(expectations)} expectations")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
