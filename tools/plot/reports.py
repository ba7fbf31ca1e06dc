"""Reading the benchmark reports: each XML report becomes plain rows, and a missing field is
recorded by name instead of failing, so a chart draws what the report has."""

import math
import xml.etree.ElementTree as ElementTree


class NotAReport(Exception):
    """The file is no report this program knows."""


class Report:
    """One report: its kind, its rows and the fields it lacked."""

    def __init__(self, path, kind):
        self.path = path
        self.kind = kind
        self.missing = []
        self.tables = {}

    def lack(self, what):
        if what not in self.missing:
            self.missing.append(what)


def value_of(text):
    """`text` as a finite float, else None: NaN or an infinity measured nothing a chart can show."""
    try:
        value = float(text)
    except (TypeError, ValueError):
        return None
    return value if math.isfinite(value) else None


def number(element, name, report, what=None):
    """The attribute or leaf `name` of `element` as a finite float; None (and noted) when absent,
    not a number or not finite."""
    text = element.get(name)
    if text is None:
        child = element.find(name)
        text = child.text if child is not None else None
    value = value_of(text)
    if value is None:
        report.lack(what or name)
    return value


def flag(element, name):
    return element.get(name) == "true"


def read_stages(stages, report):
    times = {stage.tag: value_of(stage.text) for stage in stages}
    if None in times.values():
        report.lack("some stage times")
    return {name: time for name, time in times.items() if time is not None}


def read_nav_gen(root, report):
    rows = []
    for variant in root.findall("./navmesh_variants/variant"):
        row = {key: number(variant, key, report)
               for key in ("cell_size", "agent_radius", "max_simplification_error", "gen_ms")}
        row["edge_count"] = number(variant, "edge_count", report)
        stages = variant.find("stages")
        row["stages"] = read_stages(stages, report) if stages is not None else None
        if stages is None:
            report.lack("stage times")
        for optional, what in (("peak_memory_mib", "peak memory"), ("polygon_count", "polygon counts"),
                               ("vertex_count", "vertex counts")):
            row[optional] = number(variant, optional, report, what)
        rows.append(row)
    report.tables["navmesh"] = rows
    report.tables["volume"] = [
        {key: number(variant, key, report) for key in ("cell_size", "agent_radius", "gen_ms")}
        for variant in root.findall("./volume_variants/variant")]
    if not rows and not report.tables["volume"]:
        report.lack("variants")


def read_nav_terrain(root, report):
    rows = []
    for navmesh in root.findall("navmesh"):
        paths = [{key: number(path, key, report) for key in ("pair", "time_us", "waypoints", "length")}
                 for path in navmesh.findall("./paths/path")]
        rows.append({"cell_size": number(navmesh, "cell_size", report),
                     "generation_ms": number(navmesh, "generation_ms", report), "paths": paths})
    report.tables["navmesh"] = rows
    if not rows:
        report.lack("navmesh variants")
    # The report names pairs by index only, so the straight distance of a query is not known.
    report.lack("query distance (paths are drawn by pair instead)")


def read_phx_net(root, report):
    rows = []
    for variant in root.findall("variant"):
        row = {key: number(variant, key, report) for key in ("idx", "boxes", "latency_ms", "jitter_ms", "loss_percent")}
        row["transport"] = variant.get("transport", "?")
        for block, keys in (("server", ("step_ms_median", "step_ms_p95", "step_ms_max")),
                            ("traffic", ("to_client_bytes_per_s", "to_server_bytes_per_s")),
                            ("client", ("error_mean_m", "error_p95_m", "error_max_m"))):
            element = variant.find(block)
            for key in keys:
                row[key] = number(element, key, report) if element is not None else None
            if element is None:
                report.lack(f"{block} figures")
        rows.append(row)
    report.tables["variant"] = rows
    if not rows:
        report.lack("variants")


def agent_block(element, report):
    if element is None:
        return []
    return [{"path_found": flag(agent, "path_found"), "first_path_ms": number(agent, "first_path_ms", report)}
            for agent in element.findall("agent")]


def read_nav_path_scale(root, report):
    rows = []
    for variant in root.findall("variant"):
        rows.append({"world_size": number(variant, "world_size", report),
                     "navmesh_gen_ms": number(variant, "navmesh_gen_ms", report),
                     "volume_gen_ms": number(variant, "volume_gen_ms", report),
                     "terrain": agent_block(variant.find("terrain_agents"), report),
                     "volume": agent_block(variant.find("volume_agents"), report)})
    report.tables["variant"] = rows
    if not rows:
        report.lack("variants")


def read_crowd(root, report):
    rows = []
    for variant in root.findall("variant"):
        agents = [{"reached": flag(agent, "reached"), "path_found": flag(agent, "path_found"),
                   "first_path_ms": number(agent, "first_path_ms", report),
                   "time_to_goal_ms": number(agent, "time_to_goal_ms", report)}
                  for agent in variant.findall("./agents/agent")]
        row = {"n_agents": number(variant, "n_agents", report), "cell_size": number(variant, "cell_size", report),
               "solver": variant.get("solver", report.solver), "agents": agents}
        for optional, what in (("closest_pair_m", "closest pair"), ("overlap_pairs", "overlap counts")):
            row[optional] = number(variant.find("summary") if variant.find("summary") is not None else variant,
                                   optional, report, what)
        rows.append(row)
    report.tables["variant"] = rows
    if not rows:
        report.lack("variants")


# Root element -> (kind, reader, title).
KINDS = {
    "nav_gen_benchmark": ("nav_gen", read_nav_gen, "Navmesh and volume generation"),
    "terrain_nav_benchmark": ("nav_terrain", read_nav_terrain, "Straight-path queries on the terrain"),
    "nav_path_scale_benchmark": ("nav_path_scale", read_nav_path_scale, "First paths over growing worlds"),
    "terrain_rvo_benchmark": ("terrain_rvo", read_crowd, "Terrain crowds"),
    "air_rvo_benchmark": ("air_rvo", read_crowd, "Air crowds"),
    "phx_net_benchmark": ("phx_net", read_phx_net, "Networked physics"),
    # A crowd run with the optimal velocity solver names its report after the solver.
    "terrain_rvo_benchmark_optimal": ("terrain_rvo", read_crowd, "Terrain crowds, optimal solver"),
    "air_rvo_benchmark_optimal": ("air_rvo", read_crowd, "Air crowds, optimal solver"),
}


def read(path):
    try:
        root = ElementTree.parse(path).getroot()
    except (ElementTree.ParseError, OSError) as error:
        raise NotAReport(f"{path} is not a benchmark report: {error}") from None
    if root.tag not in KINDS:
        raise NotAReport(f"{path} is not a benchmark report: its root element <{root.tag}> is none of "
                         + ", ".join(f"<{tag}>" for tag in KINDS))
    kind, reader, title = KINDS[root.tag]
    report = Report(path, kind)
    report.title = title
    report.solver = "optimal" if root.tag.endswith("_optimal") else "sampled"
    reader(root, report)
    return report
