// orva-bridge and orva-control.js in a real browser: Debian's Chromium,
// headless, driven by playwright-core (no browser download), against
// orva-sim readers on pseudo-terminals.
//
//   ORVA_BUILD_DIR=build node --test tests/browser/bridge.test.mjs
//
// With ORVA_BRIDGE_URL (http://127.0.0.1:PORT) the tests use a bridge that
// is already running there, its page's origin allowed, with the four readers
// below on its COM1 to COM4 (orva-bridge.exe under Wine:
// scripts/wine-bridge.sh); ORVA_BRIDGE_LOG names its log file. orva-host
// still comes from ORVA_BUILD_DIR.
//
// COM1 holds the sample PBOC debit card, COM2 a reader where the customer
// presents nothing (card-number waits end only by time-out or abort), COM3
// the card that computes real cryptograms for the online transaction with
// orva-host, COM4 a card with a transaction log.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer, get as httpGet } from 'node:http';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
const bin = resolve(root, process.env.ORVA_BUILD_DIR || 'build', 'bin');
const chromiumPath = process.env.ORVA_CHROMIUM || '/usr/bin/chromium';
const externalBridge = process.env.ORVA_BRIDGE_URL;
const externalLog = process.env.ORVA_BRIDGE_LOG;
// With ORVA_ANSWERS_FILE the answers the tests got are written there as
// JSON, so that two bridges' answers can be compared (scripts/wine-bridge.sh).
const answers = {};
function record(name, value) {
  answers[name] = value;
  return value;
}
const work = mkdtempSync(join(tmpdir(), 'orva-browser-'));
const children = [];

// Starts a program; resolves with the child and its first line of output.
function startProgram(program, args, env = {}) {
  const child = spawn(join(bin, program), args, {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  children.push(child);
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  return new Promise((resolvePromise, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`${program} printed nothing: ${errors}`)), 10000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolvePromise({ child, line, errors: () => errors });
    });
    child.once('exit', (code) => reject(new Error(`${program} ended (${code}): ${errors}`)));
  });
}

function freePort() {
  return new Promise((resolvePromise) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePromise(port));
    });
  });
}

let browser;
let bridge;
let bridgeUrl;
let demoUrl;
let foreignOrigin;
let foreign;

// The bridge the tests run against: one started here, or the one named by
// ORVA_BRIDGE_URL.
async function startBridge() {
  if (externalBridge) {
    const own = externalBridge.replace(/\/$/, '');
    const errors = () => (externalLog && existsSync(externalLog) ? readFileSync(externalLog, 'latin1') : '');
    return { own, bridge: { errors } };
  }
  const env = { ORVA_DRIVE_C: join(work, 'drive_c'), ORVA_REGISTRY_DIR: join(work, 'registry') };
  mkdirSync(env.ORVA_DRIVE_C);
  // The bridge creates the control by its ProgID through the registry.
  execFileSync(join(bin, 'orva-ctl'), ['register'], { env: { ...process.env, ...env } });
  const readers = [
    ['pboc_debit'], ['card_number', '--present', 'none'], ['pboc_online_keys'], ['card_logs'],
  ];
  for (const [i, [profile, ...more]] of readers.entries()) {
    const link = join(work, `reader${i + 1}`);
    await startProgram('orva-sim', ['--profile', profile, '--link', link, ...more]);
    env[`ORVA_COM${i + 1}`] = link;
  }
  const port = await freePort();
  const own = `http://127.0.0.1:${port}`;
  const started = await startProgram('orva-bridge', ['--port', String(port), '--allow-origin', own, '--metrics-dir', 'off'], env);
  assert.match(started.line, new RegExp(`^orva-bridge listening on http://127\\.0\\.0\\.1:${port}`));
  return { own, bridge: started };
}

