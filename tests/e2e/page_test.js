#!/usr/bin/env node
// The built-in page in headless Chromium (Debian's, driven by puppeteer-core, which downloads
// nothing) against a real `zepa serve`. Where a state the control process cannot reach here is
// needed (a streaming host child, a signed-in account), "/api/state" is answered by request
// interception with the real document changed in those members.
// Usage: page_test.js ZEPA_PROGRAM SCREENSHOT_FOLDER FIXTURE_FOLDER
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const dgram = require('node:dgram');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const [PROGRAM, SCREENS, FIXTURES] = process.argv.slice(2);
const PAGE_SIZE = 119529;
const CLIP_SIZE = 1634840;
const XSS = { guest: '<img src=x onerror=alert(1)>', request: '<svg onload=alert(2)>', window: '<img src=x onerror=alert(3)>' };

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
async function until(what, check, ms = 3000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail('timed out waiting for ' + what);
    await sleep(50);
  }
}
async function freeUdpPort() {
  const socket = dgram.createSocket('udp4');
  await new Promise(resolve => socket.bind(0, '127.0.0.1', resolve));
  const { port } = socket.address();
  await new Promise(resolve => socket.close(resolve));
  return port;
}
async function freePort() {
  const server = net.createServer();
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise(resolve => server.close(resolve));
  return port;
}

// One `zepa serve` with a home of its own; no relay, cloud or resolver beyond loopback port 9.
class Serve {
  static async start(env = {}) {
    const serve = new Serve();
    serve.home = fs.mkdtempSync(path.join(os.tmpdir(), 'zepa-page-'));
    fs.writeFileSync(path.join(serve.home, 'settings.txt'), 'relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\ncloud_key=\nintro=0\n');
    fs.writeFileSync(path.join(serve.home, 'windows'), `201|${XSS.window}|C:\\Apps\\evil.exe|v|800|600|0|0\n202|Notes|C:\\Apps\\notes.exe|v|800|600|0|0\n`);
    serve.port = await freePort();
    serve.base = `http://127.0.0.1:${serve.port}`;
    serve.process = spawn(PROGRAM, ['serve'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, ZEPA_HOME: serve.home, ZEPA_UI_PORT: String(serve.port), ZEPA_SIM_RESOLVER: '127.0.0.1:9',
        ZEPA_SIM_WINDOWS: path.join(serve.home, 'windows'), ...env },
    });
    serve.process.stderr.resume();
    await new Promise((resolve, reject) => {
      serve.process.stdout.once('data', chunk => (String(chunk).startsWith('ZEPA interface:') ? resolve() : reject(new Error(String(chunk)))));
      serve.process.once('exit', code => reject(new Error('serve ended with ' + code)));
    });
    return serve;
  }
  async state() {
    return JSON.parse((await this.get('/api/state')).body);
  }
  async get(route) {
    const reply = await fetch(this.base + route);
    return { type: reply.headers.get('content-type'), body: Buffer.from(await reply.arrayBuffer()) };
  }
  async post(route, body) {
    const reply = await fetch(this.base + route, { method: 'POST', body, headers: { 'Content-Type': 'application/x-www-form-urlencoded' } });
    return reply.json();
  }
  stop() {
    this.process.kill();
    fs.rmSync(this.home, { recursive: true, force: true });
  }
}

