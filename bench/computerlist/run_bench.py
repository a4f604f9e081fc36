#!/usr/bin/env python3
"""Computer-list files: 100 000 computers in 1 000 groups, every format.

Runs each load and save of our driver in its own process (peak memory from
wait4), and Python's json.load and xml.etree.ElementTree.parse on the same
files, each in its own process as well.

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

PY_JSON = '''
import json, sys, time
best = 1e9
for _ in range(3):
    t = time.perf_counter()
    with open(sys.argv[1], encoding="utf-8-sig") as f:
        json.load(f)
    best = min(best, time.perf_counter() - t)
print("%.4f 0" % best)
'''
PY_XML = '''
import sys, time, xml.etree.ElementTree as ET
best = 1e9
for _ in range(3):
    t = time.perf_counter()
    ET.parse(sys.argv[1])
    best = min(best, time.perf_counter() - t)
print("%.4f 0" % best)
'''

def main():
    driver = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        run([driver, 'generate', folder])
        rows = []
        for ext in ('.json', '.xml', '.rhf', '.txt'):
            path = os.path.join(folder, 'list' + ext)
            size = os.path.getsize(path) / 1048576.0
            (secs, _), peak = run([driver, 'load', path])
            rows.append(('load ' + ext, size, float(secs), peak))
            (secs, _), peak = run([driver, 'save', ext, folder])
            rows.append(('save ' + ext, size, float(secs), peak))
        (secs, _), peak = run([sys.executable, '-c', PY_JSON, os.path.join(folder, 'list.json')])
        rows.append(('python json.load .json', os.path.getsize(os.path.join(folder, 'list.json')) / 1048576.0, float(secs), peak))
        (secs, _), peak = run([sys.executable, '-c', PY_XML, os.path.join(folder, 'list.xml')])
        rows.append(('python ET.parse .xml', os.path.getsize(os.path.join(folder, 'list.xml')) / 1048576.0, float(secs), peak))
        print('%-24s %9s %9s %10s' % ('operation', 'file MiB', 'seconds', 'peak MiB'))
        for name, size, secs, peak in rows:
            print('%-24s %9.1f %9.3f %10.1f' % (name, size, secs, peak))
        ours = dict((r[0], r) for r in rows)
        # A tiny list (PIGEONPOST_BENCH_TINY) loads in less than the 0.1 ms printed.
        python_json = max(ours['python json.load .json'][2], 1e-4)
        print('JSON load vs Python json.load: %.2fx the time' % (ours['load .json'][2] / python_json))
        worst = max(r[3] for r in rows if not r[0].startswith('python'))
        print('largest peak of ours: %.1f MiB (target <= 150)' % worst)

if __name__ == '__main__':
    main()
