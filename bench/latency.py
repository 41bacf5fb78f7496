#!/usr/bin/env python3
"""What the user waits for, measured from outside: real input sent through
XTest (bench/xlatency), the screen watched through DAMAGE until it has been
quiet for 300 ms; the time from the input to the last change is the answer.

Drives the real program on the full book (3060 entries) and, interleaved
with it, a bare Qt window (bench/barewindow) given the same kind of input: a
click that changes a text, a menu opened, an empty dialog of the size of
each of the program's dialogs. Each run is a fresh process of each, which
does every action twice: the first time in the process, and again.

Run by bench/latency.sh on Xvfb with openbox:
    latency.py BUILD_DIR RUNS LOCALE [PAIRS]
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build, runs, locale = sys.argv[1], int(sys.argv[2]), sys.argv[3]
pairs = int(sys.argv[4]) if len(sys.argv) > 4 else 30

TWIP = 1 / 15  # pixels


def px(twips):
    return round(twips * TWIP)


class Probe:
    """bench/xlatency, one step at a time."""

    def __init__(self):
        self.p = subprocess.Popen([f'{build}/bench/xlatency'], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, bufsize=1)

    shots = os.environ.get('LATENCY_SHOTS')  # a folder: the screen after every step
    count = 0

    def step(self, line):
        self.p.stdin.write(line + '\n')
        self.p.stdin.flush()
        answer = self.p.stdout.readline().strip()
        if self.shots:
            Probe.count += 1
            name = re.sub(r'[^a-z0-9+]+', '_', line.lower())[:30]
            subprocess.run(['import', '-window', 'root', f'{self.shots}/{Probe.count:03d}-{name}.png'])
        if not answer:
            sys.exit(f'xlatency ended at the step: {line}')
        return answer

    def measure(self, line):
        """Milliseconds to the last change, or None when nothing changed."""
        answer = self.step(line)
        m = re.search(r'ms ([0-9.]+)', answer)
        if 'timeout' in answer:
            sys.exit(f'the screen did not settle after: {line}')
        return float(m.group(1)) if m else None

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def fail(why):
    """Ends the run, with a picture of the screen where the benchmark says."""
    shot = os.environ.get('LATENCY_FAILSHOT')
    if shot:
        subprocess.run(['import', '-window', 'root', shot])
    sys.exit(why)


def window(title, timeout=10):
    """The client window of a shown window with this title, polled for."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', f'^{re.escape(title)}$'],
                           capture_output=True, text=True)
        ids = r.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.02)
    fail(f'the window "{title}" did not appear')


def gone(title, timeout=10):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', f'^{re.escape(title)}$'],
                           capture_output=True, text=True)
        if not r.stdout.split():
            return
        time.sleep(0.02)
    fail(f'the window "{title}" did not close')


def origin(win):
    """Absolute x, y, width, height of a window's client area."""
    info = subprocess.run(['xwininfo', '-id', win], capture_output=True, text=True).stdout
    get = lambda key: int(re.search(rf'{key}:\s*(-?\d+)', info).group(1))
    return get('Absolute upper-left X'), get('Absolute upper-left Y'), get('Width'), get('Height')


work = tempfile.mkdtemp(prefix='latency-')
os.chmod(work, 0o700)
os.environ['XDG_RUNTIME_DIR'] = work
os.environ['LC_ALL'] = locale
os.environ['LANG'] = locale
for d in ('program', 'book', 'bare'):
    os.makedirs(f'{work}/{d}')
for f in ('quintabell', 'quintabell-printer.so'):
    if os.path.exists(f'{build}/src/{f}'):
        shutil.copy(f'{build}/src/{f}', f'{work}/program/')
shutil.copy(f'{build}/bench/barewindow', f'{work}/bare/')
subprocess.run([f'{build}/bench/makebook', f'{work}/book/'], check=True, stdout=subprocess.DEVNULL)
fullbook = open(f'{work}/book/quintabl.dat', 'rb').read()

probe = Probe()
results = {}  # (name, pass) -> [ms]


def record(name, which, ms):
    results.setdefault((name, which), []).append(ms)


