// The page's link to the master: a WebSocket to the screen server with the code from the
// address's fragment, kept for reconnects; the master's view of what the page shows, kept up to
// date from its changes; a banner while the master cannot be reached, and new tries with growing
// pauses of at most 10 seconds.

const FINAL_REFUSALS = [
  'falscher Zugangscode',
  'dieser Zugangscode öffnet kein Fenster',
  'unbekannter Fenstertyp',
  'Zugangscode erneuert',
  'von der Leitstelle getrennt',
];
// The pages by the names their users know (a refusal names the page asked for).
const PAGE_NAMES = {page_alarm: 'Alarm-Monitor', page_situation: 'Lagemonitor', page_crew: 'Statusseite'};
const MAX_PAUSE = 10;
const LINES = 40;

// The code from "#code=…" (kept for this tab, and taken out of the address shown).
export function pageCode() {
  const match = /(?:^#|&)code=([A-Za-z0-9]+)/.exec(location.hash);
  if (match) {
    const code = match[1].toUpperCase();
    try {
      sessionStorage.setItem('feldora-code', code);
      history.replaceState(null, '', location.pathname);
    } catch (e) {
      // a kiosk without storage keeps the fragment
    }
    return code;
  }
  try {
    return sessionStorage.getItem('feldora-code') || '';
  } catch (e) {
    return '';
  }
}

// The alarms this tab has already announced, kept in its sessionStorage so that a reconnect or a
// reload announces none of them again, each with the moment it was first shown. An alarm is its
// incident, its latest activation line and the units bound at it (a reinforcement adds units; an
// alarm seen again with fewer units, one released since, is still the same alarm). Entries older
// than six hours are dropped.
const KEEP_ALARMS_MS = 6 * 3600 * 1000;
export class AlarmMemory {
  constructor(key) {
    this.key = key;
    this.entries = [];
    try {
      const stored = JSON.parse(sessionStorage.getItem(key) || '[]');
      if (Array.isArray(stored)) {
        this.entries = stored.filter((e) => e && typeof e.incident === 'string' && typeof e.activation === 'string' &&
                                            Array.isArray(e.units) && Number.isFinite(e.shown));
      }
    } catch (e) {
      // a kiosk without storage remembers for this page's life only
    }
  }

  save() {
    const now = Date.now();
    this.entries = this.entries.filter((e) => now - e.shown < KEEP_ALARMS_MS);
    try {
      sessionStorage.setItem(this.key, JSON.stringify(this.entries));
    } catch (e) {
      // as above
    }
  }

  matches(incident, activation, units) {
    return this.entries.filter((e) => e.incident === incident && e.activation === activation &&
                                      units.every((u) => e.units.includes(u)));
  }

  // The moment this alarm was first shown; now, when it is new here.
  shown(incident, activation, units) {
    const known = this.matches(incident, activation, units);
    if (known.length > 0) return Math.min(...known.map((e) => e.shown));
    const now = Date.now();
    this.entries.push({incident, activation, units: [...units], shown: now, announced: false});
    this.save();
    return now;
  }

  // Whether this alarm is to be announced now: once for each alarm in this tab.
  announce(incident, activation, units) {
    this.shown(incident, activation, units);
    const known = this.matches(incident, activation, units);
    if (known.some((e) => e.announced)) return false;
    for (const e of known) e.announced = true;
    this.save();
    return true;
  }
}

// A new code put into the open tab's address (a QR code scanned again, a kiosk's address edited)
// changes only the fragment; the page starts afresh with it.
window.addEventListener('hashchange', () => {
  if (/(?:^#|&)code=[A-Za-z0-9]+/.test(location.hash)) {
    pageCode();
    location.reload();
  }
});

export function applyDiff(view, diff) {
  for (const [key, change] of Object.entries(diff)) {
    if ('all' in change) {
      view[key] = change.all;
    } else if ('put' in change) {
      const records = (view[key] ||= {});
      for (const [id, record] of Object.entries(change.put)) records[id] = record;
      for (const id of change.remove || []) delete records[id];
    } else if ('add' in change) {
      view[key] = (view[key] || []).concat(change.add).slice(-LINES);
    }
  }
}

export class Verbindung {
  // handlers: view(view, reason) for every new view; announce(frame); playback(frame);
  // hello(frame); up(bool)
  constructor(windowType, code, handlers) {
    this.windowType = windowType;
    this.code = code;
    this.handlers = handlers;
    this.view = null;
    this.offset = 0;
    this.failures = 0;
    this.stopped = false;
    this.nextCall = 1;
    this.waiting = new Map();
    this.banner = document.getElementById('banner');
    this.countdown = 0;
  }

  // The master's clock now, in its local wall-clock milliseconds.
  now() {
    return Date.now() + this.offset;
  }

  // The moment the page shows: the played one during a debriefing, else now.
  moment() {
    return this.playedAt ?? this.now();
  }

  start() {
    if (!this.code) {
      this.stop('Kein Zugangscode in der Adresse (…#code=…).');
      return;
    }
    this.connect();
  }

  connect() {
    clearInterval(this.countdown);
    let socket;
    try {
      socket = new WebSocket(`wss://${location.host}/feldora`);
    } catch (e) {
      this.lost();
      return;
    }
    this.socket = socket;
    this.welcomed = false;
    socket.addEventListener('open', () => {
      socket.send(JSON.stringify({hello: {code: this.code, window: this.windowType, resume: false}}));
    });
    socket.addEventListener('message', (event) => {
      this.frameAt = performance.now();
      if (typeof event.data === 'string') this.frame(JSON.parse(event.data));
    });
    socket.addEventListener('close', () => {
      if (this.socket === socket) this.lost();
    });
  }

  frame(frame) {
    if ('refused' in frame) {
      const reason = String(frame.refused).replace(/"(page_[a-z]+)"/, (quoted, page) =>
        `"${PAGE_NAMES[page] || page}"`);
      if (FINAL_REFUSALS.some((r) => reason.startsWith(r))) {
        this.stop(`Zugang abgelehnt: ${reason}`);
      } else {
        this.refusal = reason;
      }
      return;
    }
    if (frame.page === 'hello') {
      this.failures = 0;
      this.welcomed = true;
      this.hideBanner();
      this.handlers.hello?.(frame);
      this.handlers.up?.(true);
      return;
    }
    if ('now' in frame) this.offset = frame.now - Date.now();
    if (frame.page === 'state') {
      this.view = frame.view;
      this.handlers.view(this.view, 'state');
    } else if (frame.page === 'change' && this.view) {
      applyDiff(this.view, frame.diff);
      this.handlers.view(this.view, 'change');
    } else if (frame.page === 'announce') {
      this.handlers.announce?.(frame);
    } else if (frame.page === 'playback') {
      this.playedAt = frame.active && Number.isFinite(frame.atMillis) ? frame.atMillis : null;
      this.handlers.playback?.(frame);
    } else if (frame.page === 'answer') {
      const done = this.waiting.get(frame.call);
      this.waiting.delete(frame.call);
      done?.(frame.error || '');
    }
  }

  // A message to the master; resolves with '' when it was taken, else with why not.
  call(method, argument) {
    if (!this.socket || this.socket.readyState !== WebSocket.OPEN || !this.welcomed) {
      return Promise.resolve('Keine Verbindung zur Leitstelle – nicht gesendet.');
    }
    const id = this.nextCall++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.socket.send(JSON.stringify({call: id, method, argument}));
    });
  }

  lost() {
    this.socket = null;
    this.welcomed = false;
    for (const done of this.waiting.values()) done('Verbindung zur Leitstelle unterbrochen – nicht gesendet.');
    this.waiting.clear();
    if (this.stopped) return;
    this.handlers.up?.(false);
    const pause = Math.min(MAX_PAUSE, 2 ** Math.min(this.failures, 4));
    this.failures++;
    const why = this.refusal ? ` (${this.refusal})` : '';
    this.refusal = '';
    let left = pause;
    const show = () => this.showBanner(`Verbindung zur Leitstelle unterbrochen${why} – neuer Versuch in ${left} s`);
    show();
    this.countdown = setInterval(() => {
      left--;
      if (left <= 0) {
        clearInterval(this.countdown);
        this.showBanner('Verbindung zur Leitstelle unterbrochen – verbinde …');
        this.connect();
      } else {
        show();
      }
    }, 1000);
  }

  stop(message) {
    this.stopped = true;
    clearInterval(this.countdown);
    this.showBanner(message);
    this.banner.classList.add('endgueltig');
    this.handlers.up?.(false);
    document.body.dataset.abgelehnt = message;
  }

  showBanner(text) {
    this.banner.textContent = text;
    this.banner.hidden = false;
    document.body.dataset.verbunden = 'nein';
  }

  hideBanner() {
    this.banner.hidden = true;
    document.body.dataset.verbunden = 'ja';
  }
}

