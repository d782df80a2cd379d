'use strict';

// What the map shows arrives through the web channel: the view (tiles, texts, the current
// mark) as one JSON document, and every mark it covers as a feed of chunks, once, then only
// the changes. Every text goes in as text, never as markup: tooltips and labels get elements
// whose textContent is set.

// Shift and a drag draw a box that selects, not one that zooms.
const map = L.map('map', {attributionControl: false, boxZoom: false});
const attribution = L.control.attribution({prefix: 'Leaflet'}).addTo(map);
const current = L.featureGroup().addTo(map);
// Reshaping the current line or polygon and drawing new ones; made here rather than by the map,
// which would make it only once it has a view.
map.editTools = new L.Editable(map);
const others = L.featureGroup();
const othersRenderer = L.canvas({padding: 0.5});
let tiles = null;
let tileUrl = null;
let tileAttribution = null;
let shownKey = null;
let currentId = null;
let bridge = null;
let texts = {};
let tilesUnavailable = false;
let selection = new Set();  // the ids of the grid's selected marks

// The feed: marks by id, as features the clustering reads; rebuilt into `clusters` while the
// marks arrive, at most a fifth of the time (a rebuild costs more as they grow), and at once
// when the last of them is in.
const feed = {
  marks: new Map(), icons: new Map(), done: false, resets: 0, received: 0, chunks: 0,
  clustered: 0,  // the marks of the last rebuild
};
let clusters = null;
let rebuildTimer = null;
let lastRebuild = 0;
let rebuildCost = 0;  // ms, of the last rebuild
const kRebuildInterval = 500;  // ms, at least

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

// A new source comes with a new url; a source with tiles up to some zoom has them enlarged
// beyond it.
function setTiles(url, attributionText, maxNativeZoom) {
  if (url === tileUrl && attributionText === tileAttribution) return;
  if (tiles) map.removeLayer(tiles);
  tileUrl = url;
  tileAttribution = attributionText;
  const options = {maxZoom: 19, attribution: escapeHtml(attributionText)};
  if (Number.isInteger(maxNativeZoom)) options.maxNativeZoom = Math.min(maxNativeZoom, 19);
  tiles = L.tileLayer(url, options);
  tiles.on('tileerror', () => showTilesUnavailable(true));
  tiles.on('tileload', () => showTilesUnavailable(false));
  tiles.addTo(map);
}

function switchLine(parent, changed) {
  const label = L.DomUtil.create('label', '', parent);
  const box = document.createElement('input');
  box.type = 'checkbox';
  const text = document.createElement('span');
  label.append(box, ' ', text);
  box.addEventListener('change', () => changed(box.checked));
  return {box, text};
}

