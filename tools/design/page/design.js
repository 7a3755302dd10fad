// The design page: a form made from the description schema, a preview that
// the server draws with wmark for every change (the newest change wins), the
// renderer's layout, the description to copy, download or save.
"use strict";

const token = document.querySelector('meta[name="wmark-token"]').content;

function api(path, options = {}) {
  const headers = Object.assign({ "X-Wmark-Token": token }, options.headers || {});
  return fetch(path, Object.assign({}, options, { headers }));
}

// Where each field of the schema goes on the form, and how it is typed in.
// The names, ranges, defaults and hints come from the schema itself.
const groups = [
  { legend: "Text", fields: [{ name: "text", label: "Text", widget: "text" }] },
  {
    legend: "Font",
    fields: [
      { name: "face", label: "Face", widget: "face" },
      { name: "font_size_pt", label: "Size (points)", widget: "number" },
      { name: "weight", label: "Weight", widget: "choice" },
      { name: "italic", label: "Italic", widget: "check" },
    ],
  },
  {
    legend: "Colour",
    fields: [
      { name: "color", label: "Colour", widget: "colour" },
      { name: "opacity", label: "Opacity", widget: "opacity" },
    ],
  },
  {
    legend: "Position",
    fields: [
      { name: "angle", label: "Angle (degrees, counter-clockwise)", widget: "angle" },
      { name: "placement", label: "Placement", widget: "choice" },
      { name: "offset_pt", label: "Offset from the centre (points)", widget: "pair" },
    ],
  },
  { legend: "Frame", fields: [{ name: "frame", label: "Frame", widget: "choice" }] },
];

// Names the schema takes as other spellings of one value: the form offers
// each value once.
const spellings = new Set(["center", "centre", "top-centre", "bottom-centre", "ultralight", "regular", "demibold",
  "ultrabold", "black"]);

// A print description's one field beyond the record's.
const opacityField = { default: 1, description: "0..1: how strongly the watermark darkens the page (1: fully)" };

const state = {
  schema: null,
  fields: {},      // name -> { read(), write(value), element }
  defaults: {},
  seq: 0,
  controller: null,
  timer: 0,
  description: {},
  dropped: null,   // { name, pdf } once a page is dropped in
  saveWritable: false,
};

// For the tests and for a person curious about the speed.
window.wmarkDesign = { previews: 0, last: null };

function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === "class") node.className = value;
    else if (key === "text") node.textContent = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);
  return node;
}

function namesOf(property) {
  if (!property) return [];
  if (property.enum) return property.enum;
  for (const choice of property.anyOf || []) if (choice.enum) return choice.enum;
  return [];
}

// A number typed as the description takes it: a number where it reads as
// one, else the text as typed, so that the refusal names what was typed.
function typedNumber(text) {
  const trimmed = text.trim();
  if (trimmed !== "" && /^-?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(trimmed)) return Number(trimmed);
  return text;
}

// Any CSS colour as #RRGGBB for the colour picker.
function hexOf(colour) {
  const context = document.createElement("canvas").getContext("2d");
  context.fillStyle = "#000000";
  context.fillStyle = colour;
  return /^#[0-9a-f]{6}$/i.test(context.fillStyle) ? context.fillStyle : "#000000";
}

