"""The figures of each report kind: every function takes a report and yields
(name, one line of what it shows, matplotlib figure)."""

from collections import defaultdict
import statistics

import math

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as pyplot  # noqa: E402  (the backend is chosen first)
from matplotlib import ticker  # noqa: E402


def percentile(values, share):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    at = share * (len(ordered) - 1)
    low = int(at)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (at - low)


def figure(title, xlabel, ylabel):
    fig, axes = pyplot.subplots(figsize=(8, 4.8), dpi=100)
    axes.set_title(title)
    axes.set_xlabel(xlabel)
    axes.set_ylabel(ylabel)
    axes.grid(True, alpha=0.3)
    return fig, axes


def finish(fig, axes, legend=True):
    if legend and axes.get_legend_handles_labels()[0]:
        axes.legend(fontsize="small", ncol=2)
    fig.tight_layout()
    return fig


def known(rows, *keys):
    return [row for row in rows if all(row.get(key) is not None for key in keys)]


MARKERS = "os^vD<>ph*"


def line_style(index, count):
    """Colour and marker of line `index` of `count`: no two lines share a colour (the default cycle
    repeats after ten), and the markers change too, so neighbouring hues stay apart."""
    if count <= 10:
        color = matplotlib.colormaps["tab10"](index)
    elif count <= 20:
        color = matplotlib.colormaps["tab20"](index)
    else:
        color = matplotlib.colormaps["hsv"](index / count)
    return {"color": color, "marker": MARKERS[index % len(MARKERS)]}


def log_ticks(low, high):
    """Ticks that a reader can read between `low` and `high`: 1-2-5 per decade, every digit when
    that gives fewer than three, else a few rounded values spread evenly over the range."""
    decades = range(math.floor(math.log10(low)), math.ceil(math.log10(high)) + 1)
    for digits in ((1, 2, 5), range(1, 10)):
        ticks = [d * 10.0 ** k for k in decades for d in digits if low <= d * 10.0 ** k <= high]
        if len(ticks) >= 3:
            return ticks
    steps = 4
    return sorted({float(f"{low * (high / low) ** (i / steps):.2g}") for i in range(steps + 1)})


def log_axis(axes, which, values, base=10):
    """A log scale on axis `which` ("x" or "y") with labelled ticks, for the positive `values`
    drawn on it; a range under a factor of two stays linear, where a log scale shows nothing more."""
    shown = [v for v in values if v is not None and v > 0]
    if not shown or max(shown) < 2 * min(shown):
        return
    axis = axes.xaxis if which == "x" else axes.yaxis
    (axes.set_xscale if which == "x" else axes.set_yscale)("log", base=base)
    low, high = min(shown), max(shown)
    if base == 2:
        ticks = [2.0 ** k for k in range(math.floor(math.log2(low)), math.ceil(math.log2(high)) + 1) if low <= 2.0 ** k <= high]
    else:
        ticks = log_ticks(low, high)
    axis.set_major_locator(ticker.FixedLocator(ticks))
    axis.set_major_formatter(ticker.FuncFormatter(lambda value, _: f"{value:g}"))
    axis.set_minor_formatter(ticker.NullFormatter())


def grouped_bars(axes, labels, series):
    """Bars of every (name, values) in `series` side by side per label; a value not known draws no bar."""
    width = 0.8 / max(len(series), 1)
    for i, (name, values) in enumerate(series):
        heights = [math.nan if v is None else v for v in values]
        axes.bar([x + i * width for x in range(len(labels))], heights, width, label=name,
                 color=line_style(i, len(series))["color"])
    axes.set_xticks([x + width * (len(series) - 1) / 2 for x in range(len(labels))], labels,
                    fontsize="small" if len(labels) > 4 else None)


# nav_gen ----------------------------------------------------------------------------------------

