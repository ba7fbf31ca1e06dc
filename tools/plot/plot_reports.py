"""Draws the benchmark reports as charts: one PNG per figure in a "plots" folder beside each
report and a plots/index.html that shows them all.

    plot_reports.py [REPORT.xml ...]     the given reports (by default every *_benchmark*.xml here)
    plot_reports.py bench FILE.json ...  Google Benchmark JSON output, as bar charts
"""

import glob
import html
import os
import re
import sys

import matplotlib.pyplot as pyplot

import bench_json
import charts
import reports


def safe(name):
    """A file name that stays inside the output folder."""
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", name).strip("._") or "chart"


class Page:
    """The PNGs written into one output folder, and its index."""

    def __init__(self, folder):
        self.folder = folder
        self.sections = []

    def add(self, title, source, figures, missing):
        os.makedirs(self.folder, exist_ok=True)
        entries = []
        for name, line, fig in figures:
            file_name = safe(f"{os.path.splitext(os.path.basename(source))[0]}-{name}") + ".png"
            fig.savefig(os.path.join(self.folder, file_name))
            pyplot.close(fig)
            entries.append((file_name, line))
        self.sections.append((title, source, entries, missing))
        return entries

    def write(self):
        parts = ["<!DOCTYPE html>", "<html><head><meta charset=\"utf-8\"><title>Vorn benchmark charts</title>",
                 "<style>body{font-family:sans-serif;margin:2em} figure{display:inline-block;margin:1em}"
                 " figcaption{max-width:800px}</style></head><body>", "<h1>Vorn benchmark charts</h1>"]
        for title, source, entries, missing in self.sections:
            parts.append(f"<h2>{html.escape(title)}</h2><p>From <code>{html.escape(os.path.basename(source))}</code>.</p>")
            if missing:
                parts.append("<p>Not in the report: " + html.escape(", ".join(missing)) + ".</p>")
            for file_name, line in entries:
                parts.append(f"<figure><img src=\"{html.escape(file_name)}\" alt=\"{html.escape(line)}\">"
                             f"<figcaption>{html.escape(line)}</figcaption></figure>")
        parts.append("</body></html>")
        with open(os.path.join(self.folder, "index.html"), "w", encoding="utf-8") as stream:
            stream.write("\n".join(parts) + "\n")
        return os.path.join(self.folder, "index.html")


def page_for(pages, path):
    folder = os.path.join(os.path.dirname(os.path.abspath(path)), "plots")
    return pages.setdefault(folder, Page(folder))


def plot_report(pages, path):
    report = reports.read(path)
    entries = page_for(pages, path).add(report.title, path, charts.CHARTS[report.kind](report), report.missing)
    print(f"plot: {path}: {len(entries)} charts")
    if report.missing:
        print(f"plot: {path}: not in the report: {', '.join(report.missing)}")


def plot_bench(pages, path):
    figures = list(bench_json.charts(path))
    page_for(pages, path).add(f"Google Benchmark: {os.path.basename(path)}", path, figures, [])
    print(f"plot: {path}: {len(figures)} charts")


def main(arguments):
    draw = plot_report
    if arguments[:1] == ["bench"]:
        draw, arguments = plot_bench, arguments[1:]
        if not arguments:
            print("plot: bench needs at least one Google Benchmark JSON file", file=sys.stderr)
            return 2
    if not arguments:
        arguments = sorted(glob.glob("*_benchmark.xml") + glob.glob("*_benchmark_*.xml"))
        if not arguments:
            print("plot: no benchmark report (*_benchmark.xml) in this folder; name the reports to draw", file=sys.stderr)
            return 1
    failed = False
    pages = {}
    for path in arguments:
        try:
            draw(pages, path)
        except reports.NotAReport as refusal:
            print(f"plot: {refusal}", file=sys.stderr)
            failed = True
    for page in pages.values():
        print(f"plot: {page.write()}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
