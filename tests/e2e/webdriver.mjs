// A small W3C WebDriver client for WebKitWebDriver: just the endpoints the
// end-to-end tests use, over Node's built-in fetch.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export async function waitFor(check, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

// Removes a test folder the window may still be writing to for a moment after
// its session ends (the web engine flushes its shader cache on exit): a
// folder that keeps refilling is retried for up to five seconds.
export async function removeTree(dir) {
  const deadline = Date.now() + 5000;
  for (;;) {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
      return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((r) => setTimeout(r, 250));
    }
  }
}

// What every window test gives the program besides its own settings: a home,
// data and cache folders of its own under `root`.
export function windowEnv(root, settings = {}) {
  return {
    ...settings,
    HOME: root,
    XDG_DATA_HOME: path.join(root, 'xdg-data'),
    XDG_CACHE_HOME: path.join(root, 'xdg-cache'),
  };
}

// Ends a test file's window, driver and peers and removes its folder; then
// fails if the page threw or left a promise rejected meanwhile.
export async function endWindow({ session, driver, peers, root }) {
  const errors = session ? await session.pageErrors().catch(() => []) : [];
  await session?.quit().catch(() => {});
  driver?.stop();
  peers?.proc.stdin.end();
  if (root) await removeTree(root);
  if (errors.length) throw new Error(`errors in the page: ${JSON.stringify(errors)}`);
}

export class Driver {
  static async start() {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
    const base = `http://127.0.0.1:${port}`;
    await waitFor(async () => {
      try {
        return (await fetch(`${base}/status`)).ok;
      } catch {
        return false;
      }
    }, { what: 'WebKitWebDriver' });
    return new Driver(proc, base);
  }

  constructor(proc, base) {
    this.proc = proc;
    this.base = base;
  }

  async request(method, path, body) {
    const res = await fetch(`${this.base}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // Starts the program through /usr/bin/env so the test controls its environment.
  async newSession(binary, env = {}) {
    const args = [...Object.entries(env).map(([k, v]) => `${k}=${v}`), binary, '--automation'];
    const value = await this.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName: 'Tollvane',
          'webkitgtk:browserOptions': { binary: '/usr/bin/env', args },
        },
      },
    });
    return new Session(this, value.sessionId);
  }

  stop() {
    this.proc.kill('SIGTERM');
  }
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'; // the web element identifier

// Resolves once the element's box is the same in two frames running (or after
// two seconds, for an element that never settles).
const UNTIL_STILL = `const [element, done] = arguments;
  let last = '';
  const started = performance.now();
  const frame = () => {
    const r = element.getBoundingClientRect();
    const box = [r.x, r.y, r.width, r.height].join();
    if (box === last || performance.now() - started > 2000) return done(true);
    last = box;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  req(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  title() { return this.req('GET', '/title'); }
  url() { return this.req('GET', '/url'); }
  rect() { return this.req('GET', '/window/rect'); }
  execute(script, ...args) { return this.req('POST', '/execute/sync', { script, args }); }
  executeAsync(script, ...args) { return this.req('POST', '/execute/async', { script, args }); }
  screenshot() { return this.req('GET', '/screenshot'); }

  // Real input: the driver moves the pointer or types into the element found
  // by a CSS selector, after checking that it can be reached.
  async find(css) {
    const found = await this.req('POST', '/element', { using: 'css selector', value: css });
    return Object.values(found)[0];
  }
  // Clicks once the element is still, as a user's eye waits for it: the
  // window paints without compositing, so an entrance (the review sheet's
  // panel rising) moves the element between the driver's aim and its click.
  async click(css) {
    const id = await this.find(css);
    await this.executeAsync(UNTIL_STILL, { [ELEMENT]: id });
    return this.req('POST', `/element/${id}/click`, {});
  }
  async clear(css) { return this.req('POST', `/element/${await this.find(css)}/clear`, {}); }
  async sendKeys(css, text) {
    return this.req('POST', `/element/${await this.find(css)}/value`, { text });
  }

  // Real input aimed at no element: a key pressed wherever the focus is, the
  // pointer moved to, or a left click at, a point of the viewport (CSS pixels
  // from its top left).
  async pressKey(key) {
    await this.req('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [
      { type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }] });
    return this.req('DELETE', '/actions');
  }
  // Keys held together, pressed in order and released in reverse (Shift+Tab).
  async chord(...keys) {
    const down = keys.map((value) => ({ type: 'keyDown', value }));
    const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
    await this.req('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
    return this.req('DELETE', '/actions');
  }
  setRect(rect) { return this.req('POST', '/window/rect', rect); }
  async pointTo(x, y) {
    await this.req('POST', '/actions', { actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
        { type: 'pointerMove', duration: 0, origin: 'viewport', x, y }] }] });
    return this.req('DELETE', '/actions');
  }
  async clickAt(x, y) {
    await this.req('POST', '/actions', { actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
        { type: 'pointerMove', duration: 0, origin: 'viewport', x, y },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] });
    return this.req('DELETE', '/actions');
  }

  // Waits for the page and its bridge, then collects the page's uncaught
  // errors and rejections for pageErrors().
  async watchPage() {
    await waitFor(() => this.execute('return document.readyState === "complete" && !!window.tollvane'),
      { what: 'the page' });
    await this.execute(`window.__errors = [];
      window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
      window.addEventListener('unhandledrejection', (e) => window.__errors.push('rejection: ' + String(e.reason)));`);
  }

  pageErrors() { return this.execute('return window.__errors'); }

  // Calls a command through the page's bridge; resolves to {ok} or {error}.
  invoke(command, args) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.tollvane.invoke(arguments[0], arguments[1])
         .then((ok) => done({ ok }), (error) => done({ error }));`,
      command, args === undefined ? {} : args);
  }

  quit() { return this.req('DELETE', ''); }
}