before(async () => {
  const started = await startBridge();
  bridge = started.bridge;
  bridgeUrl = `${started.own.replace(/^http/, 'ws')}/`;
  demoUrl = `${started.own}/demo`;

  // A page of an origin the bridge does not list, with its own copy of the
  // module.
  const module = readFileSync(join(root, 'tools', 'orva-bridge', 'web', 'orva-control.js'));
  foreign = createServer((req, res) => {
    if (req.url === '/orva-control.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(module);
    } else {
      res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>other</title>');
    }
  });
  await new Promise((r) => foreign.listen(0, '127.0.0.1', r));
  foreignOrigin = `http://localhost:${foreign.address().port}`;

  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox'] });
});

after(async () => {
  await browser?.close();
  foreign?.close();
  for (const child of children) child.kill('SIGTERM');
  await Promise.all(children.map((c) => (c.exitCode === null ? new Promise((r) => c.once('exit', r)) : null)));
  rmSync(work, { recursive: true, force: true });
  if (process.env.ORVA_ANSWERS_FILE) writeFileSync(process.env.ORVA_ANSWERS_FILE, `${JSON.stringify(answers, null, 1)}\n`);
  const errors = bridge?.errors() ?? '';
  assert.doesNotMatch(errors, /6228480123456789012/, 'the bridge logs no card number');
});

async function demoPage() {
  const page = await browser.newPage();
  await page.goto(demoUrl);
  await page.waitForSelector('#status[data-state="open"]', { timeout: 10000 });
  return page;
}

// Clicks a button and waits for its output to hold an answer.
async function answerOf(page, button, output, timeout = 15000) {
  await page.click(button);
  await page.waitForFunction(
    (id) => { const t = document.getElementById(id).textContent; return t !== '' && t !== 'waiting...'; },
    output, { timeout });
  return page.textContent(`#${output}`);
}

test('the demo page reads card information and shows the exact answer text', async () => {
  const page = await demoPage();
  assert.equal(record('card information', await answerOf(page, '#card-info', 'card-info-answer')),
    '0|A0196228480123456789012I006251231J003001|0');
  await page.close();
});

test('the abort button ends a card-number wait', async () => {
  const page = await demoPage();
  await page.fill('#port', '2');
  await page.fill('#cn-timeout', '0');
  await page.click('#card-number');
  await page.waitForTimeout(1500);
  assert.equal(await page.textContent('#card-number-answer'), 'waiting...');
  const started = Date.now();
  await page.click('#abort');
  await page.waitForFunction(() => document.getElementById('card-number-answer').textContent !== 'waiting...',
    null, { timeout: 3000 });
  assert.equal(record('aborted card number', await page.textContent('#card-number-answer')), '1', 'busy or cancelled');
  assert.ok(Date.now() - started < 2000);
  await page.close();
});

test('an online transaction with the issuer host simulator, and the balance it loaded', async () => {
  const page = await demoPage();
  await page.fill('#port', '3');
  const balanceBefore = record('balance before', await answerOf(page, '#balance', 'balance-answer'));
  const arqc = await answerOf(page, '#gen-arqc', 'arqc-answer');
  assert.match(arqc, /^0\|[0-9A-F]+\|[0-9A-F]*\|0\|1$/);
  const field55 = await page.textContent('#field55');
  assert.equal(field55, arqc.split('|')[1]);
  const hostAnswer = execFileSync(join(bin, 'orva-host'),
    ['--profile', 'pboc_online_keys', 'authorize', '--load', '10000', field55]).toString().trim();
  await page.fill('#host-answer', hostAnswer);
  const script = await answerOf(page, '#run-script', 'script-answer');
  assert.match(script, /^0\|[^|]*\|[0-9A-F]+\|0$/);
  execFileSync(join(bin, 'orva-host'), ['--profile', 'pboc_online_keys', 'check-tc', field55, script]);
  await page.$eval('#balance-answer', (e) => { e.textContent = ''; });
  assert.equal(Number(record('balance after', await answerOf(page, '#balance', 'balance-answer'))),
    Number(balanceBefore) + 10000);
  await page.close();
});