let serve, browser, profile, base;
before(async () => {
  serve = await Serve.start();
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zepa-chromium-'));
  browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
      '--autoplay-policy=no-user-gesture-required', ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [])],
  });
  base = JSON.parse((await serve.get('/api/state')).body);
  fs.mkdirSync(SCREENS, { recursive: true });
});
after(async () => {
  if (browser) await browser.close();
  if (serve) serve.stop();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

// The real state document with some members replaced, one level deep per object.
function stateWith(patch) {
  const doc = structuredClone(base);
  for (const [key, value] of Object.entries(patch)) {
    doc[key] = value && typeof value === 'object' && !Array.isArray(value) ? { ...doc[key], ...value } : value;
  }
  doc.settings = { ...doc.settings, ...(patch.settings || {}) };
  return doc;
}

// A tab of the page; `state` (a document or a function giving one) answers "/api/state" when set,
// and the routes of `answered` too, which then never reach the control process; `delays` holds
// requests of a route back for that many milliseconds.
async function open({ state, language = 'ar', role = 'host', gamepad = false, at = serve, answered = [], delays = {} } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1340, height: 880 });
  const seen = { dialogs: [], posts: [], requests: [], errors: [] };
  page.on('dialog', dialog => { seen.dialogs.push(dialog.message()); dialog.dismiss(); });
  page.on('pageerror', error => seen.errors.push(error.message));
  await page.setRequestInterception(true);
  page.on('request', async request => {
    const route = new URL(request.url()).pathname;
    seen.requests.push(route);
    if (request.method() === 'POST') seen.posts.push([route, request.postData() || '']);
    // A scan broadcasts on the network: the page's scans never reach the control process here.
    if (route === '/api/discover' || (state && ['/api/state', ...answered].includes(route))) {
      const doc = state ? (typeof state === 'function' ? await state() : state) : await at.state();
      if (state) doc.settings = { ...doc.settings, lang: language };
      return request.respond({ status: 200, contentType: 'application/json', body: JSON.stringify(doc) });
    }
    if (delays[route]) await sleep(delays[route]);
    request.continue();
  });
  await page.evaluateOnNewDocument(r => localStorage.setItem('zepa.role', r), role);
  if (gamepad) {
    // A pad whose buttons are down while their numbers are in window.pad.
    await page.evaluateOnNewDocument(() => {
      window.pad = new Set();
      const button = i => ({ get pressed() { return window.pad.has(i); }, value: 0 });
      const pad = { index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, (_, i) => button(i)) };
      navigator.getGamepads = () => [pad];
    });
  }
  await page.goto(at.base + '/');
  await page.waitForFunction(() => document.getElementById('chipText').textContent !== '');
  return { page, seen };
}
const text = (page, selector) => page.$eval(selector, node => node.textContent);
const shot = (page, name) => page.screenshot({ path: path.join(SCREENS, name + '.png') });
// Clicks in the page itself: a sheet that is still sliding in has no stable point to click.
const press = (page, selector) => page.$eval(selector, node => node.click());

const HOST_LIVE = {
  host: {
    running: true, pin: '482913', client: '192.168.1.23', w: 1920, h: 1080, fps: 120, encoder: 'NVIDIA H.264 Encoder MFT',
    out_fps: 117.6, mbps: 38.4, elapsed: 754,
    guests: [{ token: 'g1', ip: '192.168.1.23', name: 'Steam Deck (Sara)', kbm: true, kb: true, mouse: true, pad: true, owner: true, net: false },
      { token: 'g2', ip: '127.0.0.2', name: 'Omar.PC', kbm: false, kb: false, mouse: false, pad: true, owner: false, net: true }],
    requests: [{ token: 'r1', ip: '192.168.1.40', name: 'Laptop-Faisal', net: false }],
    link: 'ZEPA-7KQ2-M4XD-9PLA-W3RT-HN6B-CE', link_state: 'on', link_edge: 'relay:127.0.0.1:47820',
  },
};
const PLAY_LIVE = {
  play: { running: true, connected: true, target: '192.168.1.10:47810', w: 2560, h: 1440, fps: 144, now_fps: 143.2, mbps: 61.5,
    latency: 6.4, decode: 1.8, net: 2.3, lost: 3, elapsed: 3725 },
  hosts: [{ addr: '192.168.1.10:47810', name: 'Gaming-Rig' }, { addr: '192.168.1.11:47810', name: 'Den PC' }],
  settings: { res: '2560x1440', fps: '144', codec: 'hevc' },
};
const SIGNED_IN = {
  cloud: { error: '', mail: null, recovery: null, status: 'on', totp_setup: null, waiting: { approval: false, code: false },
    view: { user: 'nora', incoming: ['khalid'], friends: [{ user: 'sami', online: true, devices: [{ id: '71', name: 'Sami.Desktop (home)', online: true }] }],
      devices: [{ id: '70', name: 'Living-Room PC', online: true, this: true }, { id: '72', name: 'Nora Laptop', online: true, this: false }] } },
};