def nav_gen(report):
    rows = known(report.tables["navmesh"], "cell_size", "gen_ms")
    grouped = known(rows, "agent_radius", "max_simplification_error")
    if grouped:
        yield "navmesh_build_time", "Build time of every navmesh variant against its cell size, one line per agent radius and simplification error.", build_time_chart(grouped)
    staged = [row for row in rows if row.get("stages")]
    if staged:
        yield "navmesh_stages", "Stage times of the builds, stacked, per cell size (mean over the variants of that cell size).", stages_chart(staged)
    for key, title, unit, line in (
            ("edge_count", "Navmesh edges per cell size", "edges", "Edges of the built navmesh (its debug wire) per cell size."),
            ("polygon_count", "Navmesh polygons per cell size", "polygons", "Polygons of the built navmesh per cell size."),
            ("vertex_count", "Navmesh vertices per cell size", "vertices", "Vertices of the built navmesh per cell size."),
            ("peak_memory_mib", "Peak memory per cell size", "MiB", "Peak memory of a build per cell size.")):
        counted = known(rows, key)
        if counted:
            yield key.replace("_count", "s").replace("_mib", ""), line, per_cell_chart(counted, key, title, unit)
    volumes = known(report.tables["volume"], "cell_size", "gen_ms", "agent_radius")
    if volumes:
        yield "volume_build_time", "Build time of every voxel volume variant against its cell size, one line per agent radius.", volume_time_chart(volumes)


def build_time_chart(rows):
    lines = defaultdict(list)
    for row in rows:
        lines[(row["agent_radius"], row["max_simplification_error"])].append(row)
    fig, axes = figure("Navmesh build time per cell size", "cell size (m)", "build time (ms)")
    for index, ((radius, error), series) in enumerate(sorted(lines.items())):
        series.sort(key=lambda row: row["cell_size"])
        axes.plot([r["cell_size"] for r in series], [r["gen_ms"] for r in series],
                  label=f"radius {radius:g}, simplification {error:g}", **line_style(index, len(lines)))
    log_axis(axes, "x", [r["cell_size"] for r in rows])
    log_axis(axes, "y", [r["gen_ms"] for r in rows])
    return finish(fig, axes)


def volume_time_chart(rows):
    lines = defaultdict(list)
    for row in rows:
        lines[row["agent_radius"]].append(row)
    fig, axes = figure("Voxel volume build time per cell size", "cell size (m)", "build time (ms)")
    for index, (radius, series) in enumerate(sorted(lines.items())):
        series.sort(key=lambda row: row["cell_size"])
        axes.plot([r["cell_size"] for r in series], [r["gen_ms"] for r in series], label=f"radius {radius:g}",
                  **line_style(index, len(lines)))
    log_axis(axes, "y", [r["gen_ms"] for r in rows])
    return finish(fig, axes)


def per_cell_chart(rows, key, title, unit):
    by_cell = defaultdict(list)
    for row in rows:
        by_cell[row["cell_size"]].append(row[key])
    cells = sorted(by_cell)
    fig, axes = figure(title, "cell size (m)", unit)
    axes.plot(cells, [statistics.mean(by_cell[c]) for c in cells], marker="o", label="mean")
    axes.plot(cells, [max(by_cell[c]) for c in cells], marker="^", linestyle="--", label="largest")
    log_axis(axes, "x", cells)
    return finish(fig, axes)


def stages_chart(rows):
    by_cell = defaultdict(list)
    for row in rows:
        by_cell[row["cell_size"]].append(row["stages"])
    cells = sorted(by_cell)
    names = list(dict.fromkeys(name for row in rows for name in row["stages"]))
    fig, axes = figure("Navmesh build stages per cell size", "cell size (m)", "time (ms, mean)")
    bottom = [0.0] * len(cells)
    positions = range(len(cells))
    for name in names:
        heights = [statistics.mean(stages.get(name, 0.0) for stages in by_cell[c]) for c in cells]
        axes.bar(positions, heights, bottom=bottom, label=name)
        bottom = [b + h for b, h in zip(bottom, heights)]
    axes.set_xticks(list(positions), [f"{c:g}" for c in cells])
    return finish(fig, axes)


# nav_terrain -------------------------------------------------------------------------------------