# The sizes of the program's dialogs, for the bare ones.
DIALOGS = {
    'New Entry': (6195, 5400), 'Open Entry': (6195, 5400), 'Find Entries': (5985, 2640),
    'Copy': (3915, 4200), 'Print Options': (4980, 3870), 'About Quintabell': (6795, 4170),
}


class Program:
    def __init__(self):
        with open(f'{work}/book/quintabl.dat', 'wb') as f:
            f.write(fullbook)
        answer = probe.step(f'start Quintabell {work}/program/quintabell {work}/book/')
        self.pid = int(re.search(r'pid (\d+)', answer).group(1))
        m = re.search(r'ms ([0-9.]+)', answer)
        self.start_ms = float(m.group(1)) if m else None
        self.win = window('Quintabell')
        self.x, self.y, w, h = origin(self.win)
        self.menubar = h - 385  # the client area below the menu bar is 385 pixels high
        self.current = None  # the open tab: a click on it closes it

    def open_tab(self, i, name=None, which=None):
        if self.current != i:
            click(self, *self.tab(i), name, which)
            self.current = i

    def at(self, tx, ty):
        """A point given in twips of the client area below the menu bar."""
        return self.x + px(tx), self.y + self.menubar + px(ty)

    def tab(self, i):
        # MotherFrame at 480 twips; the tabs 300 twips wide from 180, 60 down.
        return self.at(180 + 300 * i + 150, 480 + 60 + 110)

    def line(self, n=0):
        # The list below its edit field: Combo1 at 90, 405 in MotherFrame.
        x, y = self.at(2000, 480 + 405)
        return x, y + 22 + 8 + 16 * n

    def end(self):
        subprocess.run(['kill', str(self.pid)])


def click(p, x, y, name=None, which=None):
    ms = probe.measure(f'click {x} {y}')
    if name:
        record(name, which, ms)
    return ms


def key(keys, name=None, which=None):
    ms = probe.measure('key ' + keys)
    if name:
        record(name, which, ms)
    return ms


def dialog_click(title, tx, ty, name=None, which=None):
    x, y, _, _ = origin(window(title))
    ms = probe.measure(f'click {x + px(tx)} {y + px(ty)}')
    if name:
        record(name, which, ms)
    return ms


# By last name last: the tabs are then those of the names again.
SORTS = [('first name', 'f'), ('city', 'c'), ('state', 's'), ('zip code', 'z'),
         ('telephone', 't'), ('comments', 'o'), ('last name', 'l')]
TAB_NAMES = [chr(65 + i) for i in range(26)] + ['...', '?']


def learn_caret(p):
    """The caret of the list's edit field blinks once a tab is open: what
    changes by itself then is learnt and not counted. The window opens at the
    same place at every start, so what the warm-up learnt holds for the first
    tab of every run, which is the first one of its process."""
    probe.step('learn 1100')


