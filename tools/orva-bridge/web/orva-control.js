// orva-control.js: the QXB_KRDS_ORVA control for a teller web page, through
// the orva-bridge service running on the teller's workstation. No
// dependencies; an ES module.
//
//   import { connect } from './orva-control.js';
//   const control = await connect();                 // ws://127.0.0.1:47611/
//   const info = await control.NTgetICCardInfo(1, 'AIJ', '', '1', '9600', '');
//   await control.NtGetBalance('1', '');
//   const balance = await control.sBalance;          // or control.get('sBalance')
//
// Every one of the 19 methods returns a Promise of the control's answer: a
// text exactly as the control gave it, a number for the methods that answer
// one, null for those that answer nothing. The 5 properties read as Promises
// of their text; writing one sends it (the control accepts and ignores it).
//
// Call one method at a time and wait for its answer, as a page does with the
// control itself. While a call waits for the reader, only NtAbortReadCard,
// the properties and (during a card-number wait) another card-number call
// are served; anything else is refused with the code 'not_allowed'.
//
// Texts are the control's 8-bit texts: each character of a string is one
// byte (code 0 to 255); Chinese texts are GBK bytes. decodeText(answer)
// turns such a text into readable characters.
//
// Failures reject with an OrvaError whose code tells a support desk what is
// wrong (see ErrorCode); its message says it in words. Every call resolves
// or rejects: what the bridge would refuse without naming the request (a
// request over its size limit, a text with half of a UTF-16 surrogate pair)
// is refused here before it is sent.

export const DEFAULT_URL = 'ws://127.0.0.1:47611/';

export const METHODS = Object.freeze([
  'NTgetICCardInfo', 'NTgenARQC', 'NTARPCICScript', 'NTGetTxDetail', 'NtAbortReadCard',
  'NtGetBalance', 'NtGetAppStatus', 'NtReadCard', 'NtWriteCard', 'NtGetCardNumber',
  'NTVerifyOfflinePinCode', 'NtGGetCardNumber', 'NTGetQcDetail', 'NBNTARPCICScript',
  'NBNtGGetCardNumber', 'NBNtGetCardNumber', 'NBNTgetICCardInfo', 'NTPOWEROFF', 'AboutBox',
]);

export const PROPERTIES = Object.freeze(['sBalance', 'sTrData', 'sCardNumber', 'sAtrNumber', 'NBAtrNumber']);

export const ErrorCode = Object.freeze({
  // Connecting.
  NOT_RUNNING: 'not_running',                 // nothing answers at the bridge's address
  PERMISSION_REFUSED: 'permission_refused',   // the browser forbids this page local access
  ORIGIN_NOT_ALLOWED: 'origin_not_allowed',   // the bridge runs but does not list this page's origin
  REFUSED: 'refused',                         // the bridge runs, lists the origin, refused (too many connections)
  DISCONNECTED: 'disconnected',               // the connection ended; pending calls have no answer
  // A call (the bridge's own codes).
  BUSY: 'busy',                               // another page's call is running
  NOT_ALLOWED: 'not_allowed',                 // cannot run while a call waits (or never through the bridge)
  UNKNOWN_METHOD: 'unknown_method',
  UNKNOWN_PROPERTY: 'unknown_property',
  BAD_ARGUMENT_COUNT: 'bad_argument_count',
  BAD_ARGUMENT: 'bad_argument',
  MALFORMED: 'malformed',
  TOO_LARGE: 'too_large',
  NO_CONTROL: 'no_control',                   // the bridge could not create the control
  FAILED: 'failed',
});

export class OrvaError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'OrvaError';
    this.code = code;
  }
}

// A control text (one byte a character) as readable characters; GBK unless
// another encoding is named.
export function decodeText(text, encoding = 'gbk') {
  const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff);
  return new TextDecoder(encoding).decode(bytes);
}

const CONNECT_TIMEOUT_MS = 10000;
// The longest request message the bridge reads (UTF-8 bytes).
const MAX_MESSAGE_BYTES = 16 * 1024;

// Half of a surrogate pair without its other half: no character, and no
// text JSON can carry.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

function holdsLoneSurrogate(value, depth = 0) {
  if (typeof value === 'string') return LONE_SURROGATE.test(value);
  if (value === null || typeof value !== 'object' || depth > 16) return false;
  return Object.entries(value).some(([key, inner]) => LONE_SURROGATE.test(key) || holdsLoneSurrogate(inner, depth + 1));
}

