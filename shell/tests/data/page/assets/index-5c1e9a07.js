// The shell's test page: a small transport over the loopback server, enough
// for the browser check to call commands and follow progress channels.
const port = location.port;
const cookie = document.cookie.split('; ').find((c) => c.startsWith(`torvane-${port}=`));
const token = cookie ? cookie.slice(cookie.indexOf('=') + 1) : null;

const channels = new Map();
const waiting = [];
let seen = 0;

const events = new EventSource('/events');
const opened = new Promise((resolve) => events.addEventListener('open', resolve, { once: true }));
events.addEventListener('channel', (e) => {
  const { channel, message } = JSON.parse(e.data);
  const cb = channels.get(channel);
  if (cb) cb(message);
  passed(Number(e.lastEventId));
});

function passed(id) {
  seen = Math.max(seen, id);
  for (let i = waiting.length - 1; i >= 0; i--) {
    if (waiting[i].id <= seen) waiting.splice(i, 1)[0].resolve();
  }
}

function streamPassed(id) {
  if (id <= seen) return Promise.resolve();
  return new Promise((resolve) => waiting.push({ id, resolve }));
}

let nextChannel = 1;
function channel(cb) {
  const id = nextChannel++;
  channels.set(id, cb);
  return id;
}

async function invoke(name, args = {}) {
  const res = await fetch(`/invoke/${name}`, {
    method: 'POST',
    headers: { 'X-Torvane-Token': token, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const text = await res.text();
  await streamPassed(Number(res.headers.get('X-Torvane-Last-Event') || 0));
  if (res.status === 200) return JSON.parse(text);
  throw res.status === 400 ? JSON.parse(text) : text;
}

window.torvaneTest = { token, invoke, channel, opened };
document.getElementById('root').dataset.state = token ? 'ready' : 'no-token';
