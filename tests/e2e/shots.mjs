// Screenshots of the window for the docs (TOLLVANE_SHOTS). A picture is saved
// once the page shows what it is meant to show: the pointer parked where it
// hovers nothing, no focus ring, no entrance, fade or message still running,
// balances read rather than placeholders, and the test's own condition met.
// The state is checked again after the capture; if it changed meanwhile (a
// balance reload starting, say), the picture is taken again.
import fs from 'node:fs';
import path from 'node:path';

// Drops a focus ring; answers the viewport's size.
const PREPARE = `
  const focused = document.activeElement;
  if (focused && focused !== document.body && focused.matches(':focus-visible')) focused.blur();
  return [window.innerWidth, window.innerHeight];`;

// What the page is still doing, in words; empty when it is still.
const UNSETTLED = `
  const busy = [];
  const seen = (e) => !!e && e.getClientRects().length > 0;
  if (document.fonts.status !== 'loaded') busy.push('fonts');
  if (document.getAnimations().some((a) => a.playState === 'running' && a.effect
      && a.effect.getComputedTiming().iterations !== Infinity)) busy.push('an animation or fade');
  const balance = document.getElementById('account-balance');
  if (seen(balance) && balance.classList.contains('is-loading')) busy.push('the balance');
  if (Array.from(document.querySelectorAll('.skeleton')).some(seen)) busy.push('placeholder rows');
  const toast = document.getElementById('toast');
  const on = toast.classList.contains('is-on');
  if (on !== arguments[0]) busy.push(on ? \`the message "\${toast.textContent}" to go\` : 'a message');
  return busy.join(', ');`;

const PAINTED = `const done = arguments[arguments.length - 1];
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`;

// The window paints without compositing, and there the driver's screenshot
// waits for the next paint: a transparent outline on the root asks for one
// without changing a pixel.
const REPAINT = `const root = document.documentElement;
  root.style.outline = root.style.outline ? '' : '1px solid transparent';`;

async function capture(session) {
  const shot = session.screenshot();
  let taken = false;
  shot.then(() => { taken = true; }, () => { taken = true; });
  for (let i = 0; !taken && i < 50; i++) {
    await session.execute(REPAINT);
    await Promise.race([shot.catch(() => {}), new Promise((r) => setTimeout(r, 100))]);
  }
  const png = Buffer.from(await shot, 'base64');
  await session.execute("document.documentElement.style.outline = ''");
  return png;
}

// Saves <dir>/<name>.png. `ready` is the test's own condition (an async
// function); `toast` says whether the bottom message belongs in the picture.
export async function saveShot(session, dir, name,
  { ready = async () => true, toast = false, timeout = 20000 } = {}) {
  const deadline = Date.now() + timeout;
  const [width, height] = await session.execute(PREPARE);
  await session.pointTo(width - 2, height - 2);
  for (;;) {
    const busy = await session.execute(UNSETTLED, toast);
    const ok = busy === '' && await ready();
    if (ok) {
      await session.executeAsync(PAINTED);
      const png = await capture(session);
      // Still the same state after the capture: keep it.
      if (await session.execute(UNSETTLED, toast) === '' && await ready()) {
        fs.mkdirSync(dir, { recursive: true });
        fs.writeFileSync(path.join(dir, `${name}.png`), png);
        return;
      }
    }
    if (Date.now() > deadline) {
      throw new Error(`screenshot ${name}: still waiting for ${busy || 'the condition of the test'}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}
