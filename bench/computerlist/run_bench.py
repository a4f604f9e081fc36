#!/usr/bin/env python3
"""Computer-list files: 100 000 computers in 1 000 groups, every format.

Runs each load and save of our driver in its own process (peak memory from
wait4), and Python's parsers on the same files, each in its own process as
well, and prints each load's ratio against its reference:

    .json  json.load             .xml, .rhf  xml.etree.ElementTree.parse
    .txt   lines split into tuples

Times are CPU times, the best of three. With PIGEONPOST_BENCH_TINY=1 the
list has ten computers: one quick run that shows everything still works.

    python3 bench/computerlist/run_bench.py build-bench/bench/computerlist/bench_computerlist
"""
import os, subprocess, sys, tempfile

def run(argv):
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE)
    out = proc.stdout.read().decode()
    _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit('failed: %s' % ' '.join(argv))
    return out.split(), usage.ru_maxrss / 1024.0  # MiB

PY_TIMER = '''
import sys, time
def best(load):
    result = 1e9
    for _ in range(3):
        t = time.process_time()
        load(sys.argv[1])
        result = min(result, time.process_time() - t)
    print("%.4f 0" % result)
'''
PY_JSON = PY_TIMER + '''
import json
def load(path):
    with open(path, encoding="utf-8-sig") as f:
        json.load(f)
best(load)
'''
PY_XML = PY_TIMER + '''
import xml.etree.ElementTree as ET
best(ET.parse)
'''
PY_TEXT = PY_TIMER + '''
def load(path):
    with open(path, encoding="utf-8-sig") as f:
        return [tuple(part.strip() for part in line.split("|", 1)) for line in f.read().splitlines()]
best(load)
'''

# Load of ours -> (reference, script, goal for the ratio, goal for the peak in MiB)
LOADS = {
    '.json': ('json.load', PY_JSON, 0.5, 64),
    '.xml': ('ET.parse', PY_XML, 0.5, None),
    '.rhf': ('ET.parse', PY_XML, 0.4, 64),
    '.txt': ('split into tuples', PY_TEXT, 0.5, None),
}

def main():
    driver = sys.argv[1]
    tiny = os.environ.get('PIGEONPOST_BENCH_TINY') == '1'
    expected = 100 if tiny else 100000
    with tempfile.TemporaryDirectory() as folder:
        run([driver, 'generate', folder])
        rows = []
        ratios = []
        for ext, (refname, script, goal, peak_goal) in LOADS.items():
            path = os.path.join(folder, 'list' + ext)
            size = os.path.getsize(path) / 1048576.0
            (secs, count), peak = run([driver, 'load', path])
            if int(count) != expected:
                sys.exit('load %s read %s computers, not %d' % (ext, count, expected))
            rows.append(('load ' + ext, size, float(secs), peak))
            (ref_secs, _), ref_peak = run([sys.executable, '-c', script, path])
            rows.append(('  python ' + refname, size, float(ref_secs), ref_peak))
            (save_secs, _), save_peak = run([driver, 'save', ext, folder])
            rows.append(('save ' + ext, size, float(save_secs), save_peak))
            ratios.append((ext, refname, float(secs) / max(float(ref_secs), 1e-6), goal, peak, peak_goal))
        print('%-30s %9s %9s %10s' % ('operation', 'file MiB', 'cpu s', 'peak MiB'))
        for name, size, secs, peak in rows:
            print('%-30s %9.1f %9.3f %10.1f' % (name, size, secs, peak))
        print()
        for ext, refname, ratio, goal, peak, peak_goal in ratios:
            line = 'load %-5s vs Python %-18s %5.2fx the time (goal <= %.1f)' % (ext, refname, ratio, goal)
            if peak_goal:
                line += ', peak %.1f MiB (goal <= %d)' % (peak, peak_goal)
            print(line)

if __name__ == '__main__':
    main()
