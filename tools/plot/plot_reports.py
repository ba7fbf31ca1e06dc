"""Draws the benchmark reports as charts: one PNG per figure in a "plots" folder beside each
report and a plots/index.html that shows them all.

    plot_reports.py [REPORT.xml ...]     the given reports (by default every *_benchmark*.xml here)
    plot_reports.py bench FILE.json ...  Google Benchmark JSON output, as bar charts
"""

import glob
import html
import json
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
    """The PNGs of one output folder and its index. The index lists every report drawn into the
    folder, by earlier calls too: what each report gave is kept in the folder's "sections.json"."""

    RECORD = "sections.json"

    def __init__(self, folder):
        self.folder = folder
        self.sections = self.recorded()
        self.changed = False

    def recorded(self):
        try:
            with open(os.path.join(self.folder, self.RECORD), encoding="utf-8") as stream:
                sections = json.load(stream)
        except (OSError, ValueError):
            return {}
        if not isinstance(sections, dict):
            return {}
        # A section whose pictures were removed since is no longer shown.
        return {source: section for source, section in sections.items()
                if isinstance(section, dict) and all(os.path.exists(os.path.join(self.folder, name))
                                                     for name, _ in section.get("entries", []))}

    def drop(self, source):
        """Forgets the section of `source` and removes its pictures."""
        section = self.sections.pop(os.path.basename(source), None)
        if section is None:
            return
        for name, _ in section["entries"]:
            try:
                os.remove(os.path.join(self.folder, name))
            except OSError:
                pass
        self.changed = True

    def add(self, title, source, figures, missing):
        """Writes the figures of `source`, replacing what an earlier call drew of it."""
        self.drop(source)
        os.makedirs(self.folder, exist_ok=True)
        stem = os.path.splitext(os.path.basename(source))[0]
        entries = []
        try:
            for name, line, fig in figures:
                file_name = safe(f"{stem}-{name}") + ".png"
                fig.savefig(os.path.join(self.folder, file_name))
                entries.append((file_name, line))
        except BaseException:
            for file_name, _ in entries:
                os.remove(os.path.join(self.folder, file_name))
            raise
        self.sections[os.path.basename(source)] = {"title": title, "entries": entries, "missing": missing}
        self.changed = True
        return entries

    def write(self):
        """The index, when this call changed the folder; its path, or None."""
        if not self.changed:
            return None
        with open(os.path.join(self.folder, self.RECORD), "w", encoding="utf-8") as stream:
            json.dump(self.sections, stream, indent=1)
        parts = ["<!DOCTYPE html>", "<html><head><meta charset=\"utf-8\"><title>Vorn benchmark charts</title>",
                 "<style>body{font-family:sans-serif;margin:2em} figure{display:inline-block;margin:1em}"
                 " figcaption{max-width:800px}</style></head><body>", "<h1>Vorn benchmark charts</h1>"]
        for source, section in sorted(self.sections.items()):
            parts.append(f"<h2>{html.escape(section['title'])}</h2><p>From <code>{html.escape(source)}</code>.</p>")
            if section["missing"]:
                parts.append("<p>Not in the report: " + html.escape(", ".join(section["missing"])) + ".</p>")
            for file_name, line in section["entries"]:
                parts.append(f"<figure><img src=\"{html.escape(file_name)}\" alt=\"{html.escape(line)}\">"
                             f"<figcaption>{html.escape(line)}</figcaption></figure>")
        parts.append("</body></html>")
        with open(os.path.join(self.folder, "index.html"), "w", encoding="utf-8") as stream:
            stream.write("\n".join(parts) + "\n")
        return os.path.join(self.folder, "index.html")


def page_for(pages, path):
    folder = os.path.join(os.path.dirname(os.path.abspath(path)), "plots")
    if folder not in pages:
        pages[folder] = Page(folder)
    return pages[folder]


def plot_report(pages, path):
    report = reports.read(path)
    figures = list(charts.CHARTS[report.kind](report))
    entries = page_for(pages, path).add(report.title, path, figures, report.missing)
    print(f"plot: {path}: {len(entries)} charts")
    if report.missing:
        print(f"plot: {path}: not in the report: {', '.join(report.missing)}")


def plot_bench(pages, path):
    figures = list(bench_json.charts(path))
    page_for(pages, path).add(f"Google Benchmark: {os.path.basename(path)}", path, figures, [])
    print(f"plot: {path}: {len(figures)} charts")


def draw_one(draw, pages, path):
    """Draws one report; a report that cannot be drawn is refused with one line and leaves the
    others and the page alone. True when it was drawn."""
    try:
        draw(pages, path)
        return True
    except reports.NotAReport as refusal:
        print(f"plot: {refusal}", file=sys.stderr)
    except Exception as error:  # noqa: BLE001  (any fault of one report is that report's alone)
        said = " ".join(str(error).split())  # one line, whatever the error's text holds
        print(f"plot: {path} cannot be drawn: {type(error).__name__}: {said}", file=sys.stderr)
    finally:
        pyplot.close("all")
    # What an earlier call drew of this file no longer stands for it.
    page_for(pages, path).drop(path)
    return False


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
        failed = not draw_one(draw, pages, path) or failed
    for page in pages.values():
        written = page.write()
        if written:
            print(f"plot: {written}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
