// The archive's web page: login, folders, search, the report view. Plain JavaScript over
// the server's JSON API; every text from the server goes into the page as text, never as markup.
'use strict';

const WORDS = {
  ru: {
    appName: 'Архив отчётов', user: 'Пользователь', password: 'Пароль', logIn: 'Войти', logOut: 'Выйти',
    wrongLogin: 'Неверное имя пользователя или пароль', tooMany: 'Слишком много неудачных попыток. Подождите %1 с.',
    find: 'Найти', searchHint: 'Поиск по архиву', emptyFolder: 'В папке нет отчётов', top: 'Архив',
    back: 'Назад', firstPage: 'Первая страница', prevPage: 'Предыдущая страница', nextPage: 'Следующая страница',
    lastPage: 'Последняя страница', goToPage: 'Перейти к странице', zoomOut: 'Уменьшить', zoomIn: 'Увеличить',
    zoom: 'Масштаб', fitWidth: 'По ширине', wholePage: 'Страница целиком', findHint: 'Найти в отчёте',
    findPrev: 'Предыдущее', findNext: 'Следующее', original: 'Файл отчёта', properties: 'Свойства',
    of: 'из %1', page: 'стр. %1', pages: 'Страниц', title: 'Заголовок', paper: 'Бумага', fileSize: 'Размер файла',
    modified: 'Изменён', path: 'Путь', name: 'Имя', hits: '%1 из %2', noHits: 'Не найдено',
    searching: 'Поиск…', found: 'Найдено страниц: %1 в отчётах: %2', nothingFound: 'Ничего не найдено',
    badQuery: 'Запрос не понят: %1', notFound: 'Отчёт или папка не найдены', busy: 'Сервер занят, повторите позже',
    indexing: 'Архив ещё индексируется, результаты могут быть неполными', error: 'Ошибка: %1',
    pageCut: 'Страница нарисована не полностью: %1', mm: '%1 × %2 мм', bytes: '%1 байт', folder: 'Папка',
    report: 'Отчёт', downloadPdf: 'Скачать PDF', downloadXlsx: 'Скачать таблицу Excel (XLSX)',
    downloadOriginal: 'Скачать файл отчёта', pageError: 'Страницу не удалось нарисовать', toArchive: 'К архиву',
  },
  en: {
    appName: 'Report archive', user: 'User', password: 'Password', logIn: 'Log in', logOut: 'Log out',
    wrongLogin: 'Wrong user name or password', tooMany: 'Too many failed attempts. Wait %1 s.',
    find: 'Find', searchHint: 'Search the archive', emptyFolder: 'No reports in this folder', top: 'Archive',
    back: 'Back', firstPage: 'First page', prevPage: 'Previous page', nextPage: 'Next page',
    lastPage: 'Last page', goToPage: 'Go to page', zoomOut: 'Zoom out', zoomIn: 'Zoom in',
    zoom: 'Zoom', fitWidth: 'Fit width', wholePage: 'Whole page', findHint: 'Find in report',
    findPrev: 'Previous', findNext: 'Next', original: 'Report file', properties: 'Properties',
    of: 'of %1', page: 'p. %1', pages: 'Pages', title: 'Title', paper: 'Paper', fileSize: 'File size',
    modified: 'Modified', path: 'Path', name: 'Name', hits: '%1 of %2', noHits: 'Not found',
    searching: 'Searching…', found: '%1 pages found in %2 reports', nothingFound: 'Nothing found',
    badQuery: 'Cannot read the query: %1', notFound: 'No such report or folder', busy: 'The server is busy, try again',
    indexing: 'The archive is still being indexed; results may be incomplete', error: 'Error: %1',
    pageCut: 'The page is not drawn in full: %1', mm: '%1 × %2 mm', bytes: '%1 bytes', folder: 'Folder',
    report: 'Report', downloadPdf: 'Download PDF', downloadXlsx: 'Download Excel table (XLSX)',
    downloadOriginal: 'Download the report file', pageError: 'The page could not be drawn', toArchive: 'To the archive',
  },
};

