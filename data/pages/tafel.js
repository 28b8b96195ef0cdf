// The status board of all units, as the alarm monitor draws it: one card per unit in call-sign
// order, the stripe and status line in the monitor's colours, the time in status, the incident.
import {STATUS, element, fitText, formatDuration} from './verbindung.js';

// Stripe colour by status (the status line keeps the status colour).
const STRIPE = [null, '#2ECC71', '#2ECC71', '#F1C40F', '#F1C40F', '#F1C40F', '#E74C3C'];

export class Tafel {
  constructor(parent, link) {
    this.link = link;
    this.root = element('section', 'tafel');
    this.root.setAttribute('aria-label', 'Statustafel');
    parent.append(this.root);
    this.cards = new Map();
    this.fitted = new Map();
    setInterval(() => this.tick(), 1000);
    addEventListener('resize', () => this.fitted.clear() || this.fitAll());
  }

  show(view) {
    this.view = view;
    const order = view.order || Object.keys(view.units);
    if (order.length === 0) {
      this.root.replaceChildren(element('p', 'leer', 'Keine Fahrzeuge konfiguriert.'));
      this.cards.clear();
      return;
    }
    const seen = new Set();
    const list = [];
    for (const id of order) {
      const unit = view.units[id];
      if (!unit) continue;
      seen.add(id);
      let card = this.cards.get(id);
      if (!card) {
        card = this.makeCard();
        this.cards.set(id, card);
      }
      this.fill(card, unit);
      list.push(card.root);
    }
    for (const id of [...this.cards.keys()]) if (!seen.has(id)) this.cards.delete(id);
    this.root.replaceChildren(...list);
    this.fitAll();
  }

  makeCard() {
    const root = element('article', 'einheit');
    const callsign = element('h2', 'rufname');
    const line = element('p', 'zeile');
    const incident = element('p', 'einsatz');
    const status = element('p', 'status');
    root.append(callsign, line, incident, status);
    return {root, callsign, line, incident, status};
  }

  fill(card, unit) {
    const s = STATUS[unit.status] || STATUS[2];
    card.unit = unit;
    card.root.style.setProperty('--streifen', STRIPE[unit.status] || '#2ECC71');
    card.root.style.setProperty('--status', s.colour);
    card.root.dataset.status = String(unit.status);
    card.root.classList.toggle('sprechwunsch', unit.status === 5);
    if (card.callsign.textContent !== unit.callsign) {
      card.callsign.textContent = unit.callsign;
      this.fitted.delete(card);
    }
    const i = unit.incident ? this.view.incidents[unit.incident] : null;
    card.incident.textContent = i ? `⚑ ${i.number} | ${i.keyword}` : '';
    card.incident.hidden = !i;
    card.status.textContent = `STATUS ${unit.status} - ${s.label.toUpperCase()}`;
    this.time(card);
    card.root.setAttribute('aria-label', `${unit.callsign}, ${card.status.textContent}`);
  }

  time(card) {
    const seconds = (this.link.now() - card.unit.since) / 1000;
    card.line.textContent = `${card.unit.type}  •  seit ${formatDuration(seconds)}`;
  }

  tick() {
    for (const card of this.cards.values()) this.time(card);
  }

  fitAll() {
    for (const card of this.cards.values()) {
      if (!this.fitted.has(card)) {
        fitText(card.callsign);
        this.fitted.set(card, true);
      }
    }
  }
}
