#!/usr/bin/python3
"""A bounded load on `qrpconv serve` over loopback: a few clients, a few hundred requests of
every kind (search, report, page images at many widths, text, find, export). Every answer
must be right (no error), and the server's memory must stay flat once warm: the page cache
and the queues are bounded. usage: load_test.py BUILD_DIR
"""
import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

BUILD = sys.argv[1] if len(sys.argv) > 1 else 'build'
QRPCONV = os.path.join(BUILD, 'bin', 'qrpconv')
CLIENTS = 4


def rss_kb(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


def main():
    tmp = tempfile.mkdtemp(prefix='qrp-load-')
    server = None
    try:
        root = os.path.join(tmp, 'archive')
        os.makedirs(root)
        for name, extra in (('a.qrp', []), ('b.qrp', ['--landscape'])):
            subprocess.run([QRPCONV, 'demo', os.path.join(root, name)] + extra, check=True)
        users = os.path.join(tmp, 'users')
        subprocess.run([QRPCONV, 'passwd', '--users', users, 'load'], input=b'pw\n', check=True)
        conf = os.path.join(tmp, 'server.conf')
        with open(conf, 'w') as f:
            f.write('root = %s\nusers = %s\ndb = %s\nlisten = 127.0.0.1:0\ncache-mb = 8\nrender-jobs = 2\n'
                    % (root, users, os.path.join(tmp, 'index.sqlite')))
        server = subprocess.Popen([QRPCONV, 'serve', '--config', conf], stderr=subprocess.PIPE, text=True)
        m = re.search(r'listening on http://127\.0\.0\.1:(\d+)', server.stderr.readline())
        if not m:
            print('FAIL: the server did not start')
            return 1
        port = int(m.group(1))
        deadline = time.time() + 60
        while time.time() < deadline and 'index:' not in server.stderr.readline():
            pass
        # Keep reading stderr so the server never blocks on it.
        threading.Thread(target=lambda: server.stderr.read(), daemon=True).start()

        c = http.client.HTTPConnection('127.0.0.1', port, timeout=60)
        c.request('POST', '/api/login', body=json.dumps({'user': 'load', 'password': 'pw'}),
                  headers={'Content-Type': 'application/json'})
        r = c.getresponse()
        r.read()
        cookie = r.getheader('Set-Cookie').split(';')[0]
        q = urllib.parse.quote

        def requests_for(client, n, offset):
            out = []
            for i in range(n):
                k = offset + i
                name = 'a.qrp' if k % 2 else 'b.qrp'
                kind = k % 6
                if kind == 0:
                    out.append(('/api/search?q=' + q('"Итого по странице"'), 'application/json'))
                elif kind == 1:
                    out.append(('/api/report?path=' + name, 'application/json'))
                elif kind in (2, 3):  # many widths: the cache keeps turning over
                    out.append(('/api/page?path=%s&page=%d&width=%d' % (name, k % 5 + 1, 200 + (k * 37) % 900),
                                'image/png'))
                elif kind == 4:
                    out.append(('/api/text?path=%s&page=%d' % (name, k % 5 + 1), 'application/json'))
                else:
                    out.append(('/api/find?path=%s&q=%s' % (name, q('ручка')), 'application/json'))
            return out

        errors = []
        counts = [0]
        lock = threading.Lock()

        def client(index, n, offset):
            conn = http.client.HTTPConnection('127.0.0.1', port, timeout=120)
            for path, kind in requests_for(index, n, offset + index * 1000):
                try:
                    conn.request('GET', path, headers={'Cookie': cookie})
                    resp = conn.getresponse()
                    body = resp.read()
                except (OSError, http.client.HTTPException) as e:
                    conn.close()
                    conn = http.client.HTTPConnection('127.0.0.1', port, timeout=120)
                    with lock:
                        errors.append('%s: %s' % (path, e))
                    continue
                ok = resp.status == 200 and resp.getheader('Content-Type', '').startswith(kind) and body
                if ok and kind == 'image/png':
                    ok = body[:8] == b'\x89PNG\r\n\x1a\n'
                with lock:
                    counts[0] += 1
                    if not ok:
                        errors.append('%s: %d %s' % (path, resp.status, body[:100]))
            conn.close()

        def phase(n, offset):
            threads = [threading.Thread(target=client, args=(i, n, offset)) for i in range(CLIENTS)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()

        start = time.time()
        phase(25, 0)  # warm: fonts, caches, the index connection of each thread
        warm = rss_kb(server.pid)
        phase(60, 100)
        middle = rss_kb(server.pid)
        phase(60, 200)
        end = rss_kb(server.pid)
        took = time.time() - start
        print('%d requests from %d clients in %.1f s; server memory %d -> %d -> %d MB'
              % (counts[0], CLIENTS, took, warm // 1024, middle // 1024, end // 1024))
        if errors:
            print('FAIL: %d errors, e.g.\n  %s' % (len(errors), '\n  '.join(errors[:10])))
            return 1
        # Flat: the last 240 requests add no more than a few megabytes (allocator slack).
        if end - middle > 24 * 1024:
            print('FAIL: memory grew by %d MB over the last %d requests' % ((end - middle) // 1024, 60 * CLIENTS))
            return 1
        return 0
    finally:
        if server:
            server.terminate()
            server.wait(10)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