// Whether the other marks show, and whether they are those of every category.
const OthersSwitch = L.Control.extend({
  onAdd() {
    const panel = L.DomUtil.create('div', 'others-switch');
    L.DomEvent.disableClickPropagation(panel);
    const others = switchLine(panel, (shown) => {
      showOthers(shown);
      if (bridge) bridge.setShowOthers(shown);
    });
    this.box = others.box;
    this.text = others.text;
    this.all = switchLine(panel, (all) => { if (bridge) bridge.setAllCategories(all); });
    const buttons = L.DomUtil.create('div', 'zoom-buttons', panel);
    this.toSelection = L.DomUtil.create('button', '', buttons);
    this.toSelection.type = 'button';
    this.toSelection.addEventListener('click', zoomToSelection);
    this.toCategory = L.DomUtil.create('button', '', buttons);
    this.toCategory.type = 'button';
    this.toCategory.addEventListener('click', () => { if (bridge) bridge.zoomToCategory(); });
    return panel;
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

function iconOf(icon) {
  const size = [icon.width, icon.height];
  return L.icon({
    iconUrl: 'icons/' + encodeURIComponent(icon.name),
    iconSize: size,
    iconAnchor: [size[0] / 2, size[1] / 2],
  });
}

function pairs(flat) {
  const points = [];
  for (let i = 0; i + 1 < flat.length; i += 2) points.push([flat[i], flat[i + 1]]);
  return points;
}

// A mark of the feed where it stands alone: a point with its icon (a dot without one), a line
// or a polygon in its colours.
// A selected mark gets a ring (a point) or a wide outline in the selection's colour.
const kSelected = '#ff7800';

function feedLayer(mark) {
  const [id, kind, name, icon, flat] = mark;
  const selected = selection.has(id);
  let layer;
  if (kind === 'point') {
    const at = [flat[0], flat[1]];
    const image = feed.icons.get(icon);
    if (selected) {
      others.addLayer(L.circleMarker(at, {
        renderer: othersRenderer, radius: 11, weight: 3, color: kSelected, fill: false,
        interactive: false,
      }));
    }
    const dot = L.divIcon({className: selected ? 'dot selected' : 'dot', iconSize: [10, 10]});
    layer = L.marker(at, {icon: image ? iconOf(image) : dot, keyboard: false, draggable: true,
                          selected});
    movesPoint(layer, id);
  } else {
    const style = {renderer: othersRenderer, weight: selected ? 4 : 2, selected};
    if (mark[5] !== null) Object.assign(style, {color: mark[5], opacity: mark[6]});
    if (mark[7] !== null) Object.assign(style, {fillColor: mark[7], fillOpacity: mark[8]});
    if (selected) Object.assign(style, {color: kSelected, opacity: 1});
    layer = kind === 'line' ? L.polyline(pairs(flat), style) : L.polygon(pairs(flat), style);
  }
  layer.bindTooltip(textElement('span', name));
  layer.on('click', () => { if (bridge) bridge.selectMark(id); });
  return layer;
}

// A cluster shows how many marks it holds; a click zooms to where it comes apart.
function clusterLayer(index, feature) {
  const [lon, lat] = feature.geometry.coordinates;
  const count = feature.properties.point_count;
  const size = count < 100 ? 30 : count < 10000 ? 38 : 46;
  const layer = L.marker([lat, lon], {
    icon: L.divIcon({html: textElement('span', String(count)), className: 'cluster',
                     iconSize: [size, size]}),
    keyboard: false,
    count,
  });
  layer.on('click', () => {
    const zoom = index.getClusterExpansionZoom(feature.properties.cluster_id);
    map.setView([lat, lon], Math.min(zoom, map.getMaxZoom()));
  });
  return layer;
}

// Dropped elsewhere, a point mark moves there; the window answers with the mark as it is then.
function movesPoint(layer, id) {
  layer.on('dragend', () => {
    const at = layer.getLatLng();
    if (bridge) bridge.movePoint(id, 0, at.lat, at.lng);
  });
}

function drawOthers() {
  others.clearLayers();
  if (!clusters || !map._loaded) return;
  const bounds = map.getBounds().pad(0.25);
  const wide = bounds.getEast() - bounds.getWest() >= 360;
  const box = [wide ? -180 : L.Util.wrapNum(bounds.getWest(), [-180, 180], true),
               Math.max(bounds.getSouth(), -90),
               wide ? 180 : L.Util.wrapNum(bounds.getEast(), [-180, 180], true),
               Math.min(bounds.getNorth(), 90)];
  const index = clusters;
  for (const feature of index.getClusters(box, Math.round(map.getZoom()))) {
    if (feature.properties.cluster === true) {
      others.addLayer(clusterLayer(index, feature));
    } else if (feature.properties[0] !== currentId) {
      others.addLayer(feedLayer(feature.properties));
    }
  }
}

// Shows the fed marks (all, or those with the ids given); false when there are none.
function fitToMarks(ids) {
  let south = 90, west = 180, north = -90, east = -180;
  const extend = (mark) => {
    const flat = mark[4];
    for (let i = 0; i + 1 < flat.length; i += 2) {
      south = Math.min(south, flat[i]); north = Math.max(north, flat[i]);
      west = Math.min(west, flat[i + 1]); east = Math.max(east, flat[i + 1]);
    }
  };
  if (ids) {
    for (const id of ids) {
      const feature = feed.marks.get(id);
      if (feature) extend(feature.properties);
    }
  } else {
    for (const feature of feed.marks.values()) extend(feature.properties);
  }
  if (south > north) return false;
  map.fitBounds([[south, west], [north, east]], {padding: [24, 24], maxZoom: 17});
  return true;
}

function zoomToSelection() {
  fitToMarks(selection);
}

function showSelection(json) {
  selection = new Set(JSON.parse(json));
  drawOthers();
}

// Shift and a drag: the fed marks whose first point lies in the box become the selection.
function startBox(event) {
  if (!event.shiftKey || event.button !== 0 || !map._loaded) return;
  event.preventDefault();
  event.stopPropagation();
  const origin = map.mouseEventToLatLng(event);
  const box = L.rectangle(L.latLngBounds(origin, origin), {
    color: kSelected, weight: 1, fillOpacity: 0.1, interactive: false,
  }).addTo(map);
  const move = (e) => box.setBounds(L.latLngBounds(origin, map.mouseEventToLatLng(e)));
  const end = (e) => {
    document.removeEventListener('mousemove', move, true);
    document.removeEventListener('mouseup', end, true);
    const bounds = L.latLngBounds(origin, map.mouseEventToLatLng(e));
    map.removeLayer(box);
    const ids = [];
    for (const feature of feed.marks.values()) {
      const [lon, lat] = feature.geometry.coordinates;
      if (bounds.contains([lat, lon])) ids.push(feature.properties[0]);
    }
    if (bridge) bridge.selectMarks(JSON.stringify(ids));
  };
  document.addEventListener('mousemove', move, true);
  document.addEventListener('mouseup', end, true);
}
map.getContainer().addEventListener('mousedown', startBox, true);

// The lasso, once its button is pressed: the fed marks whose first point lies inside the
// drawn outline become the selection.
const lasso = L.lasso(map, {polygon: {color: kSelected, weight: 2}});
const LassoButton = L.Control.extend({
  onAdd() {
    const button = L.DomUtil.create('button', 'lasso-button');
    button.type = 'button';
    L.DomEvent.disableClickPropagation(button);
    button.addEventListener('click', () => lasso.toggle());
    return button;
  },
});
const lassoButton = new LassoButton({position: 'topleft'}).addTo(map);
map.on('lasso.enabled lasso.disabled', () => {
  lassoButton.getContainer().classList.toggle('active', lasso.enabled());
});
map.on('lasso.finished', (e) => {
  const outline = e.latLngs;
  if (outline.length < 3) return;
  const bounds = L.latLngBounds(outline);
  const ids = [];
  for (const feature of feed.marks.values()) {
    const [lon, lat] = feature.geometry.coordinates;
    const at = L.latLng(lat, lon);
    if (bounds.contains(at) && L.Polygon.prototype.isInLatLngs(at, outline)) {
      ids.push(feature.properties[0]);
    }
  }
  if (bridge) bridge.selectMarks(JSON.stringify(ids));
});

function rebuild() {
  rebuildTimer = null;
  const started = performance.now();
  clusters = new Supercluster({radius: 60, maxZoom: 14, minPoints: 2});
  const features = Array.from(feed.marks.values());
  clusters.load(features);
  feed.clustered = features.length;
  lastRebuild = performance.now();
  rebuildCost = lastRebuild - started;
  if (shownKey === null && currentId === null && feed.done && fitToMarks()) shownKey = '';
  drawOthers();
}

function scheduleRebuild() {
  if (feed.done) {
    clearTimeout(rebuildTimer);
    rebuildTimer = setTimeout(rebuild, 0);
  } else if (rebuildTimer === null) {
    const interval = Math.max(kRebuildInterval, 4 * rebuildCost);
    const wait = Math.max(0, interval - (performance.now() - lastRebuild));
    rebuildTimer = setTimeout(rebuild, wait);
  }
}

function applyFeed(json) {
  const chunk = JSON.parse(json);
  if (chunk.reset) {
    feed.marks.clear();
    feed.resets += 1;
  }
  for (const [index, name, width, height] of chunk.icons) {
    feed.icons.set(index, {name, width, height});
  }
  for (const id of chunk.removed) feed.marks.delete(id);
  for (const mark of chunk.marks) {
    // The mark is the feature's properties: what the clustering gives back for a lone mark.
    feed.marks.set(mark[0], {
      type: 'Feature',
      geometry: {type: 'Point', coordinates: [mark[4][1], mark[4][0]]},
      properties: mark,
    });
  }
  feed.received += chunk.marks.length;
  feed.chunks += 1;
  feed.done = chunk.done;
  scheduleRebuild();
}

function markLayer(mark) {
  if (mark.kind === 'point') {
    const options = {keyboard: false, draggable: true};
    if (mark.icon) options.icon = iconOf(mark.icon);
    const layer = L.marker(mark.points[0], options);
    movesPoint(layer, mark.id);
    return layer;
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

// The current line or polygon is reshaped by dragging its vertices (a polygon's closing point
// goes with its first), a vertex added by dragging the handle halfway along a side, and one
// removed from its context menu or, picked by a click, with Delete; the shape follows the drag,
// the window gets the drop and answers with the mark as it is then.
let pickedVertex = null;  // {id, index} of the vertex picked by a click
let addedVertex = null;  // the vertex a side's handle has just made, till it is dropped

function editMark(mark, layer) {
  if (mark.kind !== 'line' && mark.kind !== 'polygon') return;
  layer.options.markId = mark.id;
  layer.enableEdit(map);
  if (pickedVertex && pickedVertex.id === mark.id) showPickedVertex(layer);
}

function showPickedVertex(layer) {
  for (const handle of layer.editor.editLayer.getLayers()) {
    if (!(handle instanceof L.Editable.VertexMarker) || !handle._icon) continue;
    const picked = pickedVertex !== null && handle.getIndex() === pickedVertex.index;
    handle._icon.classList.toggle('picked', picked);
  }
}

function removePoint(id, index) {
  pickedVertex = null;
  if (bridge) bridge.removePoint(id, index);
}

function sendAddedVertex() {
  const vertex = addedVertex;
  addedVertex = null;
  const at = vertex.getLatLng();
  const id = vertex.editor.feature.options.markId;
  if (bridge) bridge.insertPoint(id, vertex.getIndex(), at.lat, at.lng);
}

const edited = (e) => e.layer.options.markId !== undefined && e.layer !== drawing;
map.on('editable:vertex:new', (e) => {
  if (edited(e)) addedVertex = e.vertex;
});
map.on('editable:vertex:dragend', (e) => {
  if (!edited(e)) return;
  if (e.vertex === addedVertex) {
    sendAddedVertex();
    return;
  }
  const at = e.vertex.getLatLng();
  if (bridge) bridge.movePoint(e.layer.options.markId, e.vertex.getIndex(), at.lat, at.lng);
});
// A side's handle pressed and let go without a drag has made its vertex all the same; the
// vertex's own drop comes first when there is one.
document.addEventListener('mouseup', () => {
  if (addedVertex) setTimeout(() => { if (addedVertex) sendAddedVertex(); }, 0);
});
// A click picks a vertex rather than removing it.
map.on('editable:vertex:rawclick', (e) => {
  if (!edited(e)) return;
  e.cancel();
  pickedVertex = {id: e.layer.options.markId, index: e.vertex.getIndex()};
  showPickedVertex(e.layer);
});
map.on('editable:vertex:contextmenu', (e) => {
  if (!edited(e)) return;
  L.DomEvent.stop(e);
  const id = e.layer.options.markId;
  const index = e.vertex.getIndex();
  showMenu(e.originalEvent, [[texts.removePoint, () => removePoint(id, index)]]);
});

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
  othersSwitch.all.text.textContent = texts.allCategories;
  othersSwitch.all.box.checked = view.allCategories;
  othersSwitch.toSelection.textContent = texts.zoomToSelection;
  othersSwitch.toCategory.textContent = texts.zoomToCategory;
  lassoButton.getContainer().textContent = texts.lasso;
  showTilesUnavailable(tilesUnavailable);
  setTiles(view.tiles.url, view.tiles.attribution, view.tiles.maxNativeZoom);
  showOthers(view.showOthers);
  current.clearLayers();
  const mark = view.current;
  const id = mark && mark.points.length > 0 ? mark.id : null;
  const redraw = id !== currentId;
  currentId = id;
  document.getElementById('caption').textContent = mark ? mark.name : '';
  if (!mark || mark.points.length === 0) {
    showMessage(mark ? texts.noPoints : texts.noMark);
    if (shownKey === null && feed.done && fitToMarks()) shownKey = '';
    if (redraw) drawOthers();
    return;
  }
  showMessage('');
  const layer = markLayer(mark);
  if (mark.description) layer.bindTooltip(textElement('div', mark.description));
  current.addLayer(layer);
  const key = JSON.stringify([mark.id, mark.points]);
  if (key !== shownKey && !inView(mark, layer)) fit(mark, layer);
  shownKey = key;
  if (pickedVertex && pickedVertex.id !== mark.id) pickedVertex = null;
  editMark(mark, layer);
  if (redraw) drawOthers();
}

// Right-click on the map: a new point there, or a line or polygon drawn from there by clicks,
// finished by a double-click (a click on its last point), a click on its first point or Enter,
// given up with Esc.
const menu = L.DomUtil.create('div', 'map-menu', document.body);
menu.hidden = true;  // outside the map: its clicks never reach the map
let drawing = null;  // the line or polygon being drawn

function closeMenu() {
  menu.hidden = true;
  menu.replaceChildren();
}

function startDrawing(kind, at) {
  const style = {color: kSelected, weight: 2, dashArray: '4 4'};
  drawing = kind === 'line' ? map.editTools.startPolyline(at, style)
                            : map.editTools.startPolygon(at, style);
  map.doubleClickZoom.disable();
}

function sendMark(points) {
  const flat = [];
  for (const p of points) flat.push(p.lat, p.lng);
  if (bridge) bridge.addMark(JSON.stringify(flat));
}

map.on('editable:drawing:commit', (e) => {
  if (e.layer !== drawing) return;
  const polygon = drawing instanceof L.Polygon;
  const drawn = polygon ? drawing.getLatLngs()[0] : drawing.getLatLngs();
  const points = drawn.filter((p, i) => i === 0 || !p.equals(drawn[i - 1]));
  if (points.length < (polygon ? 3 : 2)) return;
  if (polygon) points.push(points[0]);
  sendMark(points);
});
map.on('editable:drawing:end', (e) => {
  if (e.layer !== drawing) return;
  const done = drawing;
  drawing = null;
  // After the library is through with it, and after the double-click's own events.
  setTimeout(() => {
    done.disableEdit();
    map.editTools.featuresLayer.removeLayer(done);
    map.doubleClickZoom.enable();
  }, 0);
});

// items: [text, what it does] each.
function showMenu(event, items) {
  closeMenu();
  for (const [text, act] of items) {
    const item = L.DomUtil.create('button', '', menu);
    item.type = 'button';
    item.textContent = text;
    item.addEventListener('click', () => { closeMenu(); act(); });
  }
  menu.style.left = event.clientX + 'px';
  menu.style.top = event.clientY + 'px';
  menu.hidden = false;
}

map.on('contextmenu', (e) => {
  if (drawing) return;
  const at = e.latlng;
  showMenu(e.originalEvent, [
    [texts.newPoint, () => sendMark([at])],
    [texts.newLine, () => startDrawing('line', at)],
    [texts.newPolygon, () => startDrawing('polygon', at)],
  ]);
});
map.on('click', closeMenu);
map.on('dblclick', () => { if (drawing) map.editTools.commitDrawing(); });
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') {
    closeMenu();
    if (drawing) map.editTools.stopDrawing();
    if (lasso.enabled()) lasso.disable();
  } else if (e.key === 'Enter' && drawing) {
    map.editTools.commitDrawing();
  } else if (e.key === 'Delete' && pickedVertex && !drawing) {
    removePoint(pickedVertex.id, pickedVertex.index);
  }
});

map.on('moveend', drawOthers);
// What the map shows, for a find of the marks in it.
map.on('moveend', () => {
  if (!bridge) return;
  const b = map.getBounds();
  bridge.viewMoved(b.getWest(), b.getSouth(), b.getEast(), b.getNorth());
});

// What other scripts of the page do once the channel is up, with its bridge.
const bridgeListeners = [];

new QWebChannel(qt.webChannelTransport, (channel) => {
  bridge = channel.objects.bridge;
  for (const listen of bridgeListeners) listen(bridge);
  bridge.viewChanged.connect(render);
  bridge.marksFed.connect(applyFeed);
  bridge.selectionChanged.connect(showSelection);
  bridge.fitBounds.connect((json) => map.fitBounds(JSON.parse(json), {padding: [24, 24], maxZoom: 17}));
  render(bridge.view);
  bridge.pageReady();
});