// "MM:SS" below one hour, "HH:MM:SS" from one hour on.
export function formatDuration(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor(s / 60) - 60 * h;
  const two = (n) => String(n).padStart(2, '0');
  return h > 0 ? `${two(h)}:${two(m)}:${two(s % 60)}` : `${two(m)}:${two(s % 60)}`;
}

// The time of day of a master's time ("HH:MM:SS").
export function timeOfDay(millis) {
  return new Date(millis).toISOString().slice(11, 19);
}

// The status labels and colours of the radio statuses 1–6.
export const STATUS = [
  null,
  {label: 'Frei unter Funk', colour: '#2ECC71'},
  {label: 'Frei auf Wache', colour: '#27AE60'},
  {label: 'Einsatz übernommen', colour: '#F1C40F'},
  {label: 'Einsatzort an', colour: '#E74C3C'},
  {label: 'Sprechfunk', colour: '#3498DB'},
  {label: 'Außer Dienst', colour: '#7F8C8D'},
];

export function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// The fingerprint of the master's certificate, to compare with the one on its settings card.
export function showFingerprint(fingerprint) {
  const foot = document.getElementById('fuss');
  foot.textContent = fingerprint ? `Zertifikat der Leitstelle: ${fingerprint}` : '';
}

// Texts fitted to their width are fitted again once the page's own font has come.
document.fonts?.addEventListener('loadingdone', () => dispatchEvent(new Event('resize')));

