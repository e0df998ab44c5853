// The reference the page's picture is measured against: the same player,
// paced by requestAnimationFrame and with the same sound, and the plainest
// picture a page can have: each frame's RGBA put whole into a 320 x 200
// canvas, which CSS scales. Appended to the module's script, as page.js is.
var korvaBare = (function () {
  const WIDTH = 320, HEIGHT = 200;
  const RATE = 48000, BATCH = 1600;
  let page = 0, image = null, ctx = null;
  const sound = { state: "off", node: null, pending: [], count: 0, queued: 0 };

  // The sound as the page plays it: batches of about 33 ms posted to a
  // worklet that gathers 67 ms before it plays and keeps at most 300 ms.
  function processor() {
    class BareSound extends AudioWorkletProcessor {
      constructor() {
        super();
        this.chunks = [];
        this.offset = 0;
        this.queued = 0;
        this.playing = false;
        this.port.onmessage = (e) => {
          this.chunks.push(e.data);
          this.queued += e.data.length;
          // More than 300 ms behind: the oldest batches go.
          while (this.queued > 14400 && this.chunks.length > 1) {
            this.queued -= this.chunks[0].length - this.offset;
            this.chunks.shift();
            this.offset = 0;
          }
          this.port.postMessage(this.queued);
        };
      }
      process(inputs, outputs) {
        const out = outputs[0][0];
        let i = 0;
        if (this.queued >= 3200) this.playing = true;
        while (this.playing && i < out.length && this.chunks.length) {
          const c = this.chunks[0];
          const n = Math.min(out.length - i, c.length - this.offset);
          for (let k = 0; k < n; k++) out[i + k] = c[this.offset + k] / 32768;
          i += n;
          this.offset += n;
          this.queued -= n;
          if (this.offset === c.length) {
            this.chunks.shift();
            this.offset = 0;
          }
        }
        if (i < out.length) this.playing = false;  // ran dry: gather again
        out.fill(0, i);
        return true;
      }
    }
    registerProcessor("bare-sound", BareSound);
  }

  async function startSound() {
    if (sound.state !== "off") return;
    sound.state = "starting";
    const context = new AudioContext({ sampleRate: RATE, latencyHint: "interactive" });
    const code = "(" + processor.toString() + ")()";
    await context.audioWorklet.addModule("data:text/javascript;charset=utf-8," + encodeURIComponent(code));
    const node = new AudioWorkletNode(context, "bare-sound", {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
    });
    node.port.onmessage = (e) => { sound.queued = e.data; };
    node.connect(context.destination);
    await context.resume();
    sound.node = node;
    sound.state = "on";
  }

  function sendSound() {
    const n = _korva_sample_count(page);
    if (!sound.node || n === 0) return;
    const from = _korva_samples(page) >> 1;
    sound.pending.push(HEAP16.slice(from, from + n));
    sound.count += n;
    if (sound.count < BATCH) return;
    const batch = new Int16Array(sound.count);
    let at = 0;
    for (const c of sound.pending) {
      batch.set(c, at);
      at += c.length;
    }
    sound.pending = [];
    sound.count = 0;
    sound.node.port.postMessage(batch, [batch.buffer]);
  }

  function tick(now) {
    if (_korva_tick(page, now) > 0) {
      sendSound();
      _korva_picture(page);
      if (!image || image.data.buffer !== HEAPU8.buffer) {
        image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, _korva_rgba(page), WIDTH * HEIGHT * 4), WIDTH, HEIGHT);
      }
      ctx.putImageData(image, 0, 0);
    }
    if (!_korva_exited(page)) requestAnimationFrame(tick);
  }

  Module["onRuntimeInitialized"] = () => {
    const empty = _malloc(1);
    HEAPU8[empty] = 0;
    page = _korva_open(empty, 0, empty, empty, empty);  // no keys (0 bytes), nothing else given
    _free(empty);
    ctx = document.getElementById("screen").getContext("2d", { alpha: false });
    _korva_run_to(page, _korva_from(page), 1);
    _korva_play(page);
    window.addEventListener("pointerdown", () => startSound());
    window.addEventListener("keydown", () => startSound());
    window.korva = {
      frame: () => _korva_frame(page),
      sound: () => sound.state,
      soundQueued: () => sound.queued,
    };
    requestAnimationFrame(tick);
  };
})();
