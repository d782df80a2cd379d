'use strict';

// The measures of the current mark, a ruler between two clicks, the place under the mouse and
// the place gone to.
// The numbers come from the program, which measures on the ellipsoid: the page only asks.

let rulerTexts = {};
// The ruler: off, or {from, to, line, ends, fixed}; to follows the mouse until fixed.
let ruler = null;
let rulerOn = false;
const rulerLayer = L.featureGroup().addTo(map);
const goToLayer = L.featureGroup().addTo(map);
const kRulerColor = '#6a1b9a';  // apart from the marks' own reds and blues

const MeasuresBox = L.Control.extend({
  onAdd() {
    const panel = L.DomUtil.create('div', 'measures');
    L.DomEvent.disableClickPropagation(panel);
    this.measures = L.DomUtil.create('div', 'mark-measures', panel);
    this.measures.id = 'measures';
    this.button = L.DomUtil.create('button', '', panel);
    this.button.type = 'button';
    this.button.id = 'ruler-button';
    this.button.addEventListener('click', () => setRuler(!rulerOn));
    this.goTo = L.DomUtil.create('button', '', panel);
    this.goTo.type = 'button';
    this.goTo.id = 'goto-button';
    this.goTo.addEventListener('click', () => { if (bridge) bridge.goToAsked(); });
    this.reading = L.DomUtil.create('div', 'ruler-reading', panel);
    this.reading.id = 'ruler-reading';
    return panel;
  },
});
const measuresBox = new MeasuresBox({position: 'bottomleft'}).addTo(map);

function showMeasures(text) {
  measuresBox.measures.textContent = text || '';
  measuresBox.measures.hidden = !text;
}

function showReading(text) {
  measuresBox.reading.textContent = text || '';
  measuresBox.reading.hidden = !text;
}

function setRuler(on) {
  rulerOn = on;
  ruler = null;
  rulerLayer.clearLayers();
  measuresBox.button.classList.toggle('active', on);
  map.getContainer().classList.toggle('measuring', on);
  showReading(on ? rulerTexts.start : '');
}

// The reading between the ruler's ends, as the program gives it; a later one wins.
let asked = 0;
function measureRuler() {
  if (!ruler || !bridge) return;
  const ask = ++asked;
  const a = ruler.from, b = ruler.to;
  bridge.course(a.lat, a.lng, b.lat, b.lng, (text) => {
    if (ask !== asked || !ruler) return;
    ruler.text = text;
    showReading(ruler.fixed ? text : text + ' \u2014 ' + rulerTexts.end);
    ruler.line.setTooltipContent(textElement('span', text));
  });
}

// The line to where the ruler ends now, its reading half way.
function showRuler() {
  ruler.line.setLatLngs([ruler.from, ruler.to]);
  ruler.line.openTooltip(L.latLngBounds(ruler.from, ruler.to).getCenter());
}

function rulerClick(at) {
  if (!ruler || ruler.fixed) {
    rulerLayer.clearLayers();
    const line = L.polyline([at, at], {color: kRulerColor, weight: 3, dashArray: '8 5',
                                       interactive: false}).addTo(rulerLayer);
    line.bindTooltip(textElement('span', ''), {permanent: true, direction: 'top',
                                               className: 'ruler-label'});
    L.circleMarker(at, {radius: 4, color: kRulerColor, fillOpacity: 1, interactive: false})
        .addTo(rulerLayer);
    ruler = {from: at, to: at, line, fixed: false, text: ''};
    showReading(rulerTexts.end);
    return;
  }
  ruler.to = at;
  ruler.fixed = true;
  showRuler();
  L.circleMarker(at, {radius: 4, color: kRulerColor, fillOpacity: 1, interactive: false})
      .addTo(rulerLayer);
  measureRuler();
}

// The map's own click handler draws new marks; the ruler takes the clicks while it is out.
map.on('click', (e) => {
  if (rulerOn && !drawing) rulerClick(e.latlng);
});

// The place under the mouse, at most once a frame.
let pointer = null;
let pointerFrame = 0;
map.on('mousemove', (e) => {
  pointer = e.latlng;
  if (rulerOn && ruler && !ruler.fixed) {
    ruler.to = e.latlng;
    showRuler();
  }
  if (pointerFrame) return;
  pointerFrame = requestAnimationFrame(() => {
    pointerFrame = 0;
    if (!bridge || !pointer) return;
    bridge.pointerAt(pointer.lat, pointer.lng);
    if (rulerOn && ruler && !ruler.fixed) measureRuler();
  });
});
map.on('mouseout', () => {
  pointer = null;
  if (bridge) bridge.pointerLeft();
});

document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && rulerOn) setRuler(false);
});

function goTo(lat, lon) {
  goToLayer.clearLayers();
  const at = L.latLng(lat, lon);
  L.circleMarker(at, {radius: 7, color: kRulerColor, weight: 2, fillOpacity: 0, interactive: false})
      .addTo(goToLayer);
  map.setView(at, Math.max(map.getZoom() || 0, 14));
}

bridgeListeners.push((channelBridge) => {
  rulerTexts = JSON.parse(channelBridge.rulerTexts);
  measuresBox.button.textContent = rulerTexts.ruler;
  measuresBox.goTo.textContent = rulerTexts.goTo;
  showReading(rulerOn ? rulerTexts.start : '');
  showMeasures(channelBridge.measures);
  channelBridge.measuresChanged.connect(showMeasures);
  channelBridge.goTo.connect(goTo);
});
showMeasures('');
showReading('');