// The band while a past moment is played back; true while it is.
export function showPlayback(frame) {
  const band = document.getElementById('wiedergabe');
  const active = !!frame?.active;
  band.hidden = !active;
  band.textContent = active ? `Nachbesprechung – Wiedergabe ${String(frame.at || '').slice(11, 19)}` : '';
  document.body.dataset.wiedergabe = active ? 'ja' : 'nein';
  return active;
}

// Sets a call sign's text so that a line breaks only between its words, never at a hyphen
// inside one ("1/46-1"); the text stays the same.
export function setWords(e, text) {
  const parts = [];
  String(text).split(' ').forEach((word, n) => {
    if (n > 0) parts.push(document.createTextNode(' '));
    parts.push(element('span', 'wort', word));
  });
  e.replaceChildren(...parts);
  return e;
}

// Smaller rather than cut inside a word: lines break between words, and the text shrinks until
// its longest word fits its width; only a word too long even then is cut.
export function fitWords(e, minimum = 0.5) {
  e.style.fontSize = '';
  e.style.overflowWrap = 'normal';
  const size = parseFloat(getComputedStyle(e).fontSize);
  let scale = 1;
  while (e.scrollWidth > e.clientWidth + 1 && scale > minimum) {
    scale -= 0.05;
    e.style.fontSize = `${size * scale}px`;
  }
  if (e.scrollWidth > e.clientWidth + 1) e.style.overflowWrap = 'anywhere';
}

// Shrinks a one-line text until it fits its width, down to `minimum` of its size (never below
// 12 pixels); what is still too wide then wraps between its words, and only a word wider than
// the box is broken (a call sign is never cut).
export function fitText(e, minimum = 0.6) {
  e.style.fontSize = '';
  e.style.whiteSpace = '';
  e.style.overflowWrap = '';
  const size = parseFloat(getComputedStyle(e).fontSize);
  const least = Math.min(size, Math.max(size * minimum, 12));
  let scale = 1;
  while (e.scrollWidth > e.clientWidth + 1 && size * (scale - 0.05) >= least) {
    scale -= 0.05;
    e.style.fontSize = `${size * scale}px`;
  }
  if (e.scrollWidth > e.clientWidth + 1) {
    e.style.whiteSpace = 'normal';
    if (e.scrollWidth > e.clientWidth + 1) {
      for (const w of e.querySelectorAll('.wort')) w.style.whiteSpace = 'normal';
      e.style.overflowWrap = 'anywhere';
    }
  }
}