function makeField(entry, property) {
  const id = "f-" + entry.name;
  const field = el("div", { class: "field", "data-field": entry.name });
  const label = el("label", { for: id, text: entry.label });
  const refusal = el("p", { class: "refusal", "data-for": entry.name });
  const hint = el("p", { class: "hint", text: property.description || "" });
  field.title = property.description || "";
  const initial = property.default;
  let control;
  let read;
  let write;
  switch (entry.widget) {
    case "text":
    case "face": {
      control = el("input", { id, type: "text", spellcheck: "false" });
      if (entry.widget === "face") {
        control.setAttribute("list", "families");
        const list = el("datalist", { id: "families" });
        for (const family of state.families) list.append(el("option", { value: family }));
        field.append(list);
        hint.textContent = state.families.length + " families installed; any name may be typed, and the font " +
          "mapper picks the nearest face (the layout names it)";
      }
      if (entry.widget === "text") {
        hint.textContent += "; when printed, %u, %t, %j and %d become the user, the title, the job's number and " +
          "the date (drawn here as typed)";
      }
      read = () => control.value;
      write = (value) => { control.value = value; };
      break;
    }
    case "number": {
      control = el("input", { id, type: "text", inputmode: "numeric" });
      read = () => typedNumber(control.value);
      write = (value) => { control.value = String(value); };
      break;
    }
    case "check": {
      control = el("input", { id, type: "checkbox" });
      read = () => control.checked;
      write = (value) => { control.checked = !!value; };
      const box = el("label", { class: "check", for: id }, control, entry.label);
      field.append(box, refusal, hint);
      return { field, read, write, inputs: [control] };
    }
    case "choice": {
      control = el("select", { id });
      for (const name of namesOf(property)) if (!spellings.has(name)) control.append(el("option", { value: name, text: name }));
      read = () => control.value;
      write = (value) => { control.value = value; };
      break;
    }
    case "colour": {
      const picker = el("input", { type: "color", "aria-label": "pick a colour" });
      const text = el("input", { id, type: "text", spellcheck: "false" });
      picker.addEventListener("input", () => { text.value = picker.value.toUpperCase(); });
      text.addEventListener("input", () => { picker.value = hexOf(text.value); });
      control = el("div", { class: "row" }, picker, text);
      read = () => text.value;
      write = (value) => { text.value = value; picker.value = hexOf(value); };
      field.append(label, control, refusal, hint);
      return { field, read, write, inputs: [picker, text] };
    }
    case "opacity": {
      const range = el("input", { type: "range", min: "0", max: "1", step: "0.05", "aria-label": "opacity" });
      const number = el("input", { id, type: "text", inputmode: "decimal" });
      range.addEventListener("input", () => { number.value = range.value; });
      number.addEventListener("input", () => { range.value = number.value; });
      control = el("div", { class: "row" }, range, number);
      read = () => typedNumber(number.value);
      write = (value) => { number.value = String(value); range.value = String(value); };
      field.append(label, control, refusal, hint);
      return { field, read, write, inputs: [range, number] };
    }
    case "angle": {
      const range = el("input", { type: "range", min: "-180", max: "180", step: "1", "aria-label": "angle" });
      const number = el("input", { id, type: "text", inputmode: "numeric" });
      range.addEventListener("input", () => { number.value = range.value; });
      number.addEventListener("input", () => { if (/^-?\d+$/.test(number.value)) range.value = number.value; });
      control = el("div", { class: "row" }, range, number);
      read = () => typedNumber(number.value);
      write = (value) => { number.value = String(value); range.value = String(value); };
      field.append(label, control, refusal, hint);
      return { field, read, write, inputs: [range, number] };
    }
    case "pair": {
      const x = el("input", { id: id + "-x", type: "text", inputmode: "numeric" });
      const y = el("input", { id: id + "-y", type: "text", inputmode: "numeric" });
      control = el("div", { class: "pair" },
        el("div", {}, el("label", { for: id + "-x", text: "x, to the right" }), x),
        el("div", {}, el("label", { for: id + "-y", text: "y, down" }), y));
      read = () => ({ x: typedNumber(x.value), y: typedNumber(y.value) });
      write = (value) => { x.value = String(value.x || 0); y.value = String(value.y || 0); };
      field.append(el("label", { text: entry.label }), control, refusal, hint);
      return { field, read, write, inputs: [x, y] };
    }
    default:
      throw new Error("no widget " + entry.widget);
  }
  field.append(label, control, refusal, hint);
  return { field, read, write, inputs: [control] };
}

function buildForm() {
  const form = document.getElementById("form");
  form.replaceChildren();
  const properties = Object.assign({}, state.schema.properties, { opacity: opacityField });
  for (const group of groups) {
    const fieldset = el("fieldset", {}, el("legend", { text: group.legend }));
    for (const entry of group.fields) {
      const property = properties[entry.name];
      if (!property) continue;
      const made = makeField(entry, property);
      const initial = entry.name === "offset_pt" ? { x: 0, y: 0 } : property.default;
      state.defaults[entry.name] = initial;
      made.write(initial);
      for (const input of made.inputs) {
        input.addEventListener("input", changed);
        input.addEventListener("change", changed);
      }
      state.fields[entry.name] = made;
      fieldset.append(made.field);
    }
    form.append(fieldset);
  }
}

