// The review page's behaviour: on a play-test's page, one time cursor shared
// by the touch replay and the game event timeline. Everything from a
// recording reaches the page as text or numbers; nothing here turns it into
// markup.
"use strict";

const TRAIL_MS = 5000;  // the replay shows the trails of the last five seconds, fading
const WHOLE_SESSION_MS = 20000;  // the "whole session in 20 s" speed
const SPEEDS = [["1", "1\u00d7"], ["4", "4\u00d7"], ["16", "16\u00d7"], ["whole", "whole session in 20 s"]];

function formatOffset(ms) {
  const sign = ms < 0 ? "-" : "+";
  return sign + (Math.abs(ms) / 1000).toFixed(3) + " s";
}

// "0:05", "12:30", "4:00:00": an axis label, the time since the recording start.
function formatAxis(ms) {
  const sign = ms < 0 ? "-" : "";
  let seconds = Math.floor(Math.abs(ms) / 1000);
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor(seconds / 60) % 60;
  seconds %= 60;
  const two = (n) => String(n).padStart(2, "0");
  return sign + (hours ? hours + ":" + two(minutes) : String(minutes)) + ":" + two(seconds);
}

function element(tag, attributes, text) {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) made.setAttribute(name, value);
  if (text !== undefined) made.textContent = text;
  return made;
}

// The index of the last item whose time is at most `time` in a list sorted by
// time, or -1.
function lastAtOrBefore(items, time, timeOf) {
  let low = 0;
  let high = items.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (timeOf(items[middle]) <= time) low = middle + 1;
    else high = middle;
  }
  return low - 1;
}

// ---- The time cursor: one moment of the session, which the slider, the
// replay, the timeline and the page's address all follow.

class TimeCursor {
  constructor(min, max) {
    this.min = min;
    this.max = Math.max(min, max);
    this.time = min;
    this.listeners = [];
  }

  // Kept to the fraction of a millisecond, so that slow speeds add up.
  set(time, source) {
    this.time = Math.min(this.max, Math.max(this.min, time));
    for (const listener of this.listeners) listener(this.time, source);
  }

  onChange(listener) {
    this.listeners.push(listener);
  }
}

// The moment in the address, "?t=MS", or nothing.
function addressTime() {
  const text = new URLSearchParams(location.search).get("t");
  return text !== null && /^-?\d{1,12}$/.test(text) ? Number(text) : null;
}

function followInAddress(cursor, isPlaying) {
  const write = (time) => {
    const params = new URLSearchParams(location.search);
    params.set("t", String(Math.round(time)));
    history.replaceState(null, "", location.pathname + "?" + params.toString());
  };
  // While playing the address is written twice a second at most: browsers
  // refuse a flood of history changes.
  let written = 0;
  cursor.onChange((time, source) => {
    if (source === "start") return;
    const now = performance.now();
    if (isPlaying() && now - written < 500) return;
    written = now;
    write(time);
  });
  return write;
}

// The replay's clock: the browser's frames, or, when a test set
// window.reviewManualClock before the page loaded, a clock that moves only
// by window.reviewClock.advance(ms).
function makeClock() {
  let tick = null;
  if (window.reviewManualClock) {
    const clock = {
      start(callback) { tick = callback; },
      stop() { tick = null; },
      advance(ms) { if (tick) tick(ms); },
    };
    window.reviewClock = clock;
    return clock;
  }
  let frame = 0;
  let last = null;
  const step = (now) => {
    if (!tick) return;
    // A hidden tab gets no frames: do not jump when it comes back.
    const elapsed = last === null ? 0 : Math.min(250, now - last);
    last = now;
    tick(elapsed);
    if (tick) frame = requestAnimationFrame(step);
  };
  return {
    start(callback) {
      tick = callback;
      last = null;
      frame = requestAnimationFrame(step);
    },
    stop() {
      tick = null;
      cancelAnimationFrame(frame);
    },
  };
}

// ---- The game event timeline: search, filter by name, seek on a click.

