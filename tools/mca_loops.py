#!/usr/bin/env python3
"""llvm-mca estimates of the innermost loops of an AArch64 assembly file.

An innermost loop is a block that branches back to its own label. Each is
fed to llvm-mca for every CPU given and printed with its function, its
instruction count and the estimated cycles per iteration.

    clang++ --target=aarch64-linux-android24 <the library's flags> -S \
        sinc/sinc_kernels_base.cpp -o base.s
    tools/mca_loops.py base.s llvm-mca-19 neoverse-n1 neoverse-v1 cortex-a55

docs/performance.md gives the exact flags and what each loop is.
"""
import re
import subprocess
import sys

ITERATIONS = 200
LABEL = re.compile(r'^([A-Za-z_.$][\w.$]*):')
BRANCH = re.compile(r'^(b\.\w+|cbn?z|tbn?z|b)\s+(.*)$')


def innermost_loops(path):
    """(function, label, instructions) of every block ending in a branch to itself."""
    function = None
    label = None
    body = []
    found = []
    for raw in open(path, encoding='utf-8'):
        line = raw.strip()
        m = LABEL.match(line)
        if m and not line.startswith(('.Ltmp', '.Lfunc')):
            label = m.group(1)
            if not label.startswith('.L'):
                function = label
            body = []
            continue
        if not line or line.startswith(('.', '//', '#')):
            continue
        body.append(line)
        b = BRANCH.match(line)
        if b and label is not None:
            if b.group(2).split(',')[-1].strip() == label:
                found.append((function, label, list(body)))
            label = None
            body = []
    return found


def cycles_per_iteration(body, mca, cpu):
    run = subprocess.run([mca, '-mtriple=aarch64-linux-gnu', '-mcpu=' + cpu, '-iterations=%d' % ITERATIONS],
                         input='\n'.join(body) + '\n', capture_output=True, text=True, check=False)
    m = re.search(r'Total Cycles:\s+(\d+)', run.stdout)
    return int(m.group(1)) / ITERATIONS if m else float('nan')


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    path, mca, cpus = argv[1], argv[2], argv[3:]
    print('%-10s %6s  %s  function' % ('loop', 'instr', ' '.join('%12s' % c for c in cpus)))
    for function, label, body in innermost_loops(path):
        name = subprocess.run(['c++filt', function or ''], capture_output=True, text=True, check=False).stdout.strip()
        estimates = ' '.join('%12.2f' % cycles_per_iteration(body, mca, c) for c in cpus)
        print('%-10s %6d  %s  %s' % (label, len(body), estimates, name))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