// Russian as the window's, unless the browser prefers a language we have the words for.
const LANG = (() => {
  for (const l of navigator.languages || [navigator.language || 'ru']) {
    const base = String(l).toLowerCase().slice(0, 2);
    if (WORDS[base]) return base;
  }
  return 'ru';
})();
function t(key, ...args) {
  let s = WORDS[LANG][key] || WORDS.ru[key] || key;
  args.forEach((a, i) => { s = s.replace('%' + (i + 1), a); });
  return s;
}

const $ = (id) => document.getElementById(id);
const CSS_PX_PER_01MM = 96 / 254; // 100 %: the page at 96 pixels per inch
const ZOOMS = [25, 50, 75, 100, 125, 150, 200, 300, 400, 600, 800];
// Above this many pixels wide the page comes in tiles, only those in sight.
const WHOLE_MAX = 4096, TILE = 1024, TILED_MAX = 32768;

function el(tag, props, ...children) {
  const e = document.createElement(tag);
  if (props) for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v; else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v); else e.setAttribute(k, v);
  }
  for (const c of children) if (c != null) e.append(c);
  return e;
}

class HttpError extends Error {
  constructor(status, message) { super(message); this.status = status; }
}

async function api(path, options) {
  const r = await fetch(path, Object.assign({ credentials: 'same-origin' }, options || {}));
  if (r.status === 401 && !path.startsWith('/api/login')) { showLogin(); throw new HttpError(401, 'login'); }
  let body = null;
  try { body = await r.json(); } catch (e) { body = {}; }
  if (!r.ok) {
    const err = new HttpError(r.status, (LANG === 'ru' && body && body.error_ru) || (body && body.error) || r.statusText);
    err.retryAfter = r.headers.get('Retry-After');
    throw err;
  }
  return body;
}

function translatePage() {
  document.documentElement.lang = LANG;
  document.title = t('appName');
  document.querySelectorAll('[data-t]').forEach((e) => { e.textContent = t(e.dataset.t); });
  document.querySelectorAll('[data-tp]').forEach((e) => { e.placeholder = t(e.dataset.tp); });
  document.querySelectorAll('[data-tt]').forEach((e) => { e.title = t(e.dataset.tt); e.setAttribute('aria-label', t(e.dataset.tt)); });
  $('dl-pdf').title = t('downloadPdf');
  $('dl-xlsx').title = t('downloadXlsx');
  $('dl-qrp').title = t('downloadOriginal');
}

// ---------------------------------------------------------------- login
function showLogin() {
  $('app').hidden = true;
  $('login').hidden = false;
  $('login-password').value = '';
  $('login-user').focus();
}

$('login-form').addEventListener('submit', async (ev) => {
  ev.preventDefault();
  $('login-error').textContent = '';
  $('login-button').disabled = true;
  try {
    const who = await api('/api/login', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ user: $('login-user').value, password: $('login-password').value }),
    });
    $('login-password').value = '';
    startApp(who.user);
  } catch (e) {
    $('login-error').textContent = e.status === 429 ? t('tooMany', e.retryAfter || '?') : t('wrongLogin');
    $('login-password').select();
  } finally {
    $('login-button').disabled = false;
  }
});

$('logout').addEventListener('click', async () => {
  try { await api('/api/logout', { method: 'POST' }); } catch (e) { /* gone anyway */ }
  location.hash = '#/';
  showLogin();
});

let started = false;
function startApp(user) {
  $('login').hidden = true;
  $('app').hidden = false;
  $('user-name').textContent = user || '';
  if (!started) {
    started = true;
    window.addEventListener('hashchange', route);
  }
  route();
}

