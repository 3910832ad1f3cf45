#!/usr/bin/python3
"""The web face in a real browser: Chromium driven by Selenium against `qrpconv serve`.

Logs in (a wrong password first), searches a phrase, opens a hit at its page with the hit
marked, pages and zooms (the page image as many pixels as the screen shows at device pixel
ratio 2), selects a line of the text layer and reads the selection, downloads the XLSX and
reads it with openpyxl, and is refused a path outside the root. Also on a phone-sized
screen. usage: browser_test.py BUILD_DIR [SCREENSHOT_DIR]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

BUILD = sys.argv[1] if len(sys.argv) > 1 else 'build'
SHOTS = sys.argv[2] if len(sys.argv) > 2 else os.environ.get('QRP_WEB_SHOTS', '')
QRPCONV = os.path.join(BUILD, 'bin', 'qrpconv')

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print('SKIP: Debian\'s python3-selenium is not installed')
    sys.exit(77)
import openpyxl

CHROMIUM = shutil.which('chromium') or '/usr/bin/chromium'
DRIVER = shutil.which('chromedriver') or '/usr/bin/chromedriver'


class WebFace(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='qrp-web-')
        cls.root = os.path.join(cls.tmp, 'archive')
        os.makedirs(os.path.join(cls.root, 'Склад'))
        os.makedirs(os.path.join(cls.tmp, 'outside'))
        subprocess.run([QRPCONV, 'demo', os.path.join(cls.root, 'Склад', 'Ведомость.qrp')], check=True)
        subprocess.run([QRPCONV, 'demo', '--landscape', os.path.join(cls.root, 'landscape.qrp')], check=True)
        subprocess.run([QRPCONV, 'demo', os.path.join(cls.tmp, 'outside', 'secret.qrp')], check=True)
        users = os.path.join(cls.tmp, 'users')
        subprocess.run([QRPCONV, 'passwd', '--users', users, 'alice'], input=b'correct horse\n', check=True)
        cls.server = subprocess.Popen(
            [QRPCONV, 'serve', '--root', cls.root, '--users', users, '--db', os.path.join(cls.tmp, 'index.sqlite'),
             '--listen', '127.0.0.1:0'], stderr=subprocess.PIPE, text=True)
        line = cls.server.stderr.readline()
        m = re.search(r'listening on (http://[^\s]+)', line)
        if not m:
            cls.server.kill()
            raise RuntimeError('the server did not start: ' + line)
        cls.base = m.group(1) + '/'
        # The roots are indexed in the background: wait for its line.
        deadline = time.time() + 60
        while time.time() < deadline:
            if 'index:' in cls.server.stderr.readline():
                break
        cls.downloads = os.path.join(cls.tmp, 'downloads')
        os.makedirs(cls.downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for a in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                  '--window-size=1280,900', '--force-device-scale-factor=2', '--lang=ru-RU'):
            options.add_argument(a)
        options.add_experimental_option('prefs', {'download.default_directory': cls.downloads,
                                                  'download.prompt_for_download': False,
                                                  'intl.accept_languages': 'ru-RU,ru'})
        cls.driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        cls.driver.set_page_load_timeout(60)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.driver.quit()
        finally:
            cls.server.terminate()
            cls.server.wait(10)
            shutil.rmtree(cls.tmp, ignore_errors=True)

    def wait(self, condition, timeout=30):
        return WebDriverWait(self.driver, timeout).until(lambda d: condition())

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.driver.save_screenshot(os.path.join(SHOTS, name + '.png'))

    def page_loaded(self):
        """The page image drawn, and how many pixels wide it is against the page's CSS width."""
        self.wait(lambda: self.js("const i = document.getElementById('page-image'); "
                                  "return i.complete && i.naturalWidth > 0 && i.dataset.loaded !== '';"))
        return self.js("const i = document.getElementById('page-image'); "
                       "return [i.naturalWidth, document.getElementById('page').getBoundingClientRect().width, "
                       "window.devicePixelRatio];")

    def test_a_whole_visit(self):
        d = self.driver
        d.get(self.base)
        self.wait(lambda: d.find_element(By.ID, 'login-user').is_displayed())
        self.assertEqual(d.find_element(By.ID, 'login-button').text, 'Войти')  # Russian, as the browser asks
        self.shot('1-login')

        # A wrong password is refused, with a message, and nothing opens.
        d.find_element(By.ID, 'login-user').send_keys('alice')
        d.find_element(By.ID, 'login-password').send_keys('wrong')
        d.find_element(By.ID, 'login-button').click()
        self.wait(lambda: d.find_element(By.ID, 'login-error').text != '')
        self.assertIn('Неверное', d.find_element(By.ID, 'login-error').text)
        self.assertFalse(d.find_element(By.ID, 'app').is_displayed())
        self.shot('2-wrong-password')
        time.sleep(0.7)  # a failed login makes that user wait half a second

        d.find_element(By.ID, 'login-password').clear()
        d.find_element(By.ID, 'login-password').send_keys('correct horse')
        d.find_element(By.ID, 'login-button').click()
        self.wait(lambda: d.find_element(By.ID, 'folder-view').is_displayed())
        names = [e.text for e in d.find_elements(By.CSS_SELECTOR, '#entries .name')]
        self.assertEqual(names, ['Склад', 'landscape.qrp'])
        self.shot('3-folders')

        # Search a phrase: results grouped by report, each report's pages under it.
        box = d.find_element(By.ID, 'search-input')
        box.send_keys('"Итого по странице"', Keys.ENTER)
        self.wait(lambda: len(d.find_elements(By.CSS_SELECTOR, '.result')) == 2)
        titles = [e.text for e in d.find_elements(By.CSS_SELECTOR, '.result h3')]
        self.assertEqual(sorted(titles), ['landscape.qrp', 'Склад/Ведомость.qrp'])
        for line in d.find_elements(By.CSS_SELECTOR, '.result .hit-line'):
            marks = line.find_elements(By.CSS_SELECTOR, 'mark')
            self.assertTrue(marks)
            self.assertEqual(marks[0].text.lower(), 'итого по странице')
        self.shot('4-search')

        # Open the hit of page 3 of the portrait report: at its page, the hit marked.
        result = [r for r in d.find_elements(By.CSS_SELECTOR, '.result')
                  if r.find_element(By.TAG_NAME, 'h3').text == 'Склад/Ведомость.qrp'][0]
        line = [a for a in result.find_elements(By.CSS_SELECTOR, '.hit-line') if re.match(r'стр\. 3\D', a.text)][0]
        line.click()
        self.wait(lambda: d.find_element(By.ID, 'report-view').is_displayed())
        self.wait(lambda: d.find_element(By.ID, 'page-input').get_attribute('value') == '3')
        self.wait(lambda: len(d.find_elements(By.CSS_SELECTOR, '#marks .current')) == 1)
        natural, css, dpr = self.page_loaded()
        self.assertEqual(dpr, 2)
        self.assertAlmostEqual(natural, css * dpr, delta=1.5)  # sharp: one image pixel per screen pixel
        self.assertTrue(d.find_element(By.ID, 'find-count').text.startswith('3 из '))  # pages 1, 2 before
        # The mark lies over the words on the page: the text layer's run there holds them.
        marked = self.js("""
            const m = document.querySelector('#marks .current').getBoundingClientRect();
            const cx = m.left + m.width / 2, cy = m.top + m.height / 2;
            for (const s of document.querySelectorAll('#text-layer span')) {
              const r = s.getBoundingClientRect();
              if (cx >= r.left && cx <= r.right && cy >= r.top && cy <= r.bottom) return s.textContent;
            }
            return null;""")
        self.assertIsNotNone(marked)
        self.assertIn('Итого по странице', marked)
        self.shot('5-hit')

        # Paging: keys, buttons, go to page.
        d.find_element(By.ID, 'scroller').click()
        ActionChains(d).send_keys(Keys.ARROW_RIGHT).perform()
        self.wait(lambda: d.find_element(By.ID, 'page-input').get_attribute('value') == '4')
        d.find_element(By.ID, 'next-page').click()
        self.wait(lambda: d.find_element(By.ID, 'page-input').get_attribute('value') == '5')
        d.find_element(By.ID, 'next-page').click()  # the last page stays
        time.sleep(0.3)
        self.assertEqual(d.find_element(By.ID, 'page-input').get_attribute('value'), '5')
        page_input = d.find_element(By.ID, 'page-input')
        page_input.clear()
        page_input.send_keys('1', Keys.ENTER)
        self.wait(lambda: 'page=1' in d.find_element(By.ID, 'page-image').get_attribute('src'))
        self.page_loaded()

        # Zoom to 200 %: the page twice its size at 96 per inch, the image still sharp.
        Select(d.find_element(By.ID, 'zoom-select')).select_by_value('200')
        self.wait(lambda: 'width=3' in d.find_element(By.ID, 'page-image').get_attribute('src'))
        natural, css, dpr = self.page_loaded()
        self.assertAlmostEqual(css, 2100 / 254 * 96 * 2, delta=20)
        self.assertAlmostEqual(natural, css * dpr, delta=1.5)
        self.shot('6-zoom-200')
        # At 800 % the page comes in tiles, those in sight, each as sharp as the screen.
        Select(d.find_element(By.ID, 'zoom-select')).select_by_value('800')
        self.wait(lambda: self.js("const t = document.querySelectorAll('#tiles img'); return t.length > 0 && "
                                  "[...t].every(i => i.complete && i.naturalWidth > 0);"))
        tiles = self.js("return [...document.querySelectorAll('#tiles img')].map(i => "
                        "[i.naturalWidth, i.getBoundingClientRect().width]);")
        self.assertLess(len(tiles), 40)  # not the whole page of about 200 tiles
        for natural, css in tiles:
            self.assertLessEqual(natural, 1024)
            self.assertAlmostEqual(natural, css * 2, delta=1.5)
        self.assertFalse(d.find_element(By.ID, 'page-image').is_displayed())
        self.shot('6b-zoom-800-tiles')
        Select(d.find_element(By.ID, 'zoom-select')).select_by_value('100')
        self.page_loaded()

        # Select a line with the mouse, as a user does, and read what the browser selected.
        span = self.wait(lambda: next((s for s in d.find_elements(By.CSS_SELECTOR, '#text-layer span')
                                       if 'ВЕДОМОСТЬ ОСТАТКОВ' in s.text or 'ВЕДОМОСТЬ ОСТАТКОВ' in
                                       (s.get_attribute('textContent') or '')), None))
        d.execute_script("arguments[0].scrollIntoView({block: 'center'});", span)
        rect = self.js("const r = arguments[0].getBoundingClientRect(); return [r.width, r.height];", span)
        ActionChains(d).move_to_element_with_offset(span, -rect[0] / 2 + 1, 0).click_and_hold() \
            .move_to_element_with_offset(span, rect[0] / 2 - 1, 0).release().perform()
        selected = self.js('return window.getSelection().toString();')
        self.assertEqual(selected.strip(), 'ВЕДОМОСТЬ ОСТАТКОВ ТОВАРОВ НА СКЛАДЕ')
        self.shot('7-selection')

        # Properties.
        d.find_element(By.ID, 'props-button').click()
        props = d.find_element(By.ID, 'props-list').text
        self.assertIn('Ведомость.qrp', props)
        self.assertIn('210 × 297 мм', props)
        self.shot('8-properties')
        d.find_element(By.ID, 'props-button').click()

        # Download the table and read it with openpyxl.
        d.find_element(By.ID, 'dl-xlsx').click()
        target = os.path.join(self.downloads, 'Ведомость.xlsx')
        self.wait(lambda: os.path.exists(target) and os.path.getsize(target) > 0, 60)
        book = openpyxl.load_workbook(target)
        cells = [c.value for row in book.active.iter_rows() for c in row if c.value is not None]
        self.assertIn('Наименование товара', cells)
        self.assertIn('Бумага офисная А4, 80 г/м², 500 л., класс C', cells)
        self.assertIn(117312.84, cells)  # typed numbers, as the page showed them

        # A path outside the root: refused in the page and in the API, like a missing one.
        d.get(self.base + '#/view?path=..%2Foutside%2Fsecret.qrp&page=1')
        self.wait(lambda: d.find_element(By.ID, 'message-view').is_displayed())
        self.assertEqual(d.find_element(By.ID, 'message').text, 'Отчёт или папка не найдены')
        self.shot('9-outside')
        status = self.js("return fetch('/api/report?path=../outside/secret.qrp').then(r => r.status);")
        self.assertEqual(status, 404)
        status = self.js("return fetch('/api/export?format=qrp&path=%2F" + self.tmp.lstrip('/').replace('/', '%2F') +
                         "%2Foutside%2Fsecret.qrp').then(r => r.status);")
        self.assertEqual(status, 404)

    def test_b_phone_sized_screen(self):
        d = self.driver
        d.set_window_size(390, 844)
        d.get('about:blank')
        d.get(self.base + '#/view?path=landscape.qrp&page=2')
        self.wait(lambda: d.find_element(By.ID, 'report-view').is_displayed())
        natural, css, dpr = self.page_loaded()
        # Fits the narrow window; nothing sticks out sideways.
        self.assertLessEqual(css, 390)
        self.assertAlmostEqual(natural, css * dpr, delta=1.5)
        self.assertLessEqual(self.js('return document.documentElement.scrollWidth;'),
                             self.js('return window.innerWidth;'))
        self.assertFalse(d.find_element(By.ID, 'thumbs').is_displayed())
        self.shot('10-phone')
        d.set_window_size(1280, 900)


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]], verbosity=2)