test('the transaction log arrives byte for byte (GBK texts included)', async () => {
  const page = await demoPage();
  await page.fill('#port', '4');
  const log = record('transaction log', await answerOf(page, '#tx-log', 'tx-log-answer'));
  assert.match(log, /^0\|03094P012000000001234Q012000000000000R0040156S006250102T00200U006101112V0040156W010/);
  assert.match(log, /\|1$/);
  assert.ok([...log].every((c) => c.charCodeAt(0) < 256), 'one byte a character');
  const decoded = await page.evaluate(async (text) => {
    const { decodeText } = await import('/orva-control.js');
    return decodeText(text);
  }, log);
  assert.ok(decoded.includes('W010中国银联商务有限公司X'), decoded);
  assert.ok(decoded.includes('V0040344W005超市ABCX'), decoded);
  await page.close();
});

test('every method and property is reachable from a page', async () => {
  const page = await demoPage();
  const results = await page.evaluate(async (url) => {
    const { connect, METHODS, PROPERTIES } = await import('/orva-control.js');
    const control = await connect(url);
    const args = {
      NTgetICCardInfo: [1, 'AIJ', '', '1', '9600', ''], NBNTgetICCardInfo: [1, 'AIJ', '', '1', '9600', ''],
      NTgenARQC: [1, 'P012000000000000Q012000000001000', '', '1', '9600', ''],
      NTARPCICScript: [1, '', '', 0, '1', '9600', '', ''], NBNTARPCICScript: [1, '', '', 0, '1', '9600', '', ''],
      NTGetTxDetail: [1, '', '1', '9600', ''], NTGetQcDetail: [1, '', '1', '9600', ''],
      NtAbortReadCard: [], NtGetBalance: ['1', ''], NtGetAppStatus: [1, '1', '9600', ''],
      NtReadCard: ['2', '1', '', '9600', '1'], NtWriteCard: ['2', '1', '', '9600', '1', '', '1234=5678', ''],
      NtGetCardNumber: ['', '1', '', '1'], NtGGetCardNumber: ['', '1', '', '1'],
      NBNtGetCardNumber: ['', '1', '', '1'], NBNtGGetCardNumber: ['', '1', '', '1'],
      NTVerifyOfflinePinCode: [1, '1', '9600', '', '123456', 6], NTPOWEROFF: [1, '1', '9600', 0],
      AboutBox: [],
    };
    const out = {};
    for (const name of METHODS) {
      try {
        const answer = await control[name](...args[name]);
        out[name] = answer === null ? 'null' : typeof answer;
      } catch (error) {
        out[name] = error.code;
      }
    }
    for (const name of PROPERTIES) out[name] = typeof (await control[name]);
    control.close();
    return out;
  }, bridgeUrl);
  const expected = {
    NTgetICCardInfo: 'string', NBNTgetICCardInfo: 'string', NTgenARQC: 'string', NTARPCICScript: 'string',
    NBNTARPCICScript: 'string', NTGetTxDetail: 'string', NTGetQcDetail: 'string', NtAbortReadCard: 'null',
    NtGetBalance: 'number', NtGetAppStatus: 'number', NtReadCard: 'number', NtWriteCard: 'number',
    NtGetCardNumber: 'number', NtGGetCardNumber: 'number', NBNtGetCardNumber: 'number',
    NBNtGGetCardNumber: 'number', NTVerifyOfflinePinCode: 'string', NTPOWEROFF: 'string',
    AboutBox: 'not_allowed',
    sBalance: 'string', sTrData: 'string', sCardNumber: 'string', sAtrNumber: 'string', NBAtrNumber: 'string',
  };
  assert.deepEqual(record('every member', results), expected);
  await page.close();
});

