#!/usr/bin/env python3
"""Writes a generated web site for crawl tests and benchmarks.

gen-site.py DIR [PAGES] [SECTIONS]

The pages link to each other the usual ways: relative ("p3.html"), up a
folder ("../sec01/p4.html"), from the server root ("/sec02/p5.html"), with a
query ("p6.html?id=3") and a fragment ("p7.html#part"), plus an image each.
Every page is reachable from index.html within a few clicks.
"""
import os
import random
import sys


def main() -> None:
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    sections = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    rnd = random.Random(42)
    per = max(1, pages // sections)
    names = [(f"sec{s:02d}", f"p{i}.html") for s in range(sections) for i in range(per)]
    os.makedirs(out, exist_ok=True)
    os.makedirs(os.path.join(out, "img"), exist_ok=True)
    with open(os.path.join(out, "img", "dot.gif"), "wb") as f:
        f.write(b"GIF89a\x01\x00\x01\x00\x00\x00\x00;")
    links = ['<a href="sec%02d/p0.html">Section %d</a>' % (s, s) for s in range(sections)]
    with open(os.path.join(out, "index.html"), "w") as f:
        f.write("<html><body><h1>Generated site</h1>\n" + "\n".join(links) + "\n</body></html>\n")
    for idx, (sec, name) in enumerate(names):
        os.makedirs(os.path.join(out, sec), exist_ok=True)
        i = int(name[1:-5])
        body = [f"<html><head><title>{sec} {name}</title></head><body>",
                '<img src="../img/dot.gif" alt="">',
                f'<p>Page {idx} of the generated site.</p>']
        nxt = (i + 1) % per
        body.append(f'<a href="p{nxt}.html">next</a>')
        other = rnd.randrange(sections)
        body.append(f'<a href="../sec{other:02d}/p{rnd.randrange(per)}.html">sideways</a>')
        body.append(f'<a href="/sec{rnd.randrange(sections):02d}/p{rnd.randrange(per)}.html">from the root</a>')
        body.append(f'<a href="p{rnd.randrange(per)}.html?id={rnd.randrange(9)}">with a query</a>')
        body.append(f'<a href="p{rnd.randrange(per)}.html#part">with a fragment</a>')
        body.append('<a href="../index.html">home</a>')
        body.append("<p>" + "Lorem ipsum dolor sit amet. " * 20 + "</p>")
        body.append("</body></html>")
        with open(os.path.join(out, sec, name), "w") as f:
            f.write("\n".join(body) + "\n")


if __name__ == "__main__":
    main()
