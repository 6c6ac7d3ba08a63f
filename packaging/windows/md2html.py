#!/usr/bin/env python3
"""Turns one of the guides of docs/ into a page any Windows PC opens.

    md2html.py SOURCE.md TARGET.html LANGUAGE

LANGUAGE is the page's language tag (it, en), for screen readers and spelling.

Only what the guides use is understood: headings (with the anchors GitHub gives
them, which the guides' tables of contents link to), paragraphs, nested lists,
block quotes, fenced code, tables, and inline code, bold, italics, links and
pictures. Links to another guide (guida-utente.md) point to its page
(guida-utente.html). The output depends on the input alone, so a rebuild gives
the same bytes. Standard library only: the package build needs nothing more.
"""

import html
import re
import sys
import unicodedata

STYLE = """\
body { font-family: "Segoe UI", Arial, sans-serif; line-height: 1.45; max-width: 60em;
       margin: 1.5em auto; padding: 0 1em; color: #1f2328; }
code, pre { font-family: Consolas, "Courier New", monospace; font-size: 0.92em; }
code { background: #eff1f3; padding: 0.1em 0.3em; border-radius: 3px; }
pre { background: #f6f8fa; padding: 0.8em; overflow-x: auto; border-radius: 4px; }
pre code { background: none; padding: 0; }
table { border-collapse: collapse; margin: 0.8em 0; }
th, td { border: 1px solid #d0d7de; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }
th { background: #f6f8fa; }
blockquote { margin: 0.8em 0; padding: 0 1em; color: #474f57; border-left: 0.25em solid #d0d7de; }
img { max-width: 100%; }
h1, h2 { border-bottom: 1px solid #d8dee4; padding-bottom: 0.2em; }
"""

LIST_ITEM = re.compile(r"^( *)([-*+]|\d+[.)])( +)(.*)$")
FENCE = re.compile(r"^ *(```+|~~~+)")
HEADING = re.compile(r"^(#{1,6}) +(.*?) *#* *$")
TABLE_RULE = re.compile(r"^ *\|? *:?-+:? *(\| *:?-+:? *)*\|? *$")


class Page:
    """One document being converted: the anchors given so far, the language."""

    def __init__(self):
        self.anchors = {}

    def anchor(self, text):
        """GitHub's anchor of a heading: lower case, punctuation dropped, spaces to
        hyphens, a number appended to a repeated one."""
        plain = re.sub(r"<[^>]+>", "", text)
        plain = html.unescape(plain).lower()
        slug = "".join(c for c in plain
                       if c in " -_" or unicodedata.category(c)[0] in "LN")
        slug = slug.replace(" ", "-")
        count = self.anchors.get(slug, 0)
        self.anchors[slug] = count + 1
        return slug if count == 0 else f"{slug}-{count}"


def link_target(href):
    """Links to another guide go to its page."""
    path, hash_, fragment = href.partition("#")
    if path.endswith(".md") and "://" not in path:
        path = path[:-3] + ".html"
    return path + hash_ + fragment


# A code span, or a link or picture whose text may hold code spans.
CODE_OR_LINK = re.compile(r"(`+)(.+?)(?<!`)\1(?!`)|(!?)\[((?:[^\]`]|`[^`]*`)+)\]\(([^)\s]+)\)",
                          re.S)


def inline(text):
    """HTML of a paragraph's or cell's text."""
    kept = []

    def keep(markup):
        kept.append(markup)
        return f"\0{len(kept) - 1}\0"

    def code_or_link(match):
        if match.group(1):
            code = match.group(2)
            code = code.strip() if code.strip() else code
            return keep("<code>" + html.escape(code, quote=False) + "</code>")
        href = html.escape(link_target(match.group(5)))
        if match.group(3):
            return keep(f'<img src="{href}" alt="{html.escape(match.group(4))}">')
        return keep(f'<a href="{href}">{inline(match.group(4))}</a>')

    # Code and links first, so that nothing inside code is taken for markup and
    # emphasis may enclose them.
    text = CODE_OR_LINK.sub(code_or_link, text)
    text = html.escape(text, quote=False)
    text = re.sub(r"&lt;(https?://[^\s&]+)&gt;", r'<a href="\1">\1</a>', text)
    text = re.sub(r"\*\*(\S(?:.*?\S)?)\*\*", r"<strong>\1</strong>", text, flags=re.S)
    text = re.sub(r"(?<![\w*])\*(\S(?:.*?\S)?)\*(?![\w*])", r"<em>\1</em>", text, flags=re.S)
    return re.sub("\0([0-9]+)\0", lambda m: kept[int(m.group(1))], text)


def table_cells(line):
    """The cells of a table row; a | inside a code span belongs to the cell."""
    line = line.strip()
    if line.startswith("|"):
        line = line[1:]
    if line.endswith("|") and not line.endswith("\\|"):
        line = line[:-1]
    cells, current, in_code = [], "", False
    for char in line:
        if char == "`":
            in_code = not in_code
        if char == "|" and not in_code:
            cells.append(current)
            current = ""
        else:
            current += char
    cells.append(current)
    return [cell.strip().replace("\\|", "|") for cell in cells]


def dedent(lines, width):
    return [line[width:] if line[:width].strip() == "" else line.lstrip() for line in lines]