def program_pass(p, which):
    # Each tab once, one click each, starting after the open one (a click on
    # the open tab closes it): in the first pass "A" is the first tab opened
    # in the process, and every tab is measured in both passes.
    start = 0 if p.current is None else p.current + 1
    for n in range(len(TAB_NAMES)):
        i = (start + n) % len(TAB_NAMES)
        p.open_tab(i, f'tab {TAB_NAMES[i]}', which)
        if which == 'first' and n == 0:
            learn_caret(p)
    # Choosing a line: the entry on the card.
    p.open_tab(11)
    click(p, *p.line(0), 'choosing a line', which)
    # Each sort with "?" open.
    p.open_tab(27)
    for name, letter in SORTS:
        key('alt+v')
        key('s')
        key(letter, f'sort by {name}, "?" open', which)
    # Find with a text, and with the empty text.
    key('alt+f')
    key('f', 'open Find Entries', which)
    window('Find Entries')
    key('ctrl+a')
    key('m a c')
    key('Return', 'find "mac"', which)
    gone('Find Entries')
    key('alt+f')
    key('f')
    window('Find Entries')
    key('ctrl+a')
    key('BackSpace')
    key('Return', 'find the empty text', which)
    gone('Find Entries')
    p.current = 27
    # Copy the entry on the card.
    p.open_tab(11)
    click(p, *p.line(0))
    key('alt+e')
    key('c', 'open Copy', which)
    window('Copy')
    key('Return', 'copy', which)
    gone('Copy')
    # Print the current tab to the file, in the long view.
    p.open_tab(11)
    key('alt+f')
    key('p', 'open Print Options', which)
    window('Print Options')
    dialog_click('Print Options', 135 + 225 + 300, 120 + 720 + 120)  # Current Tab
    dialog_click('Print Options', 135 + 900 + 160, 1860 + 1080 + 120)  # Long view
    dialog_click('Print Options', 3645 + 200, 1320 + 180)  # Print to file
    dialog_click('Print Options', 3645 + 570, 240 + 180)  # Print: the page warning
    window('Printing Warning')
    key('Return', 'print the current tab to the file', which)
    key('Return')  # "Printed to file ..."
    gone('Print Options')
    # Saving a changed entry: the first name gets one letter more.
    p.open_tab(11)
    click(p, *p.line(0))
    key('alt+f')
    key('o', 'open Open Entry', which)
    window('Open Entry')
    key('End')
    key('x')
    key('Return')
    key('Return', 'save a changed entry', which)
    gone('Open Entry')
    # Delete, answered Yes (the default button: Enter; the access key would hold
    # the button down for a tenth of a second first).
    p.open_tab(11)
    click(p, *p.line(0))
    key('alt+f')
    key('d')
    key('Return', 'delete, answered Yes', which)
    # New Entry opened (the delete has made room for it), and closed by its Cancel button.
    key('alt+f')
    key('n', 'open New Entry', which)
    window('New Entry')
    dialog_click('New Entry', 4860 + 570, 3990 + 215)
    gone('New Entry')
    # The about window.
    key('alt+h')
    key('a', 'open About Quintabell', which)
    window('About Quintabell')
    key('Return')
    gone('About Quintabell')
    probe.step('settle')


def bare_pass(title, size, which):
    """The same kinds of input on the bare window with a dialog of `size`."""
    w = window('Bare')
    x, y, _, _ = origin(w)
    for _ in range(3):
        record('bare: a click that changes a text', which, probe.measure(f'click {x + 100} {y + 200}'))
    record('bare: a menu opened', which, key('alt+f'))
    record(f'bare dialog of {title}', which, key('i'))
    window('Bare dialog')
    key('Escape')
    gone('Bare dialog')


def start(title, argv):
    answer = probe.step('start ' + title + ' ' + ' '.join(argv))
    pid = int(re.search(r'pid (\d+)', answer).group(1))
    m = re.search(r'ms ([0-9.]+)', answer)
    return pid, (float(m.group(1)) if m else None)


def main():
    # Warm up: the first starts read every library from disk. The caret's
    # blinking is learnt there, before any first time is measured.
    for _ in range(2):
        p = Program()
        p.open_tab(11)
        learn_caret(p)
        p.end()
        gone('Quintabell')
    for run in range(runs):
        p = Program()
        program_pass(p, 'first')
        program_pass(p, 'again')
        p.end()
        gone('Quintabell')
        for title, size in DIALOGS.items():
            pid, _ = start('Bare', [f'{work}/bare/barewindow', '--title', 'Bare',
                                    '--dialog', f'{px(size[0])}x{px(size[1])}'])
            bare_pass(title, size, 'first')
            bare_pass(title, size, 'again')
            subprocess.run(['kill', str(pid)])
            gone('Bare')
        print(f'run {run + 1} of {runs} done', file=sys.stderr, flush=True)

    # The start, exec to the last change of the screen, in pairs.
    starts = {'program': [], 'bare': []}
    for i in range(pairs):
        order = ['program', 'bare'] if i % 2 == 0 else ['bare', 'program']
        for who in order:
            if who == 'program':
                p = Program()
                starts['program'].append(p.start_ms)
                p.end()
                gone('Quintabell')
            else:
                pid, ms = start('Bare', [f'{work}/bare/barewindow', '--title', 'Bare'])
                starts['bare'].append(ms)
                subprocess.run(['kill', str(pid)])
                gone('Bare')
    report(starts)


