"""The figures of each report kind: every function takes a report and yields
(name, one line of what it shows, matplotlib figure)."""

from collections import defaultdict
import statistics

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as pyplot  # noqa: E402  (the backend is chosen first)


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


# nav_gen ----------------------------------------------------------------------------------------

def nav_gen(report):
    rows = known(report.tables["navmesh"], "cell_size", "gen_ms")
    if rows:
        lines = defaultdict(list)
        for row in rows:
            lines[(row["agent_radius"], row["max_simplification_error"])].append(row)
        fig, axes = figure("Navmesh build time per cell size", "cell size (m)", "build time (ms)")
        for (radius, error), series in sorted(lines.items(), key=lambda item: str(item[0])):
            series.sort(key=lambda row: row["cell_size"])
            axes.plot([r["cell_size"] for r in series], [r["gen_ms"] for r in series], marker="o",
                      label=f"radius {radius:g}, simplification {error:g}")
        axes.set_xscale("log")
        axes.set_yscale("log")
        yield "navmesh_build_time", "Build time of every navmesh variant against its cell size, one line per agent radius and simplification error.", finish(fig, axes)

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

    volumes = known(report.tables["volume"], "cell_size", "gen_ms")
    if volumes:
        lines = defaultdict(list)
        for row in volumes:
            lines[row["agent_radius"]].append(row)
        fig, axes = figure("Voxel volume build time per cell size", "cell size (m)", "build time (ms)")
        for radius, series in sorted(lines.items()):
            series.sort(key=lambda row: row["cell_size"])
            axes.plot([r["cell_size"] for r in series], [r["gen_ms"] for r in series], marker="s", label=f"radius {radius:g}")
        axes.set_yscale("log")
        yield "volume_build_time", "Build time of every voxel volume variant against its cell size, one line per agent radius.", finish(fig, axes)


def per_cell_chart(rows, key, title, unit):
    by_cell = defaultdict(list)
    for row in rows:
        by_cell[row["cell_size"]].append(row[key])
    cells = sorted(by_cell)
    fig, axes = figure(title, "cell size (m)", unit)
    axes.plot(cells, [statistics.mean(by_cell[c]) for c in cells], marker="o", label="mean")
    axes.plot(cells, [max(by_cell[c]) for c in cells], marker="^", linestyle="--", label="largest")
    axes.set_xscale("log")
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
        axes.set_xscale("log")
        yield "query_time", "Median and 95th-percentile time of one straight-path query, per navmesh cell size.", finish(fig, axes)
    lengths = [(row["cell_size"], sorted(p["length"] for p in row["paths"] if p["length"] is not None)) for row in rows]
    lengths = [(cell, values) for cell, values in lengths if values]
    if lengths:
        fig, axes = figure("Path lengths per cell size", "query (sorted by length)", "path length (m)")
        for cell, values in lengths:
            axes.plot(range(len(values)), values, label=f"cell {cell:g} m")
        yield "path_length", "Length of every path found, sorted, one line per cell size: coarser cells give longer paths.", finish(fig, axes)
    generated = known(rows, "generation_ms")
    if generated:
        fig, axes = figure("Navmesh generation per cell size", "cell size (m)", "generation (ms)")
        axes.plot([r["cell_size"] for r in generated], [r["generation_ms"] for r in generated], marker="o")
        axes.set_xscale("log")
        axes.set_yscale("log")
        yield "generation_time", "Time to generate the terrain navmesh at each cell size.", finish(fig, axes, legend=False)


# nav_path_scale ----------------------------------------------------------------------------------

def nav_path_scale(report):
    rows = known(report.tables["variant"], "world_size")
    rows.sort(key=lambda row: row["world_size"])
    if not rows:
        return
    fig, axes = figure("First path time per world size", "world size (m)", "first path (ms)")
    for block, label in (("terrain", "ground"), ("volume", "air")):
        series = [(row["world_size"], [a["first_path_ms"] for a in row[block] if a["path_found"]]) for row in rows]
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
    axes.set_xscale("log", base=2)
    yield "time_to_goal", "Mean and largest time for an agent to reach its goal, over all variants with that many agents.", finish(fig, axes)

    first = lambda row: [a["first_path_ms"] for a in row["agents"] if a["path_found"] and a["first_path_ms"] is not None]
    fig, axes = figure("First path time per agent count", "agents", "first path (ms)")
    for solver, (counts, values) in per_count(first, statistics.mean).items():
        axes.plot(counts, values, marker="o", label=label(solver, "mean"))
    for solver, (counts, values) in per_count(first, lambda v: percentile(v, 0.95)).items():
        axes.plot(counts, values, marker="^", linestyle="--", label=label(solver, "95th percentile"))
    axes.set_xscale("log", base=2)
    yield "first_path_time", "Mean and 95th-percentile time until an agent's first path, per agent count.", finish(fig, axes)

    fig, axes = figure("Agents that arrived per agent count", "agents", "share arrived (%)")
    arrived = lambda row: [100.0 if a["reached"] else 0.0 for a in row["agents"]]
    for solver, (counts, values) in per_count(arrived, statistics.mean).items():
        axes.plot(counts, values, marker="o", label=label(solver, "arrived"))
    axes.set_ylim(0, 105)
    axes.set_xscale("log", base=2)
    yield "arrived", "Share of the agents that reached their goal, per agent count.", finish(fig, axes)

    for key, title, unit in (("closest_pair_m", "Closest pair per agent count", "distance (m)"),
                             ("overlap_pairs", "Overlapping pairs per agent count", "pairs")):
        if known(rows, key):
            fig, axes = figure(title, "agents", unit)
            for solver, (counts, values) in per_count(lambda row: [row[key]] if row[key] is not None else [], min if key == "closest_pair_m" else max).items():
                axes.plot(counts, values, marker="o", label=label(solver, "worst variant"))
            axes.set_xscale("log", base=2)
            yield key.replace("_m", ""), f"{title} (the worst variant of each count).", finish(fig, axes)


CHARTS = {"nav_gen": nav_gen, "nav_terrain": nav_terrain, "nav_path_scale": nav_path_scale,
          "terrain_rvo": crowd, "air_rvo": crowd}
