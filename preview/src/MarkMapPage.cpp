/*
 * Holds the map page's HTML and its script as constant texts, handed out by two functions. The
 * HTML provides the empty elements and loads Leaflet, the web channel client and the script; the
 * script builds the map and then connects to the program's object, "bridge". From there data flows
 * one way as a JSON view, drawn by render at the start and again on each viewChanged signal. User
 * actions flow back as calls on the bridge: selectMark and setShowOthers. What must outlast a
 * redraw, such as the tile layer and the key of the mark last shown, is kept in the script's
 * top-level variables.
 */
#include "orvenna/preview/MarkMap.h"

namespace orvenna::preview {
namespace {

// Only the page's own files run or style it; images may also come from the tile servers.
constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' http: https: data:">
<link rel="stylesheet" href="leaflet/leaflet.css">
<style>
html, body { margin: 0; height: 100%; font: 13px sans-serif; }
body { display: flex; flex-direction: column; }
#caption { padding: 3px 6px; font-weight: bold; white-space: pre; overflow: hidden; text-overflow: ellipsis; }
#caption:empty { display: none; }
#map { flex: 1; background: #e8e8e8; }
#message { position: absolute; top: 40%; left: 0; right: 0; text-align: center; color: #555; z-index: 1000; padding: 0 12px; }
#tiles { padding: 3px 6px; background: #fff3c4; }
.leaflet-tooltip { white-space: pre-line; }
.others-switch { background: #fff; padding: 2px 6px; border-radius: 4px; user-select: none; }
.others-note { display: block; font-size: 11px; color: #555; }
.others-note:empty { display: none; }
</style>
<script defer src="leaflet/leaflet.js"></script>
<script defer src="qwebchannel.js"></script>
<script defer src="map.js"></script>
</head>
<body>
<div id="caption"></div>
<div id="map"></div>
<div id="message" hidden></div>
<div id="tiles" hidden></div>
</body>
</html>
)";

// The view arrives as JSON through the web channel and every text goes in as text, never
// as markup (tooltips and labels get elements whose textContent is set).
constexpr std::string_view kScript = R"('use strict';

const map = L.map('map', {attributionControl: false});
const attribution = L.control.attribution({prefix: 'Leaflet'}).addTo(map);
const current = L.featureGroup().addTo(map);
const others = L.featureGroup();
let tiles = null;
let tileUrl = null;
let tileAttribution = null;
let shownKey = null;
let bridge = null;
let texts = {};
let tilesUnavailable = false;

function textElement(tag, text) {
  const element = document.createElement(tag);
  element.textContent = text;
  return element;
}

function escapeHtml(text) {
  const element = document.createElement('span');
  element.textContent = text;
  return element.innerHTML;
}

function showTilesUnavailable(unavailable) {
  tilesUnavailable = unavailable;
  const line = document.getElementById('tiles');
  line.textContent = texts.tilesUnavailable || '';
  line.hidden = !unavailable;
}

function showMessage(text) {
  const message = document.getElementById('message');
  message.textContent = text || '';
  message.hidden = !text;
}

function setTiles(url, attributionText) {
  if (url === tileUrl && attributionText === tileAttribution) return;
  if (tiles) map.removeLayer(tiles);
  tileUrl = url;
  tileAttribution = attributionText;
  tiles = L.tileLayer(url, {maxZoom: 19, attribution: escapeHtml(attributionText)});
  tiles.on('tileerror', () => showTilesUnavailable(true));
  tiles.on('tileload', () => showTilesUnavailable(false));
  tiles.addTo(map);
}

const OthersSwitch = L.Control.extend({
  onAdd() {
    const label = L.DomUtil.create('label', 'others-switch');
    this.box = document.createElement('input');
    this.box.type = 'checkbox';
    this.text = document.createElement('span');
    this.note = L.DomUtil.create('span', 'others-note');
    label.append(this.box, ' ', this.text, this.note);
    L.DomEvent.disableClickPropagation(label);
    this.box.addEventListener('change', () => {
      showOthers(this.box.checked);
      if (bridge) bridge.setShowOthers(this.box.checked);
    });
    return label;
  },
});
const othersSwitch = new OthersSwitch({position: 'topright'}).addTo(map);

function showOthers(shown) {
  othersSwitch.box.checked = shown;
  if (shown) {
    others.addTo(map);
    others.bringToBack();
  } else {
    map.removeLayer(others);
  }
}

function drawOthers(marks) {
  others.clearLayers();
  for (const mark of marks) {
    const marker = L.circleMarker([mark.lat, mark.lon], {
      radius: 5, weight: 1, color: '#333333', fillColor: '#ffffff', fillOpacity: 0.9,
    });
    marker.bindTooltip(textElement('span', mark.name));
    marker.on('click', () => { if (bridge) bridge.selectMark(mark.id); });
    others.addLayer(marker);
  }
}

function markLayer(mark) {
  if (mark.kind === 'point') {
    const options = {keyboard: false};
    if (mark.icon) {
      const size = [mark.icon.width, mark.icon.height];
      options.icon = L.icon({
        iconUrl: 'icons/' + encodeURIComponent(mark.icon.name),
        iconSize: size,
        iconAnchor: [size[0] / 2, size[1] / 2],
      });
    }
    return L.marker(mark.points[0], options);
  }
  const line = {weight: 3};
  if (mark.line) Object.assign(line, {color: mark.line.color, opacity: mark.line.opacity});
  if (mark.kind === 'line') return L.polyline(mark.points, line);
  if (mark.fill) Object.assign(line, {fillColor: mark.fill.color, fillOpacity: mark.fill.opacity});
  return L.polygon(mark.points, line);
}

// Whether the map already shows the whole layer: the user's view is then kept.
function inView(mark, layer) {
  if (!map._loaded) return false;
  const bounds = mark.kind === 'point' ? L.latLngBounds([mark.points[0], mark.points[0]])
                                       : layer.getBounds();
  return map.getBounds().contains(bounds);
}

function fit(mark, layer) {
  if (mark.kind === 'point') {
    const zoom = map.getZoom();  // undefined before the map's first view
    map.setView(mark.points[0], zoom >= 15 ? zoom : 15);
  } else {
    map.fitBounds(layer.getBounds(), {padding: [24, 24], maxZoom: 17});
  }
}

function render(json) {
  const view = JSON.parse(json);
  texts = view.texts;
  othersSwitch.text.textContent = texts.otherMarks;
  othersSwitch.note.textContent = texts.othersNote || '';
  showTilesUnavailable(tilesUnavailable);
  setTiles(view.tiles.url, view.tiles.attribution);
  drawOthers(view.others);
  showOthers(view.showOthers);
  current.clearLayers();
  const mark = view.current;
  document.getElementById('caption').textContent = mark ? mark.name : '';
  if (!mark || mark.points.length === 0) {
    showMessage(mark ? texts.noPoints : texts.noMark);
    if (shownKey === null && view.others.length > 0) {
      map.fitBounds(others.getBounds(), {padding: [24, 24], maxZoom: 15});
      shownKey = '';
    }
    return;
  }
  showMessage('');
  const layer = markLayer(mark);
  if (mark.description) layer.bindTooltip(textElement('div', mark.description));
  current.addLayer(layer);
  const key = JSON.stringify([mark.id, mark.points]);
  if (key !== shownKey && !inView(mark, layer)) fit(mark, layer);
  shownKey = key;
}

new QWebChannel(qt.webChannelTransport, (channel) => {
  bridge = channel.objects.bridge;
  bridge.viewChanged.connect(render);
  render(bridge.view);
});
)";

}  // namespace

// The returned view points at static storage, so it stays valid for the whole run. The deferred
// scripts execute in document order once the page is parsed; map.js must stay last because it uses
// L, QWebChannel and the page's elements as soon as it starts. The content policy allows scripts
// from the page's own origin but no inline ones, so script code has to stay in files, while the
// style block relies on 'unsafe-inline'. The ids map, caption, message and tiles are looked up by
// the script and must be changed in both texts together.
std::string_view MarkMapPageHtml() { return kPage; }
// In this script, render moves the map only when the mark's id or points differ from shownKey and
// the mark is not wholly in view, so a new name or colour leaves the user's view alone. A point is
// shown at zoom 15 or closer: zoom 17 is kept, 12 becomes 15, and the undefined zoom before the
// first view also gives 15. inView tests map._loaded first because Leaflet cannot give bounds
// before a view is set. setTiles returns early for an unchanged source, which spares reloading the
// tiles. The viewChanged handler is connected before the first render so that no change falls
// between.
std::string_view MarkMapPageScript() { return kScript; }

}  // namespace orvenna::preview
