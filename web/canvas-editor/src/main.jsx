import React from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import {
  Excalidraw,
  CaptureUpdateAction,
  restore,
  serializeAsJSON,
  getSceneVersion,
  getCommonBounds,
  convertToExcalidrawElements,
  exportToCanvas,
  loadElementFonts,
} from "@excalidraw/excalidraw";
import "@excalidraw/excalidraw/index.css";

// Messages go to the program as JSON text, so that member order survives the bridge.
const post = (message) => {
  const handler = window.webkit?.messageHandlers?.orvaneCanvasHost;
  if (handler) handler.postMessage(typeof message === "string" ? message : JSON.stringify(message));
};

const reportError = (error) => {
  const text = error && error.message ? error.message : String(error);
  post({ type: "error", message: text || "Unknown error" });
};

window.addEventListener("error", (event) => reportError(event.error || event.message));

// Until the page has drawn while shown, the program shows the theme's colour in its place: said
// once the frame after the next has begun, so a frame of the page has been handed on.
const reportPainted = () => {
  window.__vantoryWake?.();
  requestAnimationFrame(() => requestAnimationFrame(() => post({ type: "painted" })));
};
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible") reportPainted();
});
window.addEventListener("unhandledrejection", (event) => reportError(event.reason));

// The program asks the input method again when a text field takes or leaves the focus (typing a
// label with an input method needs it on; tool keys on the canvas need it off).
const isTextField = (node) => node instanceof HTMLElement && (node.isContentEditable || node.matches("textarea, input"));
for (const type of ["focusin", "focusout"]) {
  document.addEventListener(type, (event) => {
    if (isTextField(event.target)) post({ type: "textInput" });
  }, true);
}

