#!/usr/bin/env python3
"""The guides as the Windows packages carry them (packaging/windows/md2html.py):

    guides_html_test.py MD2HTML DOCS_DIR

Each guide's page must be well formed, keep every link working (the tables of
contents point at headings' anchors, the support guide at the user guide's
page), show no Markdown syntax outside code, and come out the same twice.
Small cases pin the constructs the guides use.
"""

import html.parser
import os
import re
import subprocess
import sys
import tempfile

failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + (f": {detail}" if detail and not ok else ""))
    if not ok:
        failures.append(name)


class Page(html.parser.HTMLParser):
    """Ids, links, text outside code, and whether every element is closed."""

    VOID = {"meta", "img", "br", "hr"}

    def __init__(self):
        super().__init__()
        self.ids, self.links, self.text, self.stack, self.errors = set(), [], [], [], []
        self.code = 0

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        for key in ("href", "src"):
            if key in attrs:
                self.links.append(attrs[key])
        if tag in ("code", "pre"):
            self.code += 1
        if tag not in self.VOID:
            self.stack.append(tag)

    def handle_endtag(self, tag):
        if tag in ("code", "pre"):
            self.code -= 1
        if not self.stack or self.stack[-1] != tag:
            self.errors.append(f"</{tag}> closes <{self.stack[-1] if self.stack else ''}>")
        else:
            self.stack.pop()

    def handle_data(self, data):
        if not self.code:
            self.text.append(data)


def convert(md2html, source_text, language="en"):
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "in.md")
        target = os.path.join(scratch, "out.html")
        with open(source, "w", encoding="utf-8") as f:
            f.write(source_text)
        subprocess.run([sys.executable, md2html, source, target, language], check=True)
        with open(target, "rb") as f:
            return f.read()


def parse(data):
    page = Page()
    page.feed(data.decode("utf-8"))
    page.close()
    return page


def main(md2html, docs):
    # The guides themselves.
    for name in ("guida-utente", "guida-utente-windows", "support"):
        with open(os.path.join(docs, name + ".md"), encoding="utf-8") as f:
            text = f.read()
        first = convert(md2html, text)
        check(f"{name}: the same bytes twice", first == convert(md2html, text))
        page = parse(first)
        check(f"{name}: every element closed", not page.errors and not page.stack,
              "; ".join(page.errors[:3]) + f" open: {page.stack}")
        broken = [l for l in page.links if l.startswith("#") and l[1:] not in page.ids]
        check(f"{name}: every in-page link has its heading", not broken, ", ".join(broken))
        files = [l.split("#")[0] for l in page.links if not l.startswith(("#", "http"))]
        missing = [f for f in files
                   if not os.path.exists(os.path.join(docs, f.replace(".html", ".md")))]
        check(f"{name}: every other link names a packaged file", not missing, ", ".join(missing))
        check(f"{name}: no link to a Markdown file", not [f for f in files if f.endswith(".md")])
        text_outside_code = "".join(page.text)
        leftovers = re.findall(r"\*\*|\]\(|```|^\s*\|.*\|\s*$|^#+ ", text_outside_code, re.M)
        check(f"{name}: no Markdown syntax left outside code", not leftovers, repr(leftovers[:5]))

    # The constructs, one small case each: (name, Markdown, what the page must contain).
    cases = [
        ("anchor of an accented heading with an apostrophe",
         "## Quando compare l'avviso \"X\"\n", 'id="quando-compare-lavviso-x"'),
        ("a repeated heading gets a numbered anchor", "## A\n\n## A\n", 'id="a-1"'),
        ("a pipe inside code stays in its cell",
         "| a | b |\n|---|---|\n| `x | y` | z |\n", "<td><code>x | y</code></td><td>z</td>"),
        ("emphasis across a line break", "*due\nrighe*\n", "<em>due\r\nrighe</em>"),
        ("markup inside code is shown as it is", "`**a** <b>`\n", "<code>**a** &lt;b&gt;</code>"),
        ("a link whose text holds code", "[the `table` command](#table)\n",
         '<a href="#table">the <code>table</code> command</a>'),
        ("bold around code", "**`Aggiorna!`**\n", "<strong><code>Aggiorna!</code></strong>"),
        ("a link to a guide goes to its page", "[g](guida-utente.md#x)\n",
         '<a href="guida-utente.html#x">g</a>'),
        ("a nested list stays inside its item", "1. uno\n   - a\n   - b\n2. due\n",
         "<li>uno\r\n<ul>\r\n<li>a</li>\r\n<li>b</li>\r\n</ul></li>\r\n<li>due</li>"),
        ("a code block inside an item keeps its lines", "- x:\n\n  ```\n  a\n    b\n  ```\n",
         "<pre><code>a\r\n  b</code></pre>"),
        ("an ordered list that starts later", "3. tre\n4. quattro\n", '<ol start="3">'),
    ]
    for name, source, expected in cases:
        out = convert(md2html, source).decode("utf-8")
        check(name, expected in out, out.split("<body>")[1][:300] if "<body>" in out else out)

    print(f"{len(failures)} failed" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