// What the bridge would refuse without being able to name the request
// (a message over its size limit, a lone surrogate that is no JSON text) is
// refused by the module itself, and an error the bridge sends with "id": null
// rejects the call it belongs to: every call resolves or rejects.
test('every call settles, also those the bridge cannot answer by their id', async () => {
  const page = await demoPage();
  const outcome = await page.evaluate(async (url) => {
    const { connect } = await import('/orva-control.js');
    const control = await connect(url);
    const settle = (promise, ms = 3000) => Promise.race([
      promise.then((value) => ({ value }), (error) => ({ code: error.code })),
      new Promise((resolve) => setTimeout(() => resolve({ code: 'still pending' }), ms)),
    ]);
    // Truncates the next messages sent on the connection: the bridge cannot
    // read them, and answers with "id": null.
    const send = WebSocket.prototype.send;
    const truncateNext = (count = 1) => {
      let left = count;
      WebSocket.prototype.send = function (text) {
        left -= 1;
        if (left === 0) WebSocket.prototype.send = send;
        send.call(this, text.slice(0, -1));
      };
    };
    const out = {};
    out.over16KiB = await settle(control.NtGetBalance('1', 'x'.repeat(20000)));
    out.loneHigh = await settle(control.NtGetBalance('1', 'a\uD800'));
    out.loneLow = await settle(control.NtGetBalance('1', '\uDC00b'));
    out.nested = await settle(control.NtGetBalance('1', { text: ['\uD83D'] }));
    out.pair = await settle(control.NtGetBalance('1', '\uD83D\uDE00'));
    out.loneInName = await settle(control.call('NtGetBal\uD800'));
    out.loneInValue = await settle(control.set('sBalance', '\uDFFF'));
    truncateNext();
    out.unreadable = await settle(control.get('sBalance'));
    truncateNext(2);
    out.twoUnreadable = await Promise.all([settle(control.get('sBalance')), settle(control.get('sTrData'))]);
    out.afterwards = await settle(control.get('sBalance').then((value) => typeof value));

    // A card-number wait (COM2: nothing presented, no time-out) runs while
    // an unreadable request gets its error: the error is the unreadable
    // request's, not the wait's.
    const wait = settle(control.NtGetCardNumber('', '2', '', '0'), 15000);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    truncateNext();
    const unreadable = settle(control.get('sCardNumber'), 15000);
    await new Promise((resolve) => setTimeout(resolve, 500));
    out.abort = await settle(control.NtAbortReadCard());
    out.wait = await wait;
    out.unreadableDuringWait = await unreadable;
    // Over the bridge's frame limit, which would end the connection.
    out.over64KiB = await settle(control.NtGetBalance('1', 'x'.repeat(70000)));
    out.connectedAfterLarge = control.connected;
    control.close();
    return out;
  }, bridgeUrl);
  assert.deepEqual(record('limits and errors', outcome), {
    over16KiB: { code: 'too_large' },
    loneHigh: { code: 'bad_argument' },
    loneLow: { code: 'bad_argument' },
    nested: { code: 'bad_argument' },
    pair: { code: 'bad_argument' },
    loneInName: { code: 'malformed' },
    loneInValue: { code: 'bad_argument' },
    unreadable: { code: 'malformed' },
    twoUnreadable: [{ code: 'malformed' }, { code: 'malformed' }],
    afterwards: { value: 'string' },
    abort: { value: null },
    wait: { value: 1 },
    unreadableDuringWait: { code: 'malformed' },
    over64KiB: { code: 'too_large' },
    connectedAfterLarge: true,
  });
  await page.close();
});

test('/health answers an allowed origin with the service, the control and the ports', async () => {
  const own = new URL(demoUrl).origin;
  const health = await new Promise((resolvePromise, reject) => {
    httpGet(`${own}/health`, { headers: { Origin: own } }, (res) => {
      let body = '';
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolvePromise({ status: res.statusCode, cors: res.headers['access-control-allow-origin'], body }));
    }).on('error', reject);
  });
  assert.equal(health.status, 200, health.body);
  assert.equal(health.cors, own);
  const json = JSON.parse(health.body);
  assert.equal(json.service, 'orva-bridge');
  assert.equal(json.control.created, true);
  assert.ok(json.reader.ports.some((p) => p.name === 'COM1'), health.body);
});

