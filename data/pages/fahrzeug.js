// The crew page of one vehicle: its call sign, status and since when, six large buttons for the
// radio statuses 1–6, and when it is alarmed its incident's keyword, address and alarm time, with
// the gong. A press is the same status change the workspace makes.
import {gong, prepareSound} from './ton.js';
import {AlarmMemory, STATUS, Verbindung, element, fitText, formatDuration, pageCode, setWords, showFingerprint, showPlayback, timeOfDay} from './verbindung.js';

const main = document.getElementById('inhalt');
const head = element('header', 'fahrzeugkopf');
const callsign = element('h1', 'rufname-gross', '…');
const current = element('p', 'aktuell');
head.append(callsign, current);
const alarm = element('section', 'fahrzeugalarm');
alarm.hidden = true;
alarm.setAttribute('aria-live', 'assertive');
const buttons = element('div', 'tasten');
const message = element('p', 'meldung');
message.setAttribute('role', 'status');
main.append(head, alarm, buttons, message);

let link;
const memory = new AlarmMemory('feldora-fahrzeug-alarme');
let unit = null;
let lastIncident = undefined;
let playing = false;
let up = false;

const keys = [];
for (let n = 1; n <= 6; n++) {
  const b = element('button', 'taste');
  b.type = 'button';
  b.dataset.status = String(n);
  b.style.setProperty('--farbe', STATUS[n].colour);
  b.append(element('span', 'nummer', String(n)), element('span', 'text', STATUS[n].label));
  b.setAttribute('aria-label', `Status ${n} – ${STATUS[n].label}`);
  b.addEventListener('click', () => press(n));
  buttons.append(b);
  keys.push(b);
}

async function press(n) {
  message.textContent = `Status ${n} wird gesendet …`;
  message.className = 'meldung';
  const sent = performance.now();
  const error = await link.call('set_status', {status: n});
  if (error) {
    message.textContent = error;
    message.className = 'meldung fehler';
  } else {
    message.textContent = `Status ${n} gesendet.`;
    document.body.dataset.gesendetMs = String(Math.round(performance.now() - sent));
  }
}

function enable() {
  for (const b of keys) b.disabled = !up || playing || !unit;
}

function time() {
  if (!unit) return;
  const s = STATUS[unit.status];
  current.textContent = `Status ${unit.status} – ${s.label} · seit ${timeOfDay(unit.since)} (${formatDuration((link.now() - unit.since) / 1000)})`;
}

function render(view) {
  unit = Object.values(view.units)[0] || null;
  if (!unit) {
    callsign.textContent = 'Fahrzeug nicht gefunden';
    enable();
    return;
  }
  if (callsign.textContent !== unit.callsign) {
    setWords(callsign, unit.callsign);
    fitText(callsign, 0.4);
  }
  document.title = `Feldora – ${unit.callsign}`;
  document.body.dataset.status = String(unit.status);
  head.style.setProperty('--farbe', STATUS[unit.status].colour);
  for (const b of keys) b.setAttribute('aria-pressed', String(Number(b.dataset.status) === unit.status));
  time();
  const incident = unit.incident ? view.incidents[unit.incident] : null;
  alarm.hidden = !incident;
  if (incident) {
    alarm.replaceChildren(
      element('h2', 'alarmtitel', 'EINSATZALARM'),
      element('p', 'stichwort-gross', incident.keyword),
      element('p', 'adresse-gross', incident.address),
      element('p', 'meta', incident.alarmAt ? `Alarm ${timeOfDay(incident.alarmAt)}` : ''),
    );
  }
  // A new alarm for this vehicle sounds the gong (not the one it already had at the first view,
  // and not one this tab has sounded before a reconnect or a reload).
  const id = incident ? incident.id : null;
  const fresh = incident ? memory.announce(incident.id, incident.activation ?? '', [unit.id]) : false;
  if (lastIncident !== undefined && fresh && !playing) gong();
  lastIncident = id;
  enable();
}

setInterval(time, 1000);

link = new Verbindung('page_crew', pageCode(), {
  hello: (frame) => showFingerprint(frame.fingerprint),
  up: (isUp) => {
    up = isUp;
    enable();
  },
  view: (view) => render(view),
  playback: (frame) => {
    playing = showPlayback(frame);
    enable();
  },
});
addEventListener('resize', () => {
  if (unit) fitText(callsign, 0.4);
});
prepareSound();
enable();
link.start();