// ---------------------------------------------------------------- routing
function params() {
  const h = location.hash.replace(/^#/, '');
  const q = h.indexOf('?');
  return { view: q < 0 ? h : h.slice(0, q), args: new URLSearchParams(q < 0 ? '' : h.slice(q + 1)) };
}
function go(view, args) {
  const s = new URLSearchParams(args).toString();
  location.hash = '#' + view + (s ? '?' + s : '');
}
function show(id) {
  for (const v of ['folder-view', 'search-view', 'report-view', 'message-view']) $(v).hidden = v !== id;
}
function message(text) {
  show('message-view');
  $('message').textContent = text;
}
function failed(e) {
  if (e.status === 401) return;
  if (e.status === 404) message(t('notFound'));
  else if (e.status === 503 || e.status === 429) message(t('busy'));
  else message(t('error', e.message));
}

function route() {
  const { view, args } = params();
  if (view === '/search') return showSearch(args.get('q') || '');
  if (view === '/view') return showReport(args.get('path') || '', +args.get('page') || 1, args.get('find') || '');
  return showFolder(args.get('path') || '');
}

// refs are the server's percent-encoded bytes of a path: used in URLs as they are.
function apiUrl(endpoint, ref, extra) {
  let u = endpoint + '?path=' + ref;
  if (extra) u += '&' + new URLSearchParams(extra).toString();
  return u;
}
function refArg(ref) { return decodeURIComponentSafe(ref); }
function decodeURIComponentSafe(ref) {
  // A ref with bytes that are not UTF-8 cannot be decoded: it travels encoded.
  try { return decodeURIComponent(ref); } catch (e) { return '\u0000' + ref; }
}
function refOf(arg) {
  return arg.startsWith('\u0000') ? arg.slice(1) : encodeURIComponent(arg).replace(/%2F/g, '/');
}

// ---------------------------------------------------------------- folders
async function showFolder(arg) {
  const ref = refOf(arg);
  let data;
  try { data = await api(apiUrl('/api/list', ref)); } catch (e) { return failed(e); }
  show('folder-view');
  const crumbs = $('crumbs');
  crumbs.replaceChildren(el('a', { href: '#/', text: t('top') }));
  let acc = '';
  const parts = data.path ? data.path.split('/') : [];
  const refParts = data.ref ? data.ref.split('/') : [];
  parts.forEach((p, i) => {
    acc = acc ? acc + '/' + refParts[i] : refParts[i];
    crumbs.append(el('span', { class: 'sep', text: '›' }),
      el('a', { href: '#/?' + new URLSearchParams({ path: refArg(acc) }), text: p }));
  });
  const list = $('entries');
  list.replaceChildren();
  for (const e of data.entries) {
    const href = e.folder ? '#/?' + new URLSearchParams({ path: refArg(e.ref) })
      : '#/view?' + new URLSearchParams({ path: refArg(e.ref), page: 1 });
    const meta = e.folder ? '' : new Date(e.modified * 1000).toLocaleString(LANG) + ' · ' + formatSize(e.size);
    list.append(el('li', null, el('a', { href, title: e.path },
      el('span', { class: e.folder ? 'kind folder' : 'kind file' }),
      el('span', { class: 'name', text: e.name }),
      el('span', { class: 'meta', text: meta }))));
  }
  $('folder-empty').hidden = data.entries.length > 0;
}

function formatSize(n) {
  if (n < 1024) return t('bytes', n);
  if (n < 1024 * 1024) return (n / 1024).toFixed(1) + ' KB';
  return (n / 1024 / 1024).toFixed(1) + ' MB';
}

// ---------------------------------------------------------------- search
$('search-form').addEventListener('submit', (ev) => {
  ev.preventDefault();
  const q = $('search-input').value.trim();
  if (q) go('/search', { q });
});

async function showSearch(q) {
  $('search-input').value = q;
  show('search-view');
  $('search-summary').textContent = t('searching');
  $('results').replaceChildren();
  let data, status;
  try {
    [data, status] = await Promise.all([api('/api/search?' + new URLSearchParams({ q, limit: 200 })), api('/api/status')]);
  } catch (e) {
    if (e.status === 400) { $('search-summary').textContent = t('badQuery', e.message); return; }
    return failed(e);
  }
  // Grouped by report, the reports in the order of their best page.
  const groups = new Map();
  for (const r of data.results) {
    if (!groups.has(r.ref)) groups.set(r.ref, { path: r.path, ref: r.ref, hits: [] });
    groups.get(r.ref).hits.push(r);
  }
  let summary = data.results.length ? t('found', data.results.length, groups.size) : t('nothingFound');
  if (status.indexing) summary += ' · ' + t('indexing');
  $('search-summary').textContent = summary;
  const out = $('results');
  for (const g of groups.values()) {
    const first = g.hits[0];
    const box = el('section', { class: 'result' },
      el('h3', null, el('a', { href: viewHref(g.ref, first.page, hitText(first)), text: g.path })));
    for (const h of g.hits) {
      const line = el('a', { class: 'hit-line', href: viewHref(g.ref, h.page, hitText(h)) }, el('span', { class: 'pg', text: t('page', h.page) }));
      for (const [text, hit] of h.parts) line.append(hit ? el('mark', { text }) : document.createTextNode(text));
      box.append(line);
    }
    out.append(box);
  }
}
// What the report's find looks for when a hit is opened: the first marked stretch of the
// snippet as the page has it (a phrase is one stretch), else the index's first hit.
function hitText(h) {
  const part = (h.parts || []).find(([, hit]) => hit);
  return (part && part[0].trim()) || h.hit || '';
}
function viewHref(ref, page, find) {
  return '#/view?' + new URLSearchParams({ path: refArg(ref), page, find: find || '' });
}

// ---------------------------------------------------------------- the report
const R = {
  ref: null, info: null, page: 1, zoom: 'width', hits: [], hitIndex: -1, findText: '', textFor: null,
  loadToken: 0,
};

function pagePixelWidth() {
  const w = R.info.pageWidth || R.info.paper.width;
  const h = R.info.pageHeight || R.info.paper.height;
  const avail = $('scroller').clientWidth - 40;
  const availH = $('scroller').clientHeight - 32;
  let css;
  if (R.zoom === 'width') css = Math.max(100, avail);
  else if (R.zoom === 'page') css = Math.max(100, Math.min(avail, availH * w / h));
  else css = w * CSS_PX_PER_01MM * R.zoom / 100;
  return { css, height: css * h / w, scale: css / w };
}

async function showReport(arg, page, find) {
  const ref = refOf(arg);
  show('report-view');
  if (R.ref !== ref) {
    R.ref = ref;
    R.info = null;
    R.hits = [];
    R.hitIndex = -1;
    R.findText = '';
    $('find-input').value = '';
    $('find-count').textContent = '';
    try { R.info = await api(apiUrl('/api/report', ref)); } catch (e) { R.ref = null; return failed(e); }
    $('report-name').textContent = R.info.name;
    $('report-name').title = R.info.path;
    $('page-total').textContent = t('of', R.info.pages);
    $('dl-pdf').href = apiUrl('/api/export', ref, { format: 'pdf' });
    $('dl-xlsx').href = apiUrl('/api/export', ref, { format: 'xlsx' });
    $('dl-qrp').href = apiUrl('/api/export', ref, { format: 'qrp' });
    fillProperties();
    $('thumbs').replaceChildren();
    R.thumbsWanted = true; // after the first page: the drawing threads do what is seen first
  }
  R.page = Math.min(Math.max(1, page), R.info.pages || 1);
  if (find && find !== R.findText) {
    $('find-input').value = find;
    await runFind(find, R.page);
  }
  drawPage();
}

function fillProperties() {
  const i = R.info;
  const rows = [[t('name'), i.name], [t('path'), i.path], [t('title'), i.title || '—'], [t('pages'), String(i.pages)],
    [t('paper'), t('mm', Math.round(i.paper.width / 10), Math.round(i.paper.height / 10))],
    [t('fileSize'), formatSize(i.size)], [t('modified'), new Date(i.modified * 1000).toLocaleString(LANG)]];
  $('props-list').replaceChildren(...rows.flatMap(([k, v]) => [el('dt', { text: k }), el('dd', { text: v })]));
}

function buildThumbs() {
  const box = $('thumbs');
  box.replaceChildren();
  const dpr = window.devicePixelRatio || 1;
  const w = Math.round(120 * dpr / 8) * 8;
  for (let n = 1; n <= R.info.pages; n++) {
    const img = el('img', { loading: 'lazy', alt: '', src: apiUrl('/api/page', R.ref, { page: n, width: w }) });
    if (R.info.pageWidth) img.style.aspectRatio = R.info.pageWidth + ' / ' + R.info.pageHeight;
    box.append(el('button', { class: 'thumb', 'data-page': n, onclick: () => goPage(n) }, img, String(n)));
  }
  markThumb();
}

function goPage(n) {
  if (!R.info) return;
  n = Math.min(Math.max(1, n), R.info.pages);
  const { args } = params();
  args.set('page', n);
  args.delete('find');
  location.hash = '#/view?' + args.toString();
}

async function drawPage() {
  const token = ++R.loadToken;
  const { css, height, scale } = pagePixelWidth();
  const dpr = window.devicePixelRatio || 1;
  // The image as many pixels wide as the screen shows it: sharp at any zoom and pixel ratio.
  const pixels = Math.min(TILED_MAX, Math.max(16, Math.round(css * dpr)));
  const page = $('page');
  page.style.width = css + 'px';
  page.style.height = height + 'px';
  const img = $('page-image');
  const tiled = pixels > WHOLE_MAX;
  img.hidden = tiled;
  const tiles = $('tiles');
  if (tiled) {
    const key = R.ref + '#' + R.page + '@' + pixels;
    R.tiling = { pixels, height: Math.round(pixels * height / css), cssPerPixel: css / pixels };
    if (tiles.dataset.key !== key) { tiles.replaceChildren(); tiles.dataset.key = key; }
    $('page-note').hidden = true;
    showTiles();
    if (R.thumbsWanted) { R.thumbsWanted = false; buildThumbs(); }
  } else {
    R.tiling = null;
    tiles.replaceChildren();
    tiles.dataset.key = '';
  }
  const src = apiUrl('/api/page', R.ref, { page: R.page, width: pixels });
  if (!tiled && img.getAttribute('src') !== src) {
    img.dataset.loaded = '';
    img.onload = () => {
      if (img.getAttribute('src') !== src) return;
      img.dataset.loaded = String(pixels);
      if (R.thumbsWanted) { R.thumbsWanted = false; buildThumbs(); }
    };
    img.onerror = () => {
      if (img.getAttribute('src') !== src) return;
      $('page-note').textContent = t('pageError');
      $('page-note').hidden = false;
      if (R.thumbsWanted) { R.thumbsWanted = false; buildThumbs(); }
    };
    $('page-note').hidden = true;
    img.src = src;
  }
  $('page-input').value = R.page;
  markThumb();
  drawMarks(scale);
  let text;
  if (R.textFor && R.textFor.key === R.ref + '#' + R.page) text = R.textFor.data;
  else {
    try { text = await api(apiUrl('/api/text', R.ref, { page: R.page })); } catch (e) { return; }
    R.textFor = { key: R.ref + '#' + R.page, data: text };
  }
  if (token !== R.loadToken) return;
  drawTextLayer(text, scale);
}

// At a high zoom: the tiles of the page image that are in sight (and a tile around them).
function showTiles() {
  const tl = R.tiling;
  if (!tl) return;
  const s = $('scroller').getBoundingClientRect();
  const p = $('page').getBoundingClientRect();
  const k = 1 / tl.cssPerPixel;
  const x0 = Math.max(0, (s.left - p.left) * k - TILE), x1 = Math.min(tl.pixels, (s.right - p.left) * k + TILE);
  const y0 = Math.max(0, (s.top - p.top) * k - TILE), y1 = Math.min(tl.height, (s.bottom - p.top) * k + TILE);
  const box = $('tiles');
  for (let y = Math.floor(y0 / TILE) * TILE; y < y1; y += TILE) {
    for (let x = Math.floor(x0 / TILE) * TILE; x < x1; x += TILE) {
      const id = x + ',' + y;
      if (box.querySelector('[data-tile="' + id + '"]')) continue;
      const w = Math.min(TILE, tl.pixels - x), h = Math.min(TILE, tl.height - y);
      if (w <= 0 || h <= 0) continue;
      const im = el('img', { alt: '', 'data-tile': id,
        src: apiUrl('/api/page', R.ref, { page: R.page, width: tl.pixels, tile: [x, y, w, h].join(',') }) });
      im.style.left = x * tl.cssPerPixel + 'px';
      im.style.top = y * tl.cssPerPixel + 'px';
      im.style.width = w * tl.cssPerPixel + 'px';
      im.style.height = h * tl.cssPerPixel + 'px';
      box.append(im);
    }
  }
}
let tileTimer = 0;
$('scroller').addEventListener('scroll', () => {
  if (!R.tiling) return;
  clearTimeout(tileTimer);
  tileTimer = setTimeout(showTiles, 60);
});

function markThumb() {
  document.querySelectorAll('.thumb').forEach((b) => b.classList.toggle('current', +b.dataset.page === R.page));
  const cur = document.querySelector('.thumb.current');
  if (cur && !isVisibleIn(cur, $('thumbs'))) cur.scrollIntoView({ block: 'nearest' });
}

function isVisibleIn(child, parent) {
  const a = child.getBoundingClientRect(), b = parent.getBoundingClientRect();
  return a.top >= b.top && a.bottom <= b.bottom;
}

const measurer = document.createElement('canvas').getContext('2d');
// The page's text runs as transparent text over the image, each stretched to its box, so the
// browser's own selection and copy take the report's text; a line break after each line.
function drawTextLayer(text, scale) {
  const layer = $('text-layer');
  layer.replaceChildren();
  const frag = document.createDocumentFragment();
  for (const line of text.lines) {
    line.forEach((run, i) => {
      const size = run.h * scale;
      if (!(size > 0) || !run.text) return;
      const span = el('span', { text: run.text });
      span.style.left = run.x * scale + 'px';
      span.style.top = run.y * scale + 'px';
      span.style.fontSize = size + 'px';
      measurer.font = size + 'px "Liberation Sans", Arial, sans-serif';
      const natural = measurer.measureText(run.text).width;
      if (natural > 0) span.style.transform = 'scaleX(' + (run.w * scale / natural) + ')';
      frag.append(span);
      if (i < line.length - 1) frag.append(document.createTextNode('\t'));
    });
    frag.append(el('br'));
  }
  layer.append(frag);
}

function drawMarks(scale) {
  const marks = $('marks');
  marks.replaceChildren();
  R.hits.forEach((h, i) => {
    if (h.page !== R.page) return;
    for (const [x, y, w, hh] of h.boxes) {
      const d = el('div', { class: i === R.hitIndex ? 'current hit' : 'hit' });
      d.style.left = x * scale + 'px';
      d.style.top = y * scale + 'px';
      d.style.width = w * scale + 'px';
      d.style.height = hh * scale + 'px';
      marks.append(d);
    }
  });
  const current = marks.querySelector('.current');
  if (current) {
    const s = $('scroller');
    const top = current.offsetTop + $('page').offsetTop;
    if (top < s.scrollTop || top > s.scrollTop + s.clientHeight - 40) s.scrollTop = top - s.clientHeight / 3;
  }
}

// Find in the report: every hit on every page; the first one from the page shown.
async function runFind(text, fromPage) {
  R.findText = text;
  R.hits = [];
  R.hitIndex = -1;
  if (!text) { $('find-count').textContent = ''; return; }
  let data;
  try { data = await api(apiUrl('/api/find', R.ref, { q: text })); } catch (e) { $('find-count').textContent = ''; return; }
  for (const p of data.hits) for (const boxes of p.boxes) R.hits.push({ page: p.page, boxes });
  R.hitIndex = R.hits.findIndex((h) => h.page >= fromPage);
  if (R.hitIndex < 0 && R.hits.length) R.hitIndex = 0;
  updateFindCount();
}
function updateFindCount() {
  $('find-count').textContent = R.hits.length ? t('hits', R.hitIndex + 1, R.hits.length) : t('noHits');
}
async function stepFind(delta) {
  const text = $('find-input').value;
  if (!text) return;
  if (text !== R.findText) await runFind(text, R.page);
  else if (R.hits.length) R.hitIndex = (R.hitIndex + delta + R.hits.length) % R.hits.length;
  updateFindCount();
  if (R.hitIndex >= 0 && R.hits[R.hitIndex].page !== R.page) goPage(R.hits[R.hitIndex].page);
  else drawPage();
}
$('find-form').addEventListener('submit', (ev) => { ev.preventDefault(); stepFind(R.findText === $('find-input').value ? 1 : 0); });
$('find-prev').addEventListener('click', () => stepFind(-1));

// ---------------------------------------------------------------- paging and zoom
$('first-page').addEventListener('click', () => goPage(1));
$('prev-page').addEventListener('click', () => goPage(R.page - 1));
$('next-page').addEventListener('click', () => goPage(R.page + 1));
$('last-page').addEventListener('click', () => goPage(R.info ? R.info.pages : 1));
$('page-input').addEventListener('keydown', (ev) => {
  if (ev.key === 'Enter') { const n = parseInt($('page-input').value, 10); if (n > 0) goPage(n); }
});
$('back').addEventListener('click', () => history.back());
$('props-button').addEventListener('click', () => { $('props').hidden = !$('props').hidden; drawPage(); });

function fillZoom() {
  const s = $('zoom-select');
  s.replaceChildren(el('option', { value: 'width', text: t('fitWidth') }), el('option', { value: 'page', text: t('wholePage') }),
    ...ZOOMS.map((z) => el('option', { value: String(z), text: z + ' %' })));
  s.value = String(R.zoom);
}
function setZoom(z) {
  R.zoom = z;
  $('zoom-select').value = String(z);
  if (R.info) drawPage();
}
function currentPercent() {
  if (typeof R.zoom === 'number') return R.zoom;
  return Math.round(pagePixelWidth().scale / CSS_PX_PER_01MM * 100);
}
$('zoom-select').addEventListener('change', () => {
  const v = $('zoom-select').value;
  setZoom(v === 'width' || v === 'page' ? v : +v);
});
$('zoom-in').addEventListener('click', () => { const p = currentPercent(); setZoom(ZOOMS.find((z) => z > p) || ZOOMS[ZOOMS.length - 1]); });
$('zoom-out').addEventListener('click', () => { const p = currentPercent(); setZoom([...ZOOMS].reverse().find((z) => z < p) || ZOOMS[0]); });

document.addEventListener('keydown', (ev) => {
  if ($('report-view').hidden || !R.info) return;
  if ((ev.ctrlKey || ev.metaKey) && ev.key === 'f') { ev.preventDefault(); $('find-input').focus(); $('find-input').select(); return; }
  if (ev.key === 'F3') { ev.preventDefault(); stepFind(ev.shiftKey ? -1 : 1); return; }
  if (ev.target.closest('input, select, textarea')) return;
  const s = $('scroller');
  const atTop = s.scrollTop <= 0, atBottom = s.scrollTop + s.clientHeight >= s.scrollHeight - 1;
  switch (ev.key) {
    case 'PageDown': if (atBottom) { ev.preventDefault(); goPage(R.page + 1); } break;
    case 'PageUp': if (atTop) { ev.preventDefault(); goPage(R.page - 1); } break;
    case 'ArrowRight': ev.preventDefault(); goPage(R.page + 1); break;
    case 'ArrowLeft': ev.preventDefault(); goPage(R.page - 1); break;
    case 'Home': if (ev.ctrlKey || atTop) { ev.preventDefault(); goPage(1); } break;
    case 'End': if (ev.ctrlKey || atBottom) { ev.preventDefault(); goPage(R.info.pages); } break;
    case '+': case '=': ev.preventDefault(); $('zoom-in').click(); break;
    case '-': ev.preventDefault(); $('zoom-out').click(); break;
    default: break;
  }
});

// The browser's zoom and a window moved to another screen change the pixel ratio: draw again.
let resizeTimer = 0;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => { if (!$('report-view').hidden && R.info) drawPage(); }, 150);
});

// ---------------------------------------------------------------- start
translatePage();
fillZoom();
(async () => {
  try {
    const s = await api('/api/status');
    startApp(s.user);
  } catch (e) { /* showLogin done */ }
})();