// The description: the text always, and every other field that differs
// from its default.
function readDescription() {
  const description = {};
  for (const [name, field] of Object.entries(state.fields)) {
    const value = field.read();
    if (name !== "text" && JSON.stringify(value) === JSON.stringify(state.defaults[name])) continue;
    if (name === "offset_pt" && typeof value.x === "number" && typeof value.y === "number" && !value.x && !value.y) continue;
    description[name] = value;
  }
  return description;
}

function pageRequest() {
  const source = document.getElementById("page-source").value;
  const [paper, turn] = source.split("/");
  return {
    paper,
    landscape: turn === "landscape",
    dropped: source === "dropped",
    dpi: typedNumber(document.getElementById("page-dpi").value),
  };
}

// Each refusal beside its field; the others cleared, but for the save's
// name when a preview answers (`keepName`).
function showRefusals(refusals, keepName = false) {
  for (const node of document.querySelectorAll(".refusal")) {
    if (keepName && node.dataset.for === "name") continue;
    node.textContent = "";
    const field = node.closest(".field");
    if (field) field.classList.remove("refused");
  }
  for (const refusal of refusals) {
    const top = refusal.field.split(".")[0];
    let target = document.querySelector('.refusal[data-for="' + top + '"]');
    if (!target) target = document.getElementById("refusal-" + top);
    if (!target) target = document.getElementById("refusal-whole");
    target.textContent += (target.textContent ? "\n" : "") + refusal.line;
    const field = target.closest(".field");
    if (field) field.classList.add("refused");
  }
}

function showDescription() {
  state.description = readDescription();
  document.getElementById("json").textContent = JSON.stringify(state.description, null, 2);
}

function changed() {
  showDescription();
  clearTimeout(state.timer);
  // Keys typed quickly come as one change; a slower hand gets a preview for
  // each.
  state.timer = setTimeout(requestPreview, 25);
}

function summarise(layout) {
  const parts = [];
  const chosen = layout.fontChosen;
  if (chosen) parts.push(chosen.family + " " + chosen.style + " (" + String(chosen.file).split("/").pop() + ")");
  if (typeof layout.textWidth === "number") parts.push("text " + layout.textWidth + " px wide");
  const fallbacks = new Set();
  for (const run of layout.textRuns || []) {
    if (chosen && run.family !== chosen.family && !run.missingGlyphs) fallbacks.add(run.family + " " + run.style);
  }
  if (fallbacks.size) parts.push("fallback: " + [...fallbacks].join(", "));
  const missing = layout.missingCharacters || [];
  parts.push(missing.length ? "no font has " + missing.map((c) => c.codePoint).join(", ") : "every character has a font");
  return parts.join(" · ");
}

async function requestPreview() {
  const seq = ++state.seq;
  if (state.controller) state.controller.abort();
  const controller = new AbortController();
  state.controller = controller;
  const image = document.getElementById("preview");
  const started = performance.now();
  image.dataset.pending = String(seq);
  let answer;
  let body;
  try {
    answer = await api("/api/preview", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ description: state.description, page: pageRequest() }),
      signal: controller.signal,
    });
    body = await answer.json();
  } catch (error) {
    if (error.name === "AbortError") return;
    if (seq !== state.seq) return;
    showRefusals([{ field: "", line: "the server did not answer (" + error.message + "); is wmark-job serve running?" }], true);
    image.dataset.state = "refused";
    return;
  }
  // Only the newest request's answer is shown.
  if (seq !== state.seq || answer.status === 409) return;
  if (!answer.ok) {
    showRefusals(body.refusals || [{ field: "", line: "the server answered " + answer.status }], true);
    image.dataset.state = "refused";
    image.dataset.seq = String(seq);
    document.getElementById("status").textContent = "Refused: the preview shows the last description drawn.";
    return;
  }
  showRefusals([], true);
  await new Promise((resolve) => {
    image.onload = resolve;
    image.onerror = resolve;
    image.src = body.image;
  });
  if (seq !== state.seq) return;
  const shown = performance.now() - started;
  image.dataset.state = "ready";
  image.dataset.seq = String(seq);
  document.getElementById("drawn").textContent = JSON.stringify(body.drawn, null, 2);
  document.getElementById("layout").textContent = body.layout;
  document.getElementById("layout-summary").textContent = summarise(body.layoutJson || {});
  document.getElementById("status").textContent = body.page + " · drawn by wmark in " + Math.round(body.ms) +
    " ms, shown " + Math.round(shown) + " ms after the change";
  const notes = document.getElementById("notes");
  notes.replaceChildren(...(body.notes || []).map((note) => el("li", { text: note })));
  window.wmarkDesign.previews += 1;
  window.wmarkDesign.last = { seq, drawn: body.drawn, serverMs: body.ms, shownMs: shown, width: body.width, height: body.height };
}