// The request's message, or the OrvaError the bridge would answer it with
// without being able to name the request.
function encodeRequest(id, request) {
  const name = request.call ?? request.get ?? request.put;
  if (holdsLoneSurrogate(name)) {
    return new OrvaError(ErrorCode.MALFORMED, 'A member name holds half of a UTF-16 surrogate pair.');
  }
  const values = request.call !== undefined ? request.args : [request.value];
  for (const [i, value] of values.entries()) {
    if (holdsLoneSurrogate(value)) {
      return new OrvaError(ErrorCode.BAD_ARGUMENT,
        `Argument ${i + 1} holds half of a UTF-16 surrogate pair, which is no character (texts travel as ` +
        '8-bit bytes, one a character).');
    }
  }
  let text;
  try {
    text = JSON.stringify({ id, ...request });
  } catch (error) {
    return new OrvaError(ErrorCode.BAD_ARGUMENT, `The arguments cannot be sent as JSON (${error.message}).`);
  }
  const bytes = new TextEncoder().encode(text).length;
  if (bytes > MAX_MESSAGE_BYTES) {
    return new OrvaError(ErrorCode.TOO_LARGE,
      `The request is ${bytes} bytes long; the bridge takes at most ${MAX_MESSAGE_BYTES} bytes a request.`);
  }
  return text;
}

function healthUrl(url) {
  const u = new URL(url);
  u.protocol = u.protocol === 'wss:' ? 'https:' : 'http:';
  u.pathname = '/health';
  u.search = '';
  return u.href;
}

async function permissionDenied() {
  if (typeof navigator === 'undefined' || !navigator.permissions) return false;
  // Names of the local network permission across browser versions.
  for (const name of ['loopback-network', 'local-network-access', 'local-network']) {
    try {
      const status = await navigator.permissions.query({ name });
      if (status.state === 'denied') return true;
    } catch {
      // Not a permission this browser knows.
    }
  }
  return false;
}

// Why a connection could not be opened, told apart with what a page can
// see: a browser gives a WebSocket refusal no reason.
async function diagnose(url) {
  const address = new URL(url).host;
  const origin = typeof location !== 'undefined' ? location.origin : '(unknown)';
  if (await permissionDenied()) {
    return new OrvaError(ErrorCode.PERMISSION_REFUSED,
      `The browser does not allow this page (${origin}) to reach services on this device, so it ` +
      `cannot reach the reader bridge at ${address}. Allow local network access for this site in ` +
      'the browser\'s site settings, or have the administrator allow the origin by policy ' +
      '(LoopbackNetworkAllowedForUrls / LocalNetworkAccessAllowedForUrls).');
  }
  const health = healthUrl(url);
  try {
    const answer = await fetch(health, { mode: 'cors', cache: 'no-store', credentials: 'omit' });
    if (answer.ok) {
      return new OrvaError(ErrorCode.REFUSED,
        `The reader bridge at ${address} runs and allows this page, but refused the connection: ` +
        'too many pages are connected. Close other teller pages or tabs and try again.');
    }
  } catch {
    // Not reachable, or reachable but without CORS for this origin: below.
  }
  try {
    await fetch(health, { mode: 'no-cors', cache: 'no-store', credentials: 'omit' });
    return new OrvaError(ErrorCode.ORIGIN_NOT_ALLOWED,
      `The reader bridge at ${address} runs but does not allow pages from ${origin}. Add the line ` +
      `"allow-origin = ${origin}" to its settings file (bridge.conf) and restart it.`);
  } catch {
    return new OrvaError(ErrorCode.NOT_RUNNING,
      `The reader bridge (orva-bridge) is not running at ${address}: start it on this workstation ` +
      '(systemctl --user start orva-bridge), or check its port. If it runs, the browser may be ' +
      'blocking this page from local services.');
  }
}

class OrvaControl extends EventTarget {
  #ws;
  #url;
  #nextId = 1;
  #pending = new Map();
  #closed = false;
  // The highest id answered (or found to be the one an error without an id
  // belongs to), and the errors without an id not yet assigned to a call.
  #settledUpTo = 0;
  #unread = [];

  constructor(ws, url) {
    super();
    this.#ws = ws;
    this.#url = url;
    ws.onmessage = (event) => this.#answer(event.data);
    ws.onclose = (event) => this.#ended(event);
    for (const name of METHODS) {
      Object.defineProperty(this, name, { value: (...args) => this.call(name, ...args), enumerable: true });
    }
    for (const name of PROPERTIES) {
      Object.defineProperty(this, name, {
        get: () => this.get(name),
        set: (value) => {
          this.set(name, value).catch((error) => this.dispatchEvent(new OrvaErrorEvent(error)));
        },
        enumerable: true,
      });
    }
  }