test('the page and the clip are served whole, and Chromium plays the clip to its end', async () => {
  const page = await serve.get('/');
  assert.equal(page.body.length, PAGE_SIZE);
  assert.equal(page.type, 'text/html; charset=utf-8');
  assert.deepEqual((await serve.get('/index.html')).body, page.body);
  const clip = await serve.get('/intro.mp4');
  assert.equal(clip.type, 'video/mp4');
  assert.equal(clip.body.length, CLIP_SIZE);

  const file = path.join(profile, 'intro.mp4');
  fs.writeFileSync(file, clip.body);
  const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries',
    'format=duration:format_tags=major_brand,compatible_brands:stream=codec_type,codec_name,width,height', '-of', 'json', file]));
  assert.deepEqual(probe.streams, [{ codec_type: 'video', codec_name: 'h264', width: 1920, height: 1080 }]);
  assert.equal(probe.format.duration, '6.884000');
  assert.equal(probe.format.tags.major_brand, 'isom');
  assert.equal(probe.format.tags.compatible_brands, 'isomiso2avc1mp41');

  const tab = await browser.newPage();
  await tab.goto(serve.base + '/api/whoami');
  const played = await tab.evaluate(() => new Promise(resolve => {
    const video = document.createElement('video');
    video.muted = true;
    video.onended = () => resolve({ ended: true, at: video.currentTime, width: video.videoWidth });
    video.onerror = () => resolve({ error: video.error && video.error.code });
    video.src = '/intro.mp4';
    video.playbackRate = 4;
    video.play().catch(e => resolve({ refused: String(e) }));
  }));
  assert.deepEqual(played, { ended: true, at: 6.884, width: 1920 });
  await tab.close();
});

// The native window's loader: after the line break that opens each dictionary, every run of
// letters, digits and "_" followed by ":'" is a key, its text up to the next unescaped quote.
function dictionaries(page) {
  const ar = page.indexOf('\nar: {'), en = page.indexOf('\nen: {');
  const end = page.indexOf('\n}', en + 1);
  const read = section => {
    const out = new Map();
    let count = 0;
    for (let i = 0; i < section.length;) {
      const run = /^[A-Za-z0-9_]*/.exec(section.slice(i))[0];
      if (run && section.startsWith(":'", i + run.length)) {
        let j = i + run.length + 2, value = '';
        while (j < section.length && section[j] !== "'") {
          if (section[j] === '\\') j++;
          value += section[j++];
        }
        out.set(run, value);
        if (run === 'offline') count++;
        i = j + 1;
      } else {
        i += run.length || 1;
      }
    }
    return { texts: out, offline: count };
  };
  return { ar: read(page.slice(ar + 6, en)), en: read(page.slice(en + 6, end)) };
}

