// The situation page: the focused incident (keyword, address, units with their statuses, the
// chronicle, the weather) and the street map around home and the incident, its tiles from the
// master's own map cache.
import {STATUS, Verbindung, element, formatDuration, pageCode, showFingerprint, showPlayback, timeOfDay} from './verbindung.js';

const TILE = 256;
const main = document.getElementById('inhalt');
const header = element('header', 'kopf');
header.append(element('h1', '', 'Lage'));
const clock = element('p', 'uhr');
header.append(clock);
const layout = element('div', 'lage');
const panel = element('section', 'lagefeld');
const map = element('section', 'karte');
map.setAttribute('aria-label', 'Karte');
layout.append(panel, map);
main.append(header, layout);

let link;
let session = '';
let live = null;
let played = null;

function worldPixel(lat, lon, zoom) {
  const size = TILE * 2 ** zoom;
  const sin = Math.sin((lat * Math.PI) / 180);
  return [((lon + 180) / 360) * size, (0.5 - Math.log((1 + sin) / (1 - sin)) / (4 * Math.PI)) * size];
}

function drawMap(view, incident) {
  const home = view.home || [51.16, 10.45];
  const target = incident?.position;
  const width = map.clientWidth || 800;
  const height = map.clientHeight || 600;
  let zoom = 15;
  if (target) {
    // The largest zoom that shows both, with a margin.
    for (zoom = 17; zoom > 3; zoom--) {
      const a = worldPixel(home[0], home[1], zoom);
      const b = worldPixel(target[0], target[1], zoom);
      if (Math.abs(a[0] - b[0]) < width * 0.8 && Math.abs(a[1] - b[1]) < height * 0.8) break;
    }
  }
  const centre = target
    ? worldPixel((home[0] + target[0]) / 2, (home[1] + target[1]) / 2, zoom)
    : worldPixel(home[0], home[1], zoom);
  const left = centre[0] - width / 2;
  const top = centre[1] - height / 2;
  const key = `${zoom}/${Math.round(left)}/${Math.round(top)}/${width}x${height}/${session}`;
  if (map.dataset.key === key) return;
  map.dataset.key = key;
  const items = [];
  const count = 2 ** zoom;
  for (let tx = Math.floor(left / TILE); tx * TILE < left + width; tx++) {
    for (let ty = Math.floor(top / TILE); ty * TILE < top + height; ty++) {
      if (ty < 0 || ty >= count) continue;
      const x = ((tx % count) + count) % count;
      const img = element('img', 'kachel-bild');
      img.alt = '';
      img.width = TILE;
      img.height = TILE;
      img.style.left = `${tx * TILE - left}px`;
      img.style.top = `${ty * TILE - top}px`;
      img.addEventListener('error', () => img.classList.add('fehlt'));
      img.src = `/kacheln/${zoom}/${x}/${ty}.png?s=${session}`;
      items.push(img);
    }
  }
  const marker = (lat, lon, className, label) => {
    const [x, y] = worldPixel(lat, lon, zoom);
    const m = element('div', `marke ${className}`, label);
    m.style.left = `${x - left}px`;
    m.style.top = `${y - top}px`;
    return m;
  };
  items.push(marker(home[0], home[1], 'wache', 'Wache'));
  if (target) items.push(marker(target[0], target[1], 'ziel', incident.keyword));
  items.push(element('p', 'quelle', '© OpenStreetMap contributors © CARTO'));
  map.replaceChildren(...items);
}

function render() {
  const view = played || live;
  if (!view) return;
  clock.textContent = timeOfDay(link.now());
  const incident = view.focus ? view.incidents[view.focus] : null;
  const parts = [];
  if (!incident) {
    parts.push(element('p', 'leer', 'Kein laufender Einsatz.'));
  } else {
    parts.push(element('h2', 'stichwort-gross', incident.keyword));
    parts.push(element('p', 'adresse-gross', incident.address));
    const meta = element('p', 'meta');
    meta.textContent = `${incident.number} · Priorität ${incident.priority}` +
      (incident.channel ? ` · Funk ${incident.channel}` : '') +
      (incident.alarmAt ? ` · Alarm ${timeOfDay(incident.alarmAt)}` : '');
    parts.push(meta);
    const w = incident.weather || {};
    const weather = element('p', 'wetter');
    weather.textContent = [
      w.temperature != null ? `${Number(w.temperature).toFixed(1)} °C` : '--°C',
      w.condition || '',
      w.wind != null ? `Wind ${Math.round(w.wind)} km/h${w.direction ? ' ' + w.direction : ''}` : '',
    ].filter(Boolean).join(' · ');
    parts.push(weather);
    parts.push(element('h3', '', 'Einheiten'));
    const units = element('ul', 'einheiten');
    for (const id of view.order || Object.keys(view.units)) {
      const u = view.units[id];
      if (!u || u.incident !== incident.id) continue;
      const li = element('li', 'einheit-zeile');
      const chip = element('span', 'chip', String(u.status));
      chip.style.background = STATUS[u.status].colour;
      li.append(chip, element('b', '', u.callsign), element('span', '', ` ${STATUS[u.status].label} · seit ${formatDuration((link.now() - u.since) / 1000)}`));
      units.append(li);
    }
    if (!units.children.length) units.append(element('li', '', 'Keine Einheiten gebunden.'));
    parts.push(units);
    parts.push(element('h3', '', 'Einsatztagebuch'));
    const chronicle = element('ol', 'chronik');
    for (const line of [...(view.chronicle || [])].reverse()) {
      const li = element('li');
      li.append(element('time', '', timeOfDay(line.at)), document.createTextNode(` ${line.text}`));
      chronicle.append(li);
    }
    parts.push(chronicle);
  }
  panel.replaceChildren(...parts);
  drawMap(view, incident);
  document.body.dataset.einsatz = incident ? incident.id : '';
}

setInterval(() => {
  clock.textContent = link ? timeOfDay(link.now()) : '';
}, 1000);
addEventListener('resize', () => render());

link = new Verbindung('page_situation', pageCode(), {
  hello: (frame) => {
    session = frame.session;
    showFingerprint(frame.fingerprint);
  },
  view: (view) => {
    live = view;
    render();
  },
  playback: (frame) => {
    played = showPlayback(frame) ? frame.view : null;
    render();
  },
});
link.start();