  get url() { return this.#url; }
  get connected() { return !this.#closed; }

  // A method by name; each argument a text or a whole number.
  call(name, ...args) { return this.#send({ call: name, args }); }
  get(name) { return this.#send({ get: name }); }
  set(name, value) { return this.#send({ put: name, value: value }); }

  close() {
    this.#ws.close(1000, 'page closed the connection');
  }

  #send(request) {
    if (this.#closed) {
      return Promise.reject(new OrvaError(ErrorCode.DISCONNECTED,
        'The connection to the reader bridge is closed; connect again.'));
    }
    const id = this.#nextId++;
    const text = encodeRequest(id, request);
    if (text instanceof OrvaError) return Promise.reject(text);
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      this.#ws.send(text);
    });
  }

  #answer(data) {
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      return;
    }
    if (message === null || typeof message !== 'object') return;
    const error = message.error ? new OrvaError(message.error.code, message.error.message) : null;
    if (message.id === null && error) {
      this.#unreadRequest(error);
      return;
    }
    const waiting = this.#pending.get(message.id);
    if (!waiting) {
      if (error) this.dispatchEvent(new OrvaErrorEvent(error));
      return;
    }
    this.#settled(message.id);
    if (error) {
      waiting.reject(error);
    } else {
      waiting.resolve(message.result);
    }
    this.#assignUnread();
  }

  #settled(id) {
    this.#pending.delete(id);
    this.#settledUpTo = Math.max(this.#settledUpTo, id);
    for (const entry of this.#unread) entry.candidates.delete(id);
  }

  // An error the bridge could not give the id of its request (it could not
  // read the message). The bridge answers such a message as it reads it,
  // before any answer to a later request, and requests in the order they
  // were sent; so the error belongs to a pending call sent after every call
  // answered so far, and those errors come in the order of their calls.
  // While several calls qualify, it waits until the others have their
  // answers.
  #unreadRequest(error) {
    const candidates = new Set([...this.#pending.keys()].filter((id) => id > this.#settledUpTo));
    this.#unread.push({ error, candidates });
    this.#assignUnread();
  }

  #assignUnread() {
    for (;;) {
      // The earliest and the latest call each error can belong to, given
      // that the errors' calls follow one another in their order.
      const count = this.#unread.length;
      const lowest = [];
      const highest = [];
      let floor = -Infinity;
      for (let i = 0; i < count; i += 1) {
        floor = Math.min(...[...this.#unread[i].candidates].filter((id) => id > floor));
        lowest.push(floor);
      }
      let ceiling = Infinity;
      for (let i = count - 1; i >= 0; i -= 1) {
        ceiling = Math.max(...[...this.#unread[i].candidates].filter((id) => id < ceiling));
        highest[i] = ceiling;
      }
      // Settled: one call left (or none, or no consistent one).
      const i = lowest.findIndex((low, k) => !(low < highest[k]));
      if (i < 0) return;
      const [entry] = this.#unread.splice(i, 1);
      if (lowest[i] === highest[i] && Number.isFinite(lowest[i])) {
        const id = lowest[i];
        const waiting = this.#pending.get(id);
        this.#settled(id);
        waiting?.reject(entry.error);
      } else {
        // No call of this page can have caused it.
        this.dispatchEvent(new OrvaErrorEvent(entry.error));
      }
    }
  }

  #ended(event) {
    this.#closed = true;
    const error = new OrvaError(ErrorCode.DISCONNECTED,
      'The connection to the reader bridge ended' + (event.reason ? ` (${event.reason})` : '') +
      '; a call that was running has no answer, its outcome on the card is unknown.');
    for (const { reject } of this.#pending.values()) reject(error);
    this.#pending.clear();
    this.#unread = [];
    this.dispatchEvent(new CloseEvent('close', { code: event.code, reason: event.reason, wasClean: event.wasClean }));
  }
}

// 'error' events of a control: an answer nobody waited for, or a failed
// property write.
class OrvaErrorEvent extends Event {
  constructor(error) {
    super('error');
    this.error = error;
  }
}

// Opens a connection to the bridge. Resolves with the control object once
// the connection is open; rejects with an OrvaError (not_running,
// permission_refused, origin_not_allowed, refused). The object is an
// EventTarget: 'close' when the connection ends, 'error' for failures no
// call receives.
export function connect(url = DEFAULT_URL) {
  return new Promise((resolve, reject) => {
    let ws;
    try {
      ws = new WebSocket(url);
    } catch (error) {
      reject(new OrvaError(ErrorCode.NOT_RUNNING, `Not a bridge address: ${url} (${error.message})`));
      return;
    }
    let settled = false;
    const fail = () => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      ws.onopen = ws.onclose = ws.onerror = null;
      try { ws.close(); } catch { /* already closed */ }
      diagnose(url).then(reject, () => reject(new OrvaError(ErrorCode.NOT_RUNNING, `No answer from ${url}`)));
    };
    const timer = setTimeout(fail, CONNECT_TIMEOUT_MS);
    ws.onopen = () => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      ws.onerror = null;
      resolve(new OrvaControl(ws, url));
    };
    ws.onerror = fail;
    ws.onclose = fail;
  });
}
