#!/usr/bin/env python3
"""Turns one run's benchmark results into the tables of docs/PERFORMANCE.md
(between its result markers) and the data file of the size chart.

Usage: report.py RESULTS_DIR PERFORMANCE_MD
"""
import json
import os
import platform
import re
import subprocess
import sys

BEGIN, END = "<!-- results:begin -->", "<!-- results:end -->"
GENERATED = ["small", "typical", "photo", "meta-8k", "meta-32k", "meta-128k", "meta-512k",
             "meta-1024k", "description-512k"]
# Not on the size chart: the same meta.xml as another row, or another kind of one.
OFF_CHART = {"photo", "description-512k"}


def load_runs(path):
    """name -> run, the median when the run was repeated."""
    if not os.path.exists(path):
        return {}, {}
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                runs[name] = b
        elif name not in runs:
            runs[name] = b
    return runs, data.get("context", {})


def us(run):
    """Real time of one iteration in microseconds."""
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[run["time_unit"]]
    return run["real_time"] * scale


def fmt(x, digits=2):
    if x is None:
        return "n/a"
    return f"{x:.{digits}f}" if x < 100 else f"{x:.0f}"


def ratio(a, b):
    return a / b if a is not None and b else None


def verdict(ok):
    return "met" if ok else "NOT met"


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    def version(package):
        try:
            # One line per installed architecture; they carry the same version.
            out = subprocess.run(["dpkg-query", "-W", "-f=${Version}\n", package],
                                 capture_output=True, text=True).stdout.split("\n")[0]
            return out or "?"
        except OSError:
            return "?"
    return [
        f"- CPU: {model}, nproc {os.cpu_count()}",
        f"- Kernel: {platform.release()}; zlib {version('zlib1g')}, "
        f"minizip {version('libminizip1')}, expat {version('libexpat1')}, "
        f"pugixml {version('libpugixml1v5')}, Google Benchmark {version('libbenchmark-dev')}",
    ]


