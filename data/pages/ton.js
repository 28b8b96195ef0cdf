// The gong and the announcement: played when the browser lets the page play sound; until then
// one "Ton einschalten" button (a press is what a browser asks before it plays).

let allowed = null;
const button = () => document.getElementById('ton');

function mayPlay() {
  if (allowed !== null) return allowed;
  if (navigator.getAutoplayPolicy) {
    allowed = navigator.getAutoplayPolicy('mediaelement') === 'allowed';
  } else {
    const context = new AudioContext();
    allowed = context.state === 'running';
    context.close();
  }
  return allowed;
}

function offerSound() {
  const b = button();
  b.hidden = false;
  b.onclick = null;
  b.addEventListener('click', () => {
    allowed = true;
    b.hidden = true;
    new Audio('/seiten/gong.wav').play().catch(() => {});
  }, {once: true});
}

export function prepareSound() {
  if (!mayPlay()) offerSound();
}

async function play(audio) {
  try {
    await audio.play();
    return true;
  } catch (e) {
    allowed = false;
    offerSound();
    return false;
  }
}

export function gong() {
  document.body.dataset.gongs = String(Number(document.body.dataset.gongs || 0) + 1);
  if (mayPlay()) play(new Audio('/seiten/gong.wav'));
}

// The gong at once; the announcement of `path` fetched from the master and spoken after it, a
// little slower, as the master's own screens speak it.
export async function announce(path) {
  const started = Date.now();
  gong();
  let bytes = 0;
  try {
    const answer = await fetch(path, {cache: 'no-store'});
    if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
    const blob = await answer.blob();
    bytes = blob.size;
    document.body.dataset.ansageBytes = String(bytes);
    const wait = Math.max(0, 3000 - (Date.now() - started));
    setTimeout(() => {
      if (!mayPlay()) return;
      const speech = new Audio(URL.createObjectURL(blob));
      speech.playbackRate = 0.9;
      play(speech);
    }, wait);
  } catch (e) {
    document.body.dataset.ansageFehler = String(e.message || e);
  }
  return bytes;
}