function setUpTimeline(table, cursor, isPlaying) {
  const rows = Array.from(table.tBodies[0].rows);
  const select = document.getElementById("name-filter");
  // The first option is every name; an empty name has an option of its own.
  for (const option of Array.from(select.options).slice(1)) {
    if (option.value === "") option.textContent = "(empty name)" + option.textContent;
  }
  const search = element("input", {type: "search", id: "event-search", placeholder: "Search the events",
                                   "aria-label": "Search the events' text and name"});
  select.after(" ", search);
  const count = document.getElementById("timeline-count");
  const filter = () => {
    const wanted = search.value.toLowerCase();
    const byName = select.selectedIndex > 0;
    let shown = 0;
    for (const row of rows) {
      const text = row.querySelector(".text").textContent + "\n" + row.dataset.name;
      row.hidden = (byName && row.dataset.name !== select.value) ||
                   (wanted !== "" && !text.toLowerCase().includes(wanted));
      if (!row.hidden) shown += 1;
    }
    count.textContent = shown + " of " + rows.length + " shown";
  };
  select.addEventListener("change", filter);
  search.addEventListener("input", filter);
  filter();

  const byTime = rows.map((row) => ({row, ms: Number(row.querySelector(".time").dataset.ms)}));
  byTime.sort((a, b) => a.ms - b.ms);
  for (const row of rows) {
    row.tabIndex = 0;
    row.title = "Show this moment";
    const seek = () => cursor.set(Number(row.querySelector(".time").dataset.ms), "timeline");
    row.addEventListener("click", seek);
    row.addEventListener("keydown", (event) => {
      if (event.key === "Enter") seek();
    });
  }
  let current = null;
  cursor.onChange((time, source) => {
    const index = lastAtOrBefore(byTime, time, (item) => item.ms);
    const row = index >= 0 ? byTime[index].row : null;
    if (row === current) return;
    if (current) {
      current.classList.remove("current");
      current.removeAttribute("aria-current");
    }
    current = row;
    if (!row) return;
    row.classList.add("current");
    row.setAttribute("aria-current", "true");
    // The timeline scrolls in its own box, so the page itself stays put.
    if (source !== "timeline" && (isPlaying() || source === "slider" || source === "start")) {
      table.scrollTop = row.offsetTop - table.clientHeight / 2;
    }
  });
}

// ---- The touch replay.

// The screen's shape: "?screen=WxH" in the page's address, else the demo's
// 390 x 844 points, turned to match the recorded orientation.
function screenShape(landscape) {
  const match = /^(\d{2,5})x(\d{2,5})$/.exec(new URLSearchParams(location.search).get("screen") || "");
  let [w, h] = match ? [Number(match[1]), Number(match[2])] : [390, 844];
  if ((w > h) !== landscape) [w, h] = [h, w];
  return [w, h];
}

// Links each position to the one its trail comes from (the server says which
// positions join: where the file cannot tell whether a touch ended, the trail
// breaks) and each end to its finger's last position, then sorts by time.
function prepareTouches(data) {
  const last = new Map();
  for (const event of data.events) {
    const before = last.get(event.marker);
    if (event.ended) {
      event.at = before && !before.ended ? before : null;
      if (before && !before.ended) before.next = event;
    } else {
      event.from = event.trail === "joins" && before && !before.ended ? before : null;
      if (event.from) before.next = event;
    }
    last.set(event.marker, event);
  }
  data.events.sort((a, b) => a.t - b.t);
}

// The last TRAIL_MS of touches up to `time`: lines where a trail joins, a dot
// per position, a ring where a touch ended, older ones fainter, and a disc
// where a finger is still down.
function drawTouches(canvas, data, time) {
  const context = canvas.getContext("2d");
  const sx = canvas.width / 65535;
  const sy = canvas.height / 65535;
  const at = (event) => [event.x * sx, event.y * sy];
  context.globalAlpha = 1;
  context.fillStyle = data.background;
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.lineWidth = 3;
  const colour = (marker) => data.colours[String(marker)] || "#808080";
  const first = lastAtOrBefore(data.events, time - TRAIL_MS, (event) => event.t) + 1;
  const end = lastAtOrBefore(data.events, time, (event) => event.t);
  const latest = new Map();
  for (let i = first; i <= end; ++i) {
    const event = data.events[i];
    context.globalAlpha = Math.max(0.1, 1 - (time - event.t) / TRAIL_MS);
    context.strokeStyle = colour(event.marker);
    context.fillStyle = colour(event.marker);
    latest.set(event.marker, event);
    if (event.ended) {
      if (event.at) {
        const [x, y] = at(event.at);
        context.beginPath();
        context.arc(x, y, 9, 0, 2 * Math.PI);
        context.stroke();
      }
      continue;
    }
    const [x, y] = at(event);
    if (event.from) {
      const [fx, fy] = at(event.from);
      context.beginPath();
      context.moveTo(fx, fy);
      context.lineTo(x, y);
      context.stroke();
    }
    context.beginPath();
    context.arc(x, y, 3, 0, 2 * Math.PI);
    context.fill();
  }
  context.globalAlpha = 1;
  for (const [marker, event] of latest) {
    // Down only while the trail goes on past this moment.
    if (event.ended || !event.next || event.next.t <= time) continue;
    const [x, y] = at(event);
    context.fillStyle = colour(marker);
    context.beginPath();
    context.arc(x, y, 8, 0, 2 * Math.PI);
    context.fill();
  }
}

