// The review page's behaviour: the game event filter and the touch replay.
// Everything from a recording reaches the page as text or numbers; nothing
// here turns it into markup.
"use strict";

function filterTimeline(select) {
  const rows = document.querySelectorAll("#timeline tbody tr");
  let shown = 0;
  for (const row of rows) {
    row.hidden = select.value !== "" && row.dataset.name !== select.value;
    if (!row.hidden) shown += 1;
  }
  document.getElementById("timeline-count").textContent = shown + " of " + rows.length + " shown";
}

function formatOffset(ms) {
  const sign = ms < 0 ? "-" : "+";
  return sign + (Math.abs(ms) / 1000).toFixed(3) + " s";
}

// The trails of every touch up to `time`, in the recorded orientation: a
// line per finger, a dot per position, a ring where a touch ended and a
// filled disc where a finger is still down.
function drawTouches(canvas, data, time) {
  const context = canvas.getContext("2d");
  const sx = canvas.width / 65535;
  const sy = canvas.height / 65535;
  context.fillStyle = data.background;
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.lineWidth = 3;
  const down = new Map();
  const colour = (marker) => data.colours[String(marker)] || "#808080";
  for (const event of data.events) {
    if (event.t > time) break;
    const last = down.get(event.marker);
    if (event.ended) {
      if (last) {
        context.strokeStyle = colour(event.marker);
        context.beginPath();
        context.arc(last.x, last.y, 9, 0, 2 * Math.PI);
        context.stroke();
      }
      down.delete(event.marker);
      continue;
    }
    const point = {x: event.x * sx, y: event.y * sy};
    context.strokeStyle = colour(event.marker);
    context.fillStyle = colour(event.marker);
    if (last) {
      context.beginPath();
      context.moveTo(last.x, last.y);
      context.lineTo(point.x, point.y);
      context.stroke();
    }
    context.beginPath();
    context.arc(point.x, point.y, 3, 0, 2 * Math.PI);
    context.fill();
    down.set(event.marker, point);
  }
  for (const [marker, point] of down) {
    context.fillStyle = colour(marker);
    context.beginPath();
    context.arc(point.x, point.y, 8, 0, 2 * Math.PI);
    context.fill();
  }
}

// The screen's shape: "?screen=WxH" in the page's address, else the demo's
// 390 x 844 points, turned to match the recorded orientation.
function screenShape(landscape) {
  const match = /^(\d{2,5})x(\d{2,5})$/.exec(new URLSearchParams(location.search).get("screen") || "");
  let [w, h] = match ? [Number(match[1]), Number(match[2])] : [390, 844];
  if ((w > h) !== landscape) [w, h] = [h, w];
  return [w, h];
}

async function startReplay(canvas) {
  const slider = document.getElementById("replay");
  const label = document.getElementById("replay-time");
  const play = document.getElementById("replay-play");
  const response = await fetch(canvas.dataset.src, {credentials: "same-origin"});
  if (!response.ok) {
    label.textContent = "touches unavailable (" + response.status + ")";
    return;
  }
  const data = await response.json();
  data.events.sort((a, b) => a.t - b.t);
  const [w, h] = screenShape(data.landscape);
  const longest = 640;
  canvas.width = Math.round(w >= h ? longest : longest * w / h);
  canvas.height = Math.round(w >= h ? longest * h / w : longest);
  canvas.dataset.orientation = data.landscape ? "landscape" : "portrait";
  const first = data.events.length ? data.events[0].t : 0;
  const last = data.events.length ? data.events[data.events.length - 1].t : 0;
  slider.min = String(first);
  slider.max = String(last);
  slider.value = String(last);
  const show = () => {
    const time = Number(slider.value);
    label.textContent = formatOffset(time);
    drawTouches(canvas, data, time);
  };
  slider.addEventListener("input", show);
  let frame = 0;
  play.addEventListener("click", () => {
    if (frame) {
      cancelAnimationFrame(frame);
      frame = 0;
      play.textContent = "Play";
      return;
    }
    // A replay lasts the recording's own time, but at most 20 seconds.
    const span = Math.max(1, last - first);
    const speed = Math.max(1, span / 20000);
    let from = Number(slider.value) >= last ? first : Number(slider.value);
    let start = null;
    play.textContent = "Pause";
    const step = (now) => {
      if (start === null) start = now;
      const time = Math.min(last, from + (now - start) * speed);
      slider.value = String(time);
      show();
      if (time < last) {
        frame = requestAnimationFrame(step);
      } else {
        frame = 0;
        play.textContent = "Play";
      }
    };
    frame = requestAnimationFrame(step);
  });
  show();
  canvas.dataset.ready = "true";
}

document.addEventListener("DOMContentLoaded", () => {
  const select = document.getElementById("name-filter");
  if (select) {
    select.addEventListener("change", () => filterTimeline(select));
    filterTimeline(select);
  }
  const canvas = document.getElementById("touches");
  if (canvas) startReplay(canvas);
});