async function dropPage(file) {
  if (!file) return;
  const name = file.name.replace(/[^\x20-\x7e]/g, "?");
  document.getElementById("status").textContent = "Reading " + name + "…";
  const answer = await api("/api/page", { method: "POST", headers: { "X-Wmark-File-Name": name }, body: file });
  const body = await answer.json();
  const source = document.getElementById("page-source");
  if (!answer.ok) {
    showRefusals(body.refusals || []);
    return;
  }
  let option = source.querySelector('option[value="dropped"]');
  if (!option) {
    option = el("option", { value: "dropped" });
    source.append(option);
  }
  option.textContent = body.pdf ? name + " (page 1's size and turn)" : name;
  source.value = "dropped";
  changed();
}

async function save() {
  const name = document.getElementById("save-name").value;
  const answer = await api("/api/save", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ name, description: state.description, replace: document.getElementById("save-replace").checked }),
  });
  const body = await answer.json();
  const saved = document.getElementById("saved");
  if (!answer.ok) {
    showRefusals(body.refusals || []);
    saved.hidden = true;
    return;
  }
  showRefusals([]);
  document.getElementById("saved-path").textContent = body.path;
  document.getElementById("saved-lp").textContent = body.lp;
  document.getElementById("saved-enable").textContent = body.enable;
  saved.hidden = false;
}

function download() {
  const name = (document.getElementById("save-name").value || "watermark").replace(/[^A-Za-z0-9._-]/g, "_");
  const blob = new Blob([JSON.stringify(state.description, null, 2) + "\n"], { type: "application/json" });
  const link = el("a", { href: URL.createObjectURL(blob), download: name + ".json" });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

async function copy() {
  const copied = document.getElementById("copied");
  try {
    await navigator.clipboard.writeText(JSON.stringify(state.description, null, 2));
    copied.textContent = "copied";
  } catch (error) {
    copied.textContent = "the browser would not copy: select the text instead";
  }
  setTimeout(() => { copied.textContent = ""; }, 2000);
}

async function start() {
  const answer = await api("/api/setup");
  const setup = await answer.json();
  state.schema = setup.schema;
  state.families = setup.families;
  const dpi = document.getElementById("page-dpi");
  dpi.min = setup.limits.leastDpi;
  dpi.max = setup.limits.mostDpi;
  dpi.title = setup.limits.leastDpi + ".." + setup.limits.mostDpi + " dpi; the page at most " +
    setup.limits.megapixels + " megapixels";
  document.querySelector(".drop-hint").textContent = "Drop a PNG page (at most " + setup.limits.megapixels +
    " megapixels) or a PDF (its first page's size) here; at most " + Math.round(setup.limits.uploadBytes / 1048576) + " MB.";
  buildForm();
  document.getElementById("save-folder").textContent = setup.save.folder;
  state.saveWritable = setup.save.writable;
  document.getElementById("save").disabled = !setup.save.writable;
  document.getElementById("save-off").textContent = setup.save.writable ? "" : setup.save.why;
  if (setup.save.names.length) {
    document.getElementById("save-off").textContent += (setup.save.writable ? "" : " ") + "Saved already: " + setup.save.names.join(", ");
  }
  for (const id of ["page-source", "page-dpi"]) {
    document.getElementById(id).addEventListener("input", changed);
    document.getElementById(id).addEventListener("change", changed);
  }
  document.getElementById("page-file").addEventListener("change", (event) => dropPage(event.target.files[0]));
  const sheet = document.getElementById("sheet");
  sheet.addEventListener("dragover", (event) => { event.preventDefault(); sheet.classList.add("dropping"); });
  sheet.addEventListener("dragleave", () => sheet.classList.remove("dropping"));
  sheet.addEventListener("drop", (event) => {
    event.preventDefault();
    sheet.classList.remove("dropping");
    dropPage(event.dataTransfer.files[0]);
  });
  document.getElementById("save").addEventListener("click", save);
  document.getElementById("download").addEventListener("click", download);
  document.getElementById("copy").addEventListener("click", copy);
  changed();
}

start();