// A tick every so often, so that labels stand about 90 px apart.
function tickStep(span, width) {
  const steps = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400].map((s) => s * 1000);
  const wanted = span / Math.max(1, width / 90);
  return steps.find((step) => step >= wanted) || steps[steps.length - 1];
}

// The slider's track: a time axis, a mark per game event and, below, a mark
// per tap that had no position. Marks are gathered per pixel, so a long
// session costs no more than the axis is wide.
function drawAxis(axis, cursor, eventTimes, tapTimes) {
  const width = axis.clientWidth;
  const ratio = window.devicePixelRatio || 1;
  axis.width = Math.max(1, Math.round(width * ratio));
  axis.height = Math.round(34 * ratio);
  const context = axis.getContext("2d");
  context.scale(ratio, ratio);
  const inset = 8;  // about the slider thumb's half width, so marks sit under the thumb's centre
  const span = Math.max(1, cursor.max - cursor.min);
  const x = (ms) => inset + (ms - cursor.min) / span * (width - 2 * inset);
  const marks = (times, top, height, colour) => {
    const columns = new Set(times.map((ms) => Math.round(x(ms))));
    context.fillStyle = colour;
    for (const column of columns) context.fillRect(column, top, 1, height);
  };
  marks(eventTimes, 0, 9, "#3a5bd9");
  marks(tapTimes, 10, 5, "#d9622b");
  context.fillStyle = "#6b6b76";
  context.font = "11px system-ui, sans-serif";
  context.textAlign = "center";
  const step = tickStep(span, width);
  for (let ms = Math.ceil(cursor.min / step) * step; ms <= cursor.max; ms += step) {
    context.fillRect(Math.round(x(ms)), 16, 1, 4);
    context.fillText(formatAxis(ms), Math.min(width - 14, Math.max(14, x(ms))), 31);
  }
}

function counted(count, one, many) {
  return count + " " + (count === 1 ? one : many);
}

async function loadTouches(canvas) {
  // Resolved against the origin, not the page's address: an address with
  // credentials in it would make the request fail.
  const response = await fetch(new URL(canvas.dataset.src, location.origin), {credentials: "same-origin"});
  if (!response.ok) throw new Error("the server answered " + response.status);
  return response.json();
}

function setUpPlaytest() {
  const table = document.getElementById("timeline");
  const canvas = document.getElementById("touches");
  let playing = false;
  const isPlaying = () => playing;
  const rowTimes = table ? Array.from(table.querySelectorAll("td.time"), (cell) => Number(cell.dataset.ms)) : [];
  const span = (times) => (times.length ? [times.reduce((a, b) => Math.min(a, b)),
                                           times.reduce((a, b) => Math.max(a, b))] : [0, 0]);

  const start = (data) => {
    const touchTimes = data ? data.events.map((event) => event.t) : [];
    // The whole session: the server's span of every file, the page's events and the touches.
    const facts = document.getElementById("facts");
    const whole = facts && facts.dataset.fromMs ? [Number(facts.dataset.fromMs), Number(facts.dataset.toMs)] : [];
    const [low, high] = span(whole.concat(rowTimes, touchTimes.length ? [touchTimes[0], touchTimes[touchTimes.length - 1]] : []));
    const cursor = new TimeCursor(low, high);
    if (table) setUpTimeline(table, cursor, isPlaying);
    const writeAddress = followInAddress(cursor, isPlaying);
    // The axis marks the whole file's events from the server's bounded
    // summary, as the timeline may show one page of them.
    const summary = table && table.dataset.eventMarks ? table.dataset.eventMarks.split(",").map(Number) : rowTimes;
    if (data) setUpReplay(canvas, data, cursor, summary, () => playing, (value) => {
      playing = value;
      if (!value) writeAddress(cursor.time);
    });
    // Without a moment in the address the page opens at the start.
    const wanted = addressTime();
    cursor.set(wanted === null ? cursor.min : wanted, "start");
    if (canvas) canvas.dataset.ready = data ? "true" : "failed";
  };

  if (!canvas) {
    start(null);
    return;
  }
  const status = element("p", {id: "replay-status", role: "status"});
  canvas.after(status);
  loadTouches(canvas).then((data) => {
    prepareTouches(data);
    start(data);
  }, (error) => {
    status.textContent = "The touches could not be loaded: " + error.message + ".";
    status.classList.add("failed");
    start(null);
  });
}