test('the loader finds both dictionaries whole: English as given, Arabic in Arabic letters', async () => {
  const page = (await serve.get('/')).body.toString('utf8');
  const { ar, en } = dictionaries(page);
  const english = new Map(fs.readFileSync(path.join(FIXTURES, 'page_english.tsv'), 'utf8').trimEnd().split('\n').map(line => line.split('\t')));
  assert.equal(english.size, 258);
  assert.deepEqual([...en.texts], [...english]);
  assert.deepEqual([...ar.texts.keys()].sort(), [...english.keys()].sort());
  assert.deepEqual([ar.offline, en.offline], [2, 2]);
  for (const [key, value] of ar.texts) {
    const source = english.get(key);
    assert.match(value, /[\u0621-\u064A]/, key);
    assert.notEqual(value, source, key);
    // Logical order with ordinary letters and Western digits: no presentation forms, no bidi
    // controls, no Arabic-Indic digits.
    assert.doesNotMatch(value, /[\uFB50-\uFDFF\uFE70-\uFEFF\u200E\u200F\u202A-\u202E\u2066-\u2069\u061C\u0660-\u0669\u06F0-\u06F9]/, key);
    for (const kept of ['ZEPA', 'PIN', '{v}', 'NVIDIA', 'HEVC', 'CABLE Input', 'Parsec Virtual Display', 'cloudflared', '192.168.1.10']) {
      if (source.includes(kept)) assert.ok(value.includes(kept), key + ' keeps ' + kept);
    }
    if (source.includes('→')) assert.ok(value.endsWith('  ←'), key);
  }
  // Markup is never built from data, and no code from strings.
  assert.doesNotMatch(page, /innerHTML|outerHTML|insertAdjacentHTML|document\.write|\beval\(|new Function|set(Timeout|Interval)\(\s*['"`]/);
});

test('the page opens right to left and turns left to right at the next poll after lang=en', async () => {
  const { page, seen } = await open();
  assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir, document.title]), ['ar', 'rtl', 'ZEPA']);
  assert.equal(await text(page, '#mainBtn'), 'ابدأ البث  ←');
  await serve.post('/api/settings', 'lang=en');
  try {
    await page.waitForFunction(() => document.documentElement.dir === 'ltr', { timeout: 1500 });
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    assert.equal(await text(page, '#mainBtn'), 'Start streaming  →');
    // A text missing in English falls back to the Arabic one, then to its key.
    const fallback = await page.evaluate(() => {
      const kept = T.en.skip;
      delete T.en.skip;
      const shown = [t('skip'), t('noSuchKey')];
      T.en.skip = kept;
      return shown;
    });
    assert.deepEqual(fallback, ['تخطّى', 'noSuchKey']);
  } finally {
    await serve.post('/api/settings', 'lang=ar');
  }
  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('screenshots of both languages: host with a guest and a request, play, settings, account', async () => {
  for (const language of ['ar', 'en']) {
    const host = await open({ state: stateWith({ ...HOST_LIVE, ...SIGNED_IN }), language });
    await host.page.waitForFunction(() => document.getElementById('guestList').children.length === 3);
    await sleep(2200);  // two samples draw the chart
    await shot(host.page, `${language}-host`);
    await press(host.page, '#gear');
    await sleep(400);
    await shot(host.page, `${language}-settings`);
    await press(host.page, '#setClose');
    await press(host.page, '#acctBtn');
    await host.page.waitForFunction(() => document.getElementById('acctBody').textContent.includes('sami'));
    await sleep(400);
    await shot(host.page, `${language}-account`);
    assert.deepEqual(host.seen.errors, []);
    await host.page.close();

    const play = await open({ state: stateWith(PLAY_LIVE), language, role: 'play' });
    await sleep(2200);
    await shot(play.page, `${language}-play`);
    assert.deepEqual(play.seen.errors, []);
    await play.page.close();
  }
});

test('names from players, window titles and friends’ devices show as literal text and run nothing', async () => {
  // A host child of its own with two test players under those names; the friend's device comes
  // into the real document by interception, as no test cloud server lists devices of friends.
  const session = await freeUdpPort();
  const hosting = await Serve.start({ ZEPA_PORT: String(session), ZEPA_SIM_SCREEN: '1920x1080', ZEPA_SIM_HZ: '60', ZEPA_SIM_SCREENS: '320x180@0,0' });
  let players = null;
  try {
    await hosting.post('/api/host/start', '');
    const pin = await until('the PIN', async () => (await hosting.state()).host.pin, 8000);
    players = spawn('/usr/bin/python3', [path.join(__dirname, 'page_guests.py'), String(session), pin, XSS.guest, XSS.request],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    await new Promise((resolve, reject) => {
      players.stdout.once('data', chunk => (String(chunk).startsWith('ready') ? resolve() : reject(new Error(String(chunk)))));
      players.once('exit', code => reject(new Error('the players ended with ' + code)));
    });
    const friend = { ...SIGNED_IN.cloud, view: { ...SIGNED_IN.cloud.view, friends: [{ user: 'sami', online: true, devices: [{ id: '71', name: XSS.window, online: true }] }] } };
    const { page, seen } = await open({ at: hosting, state: async () => ({ ...(await hosting.state()), cloud: friend }) });
    await page.waitForFunction(() => document.getElementById('shareSel').options.length > 1 && document.getElementById('guestList').children.length === 2);
    await press(page, '#acctBtn');
    await page.waitForFunction(() => document.getElementById('acctBody').textContent.includes('sami'));
    await sleep(300);
    const shown = await page.evaluate(() => ({
      list: document.getElementById('guestList').textContent,
      banner: document.getElementById('bannerWho').textContent,
      windows: [...document.getElementById('shareSel').options].map(o => o.textContent),
      account: document.getElementById('acctBody').textContent,
      made: document.querySelectorAll('img, [onerror], [onload]').length,
      title: document.title,
    }));
    assert.ok(shown.list.includes(XSS.guest) && shown.list.includes(XSS.request), shown.list);
    assert.ok(shown.banner.includes(XSS.request));
    assert.ok(shown.windows.includes(`${XSS.window}   ·   evil.exe`));
    assert.ok(shown.account.includes(XSS.window));
    assert.equal(shown.made, 0);
    assert.equal(shown.title, 'ZEPA');
    assert.deepEqual(seen.dialogs, []);
    await page.close();
  } finally {
    if (players) players.kill();
    hosting.stop();
  }
});

test('gauge, encoder and sharing texts follow the state', async () => {
  const cases = [[7.9, '7.9', 'ممتاز'], [8.0, '8.0', 'زين'], [20.0, '20', 'عالي'], [9.96, '10.0', 'زين']];
  let current = cases[0];
  const { page } = await open({ role: 'play', state: () => stateWith({ play: { ...PLAY_LIVE.play, latency: current[0] } }) });
  for (const c of cases) {
    current = c;
    await page.waitForFunction(v => document.getElementById('gValue').textContent === v, { timeout: 2000 }, c[1]);
    assert.equal(await text(page, '#gLabel'), c[2], String(c[0]));
  }
  await page.close();

  const encoders = [['NVIDIA HEVC Encoder MFT', 'NVENC HEVC'], ['NVIDIA H.264 Encoder MFT', 'NVENC H.264'],
    ['Intel® Quick Sync Video H.264 Encoder MFT', 'Intel® Quick Sync Video H.264'], ['', 'توصل للاعبين']];
  let encoder = encoders[0][0];
  const host = await open({ state: () => stateWith({ host: { ...HOST_LIVE.host, encoder }, settings: { share_exe: 'game.exe', share_title: 'My Game' } }) });
  for (const [name, shown] of encoders) {
    encoder = name;
    await host.page.waitForFunction(v => document.getElementById('gTag').textContent === v, { timeout: 2000 }, shown);
  }
  await host.page.waitForFunction(() => document.getElementById('shareSel').options.length === 4);
  const options = await host.page.$$eval('#shareSel option', nodes => nodes.map(o => [o.value, o.textContent, o.selected]));
  assert.deepEqual(options.at(-1), ['keep', 'My Game (مو شغّالة)', true]);
  host.seen.posts.length = 0;
  await host.page.select('#shareSel', '202');
  await host.page.select('#shareSel', 'keep');
  await sleep(300);
  assert.deepEqual(host.seen.posts.filter(([route]) => route === '/api/share'), [['/api/share', 'hwnd=202']]);
  await host.page.close();
});

test('child errors read as their texts, and an unknown one as it stands', async () => {
  const cases = [
    ['wrong PIN', 'الـ PIN غلط. شيك على الـ PIN اللي طالع في الجهاز.'],
    ['the invite link is no longer valid (410)', 'هذا الرابط خلص أو تغيّر. اطلب من خويك رابط جديد.'],
    ['the PC at 192.168.1.10:47810 did not answer', 'الجهاز ما رد. تأكد إن ZEPA شغّال هناك كـ "جهاز الألعاب" ومسموح له في الجدار الناري.'],
    ['cannot open UDP port 47810: address in use', 'ZEPA شغّال من قبل في هذا الجهاز.'],
    ['the PC asked for its PIN again', 'the PC asked for its PIN again'],
    ['<b>new</b> failure', '<b>new</b> failure'],
  ];
  let error = cases[0][0];
  const { page } = await open({ role: 'play', state: () => stateWith({ play: { ...PLAY_LIVE.play, connected: false, error } }) });
  for (const [sent, shown] of cases) {
    error = sent;
    await page.waitForFunction(v => document.getElementById('err').textContent === v, { timeout: 2000 }, shown);
  }
  await page.close();
});

test('play with no address shows the address error and posts nothing', async () => {
  const { page, seen } = await open({ role: 'play', state: stateWith({ hosts: [] }) });
  await sleep(300);
  seen.posts.length = 0;
  await press(page, '#mainBtn');
  await page.waitForFunction(() => !document.getElementById('err').classList.contains('hide'));
  assert.equal(await text(page, '#err'), 'اختر جهاز من القائمة أو اكتب عنوانه. مثال: 192.168.1.10');
  await sleep(200);
  assert.deepEqual(seen.posts.filter(([route]) => route === '/api/play'), []);
  await page.close();
});

test('an offer joins through the player route, and the update notice names the version', async () => {
  const code = 'ZEPA-7KQ2-M4XD-9PLA-W3RT-HN6B-CE';
  const update = { available: '0.8.0', current: '0.7.4', progress: 0, state: '' };
  const { page, seen } = await open({ state: stateWith({ offer: code, update }), answered: ['/api/offer_dismiss', '/api/play'] });
  await page.waitForFunction(() => !document.getElementById('offer').classList.contains('hide'));
  assert.equal(await text(page, '#offerCode'), code);
  assert.equal(await text(page, '#noticeText'), 'ZEPA 0.8.0 جاهز، موقّع ومتأكدين منه.');
  assert.ok(await page.$eval('#noticeLater', node => node.classList.contains('hide')));
  seen.posts.length = 0;
  await press(page, '#offerJoin');
  await until('the player route', () => seen.posts.some(([route]) => route === '/api/play'));
  const joined = seen.posts.filter(([route]) => route !== '/api/discover');
  assert.deepEqual(joined, [['/api/offer_dismiss', ''], ['/api/play', `addr=${encodeURIComponent(code)}&pin=`]]);
  assert.equal(await page.evaluate(() => localStorage.getItem('zepa.role')), 'play');
  await page.close();
});

test('settings go one post at a time, each with the newest value of its key', async () => {
  const { page, seen } = await open({ delays: { '/api/settings': 300 } });
  const spans = new Map();
  page.on('request', request => { if (new URL(request.url()).pathname === '/api/settings') spans.set(request, [Date.now(), Infinity]); });
  page.on('requestfinished', request => { if (spans.has(request)) spans.get(request)[1] = Date.now(); });
  await page.evaluate(() => {
    document.getElementById('gear').click();
    document.querySelector('[data-tab="pad"]').click();
    const field = document.querySelector('[data-key="key_quit"]');
    for (const letter of ['a', 'b', 'c']) {
      field.value = letter;
      field.dispatchEvent(new Event('input'));
    }
  });
  await until('the newest value', async () => (await serve.state()).settings.key_quit === 'C' && [...spans.values()].every(([, end]) => end < Infinity));
  await sleep(400);
  assert.deepEqual(seen.posts.filter(([r]) => r === '/api/settings').map(([, body]) => body), ['key_quit=A', 'key_quit=C']);
  const [first, second] = [...spans.values()];
  assert.ok(second[0] >= first[1], 'the second post waited for the first');
  await serve.post('/api/settings', 'key_quit=Q');
  await page.close();
});

test('the intro plays once per browser session and never with intro off', async () => {
  await serve.post('/api/settings', 'intro=1');
  try {
    const first = await open();
    assert.ok(first.seen.requests.includes('/intro.mp4'));
    assert.notEqual(await first.page.$('#intro'), null);
    first.seen.requests.length = 0;
    await first.page.reload();
    await first.page.waitForFunction(() => document.getElementById('chipText').textContent !== '');
    await sleep(200);
    assert.ok(!first.seen.requests.includes('/intro.mp4'));
    assert.equal(await first.page.$('#intro'), null);
    await first.page.close();
  } finally {
    await serve.post('/api/settings', 'intro=0');
  }
  const off = await open();
  await sleep(200);
  assert.ok(!off.seen.requests.includes('/intro.mp4'));
  assert.equal(await off.page.$('#intro'), null);
  await off.page.close();
});

test('a held D-pad moves at once, after 380 ms, then every 110 ms', async () => {
  const { page } = await open({ gamepad: true });
  // In the settings sheet every move down has somewhere to go.
  await press(page, '#gear');
  const moves = await page.evaluate(() => new Promise(resolve => {
    const times = [];
    document.addEventListener('focusin', () => times.push(performance.now()));
    window.pad.add(13);
    setTimeout(() => { window.pad.clear(); resolve(times.map(at => at - times[0])); }, 560);
  }));
  assert.equal(moves.length, 3, String(moves));
  for (const [at, want] of moves.map((at, i) => [at, [0, 380, 490][i]])) assert.ok(Math.abs(at - want) <= 50, `${moves}`);
  assert.ok(await page.evaluate(() => document.body.classList.contains('pad') && !document.getElementById('padbar').classList.contains('hide')));
  await page.close();
});

test('controller buttons: Menu opens the settings on its tab, LB and RB turn tabs by the layout, B closes, Y starts', async () => {
  const { page, seen } = await open({ gamepad: true, state: stateWith({}), answered: ['/api/host/start'] });
  const tap = async button => {
    await page.evaluate(b => window.pad.add(b), button);
    await sleep(100);
    await page.evaluate(() => window.pad.clear());
    await sleep(100);
  };
  const focused = () => page.evaluate(() => document.activeElement.dataset.tab || document.activeElement.id);
  await tap(9);
  assert.equal(await focused(), 'look');
  // Right to left, LB is the next tab and RB the previous one, wrapping.
  await tap(5);
  assert.equal(await focused(), 'devices');
  await tap(4);
  assert.equal(await focused(), 'look');
  await tap(1);
  assert.equal(await focused(), 'gear');
  assert.ok(await page.$eval('#sets', node => node.classList.contains('hide')));
  await tap(3);
  await until('the start', () => seen.posts.some(([route]) => route === '/api/host/start'));
  assert.ok(await page.$eval('#padbar', node => !node.classList.contains('hide')));
  await page.close();
});

test('the context menu offers the element’s actions, wraps with the arrows and gives the focus back', async () => {
  const { page } = await open({ role: 'play', state: stateWith(PLAY_LIVE) });
  await page.waitForSelector('.item.pc');
  await page.focus('.item.pc');
  await page.click('.item.pc', { button: 'right' });
  const items = await page.$$eval('.ctx button', nodes => nodes.map(n => n.textContent));
  assert.deepEqual(items, ['اتصل بهذا الجهاز', 'انسخ العنوان', 'الإعدادات', 'فاتح', 'English']);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), items[0]);
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'English');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.ctx'), null);
  assert.ok(await page.evaluate(() => document.activeElement.classList.contains('pc')));
  await page.close();
});

test('a page of another site can neither drive nor read nor frame the interface', async () => {
  const http = require('node:http');
  const site = http.createServer((request, reply) => {
    reply.writeHead(200, { 'Content-Type': 'text/html' });
    reply.end(`<!doctype html><title>elsewhere</title><iframe id="f" src="${serve.base}/" width="600" height="300"></iframe>`);
  });
  await new Promise(resolve => site.listen(0, '127.0.0.2', resolve));
  const page = await browser.newPage();
  try {
    await page.goto(`http://127.0.0.2:${site.address().port}/`);
    const outcome = await page.evaluate(async base => {
      const started = await fetch(base + '/api/host/start', { method: 'POST', mode: 'no-cors', body: 'x=1',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' } }).then(() => 'sent', () => 'failed');
      const read = await fetch(base + '/api/state').then(reply => reply.text(), () => null);
      return { started, read };
    }, serve.base);
    assert.equal(outcome.read, null);
    // The post left the browser, but the control process refused it: no host child.
    await sleep(500);
    assert.equal((await serve.state()).host.running, false);
    // Refused frames show the browser's own error document instead of ours.
    const framed = page.frames().find(frame => frame !== page.mainFrame());
    assert.equal(framed.url(), 'chrome-error://chromewebdata/');
    await shot(page, 'framed-by-another-site');
  } finally {
    await page.close();
    site.close();
  }
});
