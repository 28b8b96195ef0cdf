// The alarm page: the status board, and over it the alarm cards of the new alarms for 90
// seconds with the gong and the master's spoken announcement.
import {Tafel} from './tafel.js';
import {announce, prepareSound} from './ton.js';
import {AlarmMemory, Verbindung, element, fitText, formatDuration, pageCode, setWords, showFingerprint, showPlayback, timeOfDay} from './verbindung.js';

const main = document.getElementById('inhalt');
const header = element('header', 'kopf');
header.append(element('h1', '', 'Alarm-Monitor'));
const clock = element('p', 'uhr');
header.append(clock);
main.append(header);

let link;
const board = new Tafel(main, {now: () => link.moment()});
const overlay = element('section', 'alarme');
overlay.setAttribute('aria-live', 'assertive');
overlay.hidden = true;
main.append(overlay);
let live = null;
let played = null;
const memory = new AlarmMemory('feldora-alarme');
const CARD_MS = 90 * 1000;

function boundIds(incident, view) {
  return (view.order || Object.keys(view.units)).filter((id) => view.units[id] && view.units[id].incident === incident.id);
}

function card(incident, view) {
  const root = element('article', 'alarmkarte');
  root.dataset.einsatz = incident.id;
  root.append(element('h2', 'alarmtitel', 'EINSATZALARM'));
  const keyword = element('p', 'stichwort');
  keyword.append(element('b', '', 'STICHWORT: '), element('span', 'rot', `[${incident.keyword}]`));
  const address = element('p', 'adresse');
  address.append(element('b', '', 'ADRESSE: '), document.createTextNode(incident.address));
  const row = element('div', 'reihe');
  const priority = element('span', 'prioritaet', `PRIORITÄT: ${incident.priority.toUpperCase()}`);
  priority.style.background = incident.priorityColour;
  const channel = element('span', 'funk');
  channel.append(element('b', '', 'FUNK: '), document.createTextNode(incident.channel || '–'));
  const since = element('span', 'seit');
  since.dataset.alarmAt = incident.alarmAt ?? '';
  row.append(priority, channel, since);
  root.append(keyword, address, row);
  if (incident.reporter) {
    const reporter = element('p', 'melder');
    reporter.append(element('b', '', 'MELDER: '), document.createTextNode(incident.reporter));
    root.append(reporter);
  }
  if (incident.remarks) {
    const remarks = element('p', 'bemerkungen');
    remarks.append(element('b', '', 'BEMERKUNGEN: '), document.createTextNode(incident.remarks));
    root.append(remarks);
  }
  const bound = (view.order || Object.keys(view.units)).map((id) => view.units[id]).filter((u) => u && u.incident === incident.id);
  root.append(element('h3', 'einheitentitel', `ALARMIERTE EINHEITEN (${bound.length}):`));
  const tiles = element('div', 'kacheln');
  for (const unit of bound) {
    const tile = element('div', 'kachel');
    tile.append(setWords(element('b', 'rufname'), unit.callsign), element('span', '', unit.vehicleType || unit.type));
    tiles.append(tile);
  }
  root.append(tiles);
  return root;
}

function tickCards() {
  for (const since of overlay.querySelectorAll('.seit')) {
    const at = Number(since.dataset.alarmAt);
    if (!since.dataset.alarmAt) {
      since.textContent = '';
      continue;
    }
    since.textContent = `ALARM ${timeOfDay(at)} · seit ${formatDuration((link.moment() - at) / 1000)}`;
  }
}

function showCards(view) {
  // A card counts its 90 seconds from when this tab first showed its alarm, across reconnects and
  // reloads (a new link's first check sends every running alarm again).
  const now = Date.now();
  const alarms = [];
  for (const incident of (view.alarms || []).map((id) => view.incidents[id]).filter(Boolean)) {
    const at = played ? now : memory.shown(incident.id, incident.activation ?? '', boundIds(incident, view));
    if (now - at < CARD_MS) alarms.push([incident, at]);
  }
  const shown = alarms.slice(0, 4).map(([incident]) => incident);
  overlay.hidden = shown.length === 0;
  overlay.dataset.anzahl = String(shown.length);
  overlay.replaceChildren(...alarms.slice(0, 4).map(([i, at]) => {
    const c = card(i, view);
    c.dataset.gezeigt = String(at);
    return c;
  }));
  for (const c of overlay.querySelectorAll('.kachel .rufname')) fitText(c, 0.8);
  tickCards();
  if (shown.length > 0 && document.body.dataset.karteSeit === undefined) {
    document.body.dataset.karteSeit = String(Date.now());
    // From the frame's arrival until the card is on the screen (the frame after next is drawn).
    const frameAt = link.frameAt;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      document.body.dataset.karteGezeichnetMs = (performance.now() - frameAt).toFixed(1);
    }));
  }
  if (shown.length === 0) delete document.body.dataset.karteSeit;
  document.body.dataset.alarme = shown.map((i) => i.id).join(' ');
}

function render() {
  const view = played || live;
  if (!view) return;
  clock.textContent = timeOfDay(link.now());
  board.show(view);
  showCards(view);
  document.body.dataset.einheiten = String(Object.keys(view.units).length);
}

setInterval(() => {
  clock.textContent = link ? timeOfDay(link.now()) : '';
  const view = played || live;
  if (view && [...overlay.querySelectorAll('.alarmkarte')].some((c) => Date.now() - Number(c.dataset.gezeigt) >= CARD_MS)) {
    showCards(view);
  }
  tickCards();
}, 1000);

link = new Verbindung('page_alarm', pageCode(), {
  hello: (frame) => showFingerprint(frame.fingerprint),
  view: (view) => {
    live = view;
    render();
  },
  announce: (frame) => {
    document.body.dataset.ansage = frame.incident;
    // Once for each alarm in this tab: not again after a reconnect or a reload.
    if (!played && memory.announce(frame.incident, frame.activation ?? '', frame.units || [])) announce(frame.audio);
  },
  playback: (frame) => {
    played = showPlayback(frame) ? frame.view : null;
    render();
  },
});
addEventListener('resize', () => {
  const view = played || live;
  if (view) showCards(view);
});
prepareSound();
link.start();