def blocks(lines, page, tight=False):
    """HTML of a run of lines: one container's content."""
    out = []
    i = 0
    n = len(lines)
    while i < n:
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        fence = FENCE.match(line)
        if fence:
            marker = fence.group(1)
            indent = len(line) - len(line.lstrip())
            body = []
            i += 1
            while i < n and not lines[i].strip().startswith(marker):
                body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i])
                i += 1
            i += 1
            out.append("<pre><code>" + html.escape("\n".join(body), quote=False)
                       + "</code></pre>")
            continue
        heading = HEADING.match(line)
        if heading:
            level = len(heading.group(1))
            text = inline(heading.group(2))
            out.append(f'<h{level} id="{page.anchor(text)}">{text}</h{level}>')
            i += 1
            continue
        if line.lstrip().startswith(">"):
            quoted = []
            while i < n and lines[i].lstrip().startswith(">"):
                quoted.append(re.sub(r"^ *> ?", "", lines[i]))
                i += 1
            out.append("<blockquote>\n" + blocks(quoted, page) + "\n</blockquote>")
            continue
        if line.lstrip().startswith("|") and i + 1 < n and TABLE_RULE.match(lines[i + 1]):
            head = table_cells(line)
            i += 2
            rows = []
            while i < n and lines[i].lstrip().startswith("|"):
                rows.append(table_cells(lines[i]))
                i += 1
            out.append("<table>\n<thead><tr>" + "".join(f"<th>{inline(c)}</th>" for c in head)
                       + "</tr></thead>\n<tbody>\n"
                       + "\n".join("<tr>" + "".join(f"<td>{inline(c)}</td>" for c in row)
                                   + "</tr>" for row in rows)
                       + "\n</tbody>\n</table>")
            continue
        item = LIST_ITEM.match(line)
        if item:
            i, html_list = list_block(lines, i, page)
            out.append(html_list)
            continue
        paragraph = [line.strip()]
        i += 1
        while (i < n and lines[i].strip() and not FENCE.match(lines[i])
               and not HEADING.match(lines[i]) and not LIST_ITEM.match(lines[i])
               and not lines[i].lstrip().startswith((">", "|"))):
            paragraph.append(lines[i].strip())
            i += 1
        text = inline("\n".join(paragraph))
        out.append(text if tight else f"<p>{text}</p>")
    return "\n".join(out)


def list_block(lines, i, page):
    """One list starting at lines[i]: returns the index after it and its HTML."""
    first = LIST_ITEM.match(lines[i])
    indent = len(first.group(1))
    ordered = first.group(2)[0].isdigit()
    items = []
    loose = False
    n = len(lines)
    while i < n:
        item = LIST_ITEM.match(lines[i])
        if not item or len(item.group(1)) != indent or item.group(2)[0].isdigit() != ordered:
            break
        content_indent = len(item.group(1)) + len(item.group(2)) + len(item.group(3))
        body = [item.group(4)]
        i += 1
        while i < n:
            line = lines[i]
            if not line.strip():
                # A blank line goes on with the item only when indented text follows.
                j = i
                while j < n and not lines[j].strip():
                    j += 1
                if j < n and len(lines[j]) - len(lines[j].lstrip()) >= content_indent:
                    body.extend([""] * (j - i))
                    i = j
                    continue
                if j < n and LIST_ITEM.match(lines[j]) and \
                        len(LIST_ITEM.match(lines[j]).group(1)) == indent:
                    loose = True
                break
            if len(line) - len(line.lstrip()) >= content_indent:
                body.append(line)
            elif LIST_ITEM.match(line) or FENCE.match(line) or HEADING.match(line):
                break
            else:
                body.append(line)  # a lazy continuation of the item's paragraph
            i += 1
        items.append(body)
        # Blocks apart inside an item make the list loose, as between items.
        loose = loose or "" in body
        if i < n and not lines[i].strip():
            j = i
            while j < n and not lines[j].strip():
                j += 1
            i = j
    tag = "ol" if ordered else "ul"
    start = ""
    if ordered and first.group(2)[:-1] != "1":
        start = f' start="{first.group(2)[:-1]}"'
    rendered = []
    for body in items:
        width = min([len(b) - len(b.lstrip()) for b in body[1:] if b.strip()] or [0])
        lines_in = [body[0]] + dedent(body[1:], width)
        rendered.append("<li>" + blocks(lines_in, page, tight=not loose) + "</li>")
    return i, f"<{tag}{start}>\n" + "\n".join(rendered) + f"\n</{tag}>"


def convert(source, language):
    page = Page()
    lines = source.replace("\r\n", "\n").split("\n")
    title = next((HEADING.match(l).group(2) for l in lines if HEADING.match(l)), "RuViziziv")
    body = blocks(lines, page)
    return (f'<!DOCTYPE html>\n<html lang="{language}">\n<head>\n<meta charset="utf-8">\n'
            f"<title>{html.escape(title, quote=False)}</title>\n<style>\n{STYLE}</style>\n"
            f"</head>\n<body>\n{body}\n</body>\n</html>\n")


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: md2html.py SOURCE.md TARGET.html LANGUAGE\n")
        return 64
    with open(argv[1], encoding="utf-8") as f:
        source = f.read()
    language = argv[3]
    # Written with CR LF, as Notepad on an old Windows wants it.
    with open(argv[2], "w", encoding="utf-8", newline="\r\n") as f:
        f.write(convert(source, language))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