def main():
    results, target = sys.argv[1], sys.argv[2]
    read, context = load_runs(os.path.join(results, "bench_read.json"))
    first_cold, _ = load_runs(os.path.join(results, "bench_cold.json"))
    expat, _ = load_runs(os.path.join(results, "bench_expat.json"))
    paragraphs, _ = load_runs(os.path.join(results, "bench_paragraphs.json"))
    text, _ = load_runs(os.path.join(results, "bench_document_text.json"))
    search, _ = load_runs(os.path.join(results, "bench_document_search.json"))
    peers = {}
    if os.path.exists(os.path.join(results, "peers.json")):
        with open(os.path.join(results, "peers.json")) as f:
            peers = json.load(f)

    def t(kind, doc):
        run = read.get(f"{kind}/{doc}")
        if run is None or run.get("error_occurred"):
            return None
        return us(run)

    def cold_run(doc):
        """The Cold/ run of a document: floor_us, plugin_us and the pread counts."""
        run = first_cold.get(f"Cold/{doc}/manual_time")
        return None if run is None or run.get("error_occurred") else run

    repetitions = max((r.get("repetitions", 1) for r in read.values()), default=1)
    out = [f"Run of {context.get('date', '?')}, one process per binary, "
           f"medians of {repetitions} repetitions interleaved at random; every ratio below "
           "is from this one run.", ""]
    out += machine() + [""]

    # Goals first: what the issue asks, what this run shows.
    goals = []
    first_crc = ratio(t("PluginFirst", "typical"), t("FloorCrc", "typical"))
    goals.append(("First request for a typical document vs the floor with CRC check",
                  "<= 2.5x", first_crc, first_crc is not None and first_crc <= 2.5))
    for doc in ("typical", "photo", "corpus"):
        run = cold_run(doc)
        r = ratio(run["plugin_us"], run["floor_us"]) if run else None
        goals.append((f"First request on a cold page cache vs the floor with CRC check, {doc}",
                      "<= 1.3x", r, r is not None and r <= 1.3))
    corpus_reads = cold_run("corpus")
    all_floor = ratio(t("PluginAll", "typical"), t("Floor", "typical"))
    stock_all = ratio(t("Stock", "typical"), t("PluginAll", "typical"))
    cached_stat = ratio(t("PluginCached", "typical"), t("Stat", "typical"))
    goals.append(("All 20 fields (27 requests) of an uncached typical document vs the floor",
                  "<= 1.3x", all_floor, all_floor is not None and all_floor <= 1.3))
    goals.append(("Stock minizip read vs all 20 fields through the plugin", ">= 5x", stock_all,
                  stock_all is not None and stock_all >= 5))
    # The 26 requests after the first each cost a stat() by contract (the cache
    # is keyed on the file's identity): the least 27 requests can cost.
    bound = None
    if t("Floor", "typical") is not None and t("Stat", "typical") is not None:
        bound = t("Floor", "typical") + 26 * t("Stat", "typical")
    all_bound = ratio(t("PluginAll", "typical"), bound)
    goals.append(("A cached field vs a bare stat() of the same path", "<= 1.2x", cached_stat,
                  cached_stat is not None and cached_stat <= 1.2))
    per_mb = {}
    for mb in (1, 10, 50):
        ours = expat.get(f"Paragraphs/tesvarn/{mb}")
        base = expat.get(f"Paragraphs/expat/{mb}")
        if ours and base and not ours.get("error_occurred"):
            per_mb[mb] = (us(ours) / ours["member_mb"], us(base) / base["member_mb"])
    cold_per_mb = {}
    for mb in (1, 10, 50):
        cold = expat.get(f"Paragraphs/tesvarn-cold/{mb}")
        if cold and not cold.get("error_occurred"):
            cold_per_mb[mb] = us(cold) / cold["member_mb"]
    if per_mb:
        flat = max(v[0] for v in per_mb.values()) / min(v[0] for v in per_mb.values())
        slowest_vs_expat = max(v[0] / v[1] for v in per_mb.values())
        goals.append(("Paragraph extraction, time per MB, largest / smallest over 1-50 MB",
                      "<= 1.2x", flat, flat <= 1.2))
        if cold_per_mb:
            cold_flat = max(cold_per_mb.values()) / min(cold_per_mb.values())
            goals.append(("The same, caches emptied before each round (tesvarn-cold)",
                          "<= 1.2x", cold_flat, cold_flat <= 1.2))
        goals.append(("Paragraph extraction vs expat, worst size (ours / expat)", "< 1x",
                      slowest_vs_expat, slowest_vs_expat < 1))
    def text_ms(kind, mb):
        run = text.get(f"DocumentText/{kind}/{mb}")
        return None if run is None or run.get("error_occurred") else us(run) / 1000
    text_rows = {mb: {k: text_ms(k, mb)
                      for k in ("tesvarn", "pugixml", "expat", "inflate", "streamed")}
                 for mb in (1, 10, 50)}
    vs_pugixml = [ratio(r["tesvarn"], r["pugixml"]) for r in text_rows.values()]
    if all(v is not None for v in vs_pugixml):
        goals.append(("ReadDocumentText vs pugixml (inflate + the same entries), worst of "
                      "1, 10, 50 MB", "<= 0.55x", max(vs_pugixml), max(vs_pugixml) <= 0.55))
        goals.append(("The same, the first goal set for it", "<= 0.5x", max(vs_pugixml),
                      max(vs_pugixml) <= 0.5))
    def search_run(doc):
        run = search.get(f"Search/{doc}/manual_time")
        return None if run is None or run.get("error_occurred") else run
    search_docs = [d for d in ("corpus", "1MB", "10MB", "50MB") if search_run(d)]
    if search_docs:
        worst = max(search_run(d)["search_us"] / search_run(d)["text_us"] for d in search_docs)
        goals.append(("A search through Document text (every block, a word that is absent) vs "
                      "ReadDocumentText, worst of the corpus and 1, 10, 50 MB", "<= 1.25x", worst,
                      worst <= 1.25))
    for doc in ("meta-512k", "description-512k"):
        first = ratio(t("PluginFirst", doc), t("Floor", doc))
        if first is not None:
            goals.append((f"A first request, 0.5 MB meta.xml ({doc}), vs the floor", "<= 3x",
                          first, first <= 3))
    if peers:
        goals.append(("wdx-show --json vs exiftool batch, files per second over the corpus",
                      ">= 25x", peers["ratio_best"], peers["ratio_best"] >= 25))
        goals.append(("The same, the first goal set for it", ">= 100x", peers["ratio_best"],
                      peers["ratio_best"] >= 100))
        if "python" in peers:
            goals.append(("wdx-show --json vs a Python zipfile + ElementTree loop, same fields",
                          ">= 2x", peers["ratio_python_best"], peers["ratio_python_best"] >= 2))
            goals.append(("wdx-show --json, all fields vs -f Title", ">= 2x",
                          peers["ratio_title_best"], peers["ratio_title_best"] >= 2))
    out += ["### Goals", "", "| goal | target | measured | |", "|---|---|---|---|"]
    out += [f"| {g} | {want} | {fmt(v)}x | {verdict(ok)} |" for g, want, v, ok in goals]
    if corpus_reads:
        n, same = int(corpus_reads["documents"]), int(corpus_reads["same_preads"])
        out.append(f"| pread calls of a first request equal to the floor's, corpus documents | "
                   f"all {n} | {same} | {verdict(same == n)} |")
    if bound is not None:
        out += ["", f"Each of the 26 requests after the first costs a stat() of the path "
                f"({fmt(t('Stat', 'typical'), 3)} us here), the identity check of the cache. "
                f"Floor + 26 stat() = {fmt(bound)} us, "
                f"{fmt(ratio(bound, t('Floor', 'typical')))}x the floor on its own: the 1.3x "
                f"and 5x goals for 27 requests lie below what that contract allows on this "
                f"machine. All 20 fields against that bound: {fmt(all_bound)}x."]

    out += ["", "### One document's meta.xml, by size (generated documents)", "",
            "Microseconds per operation. *first*: one field, document not cached (two copies "
            "alternate); *all*: the 19 other fields and the 8 statistics units too (27 requests, "
            "the first a miss); *cached*: one more field of the cached document; *read*/*parse*: "
            "the plugin's reader and scanner called directly.", "",
            "| document | meta.xml bytes | floor | floor+CRC | stock | first | first/floor+CRC "
            "| all | all/floor | stock/all | cached | stat() | cached/stat | read | parse |",
            "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    rows = []
    for doc in GENERATED:
        run = read.get(f"Floor/{doc}")
        if run is None:
            continue
        size = int(run["meta_bytes"])
        v = {k: t(k, doc) for k in ("Floor", "FloorCrc", "Stock", "PluginFirst", "PluginAll",
                                    "PluginCached", "Stat", "CoreRead", "CoreParse")}
        if doc not in OFF_CHART:  # the chart shows the meta.xml size alone
            rows.append((size, v))
        out.append(f"| {doc} | {size} | {fmt(v['Floor'])} | {fmt(v['FloorCrc'])} | "
                   f"{fmt(v['Stock'])} | {fmt(v['PluginFirst'])} | "
                   f"{fmt(ratio(v['PluginFirst'], v['FloorCrc']))}x | {fmt(v['PluginAll'])} | "
                   f"{fmt(ratio(v['PluginAll'], v['Floor']))}x | "
                   f"{fmt(ratio(v['Stock'], v['PluginAll']))}x | {fmt(v['PluginCached'], 3)} | "
                   f"{fmt(v['Stat'], 3)} | {fmt(ratio(v['PluginCached'], v['Stat']))}x | "
                   f"{fmt(v['CoreRead'])} | {fmt(v['CoreParse'])} |")

    if first_cold:
        out += ["", "### First requests on a cold page cache", "",
                "The floor (with its CRC check) and a first request through the plugin, side by "
                "side in one benchmark: each read after the document's pages were dropped from "
                "the page cache (fdatasync, posix_fadvise DONTNEED, checked with mincore; the "
                "eviction is not timed). Median microseconds per document; *preads*: the pread "
                "calls of these reads (the corpus: summed over its documents), counted by "
                "bench_cold's own pread, which the loaded plugin calls too.", "",
                "| document | floor+CRC | first | first/floor+CRC | floor preads | plugin preads |",
                "|---|---|---|---|---|---|"]
        for doc in GENERATED + ["corpus"]:
            run = cold_run(doc)
            if run is None:
                continue
            out.append(f"| {doc} | {fmt(run['floor_us'])} | {fmt(run['plugin_us'])} | "
                       f"{fmt(ratio(run['plugin_us'], run['floor_us']))}x | "
                       f"{int(run['floor_preads'])} | {int(run['plugin_preads'])} |")

    corpus = read.get("Floor/corpus")
    if corpus:
        n = corpus["documents"]
        v = {k: t(k, "corpus") for k in ("Floor", "Stock", "PluginFirst", "PluginAll", "Stat")}
        out += ["", f"### The corpus (tests/data/corpus, {int(n)} documents, each in turn)", "",
                "Mean microseconds per document.", "",
                "| floor | stock | first | all | stat() | first/floor | all/floor | stock/all |",
                "|---|---|---|---|---|---|---|---|",
                f"| {fmt(v['Floor'] / n)} | {fmt(v['Stock'] / n)} | {fmt(v['PluginFirst'] / n)} | "
                f"{fmt(v['PluginAll'] / n)} | {fmt(v['Stat'] / n if v['Stat'] else None, 3)} | "
                f"{fmt(ratio(v['PluginFirst'], v['Floor']))}x | "
                f"{fmt(ratio(v['PluginAll'], v['Floor']))}x | "
                f"{fmt(ratio(v['Stock'], v['PluginAll']))}x |"]

    if any(v is not None for r in text_rows.values() for v in r.values()):
        out += ["", "### Document text (generated documents)", "",
                "ReadDocumentText on an archive of a typical meta.xml and a generated content.xml, "
                "beside pugixml and expat doing the same job (both members inflated with zlib and "
                "CRC-checked, title, description, subject and the same entries, checked equal "
                "before timing), beside that inflate alone, and beside the members inflated in "
                "ReadDocumentText's steps and dropped (steps). Milliseconds per document.", "",
                "| content.xml | ours | pugixml | expat | inflate | steps | ours/pugixml | "
                "inflate/pugixml | ours over inflate |",
                "|---|---|---|---|---|---|---|---|---|"]
        for mb, r in sorted(text_rows.items()):
            over = None
            if r["tesvarn"] is not None and r["inflate"]:
                over = (r["tesvarn"] - r["inflate"]) / r["inflate"]
            out.append(f"| {mb} MB | {fmt(r['tesvarn'])} | {fmt(r['pugixml'])} | "
                       f"{fmt(r['expat'])} | {fmt(r['inflate'])} | {fmt(r['streamed'])} | "
                       f"{fmt(ratio(r['tesvarn'], r['pugixml']))}x | "
                       f"{fmt(ratio(r['inflate'], r['pugixml']))}x | "
                       f"{'n/a' if over is None else f'+{over * 100:.0f} %'} |")

    if search_docs:
        out += ["", "### A search through the Document text field", "",
                "bench_document_search drives the loaded plugin as the Linux host does: the "
                "blocks of one file in 2049-byte buffers, each offset the last plus the block's "
                "length, each block searched for a word that is absent, until ft_fieldempty. In "
                "the same iterations, in turns: ReadDocumentText on the same document, and "
                "content.xml alone inflated with its CRC checked (floor+CRC). Medians over the "
                "iterations, per document: the corpus (the documents all three read) in "
                "microseconds, the generated documents in milliseconds.", "",
                "| document | search | ReadDocumentText | floor+CRC | search/ReadDocumentText | "
                "search/floor+CRC |",
                "|---|---|---|---|---|---|"]
        for doc in search_docs:
            run = search_run(doc)
            scale, label = (1, f"corpus ({int(run['documents'])}, us)") if doc == "corpus" \
                else (1000, doc.replace("MB", " MB"))
            out.append(f"| {label} | {fmt(run['search_us'] / scale)} | "
                       f"{fmt(run['text_us'] / scale)} | {fmt(run['floor_crc_us'] / scale)} | "
                       f"{fmt(ratio(run['search_us'], run['text_us']))}x | "
                       f"{fmt(ratio(run['search_us'], run['floor_crc_us']))}x |")

    pugixml_per_mb = {}
    for mb in (1, 10, 50):
        run = expat.get(f"Paragraphs/pugixml/{mb}")
        if run and not run.get("error_occurred"):
            pugixml_per_mb[mb] = us(run) / run["member_mb"]
    if per_mb:
        out += ["", "### Paragraph extraction (generated content.xml)", "",
                "LoadXml + ExtractParagraphs beside expat and pugixml parses collecting the same "
                "entries (checked equal before timing). Microseconds per MB.", "",
                "| member | ours | ours, caches emptied | expat | pugixml | ours/expat | "
                "ours/pugixml |",
                "|---|---|---|---|---|---|---|"]
        for mb, (o, e) in sorted(per_mb.items()):
            p = pugixml_per_mb.get(mb)
            out.append(f"| {mb} MB | {fmt(o)} | {fmt(cold_per_mb.get(mb))} | {fmt(e)} | "
                       f"{fmt(p)} | {fmt(o / e)}x | {fmt(ratio(o, p))}x |")
    if paragraphs:
        out += ["", "bench_paragraphs (same run):", "", "| benchmark | time per iteration (us) |",
                "|---|---|"]
        for name, run in paragraphs.items():
            out.append(f"| {name} | {fmt(us(run))} |")

    if peers:
        out += ["", f"### Peers over the corpus ({peers['files']} files, best of {peers['runs']} "
                "runs, one process each)", "",
                "| tool | best s | median s | files/s |", "|---|---|---|---|",
                f"| exiftool {peers['exiftool_version']} -json -q | {peers['exiftool']['best_s']:.4f} "
                f"| {peers['exiftool']['median_s']:.4f} | {peers['exiftool']['files_per_s']:.0f} |",
                f"| wdx-show --json | {peers['wdx_show']['best_s']:.4f} | "
                f"{peers['wdx_show']['median_s']:.4f} | {peers['wdx_show']['files_per_s']:.0f} |",
                *([f"| Python {peers['python_version']} zipfile + ElementTree (bench/peer_zipfile.py) "
                   f"| {peers['python']['best_s']:.4f} | {peers['python']['median_s']:.4f} "
                   f"| {peers['python']['files_per_s']:.0f} |",
                   f"| wdx-show --json -f Title | {peers['wdx_show_title']['best_s']:.4f} | "
                   f"{peers['wdx_show_title']['median_s']:.4f} "
                   f"| {peers['wdx_show_title']['files_per_s']:.0f} |"] if "python" in peers else []),
                "", f"Ratio of files per second: {peers['ratio_best']:.0f}x (best), "
                f"{peers['ratio_median']:.0f}x (median)."]
        if "python" in peers:
            out[-1] += (f" Against the Python loop {peers['ratio_python_best']:.1f}x (best), "
                        f"{peers['ratio_python_median']:.1f}x (median); all fields take "
                        f"{peers['ratio_title_best']:.1f}x (best), {peers['ratio_title_median']:.1f}x "
                        "(median) as long as -f Title.")

    with open(os.path.join(results, "perf-size.dat"), "w") as f:
        f.write("# meta_bytes floor_us stock_us first_us all_us\n")
        for size, v in sorted(rows):
            f.write(f"{size} {v['Floor']} {v['Stock']} {v['PluginFirst']} {v['PluginAll']}\n")

    with open(target) as f:
        doc = f.read()
    block = BEGIN + "\n" + "\n".join(out) + "\n" + END
    doc = re.sub(re.escape(BEGIN) + ".*?" + re.escape(END), lambda _: block, doc, flags=re.S)
    with open(target, "w") as f:
        f.write(doc)
    print("\n".join(out))


if __name__ == "__main__":
    main()