// The scene's JSON text from the page text. A loop, not a mapping callback per byte: the text is
// megabytes.
const decodeInitialText = () => {
  const b64 = window.__ORVANE_INITIAL_B64__;
  if (typeof b64 !== "string" || b64.startsWith("__ORVANE_")) return null;
  const binary = atob(b64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return new TextDecoder("utf-8").decode(bytes);
};

const DEFAULT_SOURCE = "https://excalidraw.com";
const SAVE_DELAY_MS = 300;

// The scene the page was made with, read once the page has its scene script (start()).
let initialScene = null;
// The text the page was made with while the editor shows that drawing as it was loaded: the
// program hands the same drawing over again once the page is ready, which then only names it.
let initialText = null;
const readInitialScene = () => {
  try {
    initialText = decodeInitialText();
    initialScene = initialText === null ? null : JSON.parse(initialText);
  } catch (error) {
    reportError(new Error("Cannot read the initial scene: " + (error?.message || error)));
  }
  if (!initialScene || typeof initialScene !== "object" || Array.isArray(initialScene)) {
    initialText = null;
    initialScene = { type: "excalidraw", version: 2, source: DEFAULT_SOURCE, name: "", elements: [], appState: {}, files: {} };
  }
  sceneName = typeof initialScene.name === "string" ? initialScene.name : "";
  sceneSource = typeof initialScene.source === "string" && initialScene.source.trim() ? initialScene.source : DEFAULT_SOURCE;
};

// What the last received scene says about itself; posted scenes carry the same name and source.
let sceneName = "";
let sceneSource = DEFAULT_SOURCE;
let api = null;
let lastSignature = null;
let saveTimer = null;
// The drawing the program says this page shows; unknown until it hands one over with openScene.
let canvasId = null;
// The JSON text of the scene the editor holds, as last received or posted; null once the user
// has changed it since.
let currentText = null;

// Drawings shown before, by id, with the text they were last exchanged as. Coming back to one
// whose text is unchanged reuses its elements, and with them the editor's drawing caches, instead
// of restoring and drawing it anew. A few, and only while they are small enough together.
const RECENT_MAX = 3;
const RECENT_MAX_ELEMENTS = 20000;
const recent = new Map();

const keepRecent = (id, entry) => {
  recent.delete(id);
  recent.set(id, entry);
  let total = 0;
  for (const kept of recent.values()) total += kept.restored.elements.length;
  for (const [key, kept] of recent) {
    if (recent.size <= RECENT_MAX && total <= RECENT_MAX_ELEMENTS) break;
    recent.delete(key);
    total -= kept.restored.elements.length;
  }
};

const signatureOf = (elements, appState, files) =>
  JSON.stringify([
    getSceneVersion(elements),
    elements.length,
    Object.keys(files || {}).sort(),
    appState.viewBackgroundColor ?? null,
    appState.gridSize ?? null,
  ]);

// The scene in the stored format: the editor's own export with "name" right after "source".
const exportScene = (elements, appState, files) => {
  const exported = JSON.parse(serializeAsJSON(elements, appState, files, "local"));
  const scene = { type: exported.type, version: exported.version, source: sceneSource, name: sceneName };
  for (const [key, value] of Object.entries(exported)) {
    if (!(key in scene)) scene[key] = value;
  }
  return scene;
};

const restoredData = (scene) => {
  const restored = restore(
    { elements: Array.isArray(scene.elements) ? scene.elements : [], appState: scene.appState || {}, files: scene.files || {} },
    null,
    null,
  );
  return restored;
};

// The pending edit as a message, or null when the page holds nothing unsaved.
const takePendingChange = () => {
  settleOpen();
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = null;
  if (!api) return null;
  const elements = api.getSceneElementsIncludingDeleted();
  const appState = api.getAppState();
  const files = api.getFiles();
  const signature = signatureOf(elements, appState, files);
  if (signature === lastSignature) return null;
  lastSignature = signature;
  // Built as text around the scene's own text, which is kept to know the drawing by later.
  currentText = JSON.stringify(exportScene(elements, appState, files));
  return `{"type":"sceneChanged","scene":${currentText}${canvasId !== null ? `,"canvasId":${JSON.stringify(canvasId)}` : ""}}`;
};

const flushSave = () => {
  const message = takePendingChange();
  if (message) post(message);
};

const onChange = (elements, appState, files) => {
  if (!api) return;
  if (signatureOf(elements, appState, files) === lastSignature) return;
  currentText = null;
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = setTimeout(flushSave, SAVE_DELAY_MS);
};

const parseScene = (jsonText) => {
  const scene = JSON.parse(jsonText);
  if (!scene || typeof scene !== "object" || Array.isArray(scene)) throw new Error("The scene is not an object.");
  return scene;
};

// Puts a restored drawing and its background into the editor, outside the user's undo steps.
const putRestored = (restored, appState) => {
  const files = Object.values(restored.files || {});
  if (files.length) api.addFiles(files);
  api.updateScene({
    elements: restored.elements,
    appState: {
      viewBackgroundColor: restored.appState.viewBackgroundColor,
      gridSize: restored.appState.gridSize,
      ...appState,
    },
    captureUpdate: CaptureUpdateAction.NEVER,
  });
};

const putScene = (scene, appState) => {
  const restored = restoredData(scene);
  putRestored(restored, appState);
  return restored;
};

// The bounds of the elements together, as the editor has them. An unturned box, which most are,
// is read off directly: the editor's own way works out every element's corners, which for a
// large drawing comes to a good part of opening it, before anything is on the screen.
const commonBounds = (elements) => {
  let x1 = Infinity;
  let y1 = Infinity;
  let x2 = -Infinity;
  let y2 = -Infinity;
  let byId = null;
  const others = [];
  for (const element of elements) {
    // A label on an arrow is placed by the arrow.
    const onArrow = element.type === "text" && element.containerId &&
      (byId ??= new Map(elements.map((each) => [each.id, each]))).get(element.containerId)?.type === "arrow";
    if (element.angle || !BOX_TYPES.has(element.type) || onArrow) {
      others.push(element);
      continue;
    }
    x1 = Math.min(x1, element.x, element.x + element.width);
    y1 = Math.min(y1, element.y, element.y + element.height);
    x2 = Math.max(x2, element.x, element.x + element.width);
    y2 = Math.max(y2, element.y, element.y + element.height);
  }
  if (others.length) {
    const [a1, b1, a2, b2] = getCommonBounds(others, byId ?? new Map(elements.map((each) => [each.id, each])));
    x1 = Math.min(x1, a1);
    y1 = Math.min(y1, b1);
    x2 = Math.max(x2, a2);
    y2 = Math.max(y2, b2);
  }
  return [x1, y1, x2, y2];
};

// The scroll that centres the drawing in an editor of that size and zoom; none for a blank one.
const centredScrollIn = (elements, width, height, zoom) => {
  const shown = elements.filter((element) => !element.isDeleted);
  if (!shown.length) return {};
  const [x1, y1, x2, y2] = commonBounds(shown);
  return { scrollX: width / 2 / zoom.value - (x1 + x2) / 2, scrollY: height / 2 / zoom.value - (y1 + y2) / 2 };
};

// The same in the editor at its current size and zoom.
const centredScroll = (elements) => {
  const { width, height, zoom } = api.getAppState();
  return centredScrollIn(elements, width, height, zoom);
};

const rememberSaved = () => {
  lastSignature = signatureOf(api.getSceneElementsIncludingDeleted(), api.getAppState(), api.getFiles());
};

const setScene = (jsonText) => {
  window.__vantoryWake?.();
  settleOpen();
  initialText = null;
  const scene = parseScene(jsonText);
  if (typeof scene.name === "string") sceneName = scene.name;
  if (typeof scene.source === "string" && scene.source.trim()) sceneSource = scene.source;
  if (!api) return;
  // Scroll and zoom stay the user's; only the drawing and its background change.
  putScene(scene, {});
  rememberSaved();
  currentText = jsonText;
};

// Drawings the program expects to be opened next (the pointer rests on a tile, the list shows
// them), read and restored ahead, so that opening one is left with putting it on screen. The
// program says which to keep; opening one takes it out.
const prepared = new Map();

const prepareScene = (id, jsonText, keep) => {
  if (Array.isArray(keep)) {
    for (const key of [...prepared.keys()]) {
      if (key === id || keep.includes(key)) continue;
      if (prepared.get(key).restored) leaveAhead(prepared.get(key).restored);
      prepared.delete(key);
    }
  }
  // The text is kept in any case: the program then opens the drawing without sending it again.
  // One shown lately and unchanged since is taken up as it is kept; one that cannot be read is
  // read again when it is opened, which reports why.
  const entry = { id, text: jsonText, restored: null };
  if (prepared.get(id)?.restored) leaveAhead(prepared.get(id).restored);
  prepared.delete(id);
  prepared.set(id, entry);
  if (recent.get(id)?.text === jsonText) return;
  try {
    const scene = parseScene(jsonText);
    entry.name = typeof scene.name === "string" ? scene.name : "";
    entry.source = typeof scene.source === "string" && scene.source.trim() ? scene.source : DEFAULT_SOURCE;
    entry.restored = restoredData(scene);
  } catch {
    entry.restored = null;
  }
  if (!entry.restored) return;
  // Its first frame first, in a task of its own (an opening already on its way comes before it),
  // then the hidden editor draws it: a click right after the pointer came to rest finds the frame
  // painted or on its way. With the frame there, the hidden editor waits a little: the click the
  // rest announced most often comes then, and would wait for a step of its drawing.
  setTimeout(() => {
    if (prepared.get(id) !== entry) return;
    if (api) entry.frame = paintFirstFrame(entry.restored);
    const after = () => prepared.get(id) === entry && drawAhead(entry.restored);
    const later = () => setTimeout(after, AHEAD_DRAW_AFTER_FRAME_MS);
    if (entry.frame) entry.frame.canvas.then(later, after);
    else after();
  }, 0);
};

const isPrepared = (restored) => [...prepared.values()].some((entry) => entry.restored === restored);

// A second editor, never shown, draws a drawing read ahead as the shown one would open it: at its
// size and zoom, centred. The editor keeps what it drew for each element (the element objects are
// the keys), so opening that drawing is then mostly copying those pieces to the screen instead of
// drawing its elements one by one. It starts with the first drawing read ahead.
let aheadApi = null;
let aheadBox = null;
// How long after "ready" the hidden editor is made, once the page idles (or at most that wait).
const AHEAD_MAKE_AFTER_MS = 1000;
const AHEAD_MAKE_WAIT_MS = 5000;
// How long after a drawing's first frame was painted ahead the hidden editor starts drawing it.
const AHEAD_DRAW_AFTER_FRAME_MS = 300;
let aheadWaiting = null;
// The drawing the hidden editor holds.
let aheadShows = null;

const startAhead = () => {
  if (aheadBox) return;
  aheadBox = document.createElement("div");
  aheadBox.setAttribute("aria-hidden", "true");
  aheadBox.inert = true;
  aheadBox.style.cssText = "position:fixed;left:0;top:0;width:100%;height:100%;visibility:hidden;pointer-events:none;z-index:-1;contain:strict";
  document.body.appendChild(aheadBox);
  createRoot(aheadBox).render(
    <Excalidraw
      langCode="zh-CN"
      excalidrawAPI={(instance) => {
        if (aheadApi || !instance) return;
        aheadApi = instance;
        const waiting = aheadWaiting;
        aheadWaiting = null;
        // Unless it was opened or dropped meanwhile.
        if (waiting) setTimeout(() => isPrepared(waiting) && drawAhead(waiting), 0);
      }}
    />,
  );
};

// Drawn a few visible elements at a time, so that the page answers between the steps: a drawing
// opened meanwhile waits for one step at most and reuses what was drawn so far. Only the elements
// the shown editor would draw on opening are drawn; a container's label goes along with it.
const AHEAD_STEP_ELEMENTS = 40;
let aheadRun = 0;
// How many of a drawing's visible elements the hidden editor has still to draw.
const aheadLeft = new WeakMap();

// An element's bounds; read off its box when it is an unturned box, which most are.
const BOX_TYPES = new Set(["rectangle", "ellipse", "diamond", "text", "image", "frame", "magicframe", "embeddable", "iframe"]);
const boundsOf = (element) =>
  !element.angle && BOX_TYPES.has(element.type)
    ? [element.x, element.y, element.x + element.width, element.y + element.height]
    : getCommonBounds([element]);

const visibleWhenOpened = (elements, scroll, width, height, zoom) => {
  if (scroll.scrollX === undefined) return [];
  const left = -scroll.scrollX;
  const top = -scroll.scrollY;
  const right = left + width / zoom;
  const bottom = top + height / zoom;
  const byId = new Map(elements.map((element) => [element.id, element]));
  const out = [];
  for (const element of elements) {
    if (element.isDeleted || (element.type === "text" && element.containerId && byId.has(element.containerId))) continue;
    const [x1, y1, x2, y2] = boundsOf(element);
    if (x2 < left || x1 > right || y2 < top || y1 > bottom) continue;
    out.push(element);
    for (const bound of element.boundElements || []) {
      const label = bound.type === "text" ? byId.get(bound.id) : null;
      if (label && !label.isDeleted) out.push(label);
    }
  }
  return out;
};

const drawAhead = (restored) => {
  if (!api) return;
  if (!aheadApi) {
    aheadWaiting = restored;
    startAhead();
    return;
  }
  const { width, height, zoom, theme } = api.getAppState();
  aheadBox.style.width = `${width}px`;
  aheadBox.style.height = `${height}px`;
  aheadShows = restored;
  const run = ++aheadRun;
  const scroll = centredScroll(restored.elements);
  const shown = visibleWhenOpened(restored.elements, scroll, width, height, zoom.value);
  aheadLeft.set(restored, shown.length);
  aheadApi.updateScene({
    elements: [],
    appState: { width, height, zoom, theme, viewBackgroundColor: restored.appState.viewBackgroundColor, ...scroll },
  });
  const step = (from) => {
    if (run !== aheadRun || aheadShows !== restored || from >= shown.length) return;
    let to = Math.min(from + AHEAD_STEP_ELEMENTS, shown.length);
    // A label stays with its container: drawn apart, the container would be drawn again.
    while (to < shown.length && shown[to].type === "text" && shown[to].containerId) ++to;
    // Drawn now: left to React, the next step could replace the slice before it was drawn.
    flushSync(() => aheadApi.updateScene({ elements: shown.slice(from, to) }));
    aheadLeft.set(restored, shown.length - to);
    // Drawn far enough to open from what the editor drew: its first frame is not needed.
    if (shown.length - to < FIRST_FRAME_MIN_ELEMENTS) {
      for (const entry of prepared.values()) if (entry.restored === restored) entry.frame = null;
    }
    setTimeout(() => step(to), 0);
  };
  step(0);
};

// A drawing read ahead leaves the hidden editor as the shown one takes its elements, so that
// one scene alone holds them.
const leaveAhead = (restored) => {
  if (aheadWaiting === restored) aheadWaiting = null;
  if (aheadApi && aheadShows === restored) {
    aheadShows = null;
    aheadApi.updateScene({ elements: [] });
  }
};

// Shows another drawing in the same editor: what is pending for the current one is posted
// first, and the new one starts with its own view and an empty undo history. An empty text
// stands for the drawing read ahead with that id.
const openScene = (id, jsonText) => {
  window.__vantoryWake?.();
  // Untouched since it was loaded: the elements the editor drew from the page text are the ones
  // this text would give.
  const loaded = initialText;
  initialText = null;
  const holdsLoaded = api && canvasId === null && loaded !== null &&
    (jsonText === loaded || (jsonText === "" && !prepared.has(id))) && !pendingOpen &&
    signatureOf(api.getSceneElementsIncludingDeleted(), api.getAppState(), api.getFiles()) === lastSignature;
  // A drawing still waiting for the editor to take it is left as it was read: the editor never
  // held it, so nothing in it changed.
  const passed = pendingOpen;
  pendingOpen = null;
  passed?.abandon();
  flushSave();
  if (passed && canvasId !== null) {
    keepRecent(canvasId, passed.kept);
  } else if (api && canvasId !== null && currentText !== null) {
    const appState = api.getAppState();
    keepRecent(canvasId, {
      text: currentText,
      name: sceneName,
      source: sceneSource,
      restored: {
        elements: api.getSceneElementsIncludingDeleted(),
        appState: { viewBackgroundColor: appState.viewBackgroundColor, gridSize: appState.gridSize },
        files: api.getFiles(),
      },
    });
  }
  const nextId = typeof id === "string" ? id : null;
  const ahead = nextId !== null ? prepared.get(nextId) : undefined;
  prepared.delete(nextId);
  if (jsonText === "") {
    // The page's own drawing, named once the page is ready, is not sent again either.
    if (!ahead && loaded !== null && canvasId === null) jsonText = loaded;
    else if (!ahead || ahead.id !== nextId) throw new Error("No drawing was prepared for " + id + ".");
    else jsonText = ahead.text;
  }
  if (holdsLoaded) {
    if (ahead?.restored) leaveAhead(ahead.restored);
    canvasId = nextId;
    const appState = api.getAppState();
    putOpened({
      elements: api.getSceneElementsIncludingDeleted(),
      appState: { viewBackgroundColor: appState.viewBackgroundColor, gridSize: appState.gridSize },
      files: api.getFiles(),
    }, jsonText, false, true);
    return;
  }
  const kept = nextId !== null ? recent.get(nextId) : undefined;
  if (api && kept && kept.text === jsonText) {
    recent.delete(nextId);
    canvasId = nextId;
    sceneName = kept.name;
    sceneSource = kept.source;
    putOpened(kept.restored, jsonText, kept.drawn === false);
    return;
  }
  if (ahead?.restored) leaveAhead(ahead.restored);
  if (api && ahead?.restored && ahead.id === nextId && ahead.text === jsonText) {
    canvasId = nextId;
    sceneName = ahead.name;
    sceneSource = ahead.source;
    // Not drawn ahead far yet, it is opened as one just read, with its first frame if painted.
    putOpened(ahead.restored, jsonText, (aheadLeft.get(ahead.restored) ?? Infinity) >= FIRST_FRAME_MIN_ELEMENTS, false,
      ahead.frame);
    return;
  }
  const scene = parseScene(jsonText);
  canvasId = nextId;
  sceneName = typeof scene.name === "string" ? scene.name : "";
  sceneSource = typeof scene.source === "string" && scene.source.trim() ? scene.source : DEFAULT_SOURCE;
  if (!api) return;
  putOpened(restoredData(scene), jsonText, true);
};

// The drawing opened starts with no undo steps (its undo buttons follow: see patches/).
const clearHistory = () => api.history.clear();

const afterNextFrame = (then) => requestAnimationFrame(() => requestAnimationFrame(then));

// A drawing opened with its elements not drawn before: the editor draws each visible one onto a
// canvas of its own first, which for hundreds of them takes a few hundred ms. Its first frame is
// drawn instead by the editor's export renderer, straight onto one canvas laid over the editor's,
// and the editor takes the drawing in the task after that frame, under it; the cover leaves once
// the editor has drawn. Input reaching the page before the editor took the drawing makes it take
// it there and then, so that the input acts on the drawing shown.
const FIRST_FRAME_MIN_ELEMENTS = 150;
let pendingOpen = null;

const settleOpen = () => {
  const pending = pendingOpen;
  pendingOpen = null;
  pending?.settle();
};

// A pointer only passing over the editor changes nothing in it and does not hurry it.
for (const type of ["pointerdown", "pointerup", "keydown", "wheel", "touchstart", "paste", "drop", "contextmenu", "copy", "cut"]) {
  window.addEventListener(type, settleOpen, { capture: true, passive: true });
}

// The editor's static canvas, over which a first frame is laid.
const staticCanvas = () => document.querySelector("#root canvas.excalidraw__canvas.static");

// What a first frame depends on besides the drawing: the editor's size, zoom and theme.
const frameKey = () => {
  const { width, height, zoom, theme } = api.getAppState();
  return `${width}x${height}@${zoom.value}*${window.devicePixelRatio || 1}/${theme}`;
};

// Draws the visible elements of a drawing as the editor would show them opened now (centred at
// its size and zoom) onto a canvas of their own. Null when that is not worth it (a small drawing)
// or not sure to match (frames, pictures).
const paintFirstFrame = (restored) => {
  const scroll = centredScroll(restored.elements);
  if (scroll.scrollX === undefined) return null;
  const { width, height, zoom } = api.getAppState();
  const shown = visibleWhenOpened(restored.elements, scroll, width, height, zoom.value);
  if (shown.length < FIRST_FRAME_MIN_ELEMENTS) return null;
  if (shown.some((element) => element.frameId || element.type === "frame" || element.type === "magicframe" ||
      element.type === "image" || element.type === "embeddable" || element.type === "iframe")) return null;
  const [x1, y1] = commonBounds(shown);
  const ratio = window.devicePixelRatio || 1;
  const scale = zoom.value * ratio;
  // Drawn as they are, not as copies, so that the editor finds the shapes made for them: in the
  // drawing's order, whose indices the renderer would otherwise rewrite in place.
  const visible = new Set(shown);
  const inOrder = restored.elements.filter((element) => visible.has(element));
  const asTheyAre = inOrder.every((element, i) => typeof element.index === "string" &&
    (i === 0 || inOrder[i - 1].index < element.index));
  const canvas = exportToCanvas({
    elements: asTheyAre ? inOrder : shown,
    elementsRestored: asTheyAre,
    // Drawn light: the editor's dark theme is a filter over all of its canvases, this one too.
    appState: { ...restored.appState, exportBackground: false, exportWithDarkMode: false, frameRendering: { enabled: false, name: false, outline: false, clip: false } },
    files: restored.files || {},
    exportPadding: 0,
    getDimensions: (w, h) => ({ width: Math.ceil(w * scale), height: Math.ceil(h * scale), scale }),
  }).then((drawn) => {
    drawn.style.cssText = `filter:none;position:absolute;left:${(x1 + scroll.scrollX) * zoom.value}px;top:${(y1 + scroll.scrollY) * zoom.value}px;width:${drawn.width / ratio}px;height:${drawn.height / ratio}px`;
    return drawn;
  });
  // Unheard of until it is used: a frame painted ahead may never be.
  canvas.catch(() => {});
  return { key: frameKey(), canvas };
};

// Lays the first frame of an opened drawing (`painted` ahead when it still fits the editor, else
// painted now) on a cover over the editor's static canvas. Null when there is none, or no canvas
// to cover yet.
const firstFrame = (restored, painted) => {
  const under = staticCanvas();
  if (!under) return null;
  const frame = painted && painted.key === frameKey() ? painted : paintFirstFrame(restored);
  if (!frame) return null;
  const { width, height, theme } = api.getAppState();
  const cover = document.createElement("div");
  cover.className = "vantory-first-frame";
  cover.setAttribute("aria-hidden", "true");
  // Stacked as the canvas it covers and put right after it: over it, under the editor's others.
  const stacked = getComputedStyle(under).zIndex;
  cover.style.cssText = `position:absolute;${stacked === "auto" ? "" : `z-index:${stacked};`}left:${under.offsetLeft}px;top:${under.offsetTop}px;width:${width}px;height:${height}px;overflow:hidden;pointer-events:none;contain:strict;background:${restored.appState.viewBackgroundColor || "#ffffff"}${theme === "dark" ? ";filter:var(--theme-filter)" : ""}`;
  let gone = false;
  const drawn = frame.canvas.then((canvas) => {
    if (gone) return false;
    cover.appendChild(canvas);
    under.after(cover);
    return true;
  });
  return {
    drawn,
    // The cover is not put up any more; the one up stays until removed.
    keepOut: () => {
      gone = true;
    },
    remove: () => {
      gone = true;
      cover.remove();
    },
  };
};

// Nothing selected, and scrolled to within half a screen pixel of `scroll`.
const showsAsOpened = (scroll) => {
  const { scrollX, scrollY, zoom, selectedElementIds, selectedGroupIds, editingGroupId } = api.getAppState();
  const near = (a, b) => b === undefined || Math.abs(a - b) * zoom.value < 0.5;
  return near(scrollX, scroll.scrollX) && near(scrollY, scroll.scrollY) && editingGroupId === null &&
    !Object.keys(selectedElementIds).length && !Object.keys(selectedGroupIds).length;
};

// Shows an opened drawing in one update (its elements, a clean selection and the scroll that
// centres it), with no undo into the last one and nothing unsaved; tells the program once it is
// on screen. A drawing just read (`fresh`), none of whose elements the editor drew yet, may get
// a first frame drawn ahead of the editor's. The editor's own drawing (`held`) is put again only
// when it is not shown as opened already: drawing it again would be the longest step of a first
// open.
const putOpened = (restored, jsonText, fresh = false, held = false, painted = null) => {
  const scroll = centredScroll(restored.elements);
  const put = () => {
    if (!held || !showsAsOpened(scroll)) {
      putRestored(restored, { selectedElementIds: {}, selectedGroupIds: {}, editingGroupId: null, ...scroll });
    }
    clearHistory();
    rememberSaved();
    untouchedSinceOpen = true;
  };
  currentText = jsonText;
  const opened = canvasId;
  // Said once the drawing is on screen (the frame after the next has been drawn). What the editor
  // recorded until then came with the opening (the last drawing's step still pending in its
  // store is one): nothing of it is the user's to undo here.
  const shown = () => {
    if (untouchedSinceOpen && canvasId === opened) clearHistory();
    post({ type: "sceneShown", canvasId: opened });
  };
  const cover = fresh ? firstFrame(restored, painted) : null;
  if (!cover) {
    put();
    afterNextFrame(shown);
    return;
  }
  let told = false;
  const tell = () => {
    if (!told) shown();
    told = true;
  };
  const pending = {
    settle: () => {
      if (pendingOpen === pending) pendingOpen = null;
      cover.keepOut();
      flushSync(put);
      afterNextFrame(() => {
        cover.remove();
        tell();
      });
    },
    abandon: cover.remove,
    // As the drawing is kept when another is opened before the editor took it.
    kept: { text: jsonText, name: sceneName, source: sceneSource, restored, drawn: false },
  };
  pendingOpen = pending;
  cover.drawn.then(
    (drawn) => {
      if (pendingOpen !== pending) return;
      if (!drawn) {
        pending.settle();
        return;
      }
      afterNextFrame(() => {
        if (pendingOpen !== pending) return;
        tell();
        // Two frames later, so that the covered frame is on the screen before the editor's own
        // drawing, a few hundred ms of this thread, competes with putting it there.
        afterNextFrame(() => setTimeout(() => pendingOpen === pending && pending.settle(), 0));
      });
    },
    // Without its first frame the drawing is shown as the editor draws it.
    () => pendingOpen === pending && pending.settle(),
  );
};

// The editor's area can change size before the user first touches the drawing: the page may
// start behind another view at a size of its own, and the program sizes it once shown. The editor
// notes a new size, but lays out for it (its full or its narrow layout) only at its next render,
// which may be the user's first click; it renders at once here. A drawing not touched since it
// was opened is centred again for the new size.
let untouchedSinceOpen = false;
for (const type of ["pointerdown", "wheel", "keydown", "touchstart"]) {
  window.addEventListener(type, () => { untouchedSinceOpen = false; }, { capture: true, passive: true });
}
let sizeSeen = null;
const followSize = () => {
  const { clientWidth: width, clientHeight: height } = document.documentElement;
  if (!api || !width || !height || (sizeSeen && sizeSeen.width === width && sizeSeen.height === height)) return;
  sizeSeen = { width, height };
  // After the editor's own observer has seen the size too.
  setTimeout(() => {
    if (!api) return;
    api.refresh();
    if (untouchedSinceOpen && !pendingOpen) {
      api.updateScene({ appState: centredScroll(api.getSceneElements()), captureUpdate: CaptureUpdateAction.NEVER });
    }
  }, 0);
};
new ResizeObserver(followSize).observe(document.documentElement);
window.addEventListener("resize", followSize);

window.OrvaneCanvasHost = {
  setScene,
  prepareScene,
  openScene,
  // The pending edit as message text, at once; null when nothing is pending. The program calls
  // it before the page is put to rest.
  flush: () => takePendingChange(),
  // The scene as it would be saved now.
  exportScene: () => (settleOpen(), api ? JSON.stringify(exportScene(api.getSceneElementsIncludingDeleted(), api.getAppState(), api.getFiles())) : null),
  // The editor's own interface, for tools that drive the page.
  get api() {
    settleOpen();
    return api;
  },
  convertToExcalidrawElements,
};

class ErrorBoundary extends React.Component {
  componentDidCatch(error) { reportError(error); }
  static getDerivedStateFromError() { return { failed: true }; }
  render() { return this.state?.failed ? null : this.props.children; }
}

// The editor starts once the page's scene script has run: the page loads this bundle first, so
// that a page started ahead of its text (while the program sends it) has the bundle evaluated by
// the time the drawing comes.
const start = () => {
  readInitialScene();
  const initial = restoredData(initialScene);
  // Shown as the program opens it once the page is ready (centred, nothing selected), so that the
  // opening then changes nothing on screen.
  {
    const { clientWidth: width, clientHeight: height } = document.documentElement;
    if (width && height) {
      Object.assign(initial.appState, { selectedElementIds: {}, selectedGroupIds: {}, editingGroupId: null },
        centredScrollIn(initial.elements, width, height, initial.appState.zoom));
    }
  }

  // The editor takes the drawing once its fonts are there: they load while the editor is made.
  loadElementFonts(initial.elements).catch(() => {});

  const App = () => (
    <ErrorBoundary>
      <Excalidraw
        langCode="zh-CN"
        initialData={{ elements: initial.elements, appState: initial.appState, files: initial.files }}
        excalidrawAPI={(instance) => {
          if (api || !instance) return;
          api = instance;
          // The editor reports its first state as a change; that is what was loaded, not an edit.
          const ready = () => setTimeout(() => {
            lastSignature = signatureOf(api.getSceneElementsIncludingDeleted(), api.getAppState(), api.getFiles());
            post({ type: "ready" });
            if (document.visibilityState === "visible") reportPainted();
            // Made while the page has nothing to do, not by the first drawing read ahead: that
            // comes as the pointer rests on a tile, just before a click opens it.
            setTimeout(() => requestIdleCallback(startAhead, { timeout: AHEAD_MAKE_WAIT_MS }), AHEAD_MAKE_AFTER_MS);
          }, 0);
          // Ready once the editor holds the drawing it was made with, which waits for its fonts.
          if (!instance.getAppState().isLoading) {
            ready();
          } else {
            const stop = instance.onChange(() => {
              stop();
              ready();
            });
          }
        }}
        onChange={onChange}
        handleKeyboardGlobally={true}
      />
    </ErrorBoundary>
  );

  createRoot(document.getElementById("root")).render(<App />);
};

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start, { once: true });
else start();