def stats(values):
    v = [x for x in values if x is not None]
    if not v:
        return None
    return statistics.median(v), max(v), len(values) - len(v)


# The targets: the median and the largest single run, in ms. Delete and
# saving a changed entry wait for the book to be flushed to the disk.
FLUSHED = ('delete, answered Yes', 'save a changed entry')


def target(name):
    if name.startswith('bare'):
        return None
    if name.startswith('open '):
        return 'ratio'
    return (16, 50) if name in FLUSHED else (8, 16)


def cell(s):
    if s is None:
        return '-'
    return f'{s[0]:.1f} / {s[1]:.1f}' + (f' ({s[2]} unchanged)' if s[2] else '')


def filesystem(path):
    r = subprocess.run(['df', '-T', path], capture_output=True, text=True).stdout.split('\n')
    fields = r[1].split() if len(r) > 1 else []
    return f'{fields[1]} on {fields[0]}' if len(fields) > 1 else 'unknown'


def report(starts):
    load = ' / '.join(f'{x:.1f}' for x in os.getloadavg())
    print(f'## {locale}: medians / largest in ms, {runs} runs each')
    print()
    print(f'Load average at the end (1, 5, 15 minutes): {load} on {os.cpu_count()} cores; '
          f'the book on {filesystem(work)}.')
    print()
    print('| Action | target, median / largest | first time | again | met |')
    print('|---|---|---|---|---|')
    names = []
    for (name, which) in results:
        if name not in names:
            names.append(name)
    for name in names:
        t = target(name)
        if t == 'ratio':
            continue
        cells = [cell(stats(results.get((name, w), []))) for w in ('first', 'again')]
        met = '-'
        if t:
            values = [x for w in ('first', 'again') for x in results.get((name, w), []) if x is not None]
            medians = [stats(results.get((name, w), [])) for w in ('first', 'again')]
            ok = all(m is None or m[0] <= t[0] for m in medians) and all(x <= t[1] for x in values)
            over = sum(1 for x in values if x > t[1])
            met = 'yes' if ok else f'no ({over} runs over {t[1]} ms)' if over else 'no'
        print(f'| {name} | {"-" if not t else f"{t[0]} / {t[1]}"} | {cells[0]} | {cells[1]} | {met} |')
    print()
    print('Dialogs opened, against a bare dialog of the same size (target: the first time at most '
          '1.1 times the bare one):')
    print()
    print('| Dialog opened | program first | bare first | ratio | program again | bare again | ratio |')
    print('|---|---|---|---|---|---|---|')
    for title in DIALOGS:
        pf = stats(results.get((f'open {title}', 'first'), []))
        bf = stats(results.get((f'bare dialog of {title}', 'first'), []))
        pa = stats(results.get((f'open {title}', 'again'), []))
        ba = stats(results.get((f'bare dialog of {title}', 'again'), []))
        if pf and bf and pa and ba:
            print(f'| {title} | {cell(pf)} | {cell(bf)} | {pf[0] / bf[0]:.2f} | '
                  f'{cell(pa)} | {cell(ba)} | {pa[0] / ba[0]:.2f} |')
    print()
    ratios = [p / b for p, b in zip(starts['program'], starts['bare']) if p and b]
    sp, sb = stats(starts['program']), stats(starts['bare'])
    print(f'Start, exec to the last change on the screen, {pairs} pairs: program {cell(sp)} ms, '
          f'bare {cell(sb)} ms; ratio in the middle {statistics.median(ratios):.3f} '
          f'(target 1.10), smallest {min(ratios):.3f}, largest {max(ratios):.3f} (target 1.5), '
          f'{sum(1 for r in ratios if r > 1.10)} of {len(ratios)} pairs over 1.10')
    print(flush=True)


try:
    main()
finally:
    probe.close()
    shutil.rmtree(work, ignore_errors=True)