function setUpReplay(canvas, data, cursor, eventTimes, isPlaying, setPlaying) {
  const slider = document.getElementById("replay");
  const label = document.getElementById("replay-time");
  const play = document.getElementById("replay-play");
  const [w, h] = screenShape(data.landscape);
  const longest = 640;
  canvas.width = Math.round(w >= h ? longest : longest * w / h);
  canvas.height = Math.round(w >= h ? longest * h / w : longest);
  canvas.dataset.orientation = data.landscape ? "landscape" : "portrait";

  const speed = element("select", {id: "replay-speed", "aria-label": "Speed"});
  for (const [value, text] of SPEEDS) speed.append(element("option", {value}, text));
  play.after(" ", speed);
  const axis = element("canvas", {id: "replay-axis", "aria-hidden": "true"});
  slider.closest("p").after(axis);

  const note = document.getElementById("no-position");
  const facts = element("p", {id: "touch-facts"});
  facts.append(element("span", {id: "touch-count", "data-count": String(data.touches)},
                       "Up to " + counted(data.touches, "touch", "touches") + ". "),
               element("span", {id: "touch-gaps", "data-count": String(data.gaps)},
                       counted(data.gaps, "gap", "gaps") + " where a touch end may be missing: an upper bound, " +
                       "as the file cannot tell an end the input rate limit dropped from a finger that rested " +
                       "for a second; the trails break there."));
  (note || slider.closest("p")).after(facts);
  if (!data.events.length) facts.textContent = "The input event file holds no touches.";

  // Where the fingers were over the whole session, drawn by the server as
  // vantorix-evt heatmap --density draws it; fetched only when opened.
  const density = element("details", {id: "density"});
  density.append(element("summary", {}, "Where the fingers were: the density of the whole session"));
  facts.after(density);
  density.addEventListener("toggle", () => {
    if (!density.open || density.querySelector("img")) return;
    const picture = element("img", {alt: "The density of every touch position, with its colour scale"});
    picture.addEventListener("error", () => {
      picture.replaceWith(element("p", {class: "failed"}, "The density picture could not be loaded."));
    });
    const screen = new URLSearchParams(location.search).get("screen");
    const address = new URL(canvas.dataset.src.replace(/touches\.json$/, "density.png"), location.origin);
    if (screen) address.searchParams.set("screen", screen);
    picture.src = address.href;
    density.append(picture);
  });

  slider.min = String(cursor.min);
  slider.max = String(cursor.max);
  slider.step = "1";
  const taps = data.events.filter((event) => event.noPosition).map((event) => event.t);
  const redrawAxis = () => drawAxis(axis, cursor, eventTimes, taps);
  redrawAxis();
  window.addEventListener("resize", redrawAxis);

  cursor.onChange((time) => {
    slider.value = String(Math.round(time));
    label.textContent = formatOffset(Math.round(time));
    drawTouches(canvas, data, time);
  });
  slider.addEventListener("input", () => cursor.set(Number(slider.value), "slider"));
  // Arrows step by a second, Page keys by ten.
  slider.addEventListener("keydown", (event) => {
    const steps = {ArrowLeft: -1000, ArrowDown: -1000, ArrowRight: 1000, ArrowUp: 1000,
                   PageDown: -10000, PageUp: 10000};
    if (event.key in steps) cursor.set(cursor.time + steps[event.key], "slider");
    else if (event.key === "Home") cursor.set(cursor.min, "slider");
    else if (event.key === "End") cursor.set(cursor.max, "slider");
    else return;
    event.preventDefault();
  });

  const clock = makeClock();
  const rate = () => speed.value === "whole" ? Math.max(1, cursor.max - cursor.min) / WHOLE_SESSION_MS
                                             : Number(speed.value);
  const stop = () => {
    clock.stop();
    play.textContent = "Play";
    setPlaying(false);
  };
  play.addEventListener("click", () => {
    if (isPlaying()) {
      stop();
      return;
    }
    if (cursor.time >= cursor.max) cursor.set(cursor.min, "slider");
    play.textContent = "Pause";
    setPlaying(true);
    clock.start((elapsed) => {
      cursor.set(cursor.time + elapsed * rate(), "replay");
      if (cursor.time >= cursor.max) stop();
    });
  });
}

document.addEventListener("DOMContentLoaded", () => {
  if (document.getElementById("playtest-id")) setUpPlaytest();
});