def nav_terrain(report):
    rows = [row for row in report.tables["navmesh"] if row["cell_size"] is not None]
    rows.sort(key=lambda row: row["cell_size"])
    timed = [(row["cell_size"], [p["time_us"] for p in row["paths"] if p["time_us"] is not None]) for row in rows]
    timed = [(cell, times) for cell, times in timed if times]
    if timed:
        fig, axes = figure("Straight-path query time per cell size", "cell size (m)", "query time (µs)")
        cells = [cell for cell, _ in timed]
        axes.plot(cells, [statistics.median(t) for _, t in timed], marker="o", label="median")
        axes.plot(cells, [percentile(t, 0.95) for _, t in timed], marker="^", linestyle="--", label="95th percentile")
        log_axis(axes, "x", cells)
        yield "query_time", "Median and 95th-percentile time of one straight-path query, per navmesh cell size.", finish(fig, axes)
    # A search that found nothing has no waypoints; its length 0 is no path length.
    found = lambda path: (path["waypoints"] or 0) > 0 and path["length"] is not None
    lengths = [(row["cell_size"], sorted(p["length"] for p in row["paths"] if found(p))) for row in rows]
    lengths = [(cell, values) for cell, values in lengths if values]
    left_out = sum(1 for row in rows for p in row["paths"] if not found(p))
    if lengths:
        fig, axes = figure("Path lengths per cell size", "query (sorted by length)", "path length (m)")
        for index, (cell, values) in enumerate(lengths):
            axes.plot(range(len(values)), values, label=f"cell {cell:g} m", **line_style(index, len(lengths)), markevery=max(len(values) // 8, 1))
        line = "Length of every path found, sorted, one line per cell size: coarser cells give longer paths."
        if left_out:
            line += f" {left_out} {'search' if left_out == 1 else 'searches'} that found no path (or no length) are left out."
        yield "path_length", line, finish(fig, axes)
    generated = known(rows, "generation_ms")
    if generated:
        fig, axes = figure("Navmesh generation per cell size", "cell size (m)", "generation (ms)")
        axes.plot([r["cell_size"] for r in generated], [r["generation_ms"] for r in generated], marker="o")
        log_axis(axes, "x", [r["cell_size"] for r in generated])
        log_axis(axes, "y", [r["generation_ms"] for r in generated])
        yield "generation_time", "Time to generate the terrain navmesh at each cell size.", finish(fig, axes, legend=False)


# nav_path_scale ----------------------------------------------------------------------------------

def nav_path_scale(report):
    rows = known(report.tables["variant"], "world_size")
    rows.sort(key=lambda row: row["world_size"])
    if not rows:
        return
    fig, axes = figure("First path time per world size", "world size (m)", "first path (ms)")
    for block, label in (("terrain", "ground"), ("volume", "air")):
        series = [(row["world_size"], [a["first_path_ms"] for a in row[block] if a["path_found"] and a["first_path_ms"] is not None]) for row in rows]
        series = [(size, times) for size, times in series if times]
        if series:
            sizes = [size for size, _ in series]
            line, = axes.plot(sizes, [statistics.median(t) for _, t in series], marker="o", label=f"{label}, median")
            axes.plot(sizes, [percentile(t, 0.95) for _, t in series], marker="^", linestyle="--", color=line.get_color(),
                      label=f"{label}, 95th percentile")
    yield "first_path_time", "Median and 95th-percentile time until an agent's first path, on the ground and in the air, per world size.", finish(fig, axes)
    fig, axes = figure("Generation time per world size", "world size (m)", "generation (ms)")
    for key, label in (("navmesh_gen_ms", "navmesh"), ("volume_gen_ms", "voxel volume")):
        series = known(rows, key)
        if series:
            axes.plot([r["world_size"] for r in series], [r[key] for r in series], marker="o", label=label)
    log_axis(axes, "y", [row[key] for row in rows for key in ("navmesh_gen_ms", "volume_gen_ms")])
    yield "generation_time", "Navmesh and voxel-volume generation time per world size.", finish(fig, axes)


# crowds -----------------------------------------------------------------------------------------

def crowd(report):
    rows = known(report.tables["variant"], "n_agents")
    if not rows:
        return
    solvers = sorted({row["solver"] for row in rows})

    def per_count(pick, reduce):
        out = {}
        for solver in solvers:
            by_count = defaultdict(list)
            for row in rows:
                if row["solver"] == solver:
                    by_count[int(row["n_agents"])].extend(pick(row))
            counts = sorted(c for c in by_count if by_count[c])
            out[solver] = (counts, [reduce(by_count[c]) for c in counts])
        return out

    def label(solver, what):
        return what if len(solvers) == 1 else f"{solver}: {what}"

    goal = lambda row: [a["time_to_goal_ms"] / 1000.0 for a in row["agents"] if a["reached"] and a["time_to_goal_ms"] is not None]
    fig, axes = figure("Time to goal per agent count", "agents", "time to goal (s)")
    for solver, (counts, values) in per_count(goal, statistics.mean).items():
        axes.plot(counts, values, marker="o", label=label(solver, "mean"))
    for solver, (counts, values) in per_count(goal, max).items():
        axes.plot(counts, values, marker="^", linestyle="--", label=label(solver, "largest"))
    log_axis(axes, "x", [row["n_agents"] for row in rows], base=2)
    yield "time_to_goal", "Mean and largest time for an agent to reach its goal, over all variants with that many agents.", finish(fig, axes)

    first = lambda row: [a["first_path_ms"] for a in row["agents"] if a["path_found"] and a["first_path_ms"] is not None]
    fig, axes = figure("First path time per agent count", "agents", "first path (ms)")
    for solver, (counts, values) in per_count(first, statistics.mean).items():
        axes.plot(counts, values, marker="o", label=label(solver, "mean"))
    for solver, (counts, values) in per_count(first, lambda v: percentile(v, 0.95)).items():
        axes.plot(counts, values, marker="^", linestyle="--", label=label(solver, "95th percentile"))
    log_axis(axes, "x", [row["n_agents"] for row in rows], base=2)
    yield "first_path_time", "Mean and 95th-percentile time until an agent's first path, per agent count.", finish(fig, axes)

    fig, axes = figure("Agents that arrived per agent count", "agents", "share arrived (%)")
    arrived = lambda row: [100.0 if a["reached"] else 0.0 for a in row["agents"]]
    for solver, (counts, values) in per_count(arrived, statistics.mean).items():
        axes.plot(counts, values, marker="o", label=label(solver, "arrived"))
    axes.set_ylim(0, 105)
    log_axis(axes, "x", [row["n_agents"] for row in rows], base=2)
    yield "arrived", "Share of the agents that reached their goal, per agent count.", finish(fig, axes)

    for key, title, unit in (("closest_pair_m", "Closest pair per agent count", "distance (m)"),
                             ("overlap_pairs", "Overlapping pairs per agent count", "pairs")):
        if known(rows, key):
            fig, axes = figure(title, "agents", unit)
            for solver, (counts, values) in per_count(lambda row: [row[key]] if row[key] is not None else [], min if key == "closest_pair_m" else max).items():
                axes.plot(counts, values, marker="o", label=label(solver, "worst variant"))
            log_axis(axes, "x", [row["n_agents"] for row in rows], base=2)
            yield key.replace("_m", ""), f"{title} (the worst variant of each count).", finish(fig, axes)


# phx_net ----------------------------------------------------------------------------------------

def phx_net_label(row):
    boxes = "?" if row["boxes"] is None else f"{row['boxes']:g}"
    network = row["transport"]
    if network == "loopback":
        network += " " + "/".join("?" if row[k] is None else f"{row[k]:g}" for k in ("latency_ms", "jitter_ms", "loss_percent"))
    number = "?" if row["idx"] is None else f"{row['idx']:g}"
    return f"{number}: {boxes} boxes\n{network}"


def phx_net(report):
    rows = report.tables["variant"]
    if not rows:
        return
    labels = [phx_net_label(row) for row in rows]
    scaled = lambda key, factor: [None if row[key] is None else row[key] * factor for row in rows]
    for name, title, unit, series, line in (
            ("server_step_time", "Server step time per variant", "step time (ms)",
             [("median", scaled("step_ms_median", 1.0)), ("95th percentile", scaled("step_ms_p95", 1.0)),
              ("largest", scaled("step_ms_max", 1.0))],
             "Median, 95th-percentile and largest time of one server physics step, per variant (boxes, network)."),
            ("bandwidth", "Bandwidth per variant", "KB/s",
             [("server to client", scaled("to_client_bytes_per_s", 1e-3)),
              ("client to server", scaled("to_server_bytes_per_s", 1e-3))],
             "Bytes a second sent each way, per variant."),
            ("client_error", "Client error per variant", "error (mm)",
             [("mean", scaled("error_mean_m", 1e3)), ("95th percentile", scaled("error_p95_m", 1e3)),
              ("largest", scaled("error_max_m", 1e3))],
             "How far the client's bodies lay from the server's: mean, 95th percentile and largest, per variant.")):
        if any(v is not None for _, values in series for v in values):
            fig, axes = figure(title, "variant", unit)
            grouped_bars(axes, labels, series)
            yield name, line, finish(fig, axes)


CHARTS = {"nav_gen": nav_gen, "nav_terrain": nav_terrain, "nav_path_scale": nav_path_scale,
          "terrain_rvo": crowd, "air_rvo": crowd, "phx_net": phx_net}
