"""Google Benchmark's JSON output (--benchmark_format=json) as bar charts: families that share
their arguments are drawn side by side, so a case stands beside its baseline (FORWARD beside the
hand-written loop of the same object count)."""

from collections import defaultdict
import json

from charts import figure, finish
from reports import NotAReport

# Google Benchmark's time units, in nanoseconds.
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def read(path):
    try:
        with open(path, encoding="utf-8") as stream:
            document = json.load(stream)
    except (OSError, ValueError) as error:
        raise NotAReport(f"{path} is not Google Benchmark JSON: {error}") from None
    rows = document.get("benchmarks") if isinstance(document, dict) else None
    if not isinstance(rows, list):
        raise NotAReport(f"{path} is not Google Benchmark JSON: it has no \"benchmarks\" list")
    return document.get("context", {}), rows


def split(name):
    """'BM_Forward/1000/real_time' -> ('BM_Forward', '1000')"""
    parts = [p for p in name.split("/") if p not in ("real_time", "process_time") and not p.startswith(("min_time:", "iterations:", "repeats:"))]
    return parts[0], "/".join(parts[1:]) or "-"


def argument_order(args):
    """Numbers by value ('2' before '10'), other arguments after them by text."""
    keys = []
    for part in args.split("/"):
        try:
            keys.append((0, float(part.split(":")[-1]), part))
        except ValueError:
            keys.append((1, 0.0, part))
    return keys


def groups(rows):
    """Families keyed by their argument sets; mean rows of repetitions are preferred."""
    times = defaultdict(dict)
    for row in rows:
        if row.get("error_occurred") or "real_time" not in row:
            continue
        aggregate = row.get("aggregate_name")
        if row.get("run_type") == "aggregate" and aggregate not in ("median",):
            continue
        family, args = split(row.get("run_name", row.get("name", "")))
        nanoseconds = float(row["real_time"]) * UNIT_NS.get(row.get("time_unit", "ns"), 1.0)
        if aggregate == "median" or args not in times[family]:
            times[family][args] = nanoseconds
    by_args = defaultdict(list)
    for family, values in times.items():
        by_args[tuple(sorted(values, key=argument_order))].append(family)
    return times, by_args


def charts(path):
    _, rows = read(path)
    times, by_args = groups(rows)
    if not times:
        raise NotAReport(f"{path} holds no timed benchmark rows")
    for number, (args, families) in enumerate(sorted(by_args.items(), key=lambda item: item[1][0])):
        scale, unit = best_unit(times[f][a] for f in families for a in args)
        fig, axes = figure(", ".join(families) if len(families) <= 3 else f"{families[0]} and {len(families) - 1} more",
                           "argument", f"real time ({unit})")
        width = 0.8 / len(families)
        for i, family in enumerate(families):
            axes.bar([x + i * width for x in range(len(args))], [times[family][a] / scale for a in args], width, label=family)
        shown = [times[f][a] for f in families for a in args if times[f][a] > 0]
        if shown and max(shown) > 100 * min(shown):
            axes.set_yscale("log")
        axes.set_xticks([x + width * (len(families) - 1) / 2 for x in range(len(args))], list(args), rotation=30 if len(args) > 6 else 0)
        line = "Real time of " + ", ".join(families) + (" side by side" if len(families) > 1 else "") + ", per argument."
        yield f"group{number:02d}", line, finish(fig, axes)


def best_unit(values):
    largest = max(values, default=1.0)
    for unit in ("s", "ms", "us"):
        if largest >= UNIT_NS[unit]:
            return UNIT_NS[unit], unit.replace("us", "µs")
    return 1.0, "ns"