// Runs in a page: connects, makes one call, closes; the answer or the error
// code.
async function oneCall(page, name, ...args) {
  return page.evaluate(async ({ url, name, args }) => {
    const { connect } = await import('/orva-control.js');
    const control = await connect(url);
    try {
      return { value: await control.call(name, ...args) };
    } catch (error) {
      return { code: error.code };
    } finally {
      control.close();
    }
  }, { url: bridgeUrl, name, args });
}

test('a second page is refused as busy during a wait; a page that goes away has its wait aborted', async () => {
  const first = await demoPage();
  const second = await demoPage();
  // COM2: nothing is presented, no time-out: the wait ends by abort only.
  await first.evaluate(async (url) => {
    const { connect } = await import('/orva-control.js');
    const control = await connect(url);
    control.NtGetCardNumber('', '2', '', '0').catch(() => {});
  }, bridgeUrl);
  await first.waitForTimeout(1000);
  assert.deepEqual(await oneCall(second, 'NtGetBalance', '1', ''), { code: 'busy' });
  const started = Date.now();
  await first.close();
  // Once the bridge has seen the page go, the reader is free again.
  let answer;
  while (Date.now() - started < 5000) {
    answer = await oneCall(second, 'NtGetBalance', '1', '');
    if (answer.code !== 'busy') break;
    await second.waitForTimeout(100);
  }
  assert.equal(typeof answer.value, 'number', JSON.stringify(answer));
  assert.ok(Date.now() - started < 5000);
  await second.close();
});

test('connections over the limit (4) are refused', async () => {
  const page = await demoPage();
  // The demo page holds one connection; pages closed before may take a
  // moment to be gone at the bridge.
  let opened = 0;
  for (let attempt = 0; attempt < 10 && opened !== 3; attempt += 1) {
    if (attempt > 0) await page.waitForTimeout(300);
    opened = await page.evaluate(async (url) => {
      const open = () => new Promise((resolve) => {
        const ws = new WebSocket(url);
        ws.onopen = () => resolve(ws);
        ws.onerror = () => resolve(null);
      });
      const sockets = [];
      for (let i = 0; i < 6; i += 1) {
        const ws = await open();
        if (!ws) break;
        sockets.push(ws);
      }
      for (const ws of sockets) ws.close();
      await new Promise((resolve) => setTimeout(resolve, 200));
      return sockets.length;
    }, bridgeUrl);
  }
  assert.equal(opened, 3, "three besides the page's own");
  assert.match(bridge.errors(), /refused a connection from http:\/\/127\.0\.0\.1:\d+: 4 connections are open/);
  await page.close();
});

// From a page of another origin, with the module's own diagnosis.
async function connectFromForeignPage(url) {
  const page = await browser.newPage();
  await page.goto(`${foreignOrigin}/page.html`);
  const outcome = await page.evaluate(async (bridge) => {
    const { connect } = await import('/orva-control.js');
    try {
      const control = await connect(bridge);
      control.close();
      return { code: 'connected' };
    } catch (error) {
      return { code: error.code, message: error.message };
    }
  }, url);
  await page.close();
  return outcome;
}

test('a page from an origin not on the list cannot connect', async () => {
  const outcome = await connectFromForeignPage(bridgeUrl);
  assert.equal(outcome.code, 'origin_not_allowed', outcome.message);
  assert.match(outcome.message, new RegExp(`allow-origin = ${foreignOrigin}`));
  assert.match(bridge.errors(), new RegExp(`refused a connection from origin ${foreignOrigin}: not on the allow-list`));
});

test('no bridge running gives the module\'s "not running" error', async () => {
  const outcome = await connectFromForeignPage(`ws://127.0.0.1:${await freePort()}/`);
  assert.equal(outcome.code, 'not_running', outcome.message);
  assert.match(outcome.message, /not running/);
});
